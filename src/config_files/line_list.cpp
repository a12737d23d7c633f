#include "config_files/line_list.h"

#include <algorithm>
#include <cstdint>

#include "base/exceptions.h"

namespace zelvor {

void LineList::OutOfBounds(std::int32_t n) {
  Raise<EStringListError>("List index out of bounds (" + DecimalText(n) + ")");
}

std::deque<std::string>& LineList::Added() {
  // A list moved from has no storage of its own left.
  if (!added_) added_ = std::make_shared<std::deque<std::string>>();
  return *added_;
}

void LineList::Insert(std::int32_t n, std::string_view line) {
  const std::size_t at = Index(n, Count() + 1);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Added().emplace_back(line));
}

void LineList::Delete(std::int32_t n) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(Index(n, Count())));
}

SplitLine SplitLineAt(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  // A plain scan: find_first_of calls memchr on its set once for each byte.
  std::size_t brk = start;
  while (brk < text.size() && text[brk] != '\r' && text[brk] != '\n') ++brk;
  // A CR LF is one break; any other CR or LF is a break of its own.
  const std::size_t length = brk == text.size() ? 0 : text.compare(brk, 2, "\r\n") == 0 ? 2 : 1;
  at = brk + length;
  return {text.substr(start, brk - start), text.substr(brk, length)};
}

LineList SplitLines(std::string text, bool& holds_nul) {
  // Line numbers are 32-bit, and a text this big cannot be a start-up file.
  if (text.size() >= (std::uint64_t{1} << 32)) Raise<EOutOfMemory>("Out of memory");
  LineList list;
  list.loaded_ = std::make_shared<const std::string>(std::move(text));
  const std::string_view bytes = *list.loaded_;
  list.lines_.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  holds_nul = bytes.find('\0') != std::string_view::npos;
  for (std::size_t at = 0; at < bytes.size();) list.lines_.push_back(SplitLineAt(bytes, at).line);
  if (list.lines_.size() > INT32_MAX) Raise<EOutOfMemory>("Out of memory");
  return list;
}

std::string JoinLines(const LineList& list) {
  std::string text;
  for (std::int32_t n = 0; n < list.Count(); ++n) {
    text += list.Get(n);
    text += "\r\n";
  }
  return text;
}

}  // namespace zelvor
