#include "platform/posix_platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "base/cp1251.h"

namespace zelvor {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

OsError LastError() { return OsError{static_cast<std::uint32_t>(errno), std::strerror(errno)}; }

// The bits of a FAT attribute byte that a DOS attribute mask holds: read-only,
// hidden, system and archive, the same bits as Windows'.
constexpr std::uint32_t kFatMask = ATTR_RO | ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH;

// The attribute byte of an open file on FAT, or nothing elsewhere.
std::optional<std::uint32_t> FatAttributes(int fd) {
  struct statfs fs;
  __u32 byte = 0;
  if (fstatfs(fd, &fs) != 0 || fs.f_type != MSDOS_SUPER_MAGIC ||
      ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &byte) != 0) {
    return std::nullopt;
  }
  return byte;
}

// Gives the open FAT file the mask's bits, its other bits as they are; false
// when the system refuses (System needs CAP_LINUX_IMMUTABLE where the mount
// makes System files immutable, any change needs the owner).
bool SetFatAttributes(int fd, std::uint32_t mask) {
  const std::optional<std::uint32_t> byte = FatAttributes(fd);
  if (!byte) return false;
  __u32 wanted = (*byte & ~kFatMask) | (mask & kFatMask);
  return wanted == *byte || ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &wanted) == 0;
}

// The attribute byte of a file on FAT, or nothing elsewhere.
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

bool SameIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The entry of folder dir spelt like part, exact spelling first.
std::string FindEntry(const std::string& dir, const std::string& part) {
  struct stat st;
  if (lstat((dir + "/" + part).c_str(), &st) == 0) return part;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return part;
  std::string found = part;
  while (const dirent* entry = readdir(folder)) {
    if (SameIgnoringCase(part, entry->d_name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(folder);
  return found;
}

// The file a link points to, so that the link stays a link.
std::string FinalTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

// Where the path finally leads, every link on the way followed as the system
// follows it (a ".." after a link goes up from where the link leads, not from
// where it lies): the real path of the file, or for a link to a file that is
// not there, the real path of its folder and its name. Nothing where even
// that cannot be found: a loop, a folder on the way missing.
std::optional<std::string> RealTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  if (errno != ENOENT) return std::nullopt;
  std::filesystem::path last = path;
  for (int hop = 0; hop < 40; ++hop) {  // the kernel gives up at 40 too
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(last, error);
    if (error) break;
    last = link.is_absolute() ? link : last.parent_path() / link;
  }
  if (realpath(last.parent_path().c_str(), resolved) == nullptr) return std::nullopt;
  return (std::filesystem::path(resolved) / last.filename()).string();
}

// The file that the path of a start-up file finally names, links followed,
// named through the drive folder as it was given, so that what a save makes
// beside it, and what a repair looks for there, lies in the drive and is
// named as the user knows the drive. The path itself where it is no link, or
// where the link's end cannot be found: the calls on it then say why, as the
// load does. Nothing, with error saying where it leads, for a link to a file
// outside the drive folder: the folder there is no part of the DOS disk, and
// nothing may be made or deleted in it.
std::optional<std::string> TargetInDrive(const std::string& drive_c, const std::string& path,
                                         OsError& error) {
  char first;
  if (readlink(path.c_str(), &first, 1) < 0) return path;  // no link
  const std::optional<std::string> target = RealTarget(path);
  char drive[PATH_MAX];
  if (!target || realpath(drive_c.c_str(), drive) == nullptr) return path;
  std::string inside = drive;
  if (inside.back() != '/') inside += '/';
  // The drive folder itself is not inside it: its leftovers would lie above.
  if (target->size() <= inside.size() || target->compare(0, inside.size(), inside) != 0) {
    error = OsError{EXDEV, "It is a symbolic link to \"" + *target +
                               "\", outside the drive folder \"" + drive_c + '"'};
    return std::nullopt;
  }
  std::string named = drive_c;
  if (named.back() != '/') named += '/';
  return named + target->substr(inside.size());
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
  auto seed =
      static_cast<std::uint32_t>(now.tv_nsec) ^ (static_cast<std::uint32_t>(getpid()) << 16);
  for (int attempt = 0; attempt < 100; ++attempt, seed = seed * 1103515245u + 12345u) {
    path = ShortNameBeside(target, seed >> 16, ".NEW");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
}

// Only OpenInPlace gives a file its own name as the one it replaces.
bool RewrittenInPlace(const SaveFile& file) { return file.path == file.target; }

// Where a write of `length` bytes at the file's offset ends past the room
// the file has on the disk: that end, with the file's stat; nothing where it
// fits or cannot be told.
std::optional<off_t> EndPastRoom(int fd, std::size_t length, struct stat& st) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || fstat(fd, &st) != 0) return std::nullopt;
  const off_t end = at + static_cast<off_t>(length);
  if (end <= st.st_blocks * 512) return std::nullopt;
  return end;
}

// A file rewritten in place that is to grow past the room it has gets that
// room first, flushed while its size is still the old one. FAT's flush of a
// grown file writes its new size and the clusters that extend its chain in
// one go, in any order: a power cut between them leaves a size its chain does
// not hold, which fsck.fat cuts to the chain, to neither text. Allocated
// ahead (vfat and msdos add the clusters and keep the size), the disk only
// ever holds a chain at least as long as the size: longer after a cut, which
// fsck.fat shortens to the size, the text left as the cut found it. The room
// asked for ends where this write ends, so the file then fills it. Where it
// cannot be had (another file system, a kernel before 3.14, no space) the
// write goes on as it would have. A file that shrinks has the other order,
// in CutBehindItsSize below.
// False only when the flush fails: it may have been the one to find that
// earlier pieces did not reach the disk, which no later flush tells again.
bool AllocatedBeforeGrowing(int fd, std::size_t length) {
  struct stat st;
  const std::optional<off_t> end = EndPastRoom(fd, length, st);
  if (!end || *end <= st.st_size) return true;
  // A run cut after that flush leaves a chain longer than the size, and vfat
  // counts a file's clusters from its size: it takes a chain that does not
  // match for a broken FAT, and makes the whole drive read-only, when the
  // file grows. Cut to the size it has, the chain matches it again.
  if (ftruncate(fd, st.st_size) != 0) return true;
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, *end) != 0 || fsync(fd) == 0;
}

