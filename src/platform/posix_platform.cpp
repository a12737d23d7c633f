// The Linux program's file system: the plain file calls of a save on the
// drive folder. In order:
//   - opening a read-only file for writing, carrying a file's owner,
//     permissions and attributes over to a new one, a new file's short name;
//   - reading: the masks (a FAT file's attribute byte, elsewhere the write
//     bits), a whole file, a file's lasting identity;
//   - the save's files: a new file, an open in place, writing and cutting
//     (with FAT's cluster rules of posix_fat.cpp for each role), flushing,
//     closing;
//   - moving names: Replace (rename over), Rename (never over), Remove, and
//     the flush that makes a name sure (FlushName);
//   - the drive's lock.
// Drive paths are in posix_drive.cpp, the backups and the leftovers' listing
// in posix_leftovers.cpp, the host in posix_host.cpp.
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "base/unique_name.h"
#include "platform/posix_drive.h"
#include "platform/posix_fat.h"
#include "platform/posix_shared.h"

namespace zelvor {
namespace {

// Opens a file that its owner may not write, for writing, as Windows rewrites
// a read-only file: writable only until it is open, then given its read-only
// attribute or mode back, which the open file keeps no matter. -1 with errno
// set when that cannot be.
int OpenReadOnlyForWriting(const std::string& path, int flags) {
  const int refused = errno;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || st.st_uid != geteuid()) {
    errno = refused;
    return -1;
  }
  const mode_t mode = st.st_mode & 07777;
  if (const std::optional<std::uint32_t> fat = FatAttributesOf(path)) {
    // FAT keeps read-only as an attribute; a mode change must touch all
    // the write bits its mount allows, which only the mount knows.
    const int probe = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool cleared = probe >= 0 && SetFatAttributes(probe, *fat & ~ATTR_RO);
    int fd = cleared ? open(path.c_str(), flags) : -1;
    int opened = fd >= 0 ? 0 : cleared ? errno : refused;
    // As with the mode below: read-only that will not come back fails the
    // open, before anything is written to the file without it.
    if (cleared && !SetFatAttributes(probe, *fat) && fd >= 0) {
      opened = errno;
      close(fd);
      fd = -1;
    }
    if (probe >= 0) close(probe);
    errno = opened;
    return fd;
  }
  if ((mode & S_IWUSR) != 0 || chmod(path.c_str(), mode | S_IWUSR) != 0) {
    errno = refused;
    return -1;
  }
  const int fd = open(path.c_str(), flags);
  const int opened = errno;
  if (fd >= 0 ? fchmod(fd, mode) != 0 : chmod(path.c_str(), mode) != 0) {
    // Never left writable behind the user's back.
    const int failed = errno;
    if (fd >= 0) close(fd);
    errno = failed;
    return -1;
  }
  errno = opened;
  return fd;
}

// Gives the new file the old one's POSIX ACL and user attributes; false
// when one of them will not copy. A file system without them has none.
bool CopyAttributes(const std::string& from, int to) {
  const ssize_t size = listxattr(from.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t got = listxattr(from.c_str(), names.data(), names.size());
  if (got < 0) return false;
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 0, end; at < names.size(); at = end + 1) {
    end = names.find('\0', at);
    if (end == std::string::npos) end = names.size();
    const std::string attribute = names.substr(at, end - at);
    if (attribute.rfind("user.", 0) != 0 && attribute != "system.posix_acl_access") continue;
    const ssize_t length = getxattr(from.c_str(), attribute.c_str(), nullptr, 0);
    if (length < 0) return false;
    std::string value(static_cast<std::size_t>(length), '\0');
    const ssize_t read = getxattr(from.c_str(), attribute.c_str(), value.data(), value.size());
    if (read < 0 ||
        fsetxattr(to, attribute.c_str(), value.data(), static_cast<std::size_t>(read), 0) != 0) {
      return false;
    }
  }
  return true;
}

// Creates a new file in target's folder under a short name no file has yet,
// readable and writable by its owner only; its name goes to path. -1 with
// errno set when it cannot be made.
int CreateShortNamed(const std::string& target, std::string& path) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto seed =
      static_cast<std::uint32_t>(now.tv_nsec) ^ (static_cast<std::uint32_t>(getpid()) << 16);
  int fd = -1;
  TryUniqueNumbers(seed, [&](std::uint32_t number) {
    path = ShortNameBeside(target, number >> 16, ".NEW");
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    return fd >= 0 || errno != EEXIST;
  });
  return fd;  // where every name was taken, errno is EEXIST
}

}  // namespace

