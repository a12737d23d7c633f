# The Linux release: Zelvor linked statically, so that it runs as it is on
# any x86-64 Linux it is copied to (a virtual machine, an old system) with no
# library installed, and a Debian package of it made by CPack, installing it
# in /usr/bin with its gzipped manual page and the licence; beside them
# SHA256SUMS. cmake --build --preset static --target package puts the three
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
add_custom_target(manual_page ALL DEPENDS ${ZELVOR_MAN_GZ})
install(FILES ${ZELVOR_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zelvor
        RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zelvor authors")
set(CPACK_PACKAGE_CONTACT "The Zelvor authors")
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
add_dependencies(package Zelvor manual_page)
