// The Russian console setup: the lines switching on adds, and for each the
// marker that finds it again. A marker is here and nowhere else in the
// program; the compiler checks the table, so that a row cannot be half made.
#pragma once

#include <array>
#include <string_view>

#include "base/ascii.h"

namespace zelvor {

inline constexpr int kBatchList = 0;   // BatchLines, C:\AUTOEXEC.BAT
inline constexpr int kConfigList = 1;  // ConfigLines, C:\CONFIG.SYS
inline constexpr int kListCount = 2;

// One line of the setup. Switching on adds it at the end of its list, after
// the lines of the table before it. A line that names a driver reads
// `before`, then "<windir>\COMMAND\<file>", then `after`; one that names none
// has no file. A line carries its marker when it holds it anywhere, letter
// case ignored.
struct SetupLine {
  std::string_view marker;
  int list;
  std::string_view before;
  std::string_view file;
  std::string_view after;
};

inline constexpr auto kSetupLines = std::to_array<SetupLine>({
    {"country", kConfigList, "Country=007,866,", "country.sys", ""},
    {"display.sys", kConfigList, "DeviceHigh=", "display.sys", " con=(ega,,1)"},
    {"con codepage prepare", kBatchList, "lh mode con codepage prepare=((866) ", "ega3.cpi", ")"},
    {"con codepage select", kBatchList, "lh mode con codepage select=866", "", ""},
    {"keyb", kBatchList, "lh keyb ru,,", "keybrd3.sys", ""},
});

inline constexpr int kMarkerCount = static_cast<int>(kSetupLines.size());

// The markers, in the order detection looks for them: the table's.
inline constexpr std::array<std::string_view, kMarkerCount> Markers = [] {
  std::array<std::string_view, kMarkerCount> markers{};
  for (int n = 0; n < kMarkerCount; ++n) markers[n] = kSetupLines[n].marker;
  return markers;
}();

namespace setup_check {

// Whether text holds part, letter case ignored.
constexpr bool Holds(std::string_view text, std::string_view part) {
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t n = 0;
    while (n < part.size() && AsciiLower(text[at + n]) == AsciiLower(part[n])) ++n;
    if (n == part.size()) return true;
  }
  return false;
}

// A line break would make lines of its own, no line holds a NUL, and an
// end-of-file mark would end what DOS reads.
constexpr bool IsOneLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0\x1A", 4)) == std::string_view::npos;
}

constexpr bool EveryRow(bool (*sound)(const SetupLine&)) {
  for (const SetupLine& line : kSetupLines) {
    if (!sound(line)) return false;
  }
  return true;
}

// Whether no CONFIG.SYS row stands after an AUTOEXEC.BAT row.
constexpr bool ConfigRowsFirst() {
  bool batch_seen = false;
  for (const SetupLine& line : kSetupLines) {
    if (line.list == kConfigList && batch_seen) return false;
    batch_seen = batch_seen || line.list == kBatchList;
  }
  return true;
}

}  // namespace setup_check

// An empty marker is held by every line: detection would find the last line
// of each file, whatever it is, and switching off would delete it.
static_assert(setup_check::EveryRow([](const SetupLine& line) { return !line.marker.empty(); }),
              "every setup line needs a marker");
// Otherwise the setup just switched on would not be found on.
static_assert(setup_check::EveryRow([](const SetupLine& line) {
                return setup_check::Holds(line.before, line.marker) ||
                       setup_check::Holds(line.file, line.marker) ||
                       setup_check::Holds(line.after, line.marker);
              }),
              "every setup line must hold its own marker");
static_assert(setup_check::EveryRow([](const SetupLine& line) {
                return (line.list == kBatchList || line.list == kConfigList) &&
                       setup_check::IsOneLine(line.before) && setup_check::IsOneLine(line.file) &&
                       setup_check::IsOneLine(line.after) && setup_check::IsOneLine(line.marker);
              }),
              "every setup line goes to a list, as one line");
// A switch on adds CONFIG.SYS's lines before AUTOEXEC.BAT's (AddSetup), and
// so warns of their missing driver files first: in another order the table
// would not read as what a switch does, and the tests take the markers and
// driver files in the table's order.
static_assert(setup_check::ConfigRowsFirst(),
              "CONFIG.SYS's rows stand before AUTOEXEC.BAT's: the table is the order a switch on "
              "adds the lines and warns of their driver files in");

}  // namespace zelvor
