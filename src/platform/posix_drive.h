// Drive C: as a folder, for the POSIX platform's files only (what the
// program's entry uses is in posix_platform.h).
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace zelvor {

// The file a link points to, so that the link stays a link.
std::string FinalTarget(const std::string& path);

// The file that the path of a start-up file finally names, links followed,
// named through the drive folder; nothing, with error saying where it leads,
// for a link to a file outside the drive folder.
std::optional<std::string> TargetInDrive(const std::string& drive_c, const std::string& path,
                                         OsError& error);

// The folder as a full path, for messages; an empty folder is the current one.
std::string AbsoluteFolder(const std::string& folder);

}  // namespace zelvor
