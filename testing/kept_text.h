// What a file the save made keeps for the user, as the tests compare it with
// a text: a backup's old text, where the backup is whole; any other file's
// bytes as they stand.
#pragma once

#include <optional>
#include <string>

#include "config_files/backup.h"

namespace zelvor {

inline std::string KeptText(const std::string& path, const std::string& bytes) {
  if (!path.ends_with(".bak")) return bytes;
  std::string why;
  const std::optional<Backup> backup = ParseBackup(bytes, why);
  return backup && backup->texts_whole ? backup->old_text : "(not a whole backup: " + why + ")";
}

}  // namespace zelvor
