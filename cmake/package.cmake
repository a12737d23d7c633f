# The release zip that Windows users download: Zelvor.exe as built and the
# Russian guide ZELVOR.TXT, made at build time from README.ru.md, the one
# source of the guide. cmake --build --preset win32 --target package puts
# Zelvor-<version>-win32.zip into the build folder.
find_program(ZELVOR_ICONV iconv REQUIRED)
set(ZELVOR_GUIDE ${CMAKE_CURRENT_BINARY_DIR}/ZELVOR.TXT)
add_custom_command(
  OUTPUT ${ZELVOR_GUIDE}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.ru.md -DOUT=${ZELVOR_GUIDE}
          -DICONV=${ZELVOR_ICONV} -P ${CMAKE_CURRENT_LIST_DIR}/guide_to_txt.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.ru.md ${CMAKE_CURRENT_LIST_DIR}/guide_to_txt.cmake
  COMMENT "Making the Russian guide ZELVOR.TXT from README.ru.md")
add_custom_target(guide ALL DEPENDS ${ZELVOR_GUIDE})

# Both at the top of the zip, to be unpacked into a folder such as C:\Zelvor.
install(TARGETS Zelvor RUNTIME DESTINATION .)
install(FILES ${ZELVOR_GUIDE} DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZELVOR_PACKAGE_NAME Zelvor-${PROJECT_VERSION}-win32)
else()
  set(ZELVOR_PACKAGE_NAME Zelvor-${PROJECT_VERSION}-win64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${ZELVOR_PACKAGE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
