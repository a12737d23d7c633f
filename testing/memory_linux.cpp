// The calls of the in-memory platform by Linux's rules, where they are not
// Windows's: PosixFileSystem on a drive folder on a FAT mount, modelled by
// what each call leaves on success and in each way it fails, not by its
// steps. Each step a killed run may stop after is a crash point (Step). In
// this order: the attribute byte's bits, then the calls in file_system.h's
// order (SetFileAttributes, CreateNew, OpenInPlace, Truncate, Replace,
// Rename, Remove). The common calls and the dispatch are in
// memory_platform.cpp, Windows's rules in memory_windows.cpp.
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

// The bits of a FAT attribute byte that a mask holds.
constexpr std::uint32_t kFatBits =
    kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive;

const OsError kDenied{13, "Permission denied"};
const OsError kNoSuchFile{2, "No such file or directory"};
const OsError kReadOnlyMount{30, "Read-only file system"};
const OsError kExists{17, "File exists"};

// The byte the file has with the mask's bits given, its other bits as they are.
std::uint32_t WithBits(std::uint32_t byte, std::uint32_t mask) {
  return (byte & ~kFatBits) | (mask & kFatBits);
}

}  // namespace

// The normal mask is a byte without any of the four bits. Any mask is given
// exactly, and a byte
// that changed is flushed with its entry, which only the file's own flush
// writes on FAT: way 1 leaves it set, but not known to be on the disk.
bool MemoryPlatform::LinuxSetFileAttributes(const std::string& name, std::uint32_t mask, int way) {
  const auto it = files.find(name);
  if (way == 0 || it == files.end()) return false;
  const std::uint32_t byte = WithBits(it->second.mask, mask);
  if (byte == it->second.mask) return true;
  SetMask(name, byte);
  Step(Call::kSetFileAttributes, name);
  if (way == 1) return false;
  Step(Call::kFlush, name);
  return true;
}

// What the new file must carry is found first: a file with other names, or
// whose owner or attribute byte a new file could not be given (System where
// the mount makes System files immutable), goes no further; the second made
// and deleted again at once. The new file has Archive only, and owes the
// old file's byte, which it takes with the name (LinuxReplace), so that a
// leftover one is a plain file that DOS shows and deletes.
CreateResult MemoryPlatform::LinuxCreateNew(const std::string& name, SaveFile& file, OsError& error,
                                            int way) {
  const auto old = files.find(name);
  if (old == files.end()) {
    error = kNoSuchFile;
    return CreateResult::kFailed;
  }
  if (old->second.links > 1) return CreateResult::kOtherLinks;
  std::string path;
  do {
    path = ShortNameBeside(name, static_cast<std::uint32_t>(next_handle_++), ".NEW");
  } while (files.count(path) != 0);
  // A read-only mount, or a folder that cannot be read, fails the make
  // before its permission is looked at.
  if (way == 0) {
    file.path = path;
    error = kReadOnlyMount;
    return CreateResult::kFailed;
  }
  if (way == 1 || folder_refuses) {
    error = kDenied;
    return CreateResult::kFolderRefuses;
  }
  const std::uint32_t owed = old->second.mask & kFatBits;
  const bool carries = !old->second.keeps_more;
  files[path] = MemoryFile{};
  Step(Call::kCreateNew, path);
  if (!carries) {
    Erase(path);
    Step(Call::kRemove, path);
    return CreateResult::kCannotCarry;
  }
  file = Opened(path, name, SaveRole::kNewFile);
  file.mask_at_name = owed;
  return CreateResult::kCreated;
}

// No other program's open keeps a file from being written. A read-only file
// is opened by its owner alone, writable only for the open: the byte it had
// is back before the call returns (where it would not come back, the open
// fails), so nothing is owed.
bool MemoryPlatform::LinuxOpenInPlace(const std::string& name, SaveFile& file, OsError& error,
                                      int way) {
  const auto it = files.find(name);
  if (way >= 0 || it == files.end()) {
    error = kDenied;
    return false;
  }
  const std::uint32_t mask = it->second.mask;
  if ((mask & kAttributeReadOnly) != 0) {
    if (it->second.others) {
      error = kDenied;
      return false;
    }
    SetMask(name, mask & ~kAttributeReadOnly);
    Step(Call::kSetFileAttributes, name);
    SetMask(name, mask);
    Step(Call::kSetFileAttributes, name);
  }
  file = Opened(name, name, SaveRole::kInPlace);
  return true;
}

// The cut of a file rewritten in place that gives room back has its smaller
// size flushed before the room goes, in a flush of its own: way 1 fails
// that, the file cut and still open. A cut that frees nothing has no flush
// to fail. No mask is touched, and the file stays open.
bool MemoryPlatform::LinuxTruncate(SaveFile& file, int way) {
  OpenFile& open = open_.at(file.handle);
  const std::string path = open.path;
  if (way == 0) return false;
  std::string& bytes = files.at(path).bytes;
  const bool frees = open.at < bytes.size() && file.path == file.target;
  open.changed = true;
  bytes.resize(open.at);
  TextChanged(path);
  Step(Call::kTruncate, path);
  if (!frees) return true;
  if (way == 1) return false;
  Step(Call::kFlush, path);
  return true;
}

// rename over the target, in one step: the old text has no name from then
// on (the system holds it open until the name is flushed, but no leftover
// can hold it), and no .OLD file is ever made. Where it fails, nothing has
// changed. The name then takes the byte the new file owes it, in a step of
// its own; way 1 leaves the new file's plain one, for the mask given back
// after the save to mend. Nothing is flushed: FlushName makes the name sure.
ReplaceResult MemoryPlatform::LinuxReplace(const SaveFile& file, OsError& error, int way) {
  ReplaceResult result;
  if (files.count(file.path) == 0) {
    error = kNoSuchFile;
    return result;
  }
  if (way == 0) {
    error = kDenied;
    return result;
  }
  Move(file.path, file.target);
  Step(Call::kRename, file.target);
  result.done = true;
  if (file.mask_at_name && way != 1) {
    const std::uint32_t byte = WithBits(files.at(file.target).mask, *file.mask_at_name);
    if (byte != files.at(file.target).mask) {
      SetMask(file.target, byte);
      Step(Call::kSetFileAttributes, file.target);
    }
  }
  return result;
}

// renameat2 with RENAME_NOREPLACE: never onto a name a file holds, an open
// file moved as any other, the attribute byte kept.
bool MemoryPlatform::LinuxRename(const std::string& from, const std::string& to, OsError& error,
                                 int way) {
  if (way >= 0) {
    error = kDenied;
    return false;
  }
  if (files.count(from) == 0) {
    error = kNoSuchFile;
    return false;
  }
  if (files.count(to) != 0) {
    error = kExists;
    return false;
  }
  Move(from, to);
  Step(Call::kRename, to);
  return true;
}

// unlink: read-only or not, the file goes whole; where it fails it stays
// whole. A flush after it that fails leaves it deleted all the same.
bool MemoryPlatform::LinuxRemove(const std::string& path, int way) {
  if (way >= 0 || files.count(path) == 0) return false;
  Erase(path);
  Step(Call::kRemove, path);
  return true;
}

}  // namespace zelvor
