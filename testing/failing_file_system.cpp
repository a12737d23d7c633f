/*
 * Wraps the real file system so that a chosen call fails on demand. A faultable method first
 * passes through Enter, which logs the call and answers -1 for a normal run or the number of the
 * way to fail. The method then forwards to real_, returns a made-up error instead, or does the
 * real work and reports failure all the same. Way numbers are positions among a call's rows in
 * kWays, so the table and the method bodies must change together.
 */
#include "testing/failing_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace zelvor {

namespace {

// Every way each call can fail on Linux, in the order of their numbers, as
// the code of each call below does it. A way that does not fail the call
// itself does the real call's work first, as a flush that reports an error
// after the change it follows stands.
struct Way {
  Call call;
  // Sweeps with Ways::kFailing take only the rows that have true here. True does not mean that
  // nothing was done: Flush and Close run the real call and are still marked true.
  bool fails_the_call;
  const char* name;
};
// Only the order within one call counts. The first row of a call is also the way its failure takes
// as the second fault of a pair, since SweepFaultsOn injects way 0 there.
constexpr Way kWays[] = {
    {Call::kGetFileAttributes, true, "cannot stat the file (EIO)"},
    {Call::kSetFileAttributes, true, "is refused (EPERM)"},
    // On FAT the new byte is flushed with the file's entry, which may fail.
    {Call::kSetFileAttributes, false, "sets the mask, but its flush fails (EIO)"},
    {Call::kReadWholeFile, true, "cannot open the file (EACCES)"},
    {Call::kReadWholeFile, true, "fails at the read (EIO)"},
    {Call::kCreateNew, true, "has no room (ENOSPC)"},
    {Call::kCreateNew, true, "is refused by the folder (EACCES)"},
    // Another program gave the file a second name since it was read.
    {Call::kCreateNew, true, "finds the file has another name"},
    {Call::kCreateNew, true, "cannot give the new file the old one's owner (EPERM)"},
    {Call::kCreateTemporary, true, "has no room in any folder (ENOSPC)"},
    {Call::kOpenInPlace, true, "is refused (EACCES)"},
    {Call::kWrite, true, "writes nothing (ENOSPC)"},
    {Call::kWrite, true, "writes half, then has no room (ENOSPC)"},
    {Call::kTruncate, true, "fails (EIO)"},
    {Call::kTruncate, false, "cuts, but the flush of the room it gives back fails (EIO)"},
    // fsync reports a write-back error after writing what it could.
    {Call::kFlush, true, "fails (EIO)"},
    {Call::kFlushName, true, "fails at its first flush (EIO)"},
    {Call::kFlushName, false, "flushes, but its last flush fails (EIO)"},
    // Linux closes the file whatever close says.
    {Call::kClose, true, "closes, but reports a write lost (EIO)"},
    {Call::kReplace, true, "is refused (EACCES)"},
    {Call::kRename, true, "fails (EIO)"},
    {Call::kRemove, true, "is refused, the file stays (EPERM)"},
    {Call::kListLeftovers, true, "cannot open a folder (EACCES)"},
    {Call::kListLeftovers, false, "lists, but a folder's read then fails (EIO)"},
    // Never kNotOwn: the backup is the user's own, and stays so.
    {Call::kReadBackup, true, "fails at the read (EIO)"},
    {Call::kLockDrive, true, "cannot open the drive folder (EACCES)"},
    {Call::kLockDrive, true, "finds another run holding the drive past the wait"},
};

// way counts down only on rows of the asked call, as && skips the decrement on the others.
// WayOf(kCreateNew, 2) passes two rows and returns the third, the one with another name. The
// reference is to static storage, so the name WayName hands out stays valid.
const Way& WayOf(Call call, int way) {
  for (const Way& each : kWays) {
    if (each.call == call && way-- == 0) return each;
  }
  // Reached for a negative way or one past the call's last row; the name keeps a trace message
  // printable.
  static constexpr Way kNone{Call::kGetFileAttributes, true, "?"};
  return kNone;
}

OsError ErrorOf(int code) { return OsError{static_cast<std::uint32_t>(code), std::strerror(code)}; }

}  // namespace

