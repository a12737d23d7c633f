// Where the save's own files lie on Linux, and how they are found again: the
// backup folders a backup is made in, the backup read as the user's own or
// refused, and the listing of what a save cut short may have left.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/posix_drive.h"
#include "platform/posix_platform.h"
#include "platform/posix_shared.h"

namespace zelvor {
namespace {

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
      file = SaveFile{std::move(path), "", fd, SaveRole::kBackup};
      return true;
    }
    reasons += std::string(": ") + std::strerror(errno);
  }
  file.path.clear();
  error = OsError{ENOENT, "No folder for it outlives a power cut: " + reasons};
  return false;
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

}  // namespace zelvor
