#include <algorithm>
#include <array>
#include <bitset>
#include <string>

#include "codepage_switch/codepage_switch.h"

namespace zelvor {
namespace {

using ByteTable = std::array<unsigned char, 256>;

// The ANSI upper-casing of every byte, asked of the platform in one call for
// each search, so that a search upper-cases no copy of any line. In a
// single-byte code page such as 1251 this is exactly the upper-casing of
// whole strings.
ByteTable UpperTable(Host& host) {
  std::string bytes(256, '\0');
  for (std::size_t c = 0; c < bytes.size(); ++c) bytes[c] = static_cast<char>(c);
  const std::string upper = host.AnsiUpperCase(bytes);
  ByteTable table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<unsigned char>(c < upper.size() ? upper[c] : bytes[c]);
  }
  return table;
}

}  // namespace

std::int32_t FindLastLine(Host& host, const SwitchState& setup, std::string_view text, int list) {
  const ByteTable upper = UpperTable(host);
  const auto same = [&upper](char a, char b) {
    return upper[static_cast<unsigned char>(a)] == upper[static_cast<unsigned char>(b)];
  };
  const LineList& lines = setup.Lists[static_cast<std::size_t>(list)];
  for (std::int32_t n = lines.Count() - 1; n >= 0; --n) {
    const std::string_view line = lines.Get(n);
    // Every line, an empty one too, holds the empty text.
    if (text.empty() ||
        std::search(line.begin(), line.end(), text.begin(), text.end(), same) != line.end()) {
      return n;
    }
  }
  return kNoLine;
}

bool Detect(Host& host, SwitchState& setup) {
  for (int list = 0; list < kListCount; ++list) {
    for (int marker = 0; marker < kMarkerCount; ++marker) {
      setup.FoundLines[list][marker] = FindLastLine(host, setup, Markers[marker], list);
    }
  }
  // Which list holds a marker, and where, does not matter.
  std::bitset<kMarkerCount> PresentMarkers;
  for (const auto& row : setup.FoundLines) {
    for (int marker = 0; marker < kMarkerCount; ++marker) {
      if (row[marker] != kNoLine) PresentMarkers.set(marker);
    }
  }
  setup.WasOn = PresentMarkers.all();
  return setup.WasOn;
}

}  // namespace zelvor
