// Zelvor.exe's host: its command line and environment, the user's upper
// case, message boxes, and where its code lies.
#include "base/command_line.h"
#include "base/path_parts.h"
#include "platform/win32_api.h"
#include "platform/win32_platform.h"
#include "platform/win32_shared.h"

namespace zelvor {

bool Win32Host::GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                                       OsError& error) {
  std::string text(256, '\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableA(name.c_str(), text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) {
      // A variable set but empty gives 0 too, on 9x with no error set.
      switch (::GetLastError()) {
        case ERROR_ENVVAR_NOT_FOUND:
          value = std::nullopt;
          return true;
        case ERROR_SUCCESS:
          value = std::string();
          return true;
        default:
          error = LastError();
          return false;
      }
    }
    // Too small a buffer: the length returned counts the terminating NUL.
    if (length < text.size()) {
      text.resize(length);
      value = std::move(text);
      return true;
    }
    text.resize(length);
  }
}

std::string Win32Host::FirstArgument() { return FirstArgumentOf(::GetCommandLineA()); }

std::string Win32Host::AnsiUpperCase(std::string_view text) {
  std::string upper(text);
  if (!upper.empty()) ::CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

// A box that cannot be shown goes unreported, as it always did: the error
// box could not be shown either.
bool Win32Host::ShowStatus(const std::string& caption, const std::string& text,
                           OsError& /*error*/) {
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
  return true;
}

void Win32Host::ShowErrorReport(const std::string& text) {
  ::MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

// Warnings go unshown on Windows: what they would tell (the repairs made at
// the start) asks nothing of the user, and a box for each would hold up
// every start; what stops a run is in the error report.
void Win32Host::ShowWarning(const std::string& /*text*/) {}

std::string Win32Host::ModuleName() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "Zelvor.exe";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::string(FileNameOf(path));
}

std::uint32_t Win32Host::CodeOffset(const void* address) {
  // A module's image is one allocation, so the region holding the address
  // tells where its module was loaded.
  MEMORY_BASIC_INFORMATION region{};
  const void* base = ::GetModuleHandleA(nullptr);
  if (::VirtualQuery(address, &region, sizeof region) != 0 && region.AllocationBase != nullptr) {
    base = region.AllocationBase;
  }
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(base));
}

}  // namespace zelvor