ReadFailure ReadOpenFile(int fd, const struct stat& st, std::string& bytes, OsError& error) {
  // Read straight into the string; one byte more than the size the file
  // had, so that a file that has grown since is still read whole.
  bytes.assign(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = read(fd, bytes.data() + have, bytes.size() - have);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      close(fd);
      bytes.clear();
      return ReadFailure::kRead;
    }
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  close(fd);
  return ReadFailure::kNone;
}

PosixFileSystem::PosixFileSystem(std::string drive_c) : drive_c_(AbsoluteFolder(drive_c)) {}

// A path this system gave (a leftover's, from ListLeftovers) is one already.
std::string PosixFileSystem::FullPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return ResolveDrivePath(drive_c_, name);
}

// On FAT the mask is the file's attribute byte, read-only, hidden, system and
// archive, 0 when it has none of them. Elsewhere read-only is a file nobody may
// write, and every other file is normal.
std::optional<std::uint32_t> PosixFileSystem::GetFileAttributes(const std::string& name) {
  const std::string path = FullPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  if (const std::optional<std::uint32_t> fat = FatAttributesOf(path)) return *fat & kFatMask;
  return (st.st_mode & kWriteBits) == 0 ? kAttributeReadOnly : kAttributeNormal;
}

// The normal mask is a file with none of the four: on FAT a byte without
// them; off FAT what a writable file reads as, which it leaves as it is, so
// that a mask read before and given back leaves such a file as it was; and
// no call here needs a mask cleared first: a rename replaces a file
// whatever its own permissions (Replace takes System away where the mount
// makes it immutable), a new file takes the old one's permissions before its
// name, and OpenInPlace makes a read-only file writable only for its own
// open. So a run killed halfway leaves a read-only file writable only when
// killed inside that open; on FAT the new file has only Archive from its
// creation until Replace gives it the old byte as it takes the name. Any other mask is
// given as it is: on FAT exactly (writing sets Archive); elsewhere read-only
// takes all write permission away, and a mask without it adds none.
bool PosixFileSystem::SetFileAttributes(const std::string& name, std::uint32_t mask) {
  const std::string path = FullPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (FatAttributesOf(path)) {
    // FAT keeps the byte in the file's directory entry, which only a flush
    // of the file writes: the mask given back (Archive cleared again after a
    // rewrite in place) must be on the disk before the run says it is done.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const std::optional<std::uint32_t> before = fd >= 0 ? FatAttributes(fd) : std::nullopt;
    const bool changed = before && (*before & kFatMask) != (mask & kFatMask);
    const bool set = before && SetFatAttributes(fd, mask) && (!changed || fsync(fd) == 0);
    if (fd >= 0) close(fd);
    return set;
  }
  const mode_t mode = st.st_mode & 07777;
  if ((mask & kAttributeReadOnly) == 0 || (mode & kWriteBits) == 0) return true;
  return chmod(path.c_str(), mode & ~kWriteBits) == 0;
}

// SetFileAttributes already flushes a FAT attribute byte it changes.
bool PosixFileSystem::RestoreFileAttributes(const std::string& name, std::uint32_t mask) {
  return SetFileAttributes(name, mask);
}

ReadFailure PosixFileSystem::ReadWholeFile(const std::string& name, std::string& bytes,
                                           OsError& error) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the run.
  const int fd = open(FullPath(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = LastError();
    return ReadFailure::kOpen;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fstat(fd, &st) == 0) errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    error = LastError();
    close(fd);
    return ReadFailure::kOpen;
  }
  return ReadOpenFile(fd, st, bytes, error);
}