// kCreateNew has four rows, so its ways are 0 to 3. A call without rows gives 0, and a failing
// sweep passes over it.
int WaysToFail(const FailingFileSystem&, Call call) {
  return static_cast<int>(std::count_if(std::begin(kWays), std::end(kWays),
                                        [&](const Way& way) { return way.call == call; }));
}

bool FailsTheCall(const FailingFileSystem&, Call call, int way) {
  return WayOf(call, way).fails_the_call;
}

const char* WayName(const FailingFileSystem&, Call call, int way) { return WayOf(call, way).name; }

// The kill comes before the log and before any real work, so the disk holds just what the earlier
// calls left. _Exit runs no destructors or exit handlers, which could otherwise tidy up files.
// Call this once per operation: sweeps pick their faults by a call's place in the run.
int FailingFileSystem::Enter(Call call, const std::string& path) {
  if (KilledBeforeNext()) std::_Exit(kKilledExitCode);
  return Log(call, path);
}

std::optional<std::uint32_t> FailingFileSystem::GetFileAttributes(const std::string& name) {
  if (Enter(Call::kGetFileAttributes, name) >= 0) return std::nullopt;
  return real_.GetFileAttributes(name);
}

// Setting and restoring share one Call, so a sweep hits both alike. In way 1 the new mask is on
// the disk although the caller is told false.
bool FailingFileSystem::SetMask(const std::string& name, std::uint32_t mask, bool restore) {
  const int way = Enter(Call::kSetFileAttributes, name);
  if (way == 0) return false;
  const bool set =
      restore ? real_.RestoreFileAttributes(name, mask) : real_.SetFileAttributes(name, mask);
  return set && way < 0;
}

bool FailingFileSystem::SetFileAttributes(const std::string& name, std::uint32_t mask) {
  return SetMask(name, mask, false);
}

bool FailingFileSystem::RestoreFileAttributes(const std::string& name, std::uint32_t mask) {
  return SetMask(name, mask, true);
}

ReadFailure FailingFileSystem::ReadWholeFile(const std::string& name, std::string& bytes,
                                             OsError& error) {
  // -1 matches no case and falls through to the real read. A failed open leaves bytes as they
  // were, while a failed read empties them.
  switch (Enter(Call::kReadWholeFile, name)) {
    case 0:
      error = ErrorOf(EACCES);
      return ReadFailure::kOpen;
    case 1:
      error = ErrorOf(EIO);
      bytes.clear();
      return ReadFailure::kRead;
  }
  return real_.ReadWholeFile(name, bytes, error);
}

CreateResult FailingFileSystem::CreateNew(const std::string& name, SaveFile& file, OsError& error) {
  // No way here creates a file. Ways 2 and 3 leave error untouched, so the result alone tells the
  // caller what happened.
  switch (Enter(Call::kCreateNew, name)) {
    case 0:
      error = ErrorOf(ENOSPC);
      return CreateResult::kFailed;
    case 1:
      error = ErrorOf(EACCES);
      return CreateResult::kFolderRefuses;
    case 2:
      return CreateResult::kOtherLinks;
    case 3:
      return CreateResult::kCannotCarry;
  }
  return real_.CreateNew(name, file, error);
}

bool FailingFileSystem::CreateTemporary(const std::string& name, SaveFile& file, OsError& error) {
  if (Enter(Call::kCreateTemporary, name) >= 0) {
    // No temporary file exists, so file must not go on naming one.
    file.path.clear();
    error = ErrorOf(ENOSPC);
    return false;
  }
  return real_.CreateTemporary(name, file, error);
}

bool FailingFileSystem::OpenInPlace(const std::string& name, SaveFile& file, OsError& error) {
  if (Enter(Call::kOpenInPlace, name) >= 0) {
    error = ErrorOf(EACCES);
    return false;
  }
  return real_.OpenInPlace(name, file, error);
}

