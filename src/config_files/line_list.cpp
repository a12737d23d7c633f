#include "config_files/line_list.h"

#include <algorithm>
#include <bit>

#include "config_files/byte_blocks.h"
#include "platform/exceptions.h"

namespace zelvor {

void LineList::OutOfBounds(std::int32_t n) {
  Raise<EStringListError>("List index out of bounds (" + DecimalText(n) + ")");
}

namespace {

constexpr std::size_t kRoomToAdd = 16;

// Offsets and sizes of lines are kept in 32 bits.
std::uint32_t Offset(std::size_t offset) {
  if (offset > UINT32_MAX) Raise<EOutOfMemory>("Out of memory");
  return static_cast<std::uint32_t>(offset);
}

}  // namespace

LineList::Span LineList::AddBytes(std::string_view line) {
  // The break in front keeps Added() a run of whole lines between breaks.
  const Span span{Offset(loaded_.size() + added_.size() + 1), Offset(line.size())};
  Offset(std::size_t{span.offset} + line.size());
  added_ += '\n';
  added_ += line;
  return span;
}

void LineList::Append(std::string_view line) { spans_.push_back(AddBytes(line)); }

void LineList::Insert(std::int32_t n, std::string_view line) {
  const std::size_t at = Index(n, Count() + 1);
  const Span span = AddBytes(line);
  if (at != static_cast<std::size_t>(Count())) in_order_ = false;
  const auto line_at = spans_.begin() + static_cast<std::ptrdiff_t>(front_ + at);
  if (front_ > 0 && at < static_cast<std::size_t>(Count()) / 2) {
    // The lines before it move one place toward the front.
    std::move(spans_.begin() + static_cast<std::ptrdiff_t>(front_), line_at, line_at - at - 1);
    --front_;
    spans_[front_ + at] = span;
  } else {
    spans_.insert(line_at, span);
  }
}

void LineList::Delete(std::int32_t n) {
  const std::size_t at = Index(n, Count());
  Span& span = spans_[front_ + at];
  // Blanked, the line's bytes can no longer be found by a search over the
  // whole text.
  std::fill_n(Bytes(span), span.size, '\n');
  const auto line_at = spans_.begin() + static_cast<std::ptrdiff_t>(front_ + at);
  if (at < static_cast<std::size_t>(Count()) / 2) {
    // The lines before it move one place toward the end.
    std::move_backward(spans_.begin() + static_cast<std::ptrdiff_t>(front_), line_at, line_at + 1);
    ++front_;
  } else {
    spans_.erase(line_at);
  }
}

std::int32_t LineList::LineHolding(const char* at) const {
  const bool in_loaded = at >= loaded_.data() && at < loaded_.data() + loaded_.size();
  const std::size_t offset = in_loaded
                                 ? static_cast<std::size_t>(at - loaded_.data())
                                 : loaded_.size() + static_cast<std::size_t>(at - added_.data());
  // In order, the last line starting at or before the byte holds it.
  const auto lines = spans_.begin() + static_cast<std::ptrdiff_t>(front_);
  const auto after = std::upper_bound(lines, spans_.end(), offset,
                                      [](std::size_t o, const Span& s) { return o < s.offset; });
  return static_cast<std::int32_t>(after - lines) - 1;
}

LineList::Piece LineList::NextPiece(std::int32_t from, std::size_t limit) const {
  const std::size_t first = front_ + Index(from, Count());
  std::size_t last = first, bytes = spans_[first].size + 2;
  while (bytes < limit && last + 1 < spans_.size()) bytes += spans_[++last].size + 2;
  const Piece joined{static_cast<std::int32_t>(last + 1 - front_), std::nullopt};
  const std::size_t begin = spans_[first].offset;
  if (in_order_ && crlf_only_) {
    // Lines in order, added ones only after the loaded ones, each loaded one
    // followed by CR LF: when the last is loaded, so are all, and they stand
    // just so unless a deleted line left a gap between two of them.
    if (!FollowedByCrLf(spans_[last]) || spans_[last].End() + 2 - begin != bytes) return joined;
  } else {
    for (std::size_t n = first; n <= last; ++n) {
      if (!FollowedByCrLf(spans_[n])) return joined;
      if (n < last && spans_[n + 1].offset != spans_[n].End() + 2) return joined;
    }
  }
  return {joined.to, std::string_view(loaded_).substr(begin, bytes)};
}

std::vector<std::string> LineList::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(Count()));
  for (std::int32_t n = 0; n < Count(); ++n) lines.emplace_back(Get(n));
  return lines;
}

