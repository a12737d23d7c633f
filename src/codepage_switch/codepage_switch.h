// Whether the Russian console setup is on, and switching it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codepage_switch/setup_lines.h"
#include "config_files/line_list.h"
#include "platform/file_system.h"
#include "platform/host.h"

namespace zelvor {

inline constexpr std::int32_t kNoLine = -1;

// One row per list, one column per marker: the last line carrying it.
using FoundLinesTable = std::array<std::array<std::int32_t, kMarkerCount>, kListCount>;

constexpr FoundLinesTable NoLinesFound() {
  FoundLinesTable table{};
  for (auto& row : table) row.fill(kNoLine);
  return table;
}

struct SwitchState {
  std::array<LineList, kListCount> Lists;
  FoundLinesTable FoundLines = NoLinesFound();
  bool WasOn = false;
  // What the switch found to tell the user (a driver file a line added names
  // is missing, say), for the run to show: a switch worked out only to be
  // compared with a file tells nothing.
  std::vector<std::string> Warnings;
};

inline LineList& BatchLines(SwitchState& setup) { return setup.Lists[kBatchList]; }
inline LineList& ConfigLines(SwitchState& setup) { return setup.Lists[kConfigList]; }

// The highest-numbered line of the list holding text, letter case ignored;
// kNoLine when none does.
std::int32_t FindLastLine(Host& host, const SwitchState& setup, std::string_view text, int list);

// Fills FoundLines, sets WasOn when every marker is found in either list, and
// returns it.
bool Detect(Host& host, SwitchState& setup);

// Removes the lines found and, when the setup was not on, adds it whole;
// a driver file a line added names is looked for among the files, and one
// missing is told in Warnings.
void Switch(Host& host, FileSystem& files, SwitchState& setup);

}  // namespace zelvor
