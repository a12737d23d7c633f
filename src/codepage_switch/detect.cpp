#include <algorithm>
#include <array>

#include "codepage_switch/codepage_switch.h"

namespace zelvor {
namespace {

// The ANSI upper-casing of every byte, asked of the platform once, so that a
// search upper-cases no copy of any line. In a single-byte code page such as
// 1251 this is exactly the upper-casing of whole strings.
std::array<unsigned char, 256> UpperTable(Platform& os) {
  std::string bytes(256, '\0');
  for (std::size_t c = 0; c < bytes.size(); ++c) bytes[c] = static_cast<char>(c);
  const std::string upper = os.AnsiUpperCase(bytes);
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] =
        c < upper.size() ? static_cast<unsigned char>(upper[c]) : static_cast<unsigned char>(c);
  }
  return table;
}

}  // namespace

std::int32_t FindLastLine(Platform& os, const SwitchState& state, std::string_view text, int list) {
  const std::array<unsigned char, 256> upper = UpperTable(os);
  const std::string wanted = os.AnsiUpperCase(text);
  const auto same = [&upper](char line_char, char wanted_char) {
    return upper[static_cast<unsigned char>(line_char)] == static_cast<unsigned char>(wanted_char);
  };
  const LineList& lines = state.Lists[static_cast<std::size_t>(list)];
  for (std::int32_t n = lines.Count() - 1; n >= 0; --n) {
    const std::string& line = lines.Get(n);
    if (std::search(line.begin(), line.end(), wanted.begin(), wanted.end(), same) != line.end() ||
        wanted.empty()) {
      return n;
    }
  }
  return kNoLine;
}

bool Detect(Platform& os, SwitchState& state) {
  for (int list = 0; list < kListCount; ++list) {
    for (int marker = 0; marker < kMarkerCount; ++marker) {
      state.FoundLines[list][marker] = FindLastLine(os, state, Markers[marker], list);
    }
  }
  state.PresentMarkers.reset();
  for (const auto& row : state.FoundLines) {
    for (int marker = 0; marker < kMarkerCount; ++marker) {
      if (row[marker] != kNoLine) state.PresentMarkers.set(marker);
    }
  }
  state.WasOn = state.PresentMarkers.all();
  return state.WasOn;
}

}  // namespace zelvor
