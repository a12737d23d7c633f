// The calls of the in-memory platform by Windows's rules, where those are
// more than a line or two: Windows 9x and NT, as Zelvor.exe calls them. In
// this order: the steps the calls share (an open for writing, the flush of a
// file under its name, the close of a cut, a deletion, each as Windows and
// 98's FAT take it), ReplaceFileA, then the calls in file_system.h's order.
//
// The model follows the system calls Zelvor.exe makes, one step each, and
// not what the save means by them: a power cut on 98's FAT leaves what each
// system call left in the cache and on the disk, so the crash points (Step)
// are those calls. The Wine test's relay log (tests/windows/wine_tests.sh)
// holds the real program, under Wine as NT and as 98, to that order for a
// switch on each road: its opens, writes, flushes, renames or ReplaceFileA
// and the box; its mask sets among the renames or the replace; and for a
// hidden, system CONFIG.SYS replaced in one step, every mask set up to the
// name's flush. It does not check the order of the cuts, the closes or the
// deletions, nor the calls of a run that fails.
#include <algorithm>

#include "testing/memory_platform.h"

namespace zelvor {
namespace {

const OsError kSharingViolation{
    32, "The process cannot access the file because it is being used by another process.\r\n"};

}  // namespace

bool MemoryPlatform::IsOpen(const std::string& path) const {
  for (const auto& [handle, file] : open_) {
    if (file.path == path) return true;
  }
  return false;
}

// The file opened for writing under its name, its first byte written again
// as it is: Windows opens no read-only file for writing, so a read-only one
// has read-only cleared for the open and given back right after it.
void MemoryPlatform::OpenForWriting(const std::string& path) {
  const auto it = files.find(path);
  if (it != files.end() && (it->second.mask & kAttributeReadOnly) != 0) {
    const std::uint32_t mask = it->second.mask;
    SetMask(path, mask & ~kAttributeReadOnly);
    Step(Call::kSetFileAttributes, path);
    SetMask(path, mask);
    Step(Call::kSetFileAttributes, path);
  }
}

// No Windows call flushes a folder: a name is made sure by the file opened
// under the name it has now, its first byte written again as it is (an
// empty file cut where it ends) so that the file counts as changed, flushed
// and closed, which on 98's FAT writes its directory entry under either
// reading.
void MemoryPlatform::FlushEntry(const std::string& path) {
  OpenForWriting(path);
  Flushed(Call::kFlushName, path);
  ClosedChanged(path);
}

// A cut frees clusters in 98's FAT, and where the close, not the flush,
// writes the entry, a flush after the cut would put the old size on the disk
// over clusters now free. So a cut is closed at once, with the mask back
// where one was taken away, and where the close writes the entry it goes
// with the FAT the cut freed.
void MemoryPlatform::CloseWithMask(const std::string& path, std::optional<std::uint32_t> mask) {
  if (mask) {
    SetMask(path, *mask);
    Step(Call::kSetFileAttributes, path);
  }
  ClosedChanged(path);
}

// Windows deletes no read-only file, so read-only is cleared first. And FAT
// frees a deleted file's clusters in the FAT at once, while the next flush
// of any file may write that FAT sector with the entry still on the disk,
// over clusters then free or taken by another file; so the file is first cut
// to nothing, the cut closed and the file flushed under its name, and its
// entry on the disk then holds no cluster.
void MemoryPlatform::EmptyAndDelete(const std::string& path) {
  MemoryFile& file = files.at(path);
  const std::uint32_t mask = file.mask;
  const bool read_only = (mask & kAttributeReadOnly) != 0;
  if (read_only) {
    SetMask(path, mask & ~kAttributeReadOnly);
    Step(Call::kSetFileAttributes, path);
  }
  file.bytes.clear();
  TextChanged(path);
  Step(Call::kTruncate, path);
  CloseWithMask(path, read_only ? std::optional<std::uint32_t>(mask) : std::nullopt);
  FlushEntry(path);
  if (read_only) {
    SetMask(path, mask & ~kAttributeReadOnly);
    Step(Call::kSetFileAttributes, path);
  }
  // FAT (98): the slot is freed and the chain freed in the cached FAT; the
  // disk learns of either only with the sector a flush writes.
  Erase(path);
  Step(Call::kRemove, path);
}

// ReplaceFileA with a backup name, by the rules the call keeps, not by the
// steps of one implementation: it refuses a read-only file to replace, and
// one another program holds open; it moves the file to the backup name, and
// then the new file to the file's name, each a step. The new file comes in
// with the mask it has (as Wine's does; Windows documents a merge of
// "attributes" from the old file without saying which, so nothing is
// counted on). Way 0 refuses it; way 1 fails once the file is under the
// backup name (error 1177), the new file then holding the old one's mask as
// Windows says it may.
bool MemoryPlatform::ReplaceWithBackup(const SaveFile& file, const std::string& aside, int way,
                                       OsError& error) {
  const MemoryFile& target = files.at(file.target);
  if (way == 0 || (target.mask & kAttributeReadOnly) != 0) return false;
  if (IsOpen(file.target)) {
    error = kSharingViolation;
    return false;
  }
  const std::uint32_t mask = target.mask;
  Move(file.target, aside);
  Step(Call::kRename, aside);
  if (way == 1) {
    SetMask(file.path, mask);
    Step(Call::kSetFileAttributes, file.path);
    return false;
  }
  Move(file.path, file.target);
  Step(Call::kRename, file.target);
  return true;
}

// A changed mask stays in 98's cache until its entry's sector is written: it
// is set as it is, and where the file had other read-only, hidden or system
// bits, flushed under its name, which writes the sector of its entry.
bool MemoryPlatform::WindowsRestoreFileAttributes(const std::string& name, std::uint32_t mask) {
  constexpr std::uint32_t kKept = kAttributeReadOnly | kAttributeHidden | kAttributeSystem;
  const auto it = files.find(name);
  const bool changed = it == files.end() || (it->second.mask & kKept) != (mask & kKept);
  if (!SetFileAttributes(name, mask)) return false;
  return !changed || FlushName(name);
}

CreateResult MemoryPlatform::WindowsCreateNew(const std::string& name, SaveFile& file,
                                              OsError& error, int way) {
  if (way == 0) {
    file.path = ShortNameBeside(name, static_cast<std::uint32_t>(next_handle_), ".NEW");
    error = {112, "There is not enough space on the disk.\r\n"};
    return CreateResult::kFailed;
  }
  const auto old = files.find(name);
  if (old != files.end() && old->second.links > 1) return CreateResult::kOtherLinks;
  if (old != files.end() && old->second.keeps_more) return CreateResult::kCannotCarry;
  if (way == 1 || folder_refuses) {
    error = kAccessDenied;
    return CreateResult::kFolderRefuses;
  }
  // FAT takes names in any letter case: a number is passed over where its
  // .NEW or its .OLD name is taken in any of them.
  const auto taken = [&](const std::string& wanted) {
    return std::any_of(files.begin(), files.end(),
                       [&](const auto& entry) { return MatchesShape(entry.first, wanted); });
  };
  std::string path;
  do {
    path = ShortNameBeside(name, static_cast<std::uint32_t>(next_handle_++), ".NEW");
  } while (taken(path) || taken(OldName(path)));
  files[path] = MemoryFile{};
  // FAT (98): a new entry in the cache, in the first free slot of the folder.
  if (OnDisk()) disk.Create(path, files[path].mask);
  Step(Call::kCreateNew, path);
  file = Opened(path, name, SaveRole::kNewFile);
  return CreateResult::kCreated;
}

// Windows opens no read-only file for writing: read-only is cleared just
// before the open, and the whole mask comes back when the file is cut (see
// Truncate), or closed. An open into the same SaveFile again that finds no
// read-only owes what the first open took away.
bool MemoryPlatform::WindowsOpenInPlace(const std::string& name, SaveFile& file, OsError& error,
                                        int way) {
  const auto it = files.find(name);
  if (way >= 0 || it == files.end()) {
    error = kAccessDenied;
    return false;
  }
  if (IsOpen(name)) {
    error = kSharingViolation;
    return false;
  }
  const std::uint32_t mask = it->second.mask;
  if ((mask & kAttributeReadOnly) != 0) {
    SetMask(name, mask & ~kAttributeReadOnly);
    Step(Call::kSetFileAttributes, name);
  }
  const std::optional<std::uint32_t> owed = file.mask_taken;
  file = Opened(name, name, SaveRole::kInPlace);
  file.mask_taken = (mask & kAttributeReadOnly) != 0 ? std::optional<std::uint32_t>(mask) : owed;
  return true;
}

// The cut closed at once with the whole mask back (CloseWithMask); then the
// file opened again for writing, for the flush to come. A mask that will not
// come back (way 1; none to give back is no fault) fails the cut with the
// file still open; a file that will not open again (way 2) fails it with
// the file closed.
bool MemoryPlatform::WindowsTruncate(SaveFile& file, int way) {
  OpenFile& open = open_.at(file.handle);
  const std::string path = open.path;
  if (way == 0) return false;
  open.changed = true;
  files.at(path).bytes.resize(open.at);
  TextChanged(path);
  Step(Call::kTruncate, path);
  if (way == 1 && file.mask_taken) return false;
  CloseWithMask(path, file.mask_taken);
  if (way == 2) {
    open_.erase(file.handle);
    file.handle = -1;
    return false;
  }
  OpenForWriting(path);
  return true;
}

ReplaceResult MemoryPlatform::WindowsReplace(const SaveFile& file, OsError& error, int way) {
  ReplaceResult result;
  // Windows moves no open file: the new file must be there and closed.
  if (file.handle != -1 || files.count(file.path) == 0) return result;
  const auto target = files.find(file.target);
  const std::string aside = OldName(file);
  if (target == files.end() || files.count(aside) != 0) {
    if (way == 0) return result;
    result.done = true;
    Move(file.path, file.target);
    Step(Call::kReplace, file.target);
    return result;
  }
  // ReplaceFileA refuses a read-only file, and the new file comes in with
  // the mask it has (ReplaceWithBackup): so the new file takes the file's
  // hidden and system (its whole mask but read-only) before the replace,
  // read-only is cleared from the file just before it and given back after;
  // where the replace fails, the new file is made plain again.
  const std::uint32_t mask = target->second.mask;
  const bool masked = (mask & (kAttributeHidden | kAttributeSystem)) != 0;
  if (masked) {
    SetMask(file.path, mask & ~kAttributeReadOnly);
    Step(Call::kSetFileAttributes, file.path);
  }
  if ((mask & kAttributeReadOnly) != 0) {
    SetMask(file.target, mask & ~kAttributeReadOnly);
    Step(Call::kSetFileAttributes, file.target);
  }
  if (!ReplaceWithBackup(file, aside, way, error)) {
    // Way 1: the old file's move back fails too, and it waits under the
    // backup name.
    const bool kept = files.count(file.target) == 0;
    if (kept) result.kept_in = aside;
    if ((mask & kAttributeReadOnly) != 0) {
      SetMask(kept ? aside : file.target, mask);
      Step(Call::kSetFileAttributes, kept ? aside : file.target);
    }
    if (masked || way == 1) {
      SetMask(file.path, kAttributeNormal);
      Step(Call::kSetFileAttributes, file.path);
    }
    return result;
  }
  result.done = true;
  if (files.at(file.target).mask != mask) {
    SetMask(file.target, mask);
    Step(Call::kSetFileAttributes, file.target);
  }
  // Where entries lie in sectors, as on FAT, a flush may put a name on the
  // disk before another: the old file's new name is flushed before the new
  // file's, so that the disk never holds the name twice, and both before the
  // old text goes.
  const bool aside_flushed = way != 2;
  if (aside_flushed) FlushEntry(aside);
  const bool target_flushed = aside_flushed && way != 3;
  if (target_flushed) FlushEntry(file.target);
  result.name_sure = target_flushed;
  // The old text stays whole until the new name is sure: emptied before, it
  // could be all a power cut leaves.
  if (target_flushed) {
    EmptyAndDelete(aside);
  } else {
    result.left_over = aside;
  }
  return result;
}

// Windows moves no open file, nor onto a name that is taken.
bool MemoryPlatform::WindowsRename(const std::string& from, const std::string& to, OsError& error,
                                   int way) {
  if (way >= 0) return false;
  if (IsOpen(from)) {
    error = kSharingViolation;
    return false;
  }
  const auto it = files.find(from);
  if (it == files.end() || files.count(to) != 0) return false;
  // FAT (98): the entry takes the new name in its slot, in the cache only.
  Move(from, to);
  Step(Call::kRename, to);
  return true;
}

// A file to delete is opened to be emptied first (EmptyAndDelete); where it
// will not open (way 1), it stays whole, with its mask.
bool MemoryPlatform::WindowsRemove(const std::string& path, int way) {
  if (way == 0) return false;
  const auto it = files.find(path);
  if (it == files.end()) return false;
  if (way == 1) return false;
  EmptyAndDelete(path);
  return true;
}

}  // namespace zelvor
