// The names the save gives the files it makes beside a start-up file, and
// the shapes by which a listing finds them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/path_parts.h"

namespace zelvor {

// A name in the target's folder that every FAT takes as it is, DOS's 8.3
// names included: up to four letters of the target's name and four hex
// digits, in capitals, with the ending, as CONF1A2B.NEW for CONFIG.SYS.
inline std::string ShortNameBeside(const std::string& target, std::uint32_t number,
                                   const char* ending) {
  const std::size_t folder_end = NameStart(target);
  std::string name(FolderOf(target));
  for (std::size_t at = folder_end; at < target.size() && at < folder_end + 4; ++at) {
    const char c = target[at];
    if (c == '.') break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    name += c >= 'a' && c <= 'z' ? AsciiUpper(c) : keep ? c : '_';
  }
  for (int shift = 12; shift >= 0; shift -= 4) name += HexDigit(number >> shift);
  return name + ending;
}

// The shape (see MatchesShape) of the file name of every ShortNameBeside
// of the target with the ending, its folder left out.
inline std::string ShortNameShape(const std::string& target, const char* ending) {
  std::string name = ShortNameBeside(target, 0, ending);
  name.replace(name.size() - std::string_view(ending).size() - 4, 4, "####");
  return std::string(FileNameOf(name));
}

// The name the old file takes while a new file NAMEXXXX.NEW takes its own:
// the same, ending in .OLD.
inline std::string OldName(const std::string& new_path) {
  return new_path.substr(0, new_path.size() - 4) + ".OLD";
}
// Whether a file's name has the shape of pattern, letter case ignored as FAT
// ignores it: each '#' in pattern stands for a hex digit, each '?' for a
// letter or digit, every other character for itself.
inline bool MatchesShape(std::string_view name, std::string_view pattern) {
  if (name.size() != pattern.size()) return false;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = AsciiUpper(name[at]);
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'A' && c <= 'Z';
    if (pattern[at] == '#'   ? !(digit || (c >= 'A' && c <= 'F'))
        : pattern[at] == '?' ? !(digit || letter)
                             : c != AsciiUpper(pattern[at])) {
      return false;
    }
  }
  return true;
}

}  // namespace zelvor
