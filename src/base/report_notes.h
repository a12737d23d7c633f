// What the error report must say beyond the error, gathered by whichever
// layer learns it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zelvor {

// What a report must say about the files beyond the error that ended the
// run: where an old text waits, a file left switched, a file left over. Its
// room is reserved before the first save, so that a note is kept even when
// memory has run out by the time it is made.
class ReportNotes {
 public:
  explicit ReportNotes(std::size_t room = 4096) { text_.reserve(room); }
  // Adds as much of the pieces as there is room for; never allocates.
  void Add(std::initializer_list<std::string_view> pieces) noexcept;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace zelvor