// Whether the open file is on FAT (vfat or msdos).
bool OnFat(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

// Flushes the folder the path is in: on FAT its entries and the whole dirty
// FAT.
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
  if (!OnFat(fd)) return true;
  const std::optional<off_t> end = EndPastRoom(fd, length, st);
  if (!end || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, *end) != 0) return true;
  return FlushedFolderOf(file.path);
}

// A file rewritten in place that is cut short of the room it had gets its
// smaller size onto the disk before it gives the room back. One flush of
// the cut would write its size and the FAT sectors that free its tail in
// any order: with those sectors first, the old size stands on a chain that
// no longer holds it, which fsck.fat cuts to the chain, to neither text. So
// the room is asked for again right after the cut (vfat and msdos chain it
// and keep the size) and flushed, the size now under a chain at least as
// long as the old one; the same cut once more (FAT frees what lies past the
// size at every cut) leaves its freeing to the save's own flush. The first
// flush changes no FAT sector where the kernel gives back the clusters the
// cut freed (it takes the first free one after the last it took); where it
// takes others, a drive can still write that flush's FAT sectors apart.
// Where the room cannot be asked for (EOPNOTSUPP: a file system or kernel
// without it) the cut is all, as it would have been. Any other failure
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

// The kind of file system holding the folder when a power cut empties it
// (it lives in memory), or nothing.
const char* KeptInMemory(const std::string& folder) {
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return nullptr;  // making the file then says why
  if (fs.f_type == TMPFS_MAGIC) return "tmpfs";
  if (fs.f_type == RAMFS_MAGIC) return "ramfs";
  return nullptr;
}

// The folders a backup may go in, in the order they are tried: TMPDIR,
// /var/tmp and /tmp.
std::vector<std::string> BackupFolders() {
  std::vector<std::string> folders;
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') {
    std::string folder = tmpdir;
    // Spelt as the others are, so that each is named, and looked in, once.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folders.push_back(folder);
  }
  for (const char* folder : {"/var/tmp", "/tmp"}) {
    if (folders.empty() || folders[0] != folder) folders.push_back(folder);
  }
  return folders;
}

// A backup's name up to its six letters or digits: the name of the file the
// path finally names, so that a link's target is what it copies.
std::string BackupStem(const std::string& path) {
  return std::filesystem::path(FinalTarget(path)).filename().string() + ".Zelvor-";
}

// Adds the regular files of the folder whose names have the shape to paths,
// with own_only those of the user alone. A folder that is not there, or a
// file where it should be, holds none: the load then says what is wrong.
bool ListShaped(const std::string& folder, const std::string& shape, bool own_only,
                std::vector<std::string>& paths, OsError& error) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    error = LastError();
    return false;
  }
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    struct stat st;
    const std::string path = prefix + entry->d_name;
    if (MatchesShape(entry->d_name, shape) && lstat(path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && (!own_only || st.st_uid == geteuid())) {
      paths.push_back(path);
    }
  }
  const bool listed = errno == 0;
  if (!listed) error = LastError();
  closedir(listing);
  return listed;
}

