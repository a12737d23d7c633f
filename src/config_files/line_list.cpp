#include "config_files/line_list.h"

#include "platform/exceptions.h"

namespace zelvor {

std::size_t LineList::Index(std::int32_t n, std::int32_t limit) const {
  if (n < 0 || n >= limit) {
    Raise<EStringListError>("List index out of bounds (" + DecimalText(n) + ")");
  }
  return static_cast<std::size_t>(n);
}

const std::string& LineList::Get(std::int32_t n) const { return lines_[Index(n, Count())]; }

void LineList::Insert(std::int32_t n, std::string line) {
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(Index(n, Count() + 1)),
                std::move(line));
}

void LineList::Delete(std::int32_t n) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(Index(n, Count())));
}

LineList SplitLines(std::string_view text) {
  LineList list;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    list.Append(std::string(text.substr(pos, end - pos)));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return list;
}

std::string JoinLines(const LineList& list) {
  std::size_t size = 0;
  for (const std::string& line : list.Lines()) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : list.Lines()) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace zelvor
