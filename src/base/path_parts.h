// A path split into its folder and its file name, as the program names
// files: on Windows and DOS a backslash or a drive's colon ends a folder, on
// Linux a slash.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelvor {

// Where the path's last part (the file's own name) begins: 0 where it names
// no folder.
constexpr std::size_t NameStart(std::string_view path) {
  const std::size_t end = path.find_last_of("\\/:");
  return end == std::string_view::npos ? 0 : end + 1;
}

// The file's own name, its folders left out.
constexpr std::string_view FileNameOf(std::string_view path) {
  return path.substr(NameStart(path));
}

// The folders of the path, with the separator after the last; empty where
// there are none.
constexpr std::string_view FolderOf(std::string_view path) {
  return path.substr(0, NameStart(path));
}

}  // namespace zelvor
