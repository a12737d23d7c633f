// The program's entry on Windows: a GUI program that opens no window of its
// own, only the message box at the end. Declared here rather than through
// the system's headers, which only the platform layer includes.
#include "platform/win32_platform.h"
#include "run/run.h"

extern "C" int __stdcall WinMain(void* /*instance*/, void* /*previous*/, char* /*command_line*/,
                                 int /*show*/) {
  zelvor::Win32FileSystem files;
  zelvor::Win32Host host;
  return zelvor::Main(host, files);
}