std::string ModuleNameOf(char** argv) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return exe.filename().string();
  if (argv != nullptr && argv[0] != nullptr) {
    return std::filesystem::path(argv[0]).filename().string();
  }
  return "Zelvor";
}

// Messages name files by full path; an empty folder is the current one.
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code error;
  const std::string named = folder.empty() ? "." : folder;
  std::filesystem::path path = std::filesystem::absolute(named, error);
  // Left relative where it cannot be made whole (the current folder was
  // deleted): an empty one would name the root folder instead.
  if (error) path = named;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Reads the open regular file whole, and closes it.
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

// Why a backup at path cannot be the running user's own, checked on the
// open file, or empty.
std::string NotOwnBackup(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != geteuid()) return "it is not the running user's";
  if (st.st_nlink != 1) return "it has other names";
  // Whoever may rename files in its folder could have put it there: the
  // folder's owner, and anyone where the folder is open to writing without
  // the sticky bit.
  struct stat folder;
  const std::string name = std::filesystem::path(path).parent_path().string();
  if (stat(name.empty() ? "." : name.c_str(), &folder) != 0) return std::strerror(errno);
  if (folder.st_uid != geteuid() && folder.st_uid != 0) {
    return "its folder \"" + name + "\" is another user's";
  }
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0) {
    return "its folder \"" + name + "\" may be written by others";
  }
  return "";
}

}  // namespace

std::string ResolveDrivePath(const std::string& drive_c, const std::string& name) {
  std::string rest = name;
  if (rest.size() >= 2 && (rest[0] == 'C' || rest[0] == 'c') && rest[1] == ':') rest.erase(0, 2);
  std::string path = drive_c;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find('\\', pos);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(pos, end - pos);
    if (!part.empty()) {
      const std::string entry = FindEntry(path, part);
      // The root folder already ends in one.
      if (path.empty() || path.back() != '/') path.push_back('/');
      path.append(entry);
    }
    pos = end + 1;
  }
  return path;
}

PosixFileSystem::PosixFileSystem(std::string drive_c) : drive_c_(AbsoluteFolder(drive_c)) {}

PosixHost::PosixHost(int argc, char** argv)
    : first_argument_(argc > 1 ? argv[1] : ""), module_name_(ModuleNameOf(argv)) {}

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