// On FAT the kernel makes up inode numbers as it mounts, so none lasts
// from one mount to the next: there the file's full name tells it.
std::string PosixFileSystem::FileIdentity(const std::string& name) {
  const int fd =
      open(FinalTarget(FullPath(name)).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  const bool known = fstat(fd, &st) == 0 && !IsOnFat(fd);
  close(fd);
  if (!known) return "";
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ':' +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

CreateResult PosixFileSystem::CreateNew(const std::string& name, SaveFile& file, OsError& error) {
  const std::optional<std::string> in_drive = TargetInDrive(drive_c_, FullPath(name), error);
  if (!in_drive) return CreateResult::kFailed;
  std::string target = *in_drive;
  // What the new file must carry over; without it the old file's own
  // permissions and owner could not be kept.
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    error = LastError();
    return CreateResult::kFailed;
  }
  if (st.st_nlink > 1) return CreateResult::kOtherLinks;
  std::string path;
  const int fd = CreateShortNamed(target, path);
  if (fd < 0) {
    error = LastError();
    if (errno == EACCES || errno == EPERM) return CreateResult::kFolderRefuses;
    file.path = path;
    return CreateResult::kFailed;
  }
  // Owner and group first, since changing them may clear set-id bits; the
  // attributes last, since an ACL and the permission bits share the group's.
  // On FAT the attribute byte: whether it may be given is found here, so
  // that a refusal is kCannotCarry before anything is written, but the new
  // file gets it only as it takes the name (Replace); until then it has none of
  // read-only (which a mode without write bits gives it), hidden and system,
  // so that a .NEW file a power cut or a kill leaves is one that DOS shows
  // and deletes, and rm too where the mount makes System files immutable.
  // Out of memory while the attributes are copied must not leave the new
  // file behind unnamed.
  std::optional<std::uint32_t> fat;
  bool carried = false;
  try {
    fat = FatAttributesOf(target);
    carried = fchown(fd, st.st_uid, st.st_gid) == 0 && fchmod(fd, st.st_mode & 07777) == 0 &&
              CopyAttributes(target, fd) &&
              (!fat || (MayGiveFatAttributes(target, *fat) && SetFatAttributes(fd, ATTR_ARCH)));
  } catch (...) {
    close(fd);
    unlink(path.c_str());
    throw;
  }
  if (!carried) {
    close(fd);
    unlink(path.c_str());
    return CreateResult::kCannotCarry;
  }
  file = SaveFile{std::move(path), std::move(target), fd, SaveRole::kNewFile};
  if (fat) file.mask_at_name = *fat & kFatMask;
  return CreateResult::kCreated;
}

bool MayRewrite(const std::string& path, OsError& error) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
  const int refused = errno;
  struct stat st;
  // The owner may lift read-only for the rewrite, as OpenInPlace does. Anyone
  // else is refused in place, and a new file could not be given the old
  // one's owner, which sends a save back to the rewrite in place.
  if (refused == EACCES && stat(path.c_str(), &st) == 0 && st.st_uid == geteuid()) return true;
  errno = refused;
  error = LastError();
  return false;
}

bool PosixFileSystem::OpenInPlace(const std::string& name, SaveFile& file, OsError& error) {
  const std::optional<std::string> in_drive = TargetInDrive(drive_c_, FullPath(name), error);
  if (!in_drive) return false;
  const std::string& path = *in_drive;
  const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == EACCES) fd = OpenReadOnlyForWriting(path, flags);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) errno = ENODEV;
    error = LastError();
    if (fd >= 0) close(fd);
    return false;
  }
  file = SaveFile{path, path, fd, SaveRole::kInPlace};
  return true;
}

bool PosixFileSystem::Truncate(SaveFile& file) {
  const int fd = static_cast<int>(file.handle);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  return file.role == SaveRole::kInPlace ? CutBehindItsSize(fd, at) : ftruncate(fd, at) == 0;
}

