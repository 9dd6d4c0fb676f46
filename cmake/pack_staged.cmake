# CPack's pre-build script, once the tree is staged: made as each format wants.
include(${CPACK_PIDRECORD_SOURCE_DIR}/cmake/sign.cmake)
set(tree "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(share ${tree}/usr/share)
set(doc ${share}/doc/${CPACK_PACKAGE_NAME})
# The program's manual page; the keyring package has none.
file(GLOB page ${share}/man/man1/pidrecord.1)
if(EXISTS ${tree}/pidrecord.exe)
  sign(${tree}/pidrecord.exe)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  # Compressed as Debian's are, and the program's lintian overrides.
  execute_process(COMMAND gzip -9n ${page} ${doc}/changelog
                  COMMAND_ERROR_IS_FATAL ANY)
  if(page)
    file(WRITE ${share}/lintian/overrides/pidrecord "\
# A static PIE has the ELF type of a shared object, and no dependency, which
# lintian takes for a library that lacks them; from lintian 2.143 on, it is
# seen as the static program that it is on purpose.
pidrecord: shared-library-lacks-prerequisites [usr/bin/pidrecord]
pidrecord: statically-linked-binary [usr/bin/pidrecord]
# The notices quote Debian's copyright files of what is linked in word for
# word, the FSF's former address in the GCC runtime's among them.
pidrecord: old-fsf-address-in-copyright-file
")
  endif()
elseif(CPACK_GENERATOR STREQUAL "RPM")
  # Compressed as rpmlint expects, and the notices as the license file.
  if(page)
    execute_process(COMMAND bzip2 -9 ${page} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(licenses ${share}/licenses/${CPACK_PACKAGE_NAME})
  file(MAKE_DIRECTORY ${licenses})
  file(RENAME ${doc}/copyright ${licenses}/copyright)
endif()
# Directories 0755, files 0644, the program 0755, each time the epoch,
# whatever the packer's umask and clock: rpmbuild takes the tree's.
execute_process(COMMAND chmod -R u=rwX,go=rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find ${tree} -exec touch -h
                        -d @$ENV{SOURCE_DATE_EPOCH} {} +
                COMMAND_ERROR_IS_FATAL ANY)
