#include <algorithm>
#include <array>
#include <bit>

#include "codepage_switch/codepage_switch.h"
#include "config_files/byte_blocks.h"

namespace zelvor {
namespace {

using ByteTable = std::array<unsigned char, 256>;

// The ANSI upper-casing of every byte, asked of the platform once, so that a
// search upper-cases no copy of any line. In a single-byte code page such as
// 1251 this is exactly the upper-casing of whole strings.
ByteTable UpperTable(Platform& os) {
  std::string bytes(256, '\0');
  for (std::size_t c = 0; c < bytes.size(); ++c) bytes[c] = static_cast<char>(c);
  const std::string upper = os.AnsiUpperCase(bytes);
  ByteTable table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] =
        c < upper.size() ? static_cast<unsigned char>(upper[c]) : static_cast<unsigned char>(c);
  }
  return table;
}

// Finds the last place where the upper-cased text stands, letter case
// ignored. Sixteen places are tried at once on their first and their last
// byte, each against a class that holds every byte that upper-cases to the
// wanted one; only the few places that pass both are compared whole.
class BackwardSearch {
 public:
  // wanted is not empty.
  BackwardSearch(const ByteTable& upper, std::string_view wanted) : upper_(upper), wanted_(wanted) {
    possible_ = ClassOf(upper, wanted.front(), first_) && ClassOf(upper, wanted.back(), last_);
  }

  // The start of the last match in text, or nullptr.
  const char* Last(std::string_view text) const {
    const std::size_t m = wanted_.size();
    if (!possible_ || text.size() < m) return nullptr;
    std::size_t untried = text.size() - m + 1;  // places [0, untried) are left
    for (; untried >= kBlockSize; untried -= kBlockSize) {
      const char* block = text.data() + untried - kBlockSize;
      std::uint32_t bits = BlockBytesInBoth(block, first_, block + m - 1, last_);
      while (bits != 0) {
        const int top = std::bit_width(bits) - 1;
        if (Matches(block + top)) return block + top;
        bits ^= 1u << top;
      }
    }
    while (untried-- > 0) {
      if (Matches(text.data() + untried)) return text.data() + untried;
    }
    return nullptr;
  }

 private:
  // A class holding every byte that upper-cases to `wanted`, and as few
  // others as one mask allows: exactly both letter cases where they differ
  // in one bit, as in most code pages. False when no byte does.
  static bool ClassOf(const ByteTable& upper, char wanted, ByteClass& bytes) {
    bool any = false;
    unsigned char first = 0, mask = 0;
    for (std::size_t c = 0; c < upper.size(); ++c) {
      if (upper[c] != static_cast<unsigned char>(wanted)) continue;
      if (!any) first = static_cast<unsigned char>(c);
      mask = static_cast<unsigned char>(mask | (first ^ c));
      any = true;
    }
    bytes = {mask, static_cast<unsigned char>(first | mask)};
    return any;
  }

  bool Matches(const char* at) const {
    for (std::size_t k = 0; k < wanted_.size(); ++k) {
      if (upper_[static_cast<unsigned char>(at[k])] != static_cast<unsigned char>(wanted_[k])) {
        return false;
      }
    }
    return true;
  }

  const ByteTable& upper_;
  std::string_view wanted_;
  ByteClass first_{}, last_{};
  bool possible_ = false;
};

// Whether no line break, upper-cased, can stand for a byte of wanted; then a
// match never runs over a break, and a search may cross from line to line.
bool NeverMatchesBreak(const ByteTable& upper, std::string_view wanted) {
  return wanted.find(static_cast<char>(upper['\r'])) == std::string_view::npos &&
         wanted.find(static_cast<char>(upper['\n'])) == std::string_view::npos;
}

}  // namespace

std::int32_t FindLastLine(Platform& os, const SwitchState& state, std::string_view text, int list) {
  const ByteTable upper = UpperTable(os);
  const std::string wanted = os.AnsiUpperCase(text);
  const LineList& lines = state.Lists[static_cast<std::size_t>(list)];
  if (wanted.empty()) return lines.Count() - 1;  // every line holds it; kNoLine when empty
  const BackwardSearch search(upper, wanted);
  if (lines.InOrder() && NeverMatchesBreak(upper, wanted)) {
    // The added lines come after the loaded ones.
    for (const std::string_view run : {lines.Added(), lines.Loaded()}) {
      if (const char* at = search.Last(run)) return lines.LineHolding(at);
    }
    return kNoLine;
  }
  for (std::int32_t n = lines.Count() - 1; n >= 0; --n) {
    if (search.Last(lines.Get(n)) != nullptr) return n;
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
