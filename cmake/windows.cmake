# Zelvor.exe: a GUI program with the C++ run-time linked in, so that it needs
# no DLL beyond the system's own; built for size.
enable_language(RC)

# The manifest asks to run as the invoker: without it, Windows would send a
# denied write of C:\CONFIG.SYS silently into the user's VirtualStore and the
# program would report a change that never reached the real file.

set(ZELVOR_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/zelvor.manifest)
configure_file(src/platform/win32_zelvor.manifest ${ZELVOR_MANIFEST} @ONLY)
configure_file(src/platform/win32_zelvor.rc.in ${CMAKE_CURRENT_BINARY_DIR}/zelvor.rc @ONLY)
include(${CMAKE_CURRENT_LIST_DIR}/icon.cmake)

add_library(zelvor_win32 STATIC src/platform/win32_host.cpp src/platform/win32_platform.cpp)
target_link_libraries(zelvor_win32 PUBLIC zelvor_core)

add_executable(Zelvor WIN32 src/run/win32_main.cpp src/platform/win32_terminate.cpp ${CMAKE_CURRENT_BINARY_DIR}/zelvor.rc)
target_link_libraries(Zelvor PRIVATE zelvor_win32)
# No time stamp in the image, so that one commit builds the same bytes twice.
target_link_options(Zelvor PRIVATE -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp)
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
