# 64-bit Windows: the same source, for the Wine tests where 32-bit programs
# cannot run.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