bool LineList::operator==(const LineList& other) const {
  if (Count() != other.Count()) return false;
  for (std::int32_t n = 0; n < Count(); ++n) {
    if (Get(n) != other.Get(n)) return false;
  }
  return true;
}

LineList SplitLines(std::string text) {
  bool holds_nul = false;
  return SplitLines(std::move(text), holds_nul);
}

LineList SplitLines(std::string text, bool& holds_nul) {
  LineList list;
  const std::size_t size = text.size();
  Offset(size);
  // Room for a line in every sixteen bytes, more than most files need;
  // reserved but not yet touched, the room a file does not use costs no
  // memory. More is made when a file needs it.
  list.spans_.reserve(size / 16 + 1 + 2 * kRoomToAdd);
  list.spans_.resize(kRoomToAdd);
  list.front_ = kRoomToAdd;
  const char* const bytes = text.data();
  holds_nul = false;
  std::size_t start = 0;  // of the line being cut
  const auto cut = [&](std::size_t end, std::size_t next) {
    list.spans_.push_back(
        {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
    start = next;
  };
  // Every CR ends a line, and every LF that does not come right after a CR:
  // that one belongs to the CR, and the next line starts after it.
  BreakScan scan;
  std::uint32_t cr_before = 0;  // whether the last byte of the block before was a CR
  std::uint32_t lone = 0;       // breaks that were no CR LF
  // Two blocks a step, so that one step covers a line or so.
  constexpr std::size_t kStep = 2 * kBlockSize;
  std::size_t i = 0;
  for (; i + kStep <= size; i += kStep) {
    std::uint32_t cr = 0, lf = 0, cr_high = 0, lf_high = 0;
    scan.Scan(bytes + i, cr, lf);
    scan.Scan(bytes + i + kBlockSize, cr_high, lf_high);
    cr |= cr_high << kBlockSize;
    lf |= lf_high << kBlockSize;
    std::uint32_t ends = cr | (lf & ~(cr << 1 | cr_before));
    cr_before = cr >> (kStep - 1);
    if (ends == 0) continue;
    const std::uint32_t lf_after =
        lf >> 1 | static_cast<std::uint32_t>(i + kStep < size && bytes[i + kStep] == '\n')
                      << (kStep - 1);
    const std::uint32_t cr_lf = cr & lf_after;
    lone |= ends & ~cr_lf;
    for (; ends != 0; ends &= ends - 1) {
      const int bit = std::countr_zero(ends);
      const std::size_t at = i + static_cast<std::size_t>(bit);
      cut(at, at + 1 + (cr_lf >> bit & 1));
    }
  }
  for (; i < size; ++i) {
    if (bytes[i] == '\0') holds_nul = true;
    if (bytes[i] == '\r') {
      const bool cr_lf = i + 1 < size && bytes[i + 1] == '\n';
      lone |= !cr_lf;
      cut(i, i + 1 + static_cast<std::size_t>(cr_lf));
    } else if (bytes[i] == '\n' && i >= start) {
      lone = 1;
      cut(i, i + 1);
    }
  }
  holds_nul = holds_nul || scan.SawNul();
  if (start < size) {
    lone = 1;
    cut(size, size);
  }
  list.crlf_only_ = lone == 0;
  if (list.spans_.capacity() - list.spans_.size() < kRoomToAdd) {
    list.spans_.reserve(list.spans_.size() + kRoomToAdd);
  }
  list.loaded_ = std::move(text);
  return list;
}

std::string JoinLines(const LineList& list, std::int32_t from, std::int32_t to) {
  if (to < 0) to = list.Count();
  std::size_t size = 0;
  for (std::int32_t n = from; n < to; ++n) size += list.Get(n).size() + 2;
  std::string text;
  text.reserve(size);
  for (std::int32_t n = from; n < to; ++n) {
    text += list.Get(n);
    text += "\r\n";
  }
  return text;
}

}  // namespace zelvor
