// Drive C: as a folder: names matched in any letter case, links followed as
// the system follows them, and kept inside the drive folder.
#include "platform/posix_drive.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/posix_platform.h"

namespace zelvor {
namespace {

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

}  // namespace

std::string FinalTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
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

bool InsideDrive(const std::string& drive_c, const std::string& path, OsError& error) {
  return TargetInDrive(drive_c, path, error).has_value();
}

}  // namespace zelvor
