// An ordered list of 8-bit lines, none holding CR, LF or NUL, and the text
// form that the two start-up files use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor {

class LineList {
 public:
  std::int32_t Count() const { return static_cast<std::int32_t>(spans_.size() - front_); }
  std::string_view Get(std::int32_t n) const {
    const Span& span = spans_[front_ + Index(n, Count())];
    return {Bytes(span), span.size};
  }
  void Append(std::string_view line);
  void Insert(std::int32_t n, std::string_view line);
  void Delete(std::int32_t n);
  void Clear() { *this = LineList(); }
  std::vector<std::string> Lines() const;
  bool operator==(const LineList& other) const;

  // While true, Loaded() and then Added() hold every line in line order with
  // nothing but line breaks around and between them, so that a search may
  // run over them whole instead of line by line.
  bool InOrder() const { return in_order_; }
  std::string_view Loaded() const { return loaded_; }
  std::string_view Added() const { return added_; }
  // The line that holds the byte at `at`, a pointer into Loaded() or Added().
  std::int32_t LineHolding(const char* at) const;
  // The lines from `from` on that JoinLines turns into at least `limit`
  // bytes, or all that are left, at least one: where they end, and their
  // text when they stand just so in the loaded text (each one followed by
  // CR LF), so that no copy is needed.
  struct Piece {
    std::int32_t to;
    std::optional<std::string_view> in_place;
  };
  Piece NextPiece(std::int32_t from, std::size_t limit) const;

  friend LineList SplitLines(std::string text, bool& holds_nul);

 private:
  // Where a line's bytes are: offsets below loaded_.size() are in loaded_,
  // the others in added_, counted on from the end of loaded_. Eight bytes a
  // line; a text of 4 GiB or more is refused as out of memory.
  struct Span {
    std::uint32_t offset;
    std::uint32_t size;
    std::size_t End() const { return std::size_t{offset} + size; }
  };
  // The index of line n; an index outside the list is an error, as in the
  // string lists of the run-time library.
  static std::size_t Index(std::int32_t n, std::int32_t limit) {
    if (n < 0 || n >= limit) OutOfBounds(n);
    return static_cast<std::size_t>(n);
  }
  [[noreturn]] static void OutOfBounds(std::int32_t n);
  char* Bytes(const Span& span) {
    return span.offset < loaded_.size() ? loaded_.data() + span.offset
                                        : added_.data() + (span.offset - loaded_.size());
  }
  const char* Bytes(const Span& span) const {
    return span.offset < loaded_.size() ? loaded_.data() + span.offset
                                        : added_.data() + (span.offset - loaded_.size());
  }
  Span AddBytes(std::string_view line);
  bool FollowedByCrLf(const Span& span) const {
    const std::size_t end = span.End();
    // Added lines end past the loaded text.
    if (end + 2 > loaded_.size()) return false;
    return crlf_only_ || (loaded_[end] == '\r' && loaded_[end + 1] == '\n');
  }

  std::string loaded_;  // the file as read; a deleted line is blanked to breaks
  std::string added_;   // lines added since, each after a break
  // The lines are spans_[front_] on; the places before are room for lines
  // put in or taken away near the front, so that those move only the lines
  // before them, not the whole list.
  std::vector<Span> spans_;
  std::size_t front_ = 0;
  bool in_order_ = true;
  bool crlf_only_ = false;  // every loaded line was cut at a CR LF
};

// Cuts text into lines: CR LF, a lone CR and a lone LF each end one line; a
// break at the very end adds no empty line. The list keeps the text itself,
// so no line is copied. holds_nul tells whether the text held a NUL, which
// no line may: found in the same pass, so that the text is read once.
LineList SplitLines(std::string text, bool& holds_nul);
// For a text known to hold no NUL.
LineList SplitLines(std::string text);

// Lines [from, to) each followed by CR LF, the last one included; by
// default the whole list.
std::string JoinLines(const LineList& list, std::int32_t from = 0, std::int32_t to = -1);

}  // namespace zelvor
