// The program's entry on Windows: a GUI program that opens no window of its
// own, only the message box at the end.
#include "platform/win32_api.h"
#include "platform/win32_platform.h"
#include "run/run.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  zelvor::Win32Platform os;
  return zelvor::Main(os);
}