std::size_t PosixFileSystem::Write(SaveFile& file, std::string_view bytes) {
  const bool allocated = file.role == SaveRole::kInPlace
                             ? AllocatedBeforeGrowing(static_cast<int>(file.handle), bytes.size())
                             : NewFileAllocatedAhead(file, bytes.size());
  if (!allocated) return 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put =
        write(static_cast<int>(file.handle), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  return done;
}

bool PosixFileSystem::Flush(SaveFile& file) { return fsync(static_cast<int>(file.handle)) == 0; }

// A rename on FAT (vfat, msdos) hands the new file the old one's directory
// entry, but writes the entry's size, first cluster and attributes only when
// the file itself is flushed; a flush of the folder writes the entry of the
// .NEW file gone and the FAT. So, with the old file still held open by
// Replace and its clusters thus still taken: first the folder, after which
// a power cut leaves the old text whole under the name; then the file under
// its name, after which it leaves the new one; then the old file let go and
// the FAT with its clusters freed flushed too. Between those steps a power
// cut can leave only clusters that no file holds, which fsck.fat or ScanDisk
// gives back; never two entries on one chain, nor an entry on a free one.
// The old file is let go only once the file's own flush under its name
// succeeded: before that the entry on the disk may still give the old
// clusters. Where it failed, the old file is held until the process ends.
// A name that Rename made anew is the other way round (see there): the
// file under it first, then the folder. Where that first flush fails, the
// folder is not flushed. Elsewhere the same calls make the rename durable
// as they always do.
bool PosixFileSystem::FlushName(const std::string& name) {
  const std::string path = FullPath(name);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (path == renamed_to_) {
    renamed_to_.clear();
    if (fd < 0 || fsync(fd) != 0) {
      if (fd >= 0) close(fd);
      return false;
    }
  }
  bool flushed = FlushedFolderOf(path);
  const bool under_name = fd >= 0 && fsync(fd) == 0;
  flushed = flushed && under_name;
  if (replaced_ >= 0 && under_name) {
    ReleaseReplaced();
    const bool freed = fsync(fd) == 0;
    flushed = flushed && freed;
  }
  if (fd >= 0 && close(fd) != 0) flushed = false;
  return flushed;
}

void PosixFileSystem::ReleaseReplaced() {
  if (replaced_ >= 0) close(replaced_);
  replaced_ = -1;
}

bool PosixFileSystem::Close(SaveFile& file) {
  const int fd = static_cast<int>(file.handle);
  file.handle = -1;
  return close(fd) == 0;
}

// The old file is held open until FlushName: on FAT its clusters stay
// taken until then, so that the name's entry, written only later, never
// points at free ones.
ReplaceResult PosixFileSystem::Replace(const SaveFile& file, OsError& error) {
  // One that no flush under its new name made safe to let go of (it failed,
  // or ran out of memory) stays open until the process ends.
  replaced_ = -1;
  // A file its owner may not read is held all the same, by its path.
  int old = open(file.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (old < 0) old = open(file.target.c_str(), O_PATH | O_CLOEXEC);
  bool renamed = rename(file.path.c_str(), file.target.c_str()) == 0;
  // Where the mount makes System files immutable, an old file with System
  // cannot be replaced, unless by one who may take the bit away (root): it
  // loses it for the rename, and gets it back if the rename still fails.
  const std::optional<std::uint32_t> byte =
      !renamed && errno == EPERM && old >= 0 ? FatAttributes(old) : std::nullopt;
  if (byte && (*byte & ATTR_SYS) != 0 && SetFatAttributes(old, *byte & ~ATTR_SYS)) {
    renamed = rename(file.path.c_str(), file.target.c_str()) == 0;
    if (!renamed) {
      const int refused = errno;
      SetFatAttributes(old, *byte);
      errno = refused;
    }
  }
  if (!renamed) {
    error = LastError();
    if (old >= 0) close(old);
    return {};
  }
  replaced_ = old;
  // The new file takes its attribute byte now, before the flush under its
  // name writes the entry; an msdos mount's rename also clears Hidden. When
  // the byte will not take, the mask given back after the save tries again.
  if (file.mask_at_name) {
    const int fd = open(file.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      SetFatAttributes(fd, *file.mask_at_name);
      close(fd);
    }
  }
  ReplaceResult result;
  result.done = true;
  return result;
}

// Never onto a name a file holds: renameat2 with RENAME_NOREPLACE, where the
// kernel looks and renames in one step, in any letter case on FAT. Where the
// file system or kernel does not take the flag (EINVAL: vfat and msdos
// before Linux 4.9, NFS, FUSE without it; glibc says the same for a kernel
// without renameat2) nothing is renamed: FAT has no hard link to link and
// unlink by, and a look before a plain rename leaves a moment in which a file
// made under the name would be replaced. The failure says why, and the file
// stays whole where it is.
//
// On FAT the rename makes the name a new entry, which the kernel makes
// empty and on no cluster until the file itself is flushed, and deletes the
// old one, perhaps in another sector. The folder's flush first, as after
// Replace, would write that empty entry with the old one gone: a cut then
// leaves the name on no text, the text on clusters no file holds. So
// FlushName flushes such a name under it first, writing its entry whole
// (size, chain, mask), and the folder after: where the two entries share a
// sector, that one write moves the name; where not, a cut between leaves the
// text whole under both names, on one chain. The attribute byte is kept: an
// msdos mount's rename clears Hidden, given back before any flush; System,
// taken away for the rename on a sys_immutable mount, comes back.
bool PosixFileSystem::Rename(const std::string& from, const std::string& to, OsError& error) {
  const std::string source = FullPath(from);
  std::string target = FullPath(to);
  const int fd = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const std::optional<std::uint32_t> byte = fd >= 0 ? FatAttributes(fd) : std::nullopt;
  const auto rename_once = [&] {
    return renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
  };
  bool renamed = rename_once();
  // As in Replace: where the mount makes System files immutable, one who
  // may take the bit away (root) renames such a file without it.
  if (!renamed && errno == EPERM && byte && (*byte & ATTR_SYS) != 0 &&
      SetFatAttributes(fd, *byte & ~ATTR_SYS)) {
    renamed = rename_once();
  }
  const int failed = errno;
  if (byte) SetFatAttributes(fd, *byte);  // refused: as the rename left it
  if (fd >= 0) close(fd);
  if (!renamed) {
    errno = failed;
    error = LastError();
    if (failed == EINVAL || failed == ENOSYS) {
      error.text += " (this file system or kernel cannot rename without replacing)";
    }
    return false;
  }
  renamed_to_.swap(target);  // no allocation once the name has moved
  return true;
}

// FAT frees a deleted file's clusters in its FAT at once, and one flush then
// writes that and the deleted entry in any order: the FAT first leaves the
// entry standing on free clusters, which the kernel takes for a broken FAT
// (making the drive read-only) when the next run reads or deletes the file.
// A file held open keeps its clusters until it is closed: so on FAT the
// entry goes first, flushed with its folder, and the clusters after it,
// flushed again (a cut between leaves clusters no file holds). A flush that
// fails leaves the file deleted all the same.
bool PosixFileSystem::Remove(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || !IsOnFat(fd)) {
    if (fd >= 0) close(fd);
    return unlink(path.c_str()) == 0;
  }
  const bool removed = unlink(path.c_str()) == 0;
  const bool entry_gone = removed && FlushedFolderOf(path);
  close(fd);
  if (entry_gone) FlushedFolderOf(path);
  return removed;
}

LockResult PosixFileSystem::LockDrive(std::uint32_t wait_ms, OsError& error) {
  const int fd = open(drive_c_.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return LockResult::kLocked;
    error = LastError();
    return LockResult::kFailed;
  }
  // flock takes no timeout: it is tried again every tenth of a second.
  constexpr long kPollNs = 100'000'000;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int failed = errno;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long waited_ms =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    if (failed == EINTR) continue;
    if (failed != EWOULDBLOCK || waited_ms >= wait_ms) {
      close(fd);
      if (failed == EWOULDBLOCK) return LockResult::kBusy;
      // NFS takes no exclusive lock of a folder opened to read (EBADF).
      if (failed == ENOLCK || failed == EOPNOTSUPP || failed == EINVAL || failed == EBADF) {
        return LockResult::kLocked;
      }
      errno = failed;
      error = LastError();
      return LockResult::kFailed;
    }
    const timespec pause{0, kPollNs};
    nanosleep(&pause, nullptr);
  }
  drive_lock_ = fd;
  return LockResult::kLocked;
}

// The lock goes with the close; a killed run's goes with the process.
void PosixFileSystem::UnlockDrive() {
  if (drive_lock_ >= 0) close(drive_lock_);
  drive_lock_ = -1;
}

}  // namespace zelvor