// The normal mask changes nothing. Off FAT it is what a writable file reads
// as, so that a mask read before and given back leaves such a file as it
// was; and no call here needs a mask cleared first: a rename replaces a file
// whatever its own permissions (Replace takes System away where the mount
// makes it immutable), a new file takes the old one's permissions before its
// name, and OpenInPlace makes a read-only file writable only for its own
// open. So a run killed halfway leaves a read-only file writable only when
// killed inside that open; on FAT the new file has only Archive from its
// rename until Replace gives it the old byte right after. Any other mask is
// given as it is: on FAT exactly (writing sets Archive); elsewhere read-only
// takes all write permission away, and a mask without it adds none.
bool PosixFileSystem::SetFileAttributes(const std::string& name, std::uint32_t mask) {
  const std::string path = FullPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if ((mask & kAttributeNormal) != 0) return true;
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

void PrepareProcess() {
  std::setlocale(LC_ALL, "");
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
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

// The backup is opened without following a link, and judged as opened, so
// that nothing another user swaps in between a look and the read is read.
BackupRead PosixFileSystem::ReadBackup(const std::string& path, std::string& bytes,
                                       OsError& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A link, or a file the user may not read, is no backup of the user's.
    const bool not_own = errno == ELOOP || errno == EACCES || errno == EPERM;
    error = LastError();
    return not_own ? BackupRead::kNotOwn : BackupRead::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = LastError();
    close(fd);
    return BackupRead::kFailed;
  }
  if (const std::string why = NotOwnBackup(path, st); !why.empty()) {
    error = OsError{EPERM, why};
    close(fd);
    return BackupRead::kNotOwn;
  }
  return ReadOpenFile(fd, st, bytes, error) == ReadFailure::kNone ? BackupRead::kRead
                                                                  : BackupRead::kFailed;
}

// On FAT the kernel makes up inode numbers as it mounts, so none lasts
// from one mount to the next: there the file's full name tells it.
std::string PosixFileSystem::FileIdentity(const std::string& name) {
  const int fd =
      open(FinalTarget(FullPath(name)).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  const bool known = fstat(fd, &st) == 0 && !OnFat(fd);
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
  file = SaveFile{std::move(path), std::move(target), fd};
  if (fat) file.owed_mask = *fat & kFatMask;
  return CreateResult::kCreated;
}

// The backup must outlive the power cut it is for: the first of TMPDIR,
// /var/tmp and /tmp that is not kept in memory and takes the file.
bool PosixFileSystem::CreateTemporary(const std::string& name, SaveFile& file, OsError& error) {
  const std::string base = BackupStem(FullPath(name)) + "XXXXXX.bak";
  std::string reasons;
  for (const std::string& folder : BackupFolders()) {
    if (!reasons.empty()) reasons += "; ";
    reasons += '"' + folder + '"';
    if (const char* kind = KeptInMemory(folder)) {
      reasons += std::string(" is in memory (") + kind + ")";
      continue;
    }
    std::string path = folder.back() == '/' ? folder : folder + '/';
    path += base;
    // Made readable by its owner only: the text may be nobody else's to read.
    const int fd = mkostemps(path.data(), 4, O_CLOEXEC);
    if (fd >= 0) {
      // Moved, not copied: out of memory here would leave the file unknown.
      file = SaveFile{std::move(path), "", fd};
      return true;
    }
    reasons += std::string(": ") + std::strerror(errno);
  }
  file.path.clear();
  error = OsError{ENOENT, "No folder for it outlives a power cut: " + reasons};
  return false;
}

bool InsideDrive(const std::string& drive_c, const std::string& path, OsError& error) {
  return TargetInDrive(drive_c, path, error).has_value();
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
  file = SaveFile{path, path, fd};
  return true;
}

bool PosixFileSystem::Truncate(SaveFile& file) {
  const int fd = static_cast<int>(file.handle);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  return RewrittenInPlace(file) ? CutBehindItsSize(fd, at) : ftruncate(fd, at) == 0;
}

std::size_t PosixFileSystem::Write(SaveFile& file, std::string_view bytes) {
  const bool room = RewrittenInPlace(file)
                        ? AllocatedBeforeGrowing(static_cast<int>(file.handle), bytes.size())
                        : NewFileAllocatedAhead(file, bytes.size());
  if (!room) return 0;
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
bool PosixFileSystem::FlushFolder(const std::string& name) {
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

// The old file is held open until FlushFolder: on FAT its clusters stay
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
  if (file.owed_mask) {
    const int fd = open(file.target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      SetFatAttributes(fd, *file.owed_mask);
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
// FlushFolder flushes such a name under it first, writing its entry whole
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
  if (fd < 0 || !OnFat(fd)) {
    if (fd >= 0) close(fd);
    return unlink(path.c_str()) == 0;
  }
  const bool removed = unlink(path.c_str()) == 0;
  const bool entry_gone = removed && FlushedFolderOf(path);
  close(fd);
  if (entry_gone) FlushedFolderOf(path);
  return removed;
}

// Where CreateNew and CreateTemporary put them: beside the file a link
// finally names, which is in the drive folder (a link out of it is not
// looked beside, but refused), and in each backup folder that is there and
// not kept in memory, those of the user alone, as a backup is made its
// owner's only (a backup tells in its own header whose it is).
bool PosixFileSystem::ListLeftovers(const std::string& name, Leftover kind,
                                    std::vector<std::string>& paths, OsError& error) {
  const std::optional<std::string> in_drive = TargetInDrive(drive_c_, FullPath(name), error);
  if (!in_drive) return false;
  const std::string& target = *in_drive;
  if (kind != Leftover::kBackup) {
    const std::string folder = std::filesystem::path(target).parent_path().string();
    return ListShaped(folder, ShortNameShape(target, kind == Leftover::kNew ? ".NEW" : ".OLD"),
                      false, paths, error);
  }
  // Every folder a backup may have gone to: where TMPDIR refused it, or was
  // set otherwise then, the save put it in one after.
  const std::string shape = BackupStem(target) + "??????.bak";
  for (const std::string& folder : BackupFolders()) {
    struct stat st;
    if (KeptInMemory(folder) != nullptr || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      continue;
    }
    if (!ListShaped(folder, shape, true, paths, error)) return false;
  }
  return true;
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

// getenv cannot fail: the environment is the process's own memory.
bool PosixHost::GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                                       OsError&) {
  const char* text = std::getenv(name.c_str());
  value = text == nullptr ? std::nullopt : std::optional<std::string>(text);
  return true;
}

std::string PosixHost::AnsiUpperCase(std::string_view text) { return UpperCase1251(text); }

std::uint32_t PosixHost::CodeOffset(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
  }
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(info.dli_fbase));
}

}  // namespace zelvor