std::size_t FailingFileSystem::Write(SaveFile& file, std::string_view bytes) {
  switch (Enter(Call::kWrite, file.path)) {
    case 0:
      return 0;
    case 1:
      // The first half really lands in the file, rounded down: of 5 bytes, 2 are written. The
      // short count is how the caller learns of the failure.
      return real_.Write(file, bytes.substr(0, bytes.size() / 2));
  }
  return real_.Write(file, bytes);
}

bool FailingFileSystem::Truncate(SaveFile& file) {
  const int way = Enter(Call::kTruncate, file.path);
  if (way == 0) return false;
  // The real cut stands first in the condition because way 1 must still make it; with the operands
  // swapped, && would skip it.
  return real_.Truncate(file) && way < 0;
}

bool FailingFileSystem::Flush(SaveFile& file) {
  const int way = Enter(Call::kFlush, file.path);
  // The real flush runs even when the failure is wanted; only the answer changes.
  return real_.Flush(file) && way < 0;
}

bool FailingFileSystem::FlushName(const std::string& path) {
  const int way = Enter(Call::kFlushName, path);
  if (way == 0) return false;
  return real_.FlushName(path) && way < 0;
}

bool FailingFileSystem::Close(SaveFile& file) {
  const int way = Enter(Call::kClose, file.path);
  // The real close must run in the failing way too, or a sweep would leave a file open for each
  // such point.
  return real_.Close(file) && way < 0;
}

ReplaceResult FailingFileSystem::Replace(const SaveFile& file, OsError& error) {
  // Logged under the target's name, while writes and flushes of the same SaveFile are logged under
  // its path.
  if (Enter(Call::kReplace, file.target) >= 0) {
    error = ErrorOf(EACCES);
    return {};
  }
  return real_.Replace(file, error);
}

bool FailingFileSystem::Rename(const std::string& from, const std::string& to, OsError& error) {
  if (Enter(Call::kRename, from) >= 0) {
    error = ErrorOf(EIO);
    return false;
  }
  return real_.Rename(from, to, error);
}

bool FailingFileSystem::Remove(const std::string& path) {
  if (Enter(Call::kRemove, path) >= 0) return false;
  return real_.Remove(path);
}

bool FailingFileSystem::ListLeftovers(const std::string& name, Leftover kind,
                                      std::vector<std::string>& paths, OsError& error) {
  const int way = Enter(Call::kListLeftovers, name);
  if (way == 0) {
    error = ErrorOf(EACCES);
    return false;
  }
  // A real failure keeps its own error. In way 1 the listing succeeds first, so paths may hold
  // names although the answer is false.
  if (!real_.ListLeftovers(name, kind, paths, error)) return false;
  if (way < 0) return true;
  error = ErrorOf(EIO);
  return false;
}

BackupRead FailingFileSystem::ReadBackup(const std::string& path, std::string& bytes,
                                         OsError& error) {
  switch (Enter(Call::kReadBackup, path)) {
    case 0:
      error = ErrorOf(EIO);
      bytes.clear();
      return BackupRead::kFailed;
  }
  return real_.ReadBackup(path, bytes, error);
}

LockResult FailingFileSystem::LockDrive(std::uint32_t wait_ms, OsError& error) {
  // The busy way answers at once, without spending wait_ms, and leaves error alone.
  switch (Enter(Call::kLockDrive)) {
    case 0:
      error = ErrorOf(EACCES);
      return LockResult::kFailed;
    case 1:
      return LockResult::kBusy;
  }
  const LockResult result = real_.LockDrive(wait_ms, error);
  // Set from the real result, so an injected failure never marks the drive as taken. SweepFaultsOn
  // expects the flag to be false after each run.
  drive_locked = result == LockResult::kLocked;
  return result;
}

// Does not pass through Enter, so unlocking is not logged and no sweep can fail it or kill the run
// just before it.
void FailingFileSystem::UnlockDrive() {
  real_.UnlockDrive();
  drive_locked = false;
}

}  // namespace zelvor
