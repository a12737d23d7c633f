#include <string>
#include <utility>

#include "codepage_switch/codepage_switch.h"
#include "platform/exceptions.h"

namespace zelvor {
namespace {

// Exchange sort into descending order, so that deleting from the front of
// the row never moves a line still to be deleted.
void SortDescending(std::array<std::int32_t, kMarkerCount>& row) {
  for (int i = 0; i < kMarkerCount - 1; ++i) {
    for (int j = i + 1; j < kMarkerCount; ++j) {
      if (row[j] > row[i]) std::swap(row[i], row[j]);
    }
  }
}

void RemoveFoundLines(SwitchState& state) {
  for (int list = 0; list < kListCount; ++list) {
    std::array<std::int32_t, kMarkerCount> row = state.FoundLines[list];
    SortDescending(row);
    std::int32_t deleted = kNoLine;
    for (const std::int32_t n : row) {
      // A line that is the last holder of two markers stands twice.
      if (n == kNoLine || n == deleted) continue;
      state.Lists[list].Delete(n);
      deleted = n;
    }
  }
}

// Read anew for every line that holds it. A line break in it would put
// lines of its own into the files, and a line holds no NUL. Where the system
// does not set it, a missing one is the user's to set; the lines are still
// only in memory then.
std::string WindowsDir(Platform& os) {
  std::string dir = os.GetEnvironmentVariable("windir").value_or("");
  if (dir.empty() && os.RequiresWindowsDir()) {
    Raise<EInvalidWindowsDir>(
        "The environment variable \"windir\" is not set or empty; set it to the Windows folder "
        "as DOS sees it, for example windir='C:\\WINDOWS'; nothing was changed");
  }
  if (dir.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    Raise<EInvalidWindowsDir>(
        "The environment variable \"windir\" holds a line break or NUL; nothing was changed");
  }
  return dir;
}

void AddSetup(Platform& os, SwitchState& state) {
  ConfigLines(state).Append("Country=007,866," + WindowsDir(os) + "\\COMMAND\\country.sys");
  ConfigLines(state).Append("DeviceHigh=" + WindowsDir(os) + "\\COMMAND\\display.sys con=(ega,,1)");
  const std::int32_t echo_off = FindLastLine(os, state, "echo off", kBatchList);
  if (echo_off != kNoLine) BatchLines(state).Delete(echo_off);
  BatchLines(state).Insert(0, "@echo off");
  BatchLines(state).Append("lh mode con codepage prepare=((866) " + WindowsDir(os) +
                           "\\COMMAND\\ega3.cpi)");
  BatchLines(state).Append("lh mode con codepage select=866");
  BatchLines(state).Append("lh keyb ru,," + WindowsDir(os) + "\\COMMAND\\keybrd3.sys");
}

}  // namespace

void Switch(Platform& os, SwitchState& state) {
  RemoveFoundLines(state);
  if (!state.WasOn) AddSetup(os, state);
}

}  // namespace zelvor
