// An ordered list of 8-bit lines, none holding CR, LF or NUL, and the text
// form that the two start-up files use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvor {

class LineList {
 public:
  std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size()); }
  const std::string& Get(std::int32_t n) const;
  void Append(std::string line) { lines_.push_back(std::move(line)); }
  void Insert(std::int32_t n, std::string line);
  void Delete(std::int32_t n);
  void Clear() { std::vector<std::string>().swap(lines_); }
  const std::vector<std::string>& Lines() const { return lines_; }
  bool operator==(const LineList&) const = default;

 private:
  // The index of line n; an index outside the list is an error, as in the
  // string lists of the run-time library.
  std::size_t Index(std::int32_t n, std::int32_t limit) const;
  std::vector<std::string> lines_;
};

// Cuts text into lines: CR LF, a lone CR and a lone LF each end one line; a
// break at the very end adds no empty line. The text must hold no NUL.
LineList SplitLines(std::string_view text);

// Every line followed by CR LF, the last one included.
std::string JoinLines(const LineList& list);

}  // namespace zelvor
