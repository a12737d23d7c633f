// The two start-up files as line lists: reading them and writing them back
// so that nothing is lost when a write fails and the attribute mask stays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config_files/line_list.h"
#include "platform/platform.h"

namespace zelvor {

inline const std::string BatchFileName = "C:\\AUTOEXEC.BAT";
inline const std::string ConfigFileName = "C:\\CONFIG.SYS";

// Replaces the list's lines by the file's. A file holding a NUL byte is
// refused: the rewrite would drop everything after it.
void Load(Platform& os, LineList& list, const std::string& name);

// Puts the closed new file under its target's name. Where the system cannot
// replace a file in one step, the old file first steps aside to a name beside
// it and is deleted once the new one stands: at every moment one whole text
// holds the name or a name beside it. False, with the old file back under its
// name where it could be moved back, when that fails.
bool PutInPlace(Platform& os, const NewFile& file);

// About how many bytes Save hands the system at a time.
inline constexpr std::size_t kSavePiece = 64 * 1024;

// Writes the lines to a new file beside the old one and puts it in place
// only when it is whole; on failure the old file stays as it was.
void Save(Platform& os, const LineList& list, const std::string& name);

// Save with the file's attribute mask cleared meanwhile and restored after,
// whether the save succeeded or not.
void SaveKeepingAttributes(Platform& os, const LineList& list, const std::string& name);

// The system's message without its trailing blanks, control characters and
// full stops; the error report adds its own full stop.
std::string TrimSystemText(std::string_view text);

}  // namespace zelvor
