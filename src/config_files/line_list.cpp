#include "config_files/line_list.h"

#include <stdexcept>

namespace zelvor {

void LineList::Insert(std::int32_t n, std::string line) {
  if (n < 0 || n > Count()) throw std::out_of_range("LineList::Insert");
  lines_.insert(lines_.begin() + n, std::move(line));
}

void LineList::Delete(std::int32_t n) {
  if (n < 0 || n >= Count()) throw std::out_of_range("LineList::Delete");
  lines_.erase(lines_.begin() + n);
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
