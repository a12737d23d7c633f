// FAT's rules on Linux, for the POSIX platform's files only: a FAT file's
// attribute byte, the clusters a file rewritten in place or made new is given,
// and the flush that writes a folder's entries.
#pragma once

#include <linux/msdos_fs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace zelvor {

// The bits of a FAT attribute byte that a DOS attribute mask holds: read-only,
// hidden, system and archive, the same bits as Windows'.
inline constexpr std::uint32_t kFatMask = ATTR_RO | ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH;

// The attribute byte of an open file on FAT, or nothing elsewhere.
std::optional<std::uint32_t> FatAttributes(int fd);

// Gives the open FAT file the mask's bits, its other bits as they are; false
// when the system refuses (System needs CAP_LINUX_IMMUTABLE where the mount
// makes System files immutable, any change needs the owner).
bool SetFatAttributes(int fd, std::uint32_t mask);

// The attribute byte of a file on FAT, or nothing elsewhere.
std::optional<std::uint32_t> FatAttributesOf(const std::string& path);

// Whether a new file may be given the attribute byte of the FAT file at path.
bool MayGiveFatAttributes(const std::string& path, std::uint32_t byte);

// Whether the open file is on FAT (vfat or msdos).
bool IsOnFat(int fd);

// Gives a file rewritten in place the clusters a write of `length` bytes at its
// offset needs, before it grows; false only when the flush that makes the
// clusters sure fails.
bool AllocatedBeforeGrowing(int fd, std::size_t length);

// Flushes the folder the path is in: on FAT its entries and the whole dirty
// FAT.
bool FlushedFolderOf(const std::string& path);

// Gives a new file on FAT (a .NEW file, a backup) the clusters a write of
// `length` bytes needs, flushed through its folder; false where that flush
// fails.
bool NewFileAllocatedAhead(const SaveFile& file, std::size_t length);

// Cuts a file rewritten in place at `at`, its smaller size on the disk before
// the clusters it had are given back.
bool CutBehindItsSize(int fd, off_t at);

}  // namespace zelvor
