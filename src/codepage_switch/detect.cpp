#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <string>
#include <vector>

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
    possible_ =
        ClassOf(upper, wanted.front(), probe_.first) && ClassOf(upper, wanted.back(), probe_.last);
    probe_.reach = wanted.size() - 1;
  }

  std::size_t Size() const { return wanted_.size(); }
  // The test of a place on its first and last byte.
  const PairProbe& Probe() const { return probe_; }
  // False when no byte upper-cases to the first or the last wanted one.
  bool Possible() const { return possible_; }

  // The last match among the sixteen places from `block`, or nullptr. The
  // text must go on for Size() - 1 bytes after the block, and the search be
  // Possible().
  const char* LastInBlock(const char* block) const {
    std::uint32_t bits = BlockPassing(block, probe_);
    while (bits != 0) {
      const int top = std::bit_width(bits) - 1;
      if (Matches(block + top)) return block + top;
      bits ^= 1u << top;
    }
    return nullptr;
  }

  bool Matches(const char* at) const {
    for (std::size_t k = 0; k < wanted_.size(); ++k) {
      if (upper_[static_cast<unsigned char>(at[k])] != static_cast<unsigned char>(wanted_[k])) {
        return false;
      }
    }
    return true;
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
    bytes = ByteClass(mask, static_cast<unsigned char>(first | mask));
    return any;
  }

  const ByteTable& upper_;
  std::string_view wanted_;
  PairProbe probe_;
  bool possible_ = false;
};

// Whether no line break, upper-cased, can stand for a byte of wanted; then a
// match never runs over a break, and a search may cross from line to line.
bool NeverMatchesBreak(const ByteTable& upper, std::string_view wanted) {
  return wanted.find(static_cast<char>(upper['\r'])) == std::string_view::npos &&
         wanted.find(static_cast<char>(upper['\n'])) == std::string_view::npos;
}

// A search still looking for its last match, and where it found it.
struct Pending {
  const BackwardSearch* search;
  const char* match = nullptr;
};

// Runs every pending search down the text at once, so that the text is read
// once for all of them; each stops at its first match, which is its last.
void FindLastMatches(std::string_view text, std::span<Pending* const> pending) {
  std::vector<Pending*> searches;
  for (Pending* p : pending) {
    if (p->match == nullptr && p->search->Possible() && p->search->Size() <= text.size()) {
      searches.push_back(p);
    }
  }
  if (searches.empty()) return;
  std::size_t longest = 0;
  for (const Pending* p : searches) longest = std::max(longest, p->search->Size());
  const char* const bytes = text.data();
  const auto found = [](const Pending* p) { return p->match != nullptr; };
  // Places from here up are too near the end for the longest text to be
  // tried in blocks; the shorter ones try them one at a time.
  std::size_t untried = text.size() - longest + 1;
  for (Pending* p : searches) {
    for (std::size_t at = text.size() - p->search->Size() + 1; !p->match && at-- > untried;) {
      if (p->search->Matches(bytes + at)) p->match = bytes + at;
    }
  }
  std::erase_if(searches, found);
  std::vector<const PairProbe*> probes;
  const auto probe_all = [&] {
    probes.clear();
    for (const Pending* p : searches) probes.push_back(&p->search->Probe());
  };
  probe_all();
  while (!searches.empty()) {
    untried = DownToPassing(bytes, untried, probes.data(), probes.size());
    if (untried < kBlockSize) break;
    untried -= kBlockSize;
    const char* block = bytes + untried;
    bool any = false;
    for (Pending* p : searches) {
      if (const char* match = p->search->LastInBlock(block)) {
        p->match = match;
        any = true;
      }
    }
    if (any) {
      std::erase_if(searches, found);
      probe_all();
    }
  }
  for (Pending* p : searches) {
    for (std::size_t at = untried; !p->match && at-- > 0;) {
      if (p->search->Matches(bytes + at)) p->match = bytes + at;
    }
  }
}

}  // namespace

void FindLastLines(Platform& os, const SwitchState& state, std::span<const std::string_view> texts,
                   int list, std::span<std::int32_t> found) {
  const ByteTable upper = UpperTable(os);
  const LineList& lines = state.Lists[static_cast<std::size_t>(list)];
  // Reserved, so that no search loses the text it points into.
  std::vector<std::string> wanted;
  std::vector<BackwardSearch> searches;
  std::vector<Pending> pending;
  wanted.reserve(texts.size());
  searches.reserve(texts.size());
  pending.reserve(texts.size());
  std::vector<Pending*> whole_text, line_by_line;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    wanted.push_back(os.AnsiUpperCase(texts[i]));
    searches.emplace_back(upper, wanted[i]);
    pending.push_back({&searches[i]});
    found[i] = kNoLine;
    if (wanted[i].empty()) {
      found[i] = lines.Count() - 1;  // every line holds it; kNoLine when there is none
    } else if (lines.InOrder() && NeverMatchesBreak(upper, wanted[i])) {
      whole_text.push_back(&pending[i]);
    } else {
      line_by_line.push_back(&pending[i]);
    }
  }
  // The added lines come after the loaded ones.
  FindLastMatches(lines.Added(), whole_text);
  FindLastMatches(lines.Loaded(), whole_text);
  for (const Pending* p : whole_text) {
    if (p->match != nullptr)
      found[static_cast<std::size_t>(p - pending.data())] = lines.LineHolding(p->match);
  }
  for (Pending* p : line_by_line) {
    std::int32_t& line = found[static_cast<std::size_t>(p - pending.data())];
    for (std::int32_t n = lines.Count() - 1; n >= 0 && line == kNoLine; --n) {
      FindLastMatches(lines.Get(n), {&p, 1});
      if (p->match != nullptr) line = n;
    }
  }
}

std::int32_t FindLastLine(Platform& os, const SwitchState& state, std::string_view text, int list) {
  std::int32_t found = kNoLine;
  FindLastLines(os, state, {&text, 1}, list, {&found, 1});
  return found;
}

bool Detect(Platform& os, SwitchState& state) {
  for (int list = 0; list < kListCount; ++list) {
    FindLastLines(os, state, Markers, list, state.FoundLines[list]);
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
