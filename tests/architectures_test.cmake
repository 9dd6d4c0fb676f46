# Every place that names the rows of cmake/architectures against the table.
# Each row has the five presets that its release takes: configure (for the
# row's CPU, into build/release-CPU), build, test and package of it, and a
# workflow of those four; every release preset has a row. The README, the
# hardening and the measurements each name every row, by Debian's name first
# in a table line between "<!-- rows -->" and "<!-- end rows -->", and no
# other. A row with too few or too many columns stops the table's reader.
# Set by the caller: SOURCE (the source tree).
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}/CMakePresets.json" json)
execute_process(COMMAND bash -c ". cmake/architectures.sh && architectures cpu debarch preset"
                WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE rows
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" rows "${rows}")

# Each preset of KIND as "name what", where what is the CPU and the folder
# it builds in for configure, the steps for workflow, and the configure
# preset for the others.
set(all)
foreach(kind configure build test package workflow)
  string(JSON n LENGTH "${json}" ${kind}Presets)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON preset GET "${json}" ${kind}Presets ${i})
    string(JSON name GET "${preset}" name)
    if(kind STREQUAL "configure")
      string(JSON what ERROR_VARIABLE none GET "${preset}" cacheVariables
             PIDRECORD_ARCH)
      if(none)
        set(what "")
      endif()
      string(JSON dir ERROR_VARIABLE none GET "${preset}" binaryDir)
      string(APPEND what "${dir}")
    elseif(kind STREQUAL "workflow")
      string(JSON what GET "${preset}" steps)
    else()
      string(JSON what GET "${preset}" configurePreset)
    endif()
    string(REGEX REPLACE "[ \n]" "" what "${what}")
    list(APPEND all "${kind} ${name} ${what}")
  endforeach()
endforeach()

set(new_row "A new row needs more than its line: RELEASING.md says what, \
under \"A new architecture\".")
set(rowed)
set(debarchs)
foreach(row IN LISTS rows)
  string(REGEX MATCH "^([^ ]+) ([^ ]+) ([^ ]+)$" _ "${row}")
  set(cpu ${CMAKE_MATCH_1})
  list(APPEND debarchs ${CMAKE_MATCH_2})
  set(p ${CMAKE_MATCH_3})
  list(APPEND rowed ${p})
  set(steps "[")
  foreach(step configure build test package)
    string(APPEND steps "{\"name\":\"${p}\",\"type\":\"${step}\"},")
  endforeach()
  string(REGEX REPLACE ",$" "]" steps "${steps}")
  foreach(want "configure ${p} ${cpu}\${sourceDir}/build/release-${cpu}"
          "build ${p} ${p}" "test ${p} ${p}" "package ${p} ${p}"
          "workflow ${p} ${steps}")
    if(NOT want IN_LIST all)
      string(REGEX MATCH "^[a-z]+" kind "${want}")
      set(how "of configure preset ${p}")
      if(kind STREQUAL "configure")
        set(how "that builds for ${cpu} into build/release-${cpu}")
      elseif(kind STREQUAL "workflow")
        set(how "of its configure, build, test and package presets")
      endif()
      message(SEND_ERROR "cmake/architectures, row ${cpu}: CMakePresets.json "
              "has no ${kind} preset ${p} ${how}. ${new_row}")
    endif()
  endforeach()
endforeach()
foreach(preset IN LISTS all)
  if(preset MATCHES "^configure (release[^ ]*)" AND
     NOT CMAKE_MATCH_1 IN_LIST rowed)
    message(SEND_ERROR "CMakePresets.json: the release preset "
            "${CMAKE_MATCH_1} has no row in cmake/architectures. ${new_row}")
  endif()
endforeach()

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
