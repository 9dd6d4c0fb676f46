# Every place that names the rows of cmake/architectures against the table:
# the README, the hardening and the measurements each name every row, by
# Debian's name first in a table line between "<!-- rows -->" and
# "<!-- end rows -->", and no other. A row with too few or too many columns
# stops the table's reader.
# Set by the caller: SOURCE (the source tree).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND bash -c ". cmake/architectures.sh && architectures debarch"
                WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE debarchs
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" debarchs "${debarchs}")
set(new_row "A new row needs more than its line: RELEASING.md says what, \
under \"A new architecture\".")

foreach(place README.md docs/hardening.md docs/measurements.md)
  file(READ "${SOURCE}/${place}" text)
  if(NOT text MATCHES "\n<!-- rows -->\n(.*)\n<!-- end rows -->")
    message(SEND_ERROR "${place} has no \"<!-- rows -->\" and "
            "\"<!-- end rows -->\" around its table of the rows")
    continue()
  endif()
  string(REGEX MATCHALL "(^|\n)\\| `[^`]+`" named "${CMAKE_MATCH_1}")
  list(TRANSFORM named REPLACE "^\n?\\| `(.*)`$" "\\1")
  foreach(debarch IN LISTS debarchs)
    if(NOT debarch IN_LIST named)
      message(SEND_ERROR "${place} lacks the row ${debarch} of "
              "cmake/architectures. ${new_row}")
    endif()
  endforeach()
  foreach(name IN LISTS named)
    if(NOT name IN_LIST debarchs)
      message(SEND_ERROR "${place} names ${name}, which has no row in "
              "cmake/architectures")
    endif()
  endforeach()
endforeach()
