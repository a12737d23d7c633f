#include "codepage_switch/codepage_switch.h"

namespace zelvor {

std::int32_t FindLastLine(Platform& os, const SwitchState& state, std::string_view text, int list) {
  const std::string wanted = os.AnsiUpperCase(text);
  const LineList& lines = state.Lists[static_cast<std::size_t>(list)];
  for (std::int32_t n = lines.Count() - 1; n >= 0; --n) {
    if (os.AnsiUpperCase(lines.Get(n)).find(wanted) != std::string::npos) return n;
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
