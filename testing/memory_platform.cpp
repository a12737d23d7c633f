// The in-memory platform's calls, what the systems share. In this order:
// the table of every way a call can fail on each system (kWays) and its
// readers; the log of calls and the crash points of the disk model (Enter,
// LayOut, Step); the changes of the files, each passed to the disk model
// (SetMask, Move, Erase, Flushed, ...); then the calls of file_system.h and
// host.h in their order, each handed to its system where the rules differ
// (memory_windows.cpp, memory_linux.cpp) and kept here where they are the
// same on every system or differ by a line.
#include "testing/memory_platform.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

#include "base/cp1251.h"

namespace zelvor {

namespace {

// Every way each call can fail, in the order of their numbers on each
// system, as the code of each call below (and in memory_linux.cpp) does it.
// Those that do not fail the call itself are the ways of another program
// holding the file, or of a step inside the call (see FailsTheCall).
constexpr unsigned kOnWindows = 1, kOnLinux = 2, kOnBoth = kOnWindows | kOnLinux;
struct Way {
  Call call;
  unsigned systems;
  bool fails_the_call;
  const char* name;
};
constexpr Way kWays[] = {
    {Call::kGetFileAttributes, kOnBoth, true, "fails"},
    {Call::kSetFileAttributes, kOnBoth, true, "fails"},
    {Call::kSetFileAttributes, kOnLinux, false, "sets the mask, but the flush of its entry fails"},
    {Call::kReadWholeFile, kOnBoth, true, "fails at the open"},
    {Call::kReadWholeFile, kOnBoth, true, "fails at the read"},
    {Call::kCreateNew, kOnBoth, true, "fails"},
    {Call::kCreateNew, kOnBoth, true, "is refused by the folder"},
    {Call::kCreateTemporary, kOnBoth, true, "fails"},
    {Call::kOpenInPlace, kOnBoth, true, "fails"},
    {Call::kWrite, kOnBoth, true, "writes nothing"},
    {Call::kWrite, kOnBoth, true, "writes half"},
    {Call::kTruncate, kOnBoth, true, "fails"},
    {Call::kTruncate, kOnWindows, false,
     "cuts, but the mask cannot be given back (the file stays open)"},
    {Call::kTruncate, kOnWindows, false, "cuts and closes, but the file cannot be opened again"},
    {Call::kTruncate, kOnLinux, false,
     "cuts, but the flush of the smaller size fails (the file stays open)"},
    {Call::kFlush, kOnBoth, true, "fails"},
    {Call::kFlushName, kOnBoth, true, "fails"},
    {Call::kClose, kOnBoth, true, "fails"},
    {Call::kReplace, kOnBoth, true, "fails"},
    {Call::kReplace, kOnWindows, true, "fails with the old file left under its backup name"},
    {Call::kReplace, kOnWindows, false, "replaces, but the old file's new name is not flushed"},
    {Call::kReplace, kOnWindows, false, "replaces, but the new file's name is not flushed"},
    {Call::kReplace, kOnLinux, false, "replaces, but the file's mask does not take"},
    {Call::kRename, kOnBoth, true, "fails"},
    {Call::kRemove, kOnBoth, true, "fails"},
    {Call::kRemove, kOnWindows, false, "cannot open the file to empty it, which stays whole"},
    {Call::kListLeftovers, kOnBoth, true, "fails"},
    {Call::kReadBackup, kOnBoth, true, "fails"},
    {Call::kLockDrive, kOnBoth, true, "fails"},
    // getenv cannot fail: the environment is the process's own memory.
    {Call::kGetEnvironmentVariable, kOnWindows, true, "fails"},
};

bool IsWayOn(const Way& way, Call call, System system) {
  return way.call == call && (way.systems & (IsWindows(system) ? kOnWindows : kOnLinux)) != 0;
}

const Way& WayOf(Call call, int way, System system) {
  for (const Way& each : kWays) {
    if (IsWayOn(each, call, system) && way-- == 0) return each;
  }
  static constexpr Way kNone{Call::kGetFileAttributes, kOnBoth, true, "?"};
  return kNone;
}

}  // namespace

int WaysToFail(Call call, System system) {
  return static_cast<int>(std::count_if(std::begin(kWays), std::end(kWays), [&](const Way& way) {
    return IsWayOn(way, call, system);
  }));
}

bool FailsTheCall(Call call, int way, System system) {
  return WayOf(call, way, system).fails_the_call;
}

const char* WayName(Call call, int way, System system) { return WayOf(call, way, system).name; }

const char* CallName(Call call) {
  switch (call) {
    case Call::kGetFileAttributes:
      return "GetFileAttributes";
    case Call::kSetFileAttributes:
      return "SetFileAttributes";
    case Call::kReadWholeFile:
      return "ReadWholeFile";
    case Call::kCreateNew:
      return "CreateNew";
    case Call::kCreateTemporary:
      return "CreateTemporary";
    case Call::kOpenInPlace:
      return "OpenInPlace";
    case Call::kWrite:
      return "Write";
    case Call::kTruncate:
      return "Truncate";
    case Call::kFlush:
      return "Flush";
    case Call::kFlushName:
      return "FlushName";
    case Call::kClose:
      return "Close";
    case Call::kReplace:
      return "Replace";
    case Call::kRename:
      return "Rename";
    case Call::kRemove:
      return "Remove";
    case Call::kListLeftovers:
      return "ListLeftovers";
    case Call::kReadBackup:
      return "ReadBackup";
    case Call::kLockDrive:
      return "LockDrive";
    case Call::kGetEnvironmentVariable:
      return "GetEnvironmentVariable";
  }
  return "?";
}

int MemoryPlatform::Enter(Call call, const std::string& path) {
  if (KilledBeforeNext()) files_at_kill = files;
  return Log(call, path);
}

void MemoryPlatform::LayOut(const std::vector<std::string>& first) {
  std::vector<std::string> order = first;
  for (const auto& [path, file] : files) {
    if (std::find(order.begin(), order.end(), path) == order.end()) order.push_back(path);
  }
  for (const std::string& path : order) {
    const auto it = files.find(path);
    if (it != files.end()) disk.Lay(path, it->second.mask, it->second.bytes);
  }
}

void MemoryPlatform::Step(Call call, const std::string& path) {
  if (rules == DiskRules::kNone) return;
  CrashPoint point{std::string(CallName(call)) + " " + path, {}, {}, durable_from_, {}};
  if (IsFat(rules)) {
    point.disk = disk.Disk();
    if (keep_doubt) point.doubt = {disk.Unforced(), flushed_};
  } else {
    point.files = files;
  }
  // A killed run loses nothing of a step it finished.
  if (rules == DiskRules::kKilled) point.durable_from = crash_points.size();
  crash_points.push_back(std::move(point));
  flushed_.clear();
}

// NTFS journals its metadata in the order of the calls and writes the
// journal out when a file is flushed (FlushFileBuffers commits the file's
// metadata, and the journal is one sequence): everything before the flush
// then outlives a power cut, whatever came after it may be lost.
void MemoryPlatform::Durable() {
  if (rules == DiskRules::kNtfs) durable_from_ = crash_points.size();
}

// Each change of the files goes to the model's cache too.
void MemoryPlatform::SetMask(const std::string& path, std::uint32_t mask) {
  files.at(path).mask = mask;
  if (OnDisk()) disk.SetMask(path, mask);
}

void MemoryPlatform::Move(const std::string& from, const std::string& to) {
  MemoryFile moved = std::move(files.at(from));
  files.erase(from);
  files[to] = std::move(moved);
  if (OnDisk()) disk.Rename(from, to);
}

void MemoryPlatform::Erase(const std::string& path) {
  files.erase(path);
  if (OnDisk()) disk.Remove(path);
}

void MemoryPlatform::Flushed(Call call, const std::string& path) {
  if (files.count(path) != 0) {
    if (rules == DiskRules::kFat98) flushed_ = disk.Flush(path);
    if (rules == DiskRules::kFat98EntryOnClose) flushed_ = disk.WriteChain(path);
  }
  Durable();
  Step(call, path);
}

// The close of a handle that wrote or cut the file; its rule stands beside
// Close.
void MemoryPlatform::ClosedChanged(const std::string& path) {
  if (rules != DiskRules::kFat98EntryOnClose) return;
  if (files.count(path) != 0) flushed_ = disk.Flush(path);
  Step(Call::kClose, path);
}

void MemoryPlatform::TextChanged(const std::string& path) {
  if (OnDisk()) disk.SetText(path, files.at(path).bytes);
}

std::optional<std::uint32_t> MemoryPlatform::GetFileAttributes(const std::string& name) {
  const auto it = files.find(name);
  if (Enter(Call::kGetFileAttributes, name) >= 0 || it == files.end()) return std::nullopt;
  return it->second.mask;
}

bool MemoryPlatform::SetFileAttributes(const std::string& name, std::uint32_t mask) {
  const auto it = files.find(name);
  const int way = Enter(Call::kSetFileAttributes, name);
  if (system == System::kLinux) return LinuxSetFileAttributes(name, mask, way);
  if (way >= 0 || it == files.end()) return false;
  // FAT (98): the entry changes in the cache only; it reaches the disk with
  // its sector, when a flush writes that.
  SetMask(name, mask);
  Step(Call::kSetFileAttributes, name);
  return true;
}

bool MemoryPlatform::RestoreFileAttributes(const std::string& name, std::uint32_t mask) {
  // Linux's set already flushes an attribute byte it changes.
  if (system == System::kLinux) return SetFileAttributes(name, mask);
  return WindowsRestoreFileAttributes(name, mask);
}

BackupRead MemoryPlatform::ReadBackup(const std::string& path, std::string& bytes, OsError& error) {
  const auto it = files.find(path);
  if (Enter(Call::kReadBackup, path) >= 0 || it == files.end()) {
    error = {23, "Data error (cyclic redundancy check).\r\n"};
    return BackupRead::kFailed;
  }
  // As where the system has owners.
  if (it->second.others || it->second.links != 1) {
    error = {5, "it is not the running user's own"};
    return BackupRead::kNotOwn;
  }
  bytes = it->second.bytes;
  return BackupRead::kRead;
}

ReadFailure MemoryPlatform::ReadWholeFile(const std::string& name, std::string& bytes,
                                          OsError& error) {
  const int way = Enter(Call::kReadWholeFile, name);
  const auto it = files.find(name);
  if (way == 0 || it == files.end()) {
    error = {2, "The system cannot find the file specified.\r\n"};
    return ReadFailure::kOpen;
  }
  if (way == 1) {
    error = {23, "Data error (cyclic redundancy check).\r\n"};
    return ReadFailure::kRead;
  }
  bytes = it->second.bytes;
  return ReadFailure::kNone;
}

SaveFile MemoryPlatform::Opened(const std::string& path, std::string target, SaveRole role) {
  const std::intptr_t handle = next_handle_++;
  open_[handle] = OpenFile{path};
  return SaveFile{path, std::move(target), handle, role};
}

CreateResult MemoryPlatform::CreateNew(const std::string& name, SaveFile& file, OsError& error) {
  const int way = Enter(Call::kCreateNew, name);
  if (system == System::kLinux) return LinuxCreateNew(name, file, error, way);
  return WindowsCreateNew(name, file, error, way);
}

bool MemoryPlatform::CreateTemporary(const std::string& name, SaveFile& file, OsError& error) {
  const std::string base = SplitPath(name).second;
  std::string path;
  do {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(next_handle_++));
    path = kTemporaryFolder + base + ".Zelvor-" + digits + ".bak";
  } while (files.count(path) != 0);
  if (Enter(Call::kCreateTemporary, path) >= 0) {
    // Linux tries each backup folder in turn, and names none that refused.
    const bool on_linux = system == System::kLinux;
    file.path = on_linux ? "" : path;
    error = on_linux ? OsError{2, "No folder for it outlives a power cut"} : kAccessDenied;
    return false;
  }
  files[path] = MemoryFile{};
  if (OnDisk()) disk.Create(path, files[path].mask);
  Step(Call::kCreateTemporary, path);
  file = Opened(path, "", SaveRole::kBackup);
  return true;
}

