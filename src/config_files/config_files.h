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

// The whole text of an existing file; a failure is reported as Load reports it.
std::string ReadText(Platform& os, const std::string& name);

// About how many bytes Save hands the system at a time.
inline constexpr std::size_t kSavePiece = 64 * 1024;

// What a save writes: the lines of a list, each followed by CR LF, or a
// text as it stands (the old text of a file put back).
struct SaveContent {
  SaveContent(const LineList& list) : lines(&list) {}
  explicit SaveContent(std::string_view bytes) : text(bytes) {}
  const LineList* lines = nullptr;
  std::string_view text;
};

// Writes the content to a new file beside the old one and puts it in place
// only when it is whole; on failure the old file stays as it was. Where no
// new file can stand in for the old one, rewrites it in place behind a
// backup instead (SaveInPlace).
void Save(Platform& os, const SaveContent& content, const std::string& name);

// Puts the closed new file under its target's name. Where the system cannot
// replace a file in one step, the old file first steps aside to a name beside
// it and is deleted once the new one stands: at every moment one whole text
// holds the name or a name beside it. A failure is EFCreateError, with the
// old file back under its name, or named in the report where it cannot be.
void PutInPlace(Platform& os, const NewFile& file, const std::string& name);

// Rewrites the file itself. A whole copy of its text is first written to a
// backup in the temporary folder and is deleted at the end; a rewrite that
// fails part-way is undone from it, and if even that fails the report names
// the backup.
void SaveInPlace(Platform& os, const SaveContent& content, const std::string& name);

// Save with the file's attribute mask cleared meanwhile and restored after,
// whether the save succeeded or not.
void SaveKeepingAttributes(Platform& os, const SaveContent& content, const std::string& name);

// Runs clean-up steps that may fail but must not throw, such as those on the
// way out of an error (out of memory there would end the process).
template <typename Steps>
void TidyUp(Steps steps) noexcept {
  try {
    steps();
  } catch (...) {
  }
}

// "Cannot <verb> file "<full path>". <system text>": a failed file call.
std::string FileMessage(Platform& os, const char* verb, const std::string& name,
                        const OsError& error);

// Why a call failed: the system's message trimmed, or where the system has
// no text for the error (more often so on Windows 9x), its number.
std::string SystemReason(const OsError& error);

// The system's message without its trailing blanks, control characters and
// full stops; the error report adds its own full stop.
std::string TrimSystemText(std::string_view text);

}  // namespace zelvor
