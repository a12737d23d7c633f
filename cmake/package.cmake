# The release that Windows users download: Zelvor-<version>-win32.zip holding
# Zelvor.exe as built, the Russian guide ZELVOR.TXT, made at build time from
# README.ru.md (the one source of the guide), and the licence LICENSE.TXT;
# beside it SHA256SUMS. cmake --build --preset win32 --target package puts
# both into the folder release/ of the build folder. The same commit gives
# the same bytes wherever and whenever it is built (cmake/release_zip.cmake).
find_program(ZELVOR_ICONV iconv REQUIRED)
find_program(ZELVOR_ZIP zip REQUIRED)
find_program(ZELVOR_TOUCH touch REQUIRED)
find_package(Git QUIET)

set(ZELVOR_GUIDE ${CMAKE_CURRENT_BINARY_DIR}/ZELVOR.TXT)
add_custom_command(
  OUTPUT ${ZELVOR_GUIDE}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.ru.md -DOUT=${ZELVOR_GUIDE}
          -DICONV=${ZELVOR_ICONV} -P ${CMAKE_CURRENT_LIST_DIR}/guide_to_txt.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.ru.md ${CMAKE_CURRENT_LIST_DIR}/guide_to_txt.cmake
  COMMENT "Making the Russian guide ZELVOR.TXT from README.ru.md")
add_custom_target(guide ALL DEPENDS ${ZELVOR_GUIDE})

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZELVOR_PACKAGE_NAME Zelvor-${PROJECT_VERSION}-win32)
else()
  set(ZELVOR_PACKAGE_NAME Zelvor-${PROJECT_VERSION}-win64)
endif()
# A build folder where CPack once made the zip keeps its configuration, and
# CMake then holds the name "package" for CPack.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
# Made anew at every call: the zip's dates follow the commit, which the build
# does not see change.
add_custom_target(package
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:Zelvor> -DGUIDE=${ZELVOR_GUIDE} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -DNAME=${ZELVOR_PACKAGE_NAME} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DGIT=${GIT_EXECUTABLE} -DZIP=${ZELVOR_ZIP}
          -DTOUCH=${ZELVOR_TOUCH} -DOUT_DIR=${CMAKE_CURRENT_BINARY_DIR}/release
          -P ${CMAKE_CURRENT_LIST_DIR}/release_zip.cmake
  COMMENT "Making release/${ZELVOR_PACKAGE_NAME}.zip and release/SHA256SUMS"
  VERBATIM)
add_dependencies(package Zelvor guide)