bool MemoryPlatform::OpenInPlace(const std::string& name, SaveFile& file, OsError& error) {
  const int way = Enter(Call::kOpenInPlace, name);
  if (system == System::kLinux) return LinuxOpenInPlace(name, file, error, way);
  return WindowsOpenInPlace(name, file, error, way);
}

std::size_t MemoryPlatform::Write(SaveFile& file, std::string_view bytes) {
  OpenFile& open = open_.at(file.handle);
  const int way = Enter(Call::kWrite, open.path);
  const std::size_t written = way == 0 ? 0 : way == 1 ? bytes.size() / 2 : bytes.size();
  std::string& contents = files.at(open.path).bytes;
  contents.replace(open.at, std::min(written, contents.size() - open.at), bytes.substr(0, written));
  open.at += written;
  open.changed = open.changed || written > 0;
  // FAT (98): the text goes to clusters in the cache; the chain grows there.
  TextChanged(open.path);
  Step(Call::kWrite, open.path);
  return written;
}

bool MemoryPlatform::Truncate(SaveFile& file) {
  const int way = Enter(Call::kTruncate, open_.at(file.handle).path);
  if (system == System::kLinux) return LinuxTruncate(file, way);
  return WindowsTruncate(file, way);
}

// FAT (98): FlushFileBuffers commits the file as DOS's Commit File (int 21h
// function 68h) does: what is buffered of it goes to the disk, and "if the
// file has been modified" its directory entry is updated (Microsoft's MS-DOS
// references). So a file written or cut through the handle has its
// clusters, the changed FAT (the drive's, see DiskModel::WriteChain) and the
// sector of its entry written, each as the cache holds it, so with whatever
// else changed in them; a handle that changed nothing writes nothing.
// HelpPC reads the call otherwise: it "flushes DOS buffers to disk, does not
// update directory entry". Under that reading (kFat98EntryOnClose) the flush
// writes the clusters and the FAT only, and the entry waits for the close.
bool MemoryPlatform::Flush(SaveFile& file) {
  const OpenFile& open = open_.at(file.handle);
  const std::string path = open.path;
  if (Enter(Call::kFlush, path) >= 0) return false;
  if (open.changed) {
    Flushed(Call::kFlush, path);
  } else {
    Durable();
    Step(Call::kFlush, path);
  }
  return true;
}

