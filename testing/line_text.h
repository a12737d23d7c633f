// What the tests, the fuzzer and the benchmarks make of a line list and
// what they make one from; the program itself only loads, edits and saves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config_files/line_list.h"

namespace zelvor {

// For a text known to hold no NUL.
inline LineList SplitLines(std::string text) {
  bool holds_nul = false;
  return SplitLines(std::move(text), holds_nul);
}

inline std::vector<std::string> LinesOf(const LineList& list) {
  std::vector<std::string> lines;
  for (std::int32_t n = 0; n < list.Count(); ++n) lines.emplace_back(list.Get(n));
  return lines;
}

inline void Append(LineList& list, std::string_view line) { list.Insert(list.Count(), line); }

}  // namespace zelvor
