// FAT's rules on Linux (vfat, msdos), which the plain calls of
// posix_platform.cpp keep: the attribute byte, the clusters a file is given
// before it grows or after it shrinks, and the flush of a folder's entries.
#include "platform/posix_fat.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>

namespace zelvor {
namespace {

// Where a write of `length` bytes at the file's offset ends past the clusters
// the file has on the disk: that end, with the file's stat; nothing where it
// fits or cannot be told.
std::optional<off_t> EndPastClusters(int fd, std::size_t length, struct stat& st) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || fstat(fd, &st) != 0) return std::nullopt;
  const off_t end = at + static_cast<off_t>(length);
  if (end <= st.st_blocks * 512) return std::nullopt;
  return end;
}

}  // namespace

std::optional<std::uint32_t> FatAttributes(int fd) {
  struct statfs fs;
  __u32 byte = 0;
  if (fstatfs(fd, &fs) != 0 || fs.f_type != MSDOS_SUPER_MAGIC ||
      ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &byte) != 0) {
    return std::nullopt;
  }
  return byte;
}

bool SetFatAttributes(int fd, std::uint32_t mask) {
  const std::optional<std::uint32_t> byte = FatAttributes(fd);
  if (!byte) return false;
  __u32 wanted = (*byte & ~kFatMask) | (mask & kFatMask);
  return wanted == *byte || ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &wanted) == 0;
}

std::optional<std::uint32_t> FatAttributesOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::optional<std::uint32_t> byte = FatAttributes(fd);
  close(fd);
  return byte;
}

// Whether a new file may be given the attribute byte of the FAT file at
// path: its owner may set every bit but System, which a mount that makes
// System files immutable leaves to a holder of CAP_LINUX_IMMUTABLE. Tried on
// that file itself, with the byte it has, so that no new file has System
// (and is immutable) before it takes the name.
bool MayGiveFatAttributes(const std::string& path, std::uint32_t byte) {
  if ((byte & ATTR_SYS) == 0) return true;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  __u32 same = byte;
  const bool may = fd >= 0 && ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &same) == 0;
  if (fd >= 0) close(fd);
  return may;
}

bool IsOnFat(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

// A file rewritten in place that is to grow past the clusters it has gets
// them first, flushed while its size is still the old one. FAT's flush of a
// grown file writes its new size and the clusters that extend its chain in
// one go, in any order: a power cut between them leaves a size its chain does
// not hold, which fsck.fat cuts to the chain, to neither text. Allocated
// ahead (vfat and msdos add the clusters and keep the size), the disk only
// ever holds a chain at least as long as the size: longer after a cut, which
// fsck.fat shortens to the size, the text left as the cut found it. The clusters
// asked for end where this write ends, so the file then fills them. Where
// they cannot be had (another file system, a kernel before 3.14, no space) the
// write goes on as it would have. A file that shrinks has the other order,
// in CutBehindItsSize below.
// False only when the flush fails: it may have been the one to find that
// earlier pieces did not reach the disk, which no later flush tells again.
bool AllocatedBeforeGrowing(int fd, std::size_t length) {
  struct stat st;
  const std::optional<off_t> end = EndPastClusters(fd, length, st);
  if (!end || *end <= st.st_size) return true;
  // A run cut after that flush leaves a chain longer than the size, and vfat
  // counts a file's clusters from its size: it takes a chain that does not
  // match for a broken FAT, and makes the whole drive read-only, when the
  // file grows. Cut to the size it has, the chain matches it again.
  if (ftruncate(fd, st.st_size) != 0) return true;
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, *end) != 0 || fsync(fd) == 0;
}

bool FlushedFolderOf(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const int folder = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool flushed = folder >= 0 && fsync(folder) == 0;
  if (folder >= 0 && close(folder) != 0) flushed = false;
  return flushed;
}

// A new file on FAT (a .NEW file, a backup) gets its clusters the same way,
// but flushed through its folder, not itself: the flush of a file writes its
// entry, which for a file that had no cluster then names its first one, in
// the same go as the FAT that takes it, in any order; an entry on the disk
// whose chain runs into free clusters is one the kernel will not delete (it
// finds the FAT broken and makes the whole drive read-only), so that the
// next run could not clear what a power cut left. The folder's flush writes
// the FAT and the entry as it was made, empty; the file's own flush then
// writes its entry over a chain already on the disk. Only on FAT: elsewhere
// a journal orders them, and the extra flush would only cost time.
bool NewFileAllocatedAhead(const SaveFile& file, std::size_t length) {
  const int fd = static_cast<int>(file.handle);
  struct stat st;
  if (!IsOnFat(fd)) return true;
  const std::optional<off_t> end = EndPastClusters(fd, length, st);
  if (!end || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, *end) != 0) return true;
  return FlushedFolderOf(file.path);
}

// A file rewritten in place that is cut short of the clusters it had gets its
// smaller size onto the disk before it gives the clusters back. One flush of
// the cut would write its size and the FAT sectors that free its tail in
// any order: with those sectors first, the old size stands on a chain that
// no longer holds it, which fsck.fat cuts to the chain, to neither text. So
// the clusters are asked for again right after the cut (vfat and msdos chain
// them and keep the size) and flushed, the size now under a chain at least as
// long as the old one; the same cut once more (FAT frees what lies past the
// size at every cut) leaves its freeing to the save's own flush. The first
// flush changes no FAT sector where the kernel gives back the clusters the
// cut freed (it takes the first free one after the last it took); where it
// takes others, a drive can still write that flush's FAT sectors apart.
// Where they cannot be asked for (EOPNOTSUPP: a file system or kernel
// without the call) the cut is all, as it would have been. Any other failure
// fails the cut.
bool CutBehindItsSize(int fd, off_t at) {
  struct stat before, cut;
  if (fstat(fd, &before) != 0 || ftruncate(fd, at) != 0) return false;
  if (at >= before.st_size) return true;
  if (fstat(fd, &cut) != 0) return false;
  if (cut.st_blocks * 512 >= before.st_size) return true;  // nothing given back
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, before.st_size) != 0) return errno == EOPNOTSUPP;
  return fsync(fd) == 0 && ftruncate(fd, at) == 0;
}

}  // namespace zelvor