// Windows flushes no folder: the name is made sure by a flush of the file
// under it (FlushEntry).
bool MemoryPlatform::FlushName(const std::string& path) {
  if (Enter(Call::kFlushName, path) >= 0) return false;
  // Linux flushes the folder and the file under its name as they are: no
  // mask changes for it.
  if (system == System::kLinux) {
    Step(Call::kFlushName, path);
    return true;
  }
  FlushEntry(path);
  return true;
}

// FAT (98), as HelpPC reads DOS's Close File Using Handle (int 21h function
// 3Eh): a file open for output has its time, date and size updated in its
// directory entry when it is closed, and its buffers flushed. So under that
// reading (kFat98EntryOnClose) the close of a handle that wrote or cut the
// file writes the sector of its entry, whole as the cache holds it, and
// what is still buffered of the file: its clusters, and the changed FAT,
// which lies in the same drive's buffers as for the flush; of the two
// choices the harsher, as the clusters a cut freed then reach the disk no
// later than the entry that gives them up. Under the other reading (kFat98) the flush wrote all of
// that already, and what a close would write is left to the lazy writer, which only the reading
// kLazyWriter of disk_readings.h takes. A close that fails is taken to write nothing. On
// Windows a file opened in place has its whole mask back before the close, which may write its
// entry.
bool MemoryPlatform::Close(SaveFile& file) {
  const OpenFile open = open_.at(file.handle);
  open_.erase(file.handle);
  file.handle = -1;
  // Linux owes a new file its mask till Replace, and no mask to a file
  // opened in place.
  if (file.mask_taken && IsWindows(system) && files.count(open.path) != 0) {
    SetMask(open.path, *file.mask_taken);
  }
  if (Enter(Call::kClose, open.path) >= 0) return false;
  if (open.changed) ClosedChanged(open.path);
  return true;
}

