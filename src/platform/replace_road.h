// Which road a save on Windows takes to put a new file in an old one's
// place: ReplaceFileA's one step, or two renames, each flushed before the
// next. Free of the system, so that the choice is tested off Windows.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelvor {

// Whether the file system, by the name Windows gives it (FAT, FAT32; FAT12
// and FAT16 as some drivers say; exFAT), keeps a file's name in an entry of
// a directory sector, with no journal to order two renames.
inline bool IsFatFileSystem(std::string_view name) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const auto is = [&](std::string_view what) {
    if (name.size() != what.size()) return false;
    for (std::size_t at = 0; at < name.size(); ++at) {
      if (upper(name[at]) != what[at]) return false;
    }
    return true;
  };
  return is("FAT") || is("FAT12") || is("FAT16") || is("FAT32") || is("EXFAT");
}

// Whether a save takes the road by two renames: where ReplaceFileA is
// missing (9x, NT 4), and on a FAT volume, where ReplaceFileA makes its two
// renames with no forced write between them and a lazy writer may put the
// new name's sector on the disk before the old name's: CONFIG.SYS would
// stand there twice. NTFS journals the renames in order, and there the
// replace keeps what FAT has none of (access rights, streams, object ids);
// so does a volume whose file system is unknown or could not be read.
inline bool TakesTwoRenames(bool nine_x, bool has_replace_file, std::string_view file_system) {
  return nine_x || !has_replace_file || IsFatFileSystem(file_system);
}

}  // namespace zelvor
