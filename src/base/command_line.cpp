#include "base/command_line.h"

namespace zelvor {
namespace {

bool IsSeparator(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte != 0 && byte <= ' ';
}

// Reads the argument starting at pos (after any separators) and moves pos
// past it; false when the line has no more arguments.
bool NextArgument(std::string_view line, std::size_t& pos, std::string& argument) {
  while (pos < line.size() && IsSeparator(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] == '\0') return false;
  argument.clear();
  bool quoted = false;
  for (; pos < line.size() && line[pos] != '\0'; ++pos) {
    const char c = line[pos];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsSeparator(c)) {
      break;
    } else {
      argument += c;
    }
  }
  return true;
}

}  // namespace

std::string FirstArgumentOf(std::string_view command_line) {
  std::size_t pos = 0;
  std::string argument;
  if (!NextArgument(command_line, pos, argument)) return "";
  if (!NextArgument(command_line, pos, argument)) return "";
  return argument;
}

}  // namespace zelvor
