# The icon of Zelvor.exe, made at build time from its text pixel map; the
# resource script includes what this makes.
set(ZELVOR_ICON_MAP ${PROJECT_SOURCE_DIR}/src/platform/win32_zelvor_icon.txt)
set(ZELVOR_ICON_RC ${CMAKE_CURRENT_BINARY_DIR}/zelvor_icon.rc)
add_custom_command(
  OUTPUT ${ZELVOR_ICON_RC}
  COMMAND ${CMAKE_COMMAND} -DMAP=${ZELVOR_ICON_MAP} -DOUT=${ZELVOR_ICON_RC}
          -P ${CMAKE_CURRENT_LIST_DIR}/icon_to_rc.cmake
  DEPENDS ${ZELVOR_ICON_MAP} ${CMAKE_CURRENT_LIST_DIR}/icon_to_rc.cmake
  COMMENT "Making the icon from its pixel map")
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/zelvor.rc PROPERTIES OBJECT_DEPENDS ${ZELVOR_ICON_RC})
