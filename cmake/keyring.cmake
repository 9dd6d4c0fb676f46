# The keyring package, a DEB for every architecture and a noarch RPM: the
# owner's public OpenPGP keys, the file PIDRECORD_KEYRING, where the
# sources of apt and dnf that a release gives name them. apt and dnf then
# upgrade the keys as any package, so that a change of keys reaches users
# by the upgrades that they make anyway. It is packed as the program's
# packages are, of the release's version, and its RPM signed as theirs.
set(PIDRECORD_SUMMARY "OpenPGP keys of the pidrecord repositories")
project(pidrecord-archive-keyring VERSION ${PROJECT_VERSION} LANGUAGES NONE
        DESCRIPTION "${PIDRECORD_SUMMARY}")
include(GNUInstallDirs)
set(PIDRECORD_DEBARCH all)
set(PIDRECORD_RPMARCH noarch)
set(PIDRECORD_ABOUT "The public OpenPGP keys that sign the APT and RPM
repositories of pidrecord, and its RPMs, where the sources that its
releases give look for them.")
string(TIMESTAMP year %Y UTC)
execute_process(COMMAND bash -c ". cmake/artifacts.sh && artifact keyring"
                WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
install(FILES ${PIDRECORD_KEYRING} DESTINATION share/keyrings RENAME ${name})
include(cmake/packaging.cmake)
