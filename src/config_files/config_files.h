// The two start-up files: their names, and reading each into a line list.
// Writing them back is the save's (config_files/save.h).
#pragma once

#include <string>

#include "config_files/line_list.h"
#include "platform/file_system.h"

namespace zelvor {

inline const std::string BatchFileName = "C:\\AUTOEXEC.BAT";
inline const std::string ConfigFileName = "C:\\CONFIG.SYS";

// Replaces the list's lines by the file's. A file holding a NUL byte is
// refused: the rewrite would drop everything after it.
void Load(FileSystem& files, LineList& list, const std::string& name);
// The same with the file's text given, as a repair would leave it.
void LoadText(FileSystem& files, LineList& list, const std::string& name, std::string text);

}  // namespace zelvor
