# The Linux release: Zelvor linked statically, so that it runs as it is on
# any x86-64 Linux it is copied to (a virtual machine, an old system) with no
# library installed, and a Debian package of it made by CPack, installing it
# in /usr/bin with its gzipped manual page, the licence, the changelog and
# lintian's overrides; beside them SHA256SUMS. cmake --build --preset static --target package puts the three
# into the folder release/ of the build folder; the same commit gives the
# same bytes wherever and whenever it is built (cmake/release_linux.cmake).
find_program(ZELVOR_GZIP gzip REQUIRED)
find_program(ZELVOR_TOUCH touch REQUIRED)
find_package(Git QUIET)

target_link_options(Zelvor PRIVATE -static -s)

# Debian keeps manual pages gzipped; -n leaves the name and time out.
set(ZELVOR_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/Zelvor.1.gz)
add_custom_command(
  OUTPUT ${ZELVOR_MAN_GZ}
  COMMAND ${ZELVOR_GZIP} -9 -n -k -f ${CMAKE_CURRENT_BINARY_DIR}/Zelvor.1
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/Zelvor.1
  VERBATIM)
# Debian keeps a native package's changelog as doc/PACKAGE/changelog.gz.
set(ZELVOR_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${ZELVOR_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/deb/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog
  COMMAND ${ZELVOR_GZIP} -9 -n -f ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/deb/changelog
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${ZELVOR_MAN_GZ} ${ZELVOR_CHANGELOG_GZ})
install(FILES ${ZELVOR_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zelvor
        RENAME copyright)
install(FILES ${ZELVOR_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zelvor)
# Where lintian looks for what the package itself says of the tags it would
# otherwise raise, each with the reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME zelvor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zelvor authors")
# Debian's form is a name and an address; there is no address to give, so it
# is empty, and cmake/deb/lintian-overrides says so.
set(CPACK_PACKAGE_CONTACT "The Zelvor authors <>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switches the Russian console setup of DOS on or off")
# Its lines as the package's control file wraps them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Zelvor edits CONFIG.SYS and AUTOEXEC.BAT of a DOS or Windows 9x disk\n"
  "mounted on Linux (a virtual machine's disk image, or a partition of a\n"
  "machine that also starts DOS), so that DOS starts with code page 866 and\n"
  "the Russian keyboard, or without them again. It shows the change first\n"
  "when asked, keeps each file's attributes, and leaves both files as they\n"
  "were when a save fails. The program is linked statically and needs no\n"
  "library.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Under names of their own: a CPackConfig.cmake in the build folder would
# make CMake hold the name "package" for a target of its own, which takes no
# date from the commit and writes no SHA256SUMS.
set(ZELVOR_CPACK_CONFIG ${CMAKE_BINARY_DIR}/CPackDebConfig.cmake)
set(CPACK_OUTPUT_CONFIG_FILE ${ZELVOR_CPACK_CONFIG})
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackDebSourceConfig.cmake)
include(CPack)

add_custom_target(package
  COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DCONFIG=${ZELVOR_CPACK_CONFIG}
          -DEXE=$<TARGET_FILE:Zelvor> -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DGIT=${GIT_EXECUTABLE}
          -DTOUCH=${ZELVOR_TOUCH} -DOUT_DIR=${CMAKE_BINARY_DIR}/release
          -P ${CMAKE_CURRENT_LIST_DIR}/release_linux.cmake
  COMMENT "Making release/Zelvor, the Debian package and release/SHA256SUMS"
  VERBATIM)
add_dependencies(package Zelvor package_docs)
