// What loading and the save share: a file's whole text read, and the words
// of a report on a file call that failed.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace zelvor {

// The whole text of an existing file; a failure to open it is EFOpenError,
// one to read it EReadError, each naming the file and the system's reason.
std::string ReadText(FileSystem& files, const std::string& name);

// "Cannot <verb> file "<full path>". <system text>": a failed file call.
std::string FileMessage(FileSystem& files, const char* verb, const std::string& name,
                        const OsError& error);

// Why a call failed: the system's message trimmed, or where the system has
// no text for the error (more often so on Windows 9x), its number.
std::string SystemReason(const OsError& error);

// The system's message without its trailing blanks, control characters and
// full stops; the error report adds its own full stop.
std::string TrimSystemText(std::string_view text);

}  // namespace zelvor
