// What the POSIX platform's files share, for them only.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace zelvor {

inline constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Why the last call failed, as errno says.
inline OsError LastError() {
  return OsError{static_cast<std::uint32_t>(errno), std::strerror(errno)};
}

// Reads the open regular file whole, and closes it.
ReadFailure ReadOpenFile(int fd, const struct stat& st, std::string& bytes, OsError& error);

}  // namespace zelvor
