// The files as the program sees them: every file the program reads,
// writes, moves or deletes goes through this interface, so that a save can
// be played on disk, under Windows or in memory.
//
// How a call tells its failure, for every method: by its result alone (false,
// nothing, a result kind other than the done one, fewer bytes than given).
// A call whose failure the user must be told the reason of takes an OsError
// and fills it only when it fails; the others (the masks, the writing,
// cutting, flushing and closing of an open file, a removal, a flush of a
// name) are reported by what was being done and to which file, as the system
// gives no reason worth more. No call throws, but out of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/save_names.h"
#include "platform/platform.h"

namespace zelvor {

// Windows file attribute bits; other systems map onto them.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeSystem = 0x04;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
// A file with none of the other bits (set alone, it clears them).
inline constexpr std::uint32_t kAttributeNormal = 0x80;

enum class ReadFailure { kNone, kOpen, kRead };

// What ReadBackup found: the backup read whole, a file that cannot be the
// running user's own backup, or a read that failed.
enum class BackupRead { kRead, kNotOwn, kFailed };

// Whether CreateNew made the new file, and if not, why.
enum class CreateResult {
  kCreated,        // made and open; what of the old file it carries, it has or gets at Replace
  kFolderRefuses,  // the folder may not get new files (permission denied)
  kOtherLinks,     // the old file has other names, which a new file would not share
  kCannotCarry,    // the new file could not be given the old one's owner or attributes
  kFailed,         // any other failure
};

// What a save opened a file as, said by the call that opened it, so that a
// platform whose rules differ by role never has to guess it from the names.
enum class SaveRole {
  kNewFile,  // made by CreateNew, to take the target's name
  kBackup,   // made by CreateTemporary, to hold a text until the save is sure
  kInPlace,  // opened by OpenInPlace, the target itself rewritten
};

// A file the save writes: a new one made to replace a file, a backup copy,
// or the file itself opened to be rewritten. The caller names it and hands
// it to the calls; its masks are the platform's own, which no caller reads
// or writes.
struct SaveFile {
  std::string path;    // its own name, for removal and messages
  std::string target;  // the file it replaces (a link's target, not the link)
  std::intptr_t handle = -1;
  SaveRole role = SaveRole::kNewFile;
  // A new file's mask carried over from its target, given only as it takes
  // the name, so that a leftover one is plain (Linux on FAT).
  std::optional<std::uint32_t> mask_at_name = std::nullopt;
  // The mask an open in place took away (read-only, which the open refuses),
  // given back at the cut and the close, and by a later open into this same
  // SaveFile that finds none to take away (Windows).
  std::optional<std::uint32_t> mask_taken = std::nullopt;
};

// What a replace did with the old file.
struct ReplaceResult {
  bool done = false;  // the new file took the name
  // Not done, but the old file had to leave its name: the name it waits under.
  std::string kept_in;
  // Done, but the old file stays under this name: whole where the new name
  // could not be made sure on the disk first, perhaps cut where the old file
  // could not then be emptied and deleted.
  std::string left_over;
  // Done, and the new name already sure on the disk: the replace flushed it
  // itself (on Windows, before the old file may go), and no flush is owed.
  bool name_sure = false;
};

inline std::string OldName(const SaveFile& file) { return OldName(file.path); }

// What LockDrive found: the lock taken, another run still holding it when
// the wait ran out, or a failure of the system's own.
enum class LockResult { kLocked, kBusy, kFailed };

// The kinds of file a save makes and a cut may leave: a NAMEXXXX.NEW or a
// NAMEXXXX.OLD file in the file's folder, or a backup of its old text.
enum class Leftover { kNew, kOld, kBackup };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The file's attribute mask, or nothing when it cannot be read.
  virtual std::optional<std::uint32_t> GetFileAttributes(const std::string& name) = 0;
  // Sets the file's mask (POSIX off FAT: only read-only goes on, and a mask without it leaves the
  // permissions as they are), on a system that keeps it in a directory entry perhaps flushed there
  // at once.
  virtual bool SetFileAttributes(const std::string& name, std::uint32_t mask) = 0;
  // Sets back a mask read before; where that changes read-only, hidden or system, or the mask
  // before is not known, also makes it sure on the disk (a system may flush where less changed).
  virtual bool RestoreFileAttributes(const std::string& name, std::uint32_t mask) = 0;
  // The whole text of the existing file into bytes; else which step failed, and error why.
  virtual ReadFailure ReadWholeFile(const std::string& name, std::string& bytes,
                                    OsError& error) = 0;
  // Makes an empty, open, unique NAMEXXXX.NEW by the file; kFailed: file.path last tried or empty.
  virtual CreateResult CreateNew(const std::string& name, SaveFile& file, OsError& error) = 0;
  // Makes an empty, open file for name's backup that a power cut keeps; failed: file.path or empty.
  virtual bool CreateTemporary(const std::string& name, SaveFile& file, OsError& error) = 0;
  // Opens the file to rewrite from its start, read-only too; a mask taken away is back by the cut.
  virtual bool OpenInPlace(const std::string& name, SaveFile& file, OsError& error) = 0;
  // Writes bytes where the open file's writing stands; returns how many were written.
  virtual std::size_t Write(SaveFile& file, std::string_view bytes) = 0;
  // Cuts the open file off where the writing stands; a failure may leave it closed.
  virtual bool Truncate(SaveFile& file) = 0;
  // Forces what was written to the open file onto the disk.
  virtual bool Flush(SaveFile& file) = 0;
  // Forces the entry of the file at path, its name and mask, onto the disk (POSIX: then lets
  // go of a file Replace replaced, held open till then, and frees its clusters on the disk;
  // a name Rename made new gets its entry written before its folder).
  virtual bool FlushName(const std::string& path) = 0;
  // Closes the file, a mask its open took away given back first; false on a late write failure.
  virtual bool Close(SaveFile& file) = 0;
  // Whether a rewrite in place cut short leaves the file at least as long as the shorter of its
  // old and new texts: the system writes a file's length only as it grows, and cuts it last.
  virtual bool RewriteKeepsLength() = 0;
  // Whether Replace is taken here; where not (Windows 9x, NT 4, FAT on NT) files are moved by
  // Rename.
  virtual bool ReplacesInOneStep() = 0;
  // Puts the closed new file in its target's place in one call, with its mask where that takes.
  // The new name is sure on the disk only where the result says so; else FlushName makes it.
  virtual ReplaceResult Replace(const SaveFile& file, OsError& error) = 0;
  // Renames a closed file in its folder, with its mask, never onto a name a file holds (false
  // then, with error why); called where Replace is not, and to give a .OLD file its name back.
  // FlushName of the new name makes it sure on the disk.
  virtual bool Rename(const std::string& from, const std::string& to, OsError& error) = 0;
  // Deletes a .NEW file, a .OLD file or a backup, read-only or not; a failure leaves it, perhaps
  // emptied.
  virtual bool Remove(const std::string& path) = 0;
  // Adds the paths of name's files of the kind (in its folder, or backups); false, with error, if
  // unlisted.
  virtual bool ListLeftovers(const std::string& name, Leftover kind,
                             std::vector<std::string>& paths, OsError& error) = 0;
  // The full name of a file as the user knows it: what messages name (POSIX: also the path its
  // calls open, the name matched in the drive folder in any letter case).
  virtual std::string FullPath(const std::string& name) = 0;
  // What a rewrite in place keeps of the file and no other file has (device and inode), where
  // the system has one that lasts; empty otherwise, or when it cannot be read.
  virtual std::string FileIdentity(const std::string& name) = 0;
  // Reads a backup whole, only where it can be the running user's own: not a link, where the
  // system has owners a regular file of the user's with no other name, in a folder no one else
  // may write (or may only add to); kNotOwn or kFailed, with error why, otherwise.
  virtual BackupRead ReadBackup(const std::string& path, std::string& bytes, OsError& error) = 0;
  // Keeps other runs off drive C:'s files (where its system locks) till UnlockDrive; waits wait_ms.
  virtual LockResult LockDrive(std::uint32_t wait_ms, OsError& error) = 0;
  // Lets go of what LockDrive took, if anything; cannot fail.
  virtual void UnlockDrive() = 0;
};

}  // namespace zelvor