ReplaceResult MemoryPlatform::Replace(const SaveFile& file, OsError& error) {
  error = kAccessDenied;
  const int way = Enter(Call::kReplace, file.path);
  if (system == System::kLinux) return LinuxReplace(file, error, way);
  return WindowsReplace(file, error, way);
}

bool MemoryPlatform::Rename(const std::string& from, const std::string& to, OsError& error) {
  error = kAccessDenied;
  const int way = Enter(Call::kRename, from);
  if (system == System::kLinux) return LinuxRename(from, to, error, way);
  return WindowsRename(from, to, error, way);
}

bool MemoryPlatform::Remove(const std::string& path) {
  const int way = Enter(Call::kRemove, path);
  if (system == System::kLinux) return LinuxRemove(path, way);
  return WindowsRemove(path, way);
}

// Like PosixFileSystem, whose second flock in one run would wait for its
// first: a lock taken twice is busy.
LockResult MemoryPlatform::LockDrive(std::uint32_t wait_ms, OsError& error) {
  if (Enter(Call::kLockDrive, "C:\\") >= 0) {
    error = {1450, "Insufficient system resources exist to complete the requested service.\r\n"};
    return LockResult::kFailed;
  }
  lock_waits.push_back(wait_ms);
  if (drive_held_elsewhere || drive_locked) return LockResult::kBusy;
  drive_locked = true;
  return LockResult::kLocked;
}

