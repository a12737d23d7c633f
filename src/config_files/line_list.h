// An ordered list of 8-bit lines, none holding CR, LF or NUL, and the text
// form that the two start-up files use.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor {

class LineList {
 public:
  std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size()); }
  std::string_view Get(std::int32_t n) const { return lines_[Index(n, Count())]; }
  void Insert(std::int32_t n, std::string_view line);
  void Delete(std::int32_t n);
  // Lets go of the lines and their text; allocates nothing, so that it cannot
  // fail after both saves, when the files are switched already.
  void Clear() noexcept {
    loaded_.reset();
    added_.reset();
    std::vector<std::string_view>().swap(lines_);
  }
  // The text the list was split from, byte for byte, whatever was changed
  // since (nothing once the list was cleared); it lives on while it is held.
  std::shared_ptr<const std::string> LoadedText() const { return loaded_; }

  friend LineList SplitLines(std::string text, bool& holds_nul);

 private:
  // An index outside the list is an error, as in the string lists of the
  // run-time library.
  static std::size_t Index(std::int32_t n, std::int32_t limit) {
    if (n < 0 || n >= limit) OutOfBounds(n);
    return static_cast<std::size_t>(n);
  }
  [[noreturn]] static void OutOfBounds(std::int32_t n);
  std::deque<std::string>& Added();

  // The lines are views into storage that never moves: the file's text,
  // kept whole, and the added lines in a deque, which leaves each where it
  // is as it grows. Both are held through pointers, so that a moved or
  // copied list still points into them.
  std::shared_ptr<const std::string> loaded_ = std::make_shared<const std::string>();
  std::shared_ptr<std::deque<std::string>> added_ = std::make_shared<std::deque<std::string>>();
  std::vector<std::string_view> lines_;
};

// The line of text that starts at `at`, and the break that ends it: CR LF,
// a lone CR and a lone LF each end one line, and the last line may have
// none (an empty break). `at` moves past the break.
struct SplitLine {
  std::string_view line;
  std::string_view ending;
};
SplitLine SplitLineAt(std::string_view text, std::size_t& at);

// Splits text into lines by SplitLineAt, so that a break at the very end adds no
// empty line. The list keeps the text itself,
// so no line is copied. holds_nul tells whether the text held a NUL, which
// no line may.
LineList SplitLines(std::string text, bool& holds_nul);

// Every line followed by CR LF, the last one included: the text a save
// writes, whole, for comparing a file with it.
std::string JoinLines(const LineList& list);

}  // namespace zelvor
