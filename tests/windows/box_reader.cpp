// Test helper, run under Wine: starts a program, waits for its message box,
// reports what the box shows and presses OK. A test tool, not part of the
// program, so it talks to Windows directly.
//
//   box_reader.exe SECONDS WINDIR
//   box_reader.exe attributes PATH [HEX]   prints the mask, or sets it first
//   box_reader.exe version                 prints "PLATFORM MAJOR.MINOR"
//   box_reader.exe volume ROOT             prints the name of ROOT's file system
//
// WINDIR is the value the program gets ("-" to unset it). The command line
// comes from the environment variable BOX_COMMAND_LINE, so that it reaches
// the program exactly as written, quotes included. BOX_HOLD=w:PATH or
// r:PATH keeps that file open meanwhile, for writing or for reading shared
// with readers only; BOX_HOLD=m:NAME holds the mutex of that name. BOX_PAUSE=SECONDS leaves the box
// up that long once found, before it is read and OK pressed, so that a picture can be taken
// meanwhile. Prints lines "box: yes|no", "caption: HEX", "text: HEX", "icon: yes|no", "buttons:
// NAMES", "exit: N".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Search {
  DWORD process;
  HWND box;
};

BOOL CALLBACK FindBox(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (owner == search->process && std::strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
    search->box = window;
    return FALSE;
  }
  return TRUE;
}

struct Contents {
  std::string text;
  bool icon = false;
  std::string buttons;
  HWND ok = nullptr;
};

std::string TextOf(HWND window) {
  char buffer[4096] = "";
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

BOOL CALLBACK ReadControl(HWND control, LPARAM data) {
  auto* contents = reinterpret_cast<Contents*>(data);
  if (!IsWindowVisible(control)) return TRUE;
  char name[64] = "";
  GetClassNameA(control, name, sizeof name);
  const LONG style = GetWindowLongA(control, GWL_STYLE);
  if (_stricmp(name, "Static") == 0) {
    if ((style & SS_TYPEMASK) == SS_ICON) {
      contents->icon = contents->icon || SendMessageA(control, STM_GETICON, 0, 0) != 0;
    } else if (!TextOf(control).empty()) {
      contents->text = TextOf(control);
    }
  } else if (_stricmp(name, "Button") == 0) {
    // By command, since the labels are in the user's language.
    const int id = GetDlgCtrlID(control);
    const char* names[] = {"?", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    if (!contents->buttons.empty()) contents->buttons += ",";
    contents->buttons += id >= 1 && id <= 7 ? names[id] : std::to_string(id);
    if (id == IDOK) contents->ok = control;
  }
  return TRUE;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "attributes") == 0) {
    if (argc == 4 && !SetFileAttributesA(argv[2], std::strtoul(argv[3], nullptr, 16))) return 1;
    const DWORD mask = GetFileAttributesA(argv[2]);
    if (mask == INVALID_FILE_ATTRIBUTES) return 1;
    std::printf("%08lx\n", mask);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "version") == 0) {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return 1;
    std::printf("%lu %lu.%lu\n", version.dwPlatformId, version.dwMajorVersion,
                version.dwMinorVersion);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "volume") == 0) {
    char name[MAX_PATH + 1] = "";
    if (!GetVolumeInformationA(argv[2], nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name)) {
      return 1;
    }
    std::printf("%s\n", name);
    return 0;
  }
  char command[32768];
  const DWORD length = GetEnvironmentVariableA("BOX_COMMAND_LINE", command, sizeof command);
  if (argc != 3 || length == 0 || length >= sizeof command) {
    std::fprintf(stderr, "usage: BOX_COMMAND_LINE=... box_reader SECONDS WINDIR\n");
    return 2;
  }
  const DWORD wait_ms = static_cast<DWORD>(std::atoi(argv[1]) * 1000);
  DWORD pause_ms = 0;
  char pause[32];
  const DWORD pause_length = GetEnvironmentVariableA("BOX_PAUSE", pause, sizeof pause);
  if (pause_length > 0) {
    char* end = pause;
    const double seconds = pause_length < sizeof pause ? std::strtod(pause, &end) : 0;
    if (end == pause || *end != '\0' || !(seconds >= 0 && seconds <= 3600)) {
      std::fprintf(stderr, "BOX_PAUSE must be seconds, 0 to 3600\n");
      return 2;
    }
    pause_ms = static_cast<DWORD>(seconds * 1000);
  }
  const std::string windir = argv[2];
  SetEnvironmentVariableA("windir", windir == "-" ? nullptr : windir.c_str());

  char hold[MAX_PATH + 3];
  if (GetEnvironmentVariableA("BOX_HOLD", hold, sizeof hold) > 2 && hold[0] == 'm') {
    if (CreateMutexA(nullptr, TRUE, hold + 2) == nullptr ||
        GetLastError() == ERROR_ALREADY_EXISTS) {
      std::fprintf(stderr, "cannot hold mutex %s: %lu\n", hold + 2, GetLastError());
      return 2;
    }
  } else if (GetEnvironmentVariableA("BOX_HOLD", hold, sizeof hold) > 2) {
    const bool writing = hold[0] == 'w';
    const HANDLE held = CreateFileA(hold + 2, writing ? GENERIC_WRITE : GENERIC_READ,
                                    writing ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "cannot hold %s: %lu\n", hold + 2, GetLastError());
      return 2;
    }
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A loaded Wine now and then fails to start a process with an internal error;
  // that error alone is tried again. Should the program have run all the same, it
  // switches twice, which the files the tests read then show.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      break;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 5) {
      std::fprintf(stderr, "cannot start: %lu\n", error);
      return 2;
    }
    std::fprintf(stderr, "cannot start (%lu), attempt %d; trying again\n", error, attempt);
    Sleep(1000);
  }
  Search search{process.dwProcessId, nullptr};
  const DWORD start = GetTickCount();
  while (search.box == nullptr && GetTickCount() - start < wait_ms) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  }
  if (search.box == nullptr) {
    std::printf("box: no\n");
  } else {
    Sleep(300);  // let the box finish laying itself out
    if (pause_ms > 0) Sleep(pause_ms);
    Contents contents;
    EnumChildWindows(search.box, ReadControl, reinterpret_cast<LPARAM>(&contents));
    std::printf("box: yes\ncaption: %s\ntext: %s\nicon: %s\nbuttons: %s\n",
                Hex(TextOf(search.box)).c_str(), Hex(contents.text).c_str(),
                contents.icon ? "yes" : "no", contents.buttons.c_str());
    if (contents.ok != nullptr) {
      PostMessageA(search.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(contents.ok));
    }
  }
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    std::printf("exit: hung\n");
    TerminateProcess(process.hProcess, 99);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit: %lu\n", code);
  std::fflush(stdout);
  return 0;
}
