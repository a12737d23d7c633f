// Which road a save on Windows takes to put a new file in an old one's
// place: ReplaceFileA's one step, or two renames, each flushed before the
// next. Free of the system, so that the choice is tested off Windows.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/file_system.h"

namespace zelvor {

// Whether the file system, by the name Windows gives it (FAT, FAT32; FAT12
// and FAT16 as some drivers say; exFAT), keeps a file's name in an entry of
// a directory sector, with no journal to order two renames.
inline bool IsFatFileSystem(std::string_view name) {
  for (const char* fat : {"FAT", "FAT12", "FAT16", "FAT32", "exFAT"}) {
    if (MatchesShape(name, fat)) return true;  // letter case ignored
  }
  return false;
}

// Whether a save takes the road by two renames: where ReplaceFileA is
// missing (9x, NT 4), and on a FAT volume, where ReplaceFileA makes its two
// renames with no forced write between them and a lazy writer may put the
// new name's sector on the disk before the old name's: CONFIG.SYS would
// stand there twice. The renames lose nothing there that the replace
// keeps: FAT has no access rights, streams or object ids, and NT's
// tunnelling gives the name's new file the old one's creation time and
// short name. NTFS journals the renames in order and has all of those: it
// keeps the replace, and so does a volume whose file system is unknown or
// could not be read.
inline bool TakesTwoRenames(bool nine_x, bool has_replace_file, std::string_view file_system) {
  return nine_x || !has_replace_file || IsFatFileSystem(file_system);
}

}  // namespace zelvor