// Not a call of the log: it cannot fail, and runs on the way out of an
// error, where no sweep's fault may be put.
void MemoryPlatform::UnlockDrive() {
  if (!drive_locked) return;
  drive_locked = false;
  unlocked_at = calls.size();
}

bool MemoryPlatform::GetEnvironmentVariable(const std::string& name,
                                            std::optional<std::string>& value, OsError& error) {
  if (Enter(Call::kGetEnvironmentVariable, name) >= 0) {
    error = {8, "Not enough memory resources are available to process this command.\r\n"};
    return false;
  }
  const auto it = environment.find(name);
  value = it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
  return true;
}

std::string MemoryPlatform::AnsiUpperCase(std::string_view text) { return UpperCase1251(text); }

bool MemoryPlatform::ShowStatus(const std::string& caption, const std::string& text,
                                OsError& error) {
  if (status_fails) {
    error = {6, "The handle is invalid.\r\n"};
    return false;
  }
  status_boxes.emplace_back(caption, text);
  box_while_locked = box_while_locked || drive_locked;
  box_point = crash_points.size();
  return true;
}

void MemoryPlatform::ShowErrorReport(const std::string& text) { error_reports.push_back(text); }

void MemoryPlatform::ShowWarning(const std::string& text) { warnings.push_back(text); }

std::uint32_t MemoryPlatform::CodeOffset(const void* address) {
  last_code_address = address;
  return code_offset;
}

}  // namespace zelvor

namespace zelvor {

// Beside the file, as CreateNew makes them, and in the temporary folder, as
// CreateTemporary does.
bool MemoryPlatform::ListLeftovers(const std::string& name, Leftover kind,
                                   std::vector<std::string>& paths, OsError& error) {
  if (Enter(Call::kListLeftovers, name) >= 0) {
    error = {21, "The device is not ready.\r\n"};
    return false;
  }
  const auto [own_folder, base] = SplitPath(name);
  const std::string folder = kind == Leftover::kBackup ? kTemporaryFolder : own_folder;
  const std::string shape = kind == Leftover::kBackup
                                ? base + ".Zelvor-########.bak"
                                : ShortNameShape(name, kind == Leftover::kNew ? ".NEW" : ".OLD");
  for (const auto& [path, file] : files) {
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        MatchesShape(std::string_view(path).substr(folder.size()), shape)) {
      paths.push_back(path);
    }
  }
  return true;
}

}  // namespace zelvor
