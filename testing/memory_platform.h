// The operating system in memory, for tests: files with attribute masks, an
// environment, an argument, a record of what was shown, and any one call
// made to fail in any way it can fail.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"
#include "testing/call_log.h"
#include "testing/disk_readings.h"
#include "testing/memory_disk.h"

namespace zelvor {

// The system whose calls the in-memory platform keeps the rules of.
// kWindows9x stands for every Windows whose save moves files by two renames
// (9x, NT 4, a FAT drive C: on NT: see replace_road.h), kWindowsNt for
// ReplaceFileA's road; their calls are otherwise the same, Win32FileSystem's.
// kLinux is PosixFileSystem's on a drive folder on a FAT mount, where the
// mask is the entry's attribute byte and no file identity lasts.
enum class System { kWindows9x, kWindowsNt, kLinux };

inline bool IsWindows(System system) { return system != System::kLinux; }

// How many different ways the in-memory system can make a call fail on the
// system, numbered from 0; the table in memory_platform.cpp says what each is.
int WaysToFail(Call call, System system);

// Whether the call itself fails in that way, as when the system refuses it.
// The other ways are those of another program holding a file the call works
// on, or of a step inside the call failing: the call may succeed all the
// same (a replace whose flushes fail), fail after its work is done (a cut
// whose mask cannot be given back, or whose file cannot be opened again)
// or leave the file whole (a removal that cannot empty it). The sweeps that
// count on a failed call failing the run sweep only the ways that fail it.
bool FailsTheCall(Call call, int way, System system);

// What the way does, for a sweep's messages.
const char* WayName(Call call, int way, System system);

const char* CallName(Call call);

struct MemoryFile {
  std::string bytes;
  std::uint32_t mask = kAttributeArchive;
  int links = 1;            // names the file has
  bool keeps_more = false;  // an owner or attributes a new file could not be given
  bool others = false;      // another user's, or where another user may swap it
};

// What a power cut leaves of the calls a run made, where the disk is
// modelled; the rule of each call stands beside the call.
enum class DiskRules {
  kNone,   // every finished call is on the disk (the model is off)
  kFat98,  // Windows 98's FAT: the disk holds only what a flush wrote there
  // The same FAT, but a flush leaves the directory entry in the cache and
  // the close of the handle writes it: the other reading of DOS's calls.
  kFat98EntryOnClose,
  kNtfs,  // NTFS: a power cut goes back to the files after some call since the last flush
  // No power cut: the run killed, or crashing, after any step, each step a
  // call of the system's own; what every finished step did stands, as the
  // kernel's cache outlives the process. The one rule of the disk modelled
  // for Linux: its power cuts are the real kernel's, tested under QEMU.
  kKilled,
};

// Whether the rules are those of a FAT disk, whose crash points hold a Volume.
inline bool IsFat(DiskRules rules) {
  return rules == DiskRules::kFat98 || rules == DiskRules::kFat98EntryOnClose;
}

// The moment after one step of a system call, and what a power cut then
// leaves.
struct CrashPoint {
  std::string step;                         // the system's call and the file it was about
  Volume disk;                              // FAT: what the disk holds
  std::map<std::string, MemoryFile> files;  // kNtfs, kKilled: the files after the step
  std::size_t durable_from = 0;  // kNtfs, kKilled: the earliest point a power cut may go back to
  DiskDoubt doubt;               // FAT, where the platform keeps it: what the other readings need
};

// Where the in-memory system keeps temporary files.
inline const std::string kTemporaryFolder = "C:\\TEMP\\";

// One object for both halves, so that it counts, and fails, the calls of
// both in one order.
class MemoryPlatform : public FileSystem, public Host, public CallLog {
 public:
  std::map<std::string, MemoryFile> files;
  std::map<std::string, std::string> environment;
  std::string argument;
  std::uint32_t code_offset = 0x0001A2B4;
  System system = System::kWindowsNt;  // whose calls' rules the platform keeps
  bool folder_refuses = false;         // no new file may be made beside the files
  // On Windows, as a test sets them; Linux always needs windir to switch on,
  // and words the report as a command-line tool.
  bool requires_windir = false;
  ReportForm report_form = ReportForm::kWindows;
  bool status_fails = false;  // the status message cannot be shown
  // Another run holds the drive's lock: LockDrive waits, as asked, in vain.
  bool drive_held_elsewhere = false;
  // This run holds it; and where it let go, how many calls it had made then.
  bool drive_locked = false;
  std::optional<std::size_t> unlocked_at;
  std::vector<std::uint32_t> lock_waits;  // how long each LockDrive was to wait
  bool box_while_locked = false;          // the status was shown with the lock held
  // What the disk held when the run was killed (kill_at).
  std::map<std::string, MemoryFile> files_at_kill;
  // The model of the disk, off unless rules say otherwise and LayOut put
  // the files on it. Each step of a call that changes the files adds a
  // crash point; box_point is how many there were when the status was shown.
  DiskRules rules = DiskRules::kNone;
  DiskModel disk;
  std::vector<CrashPoint> crash_points;
  std::optional<std::size_t> box_point;
  // FAT: each crash point keeps what the readings of disk_readings.h need.
  bool keep_doubt = false;
  // Puts the files on the model's disk, as if long made and written: those
  // named first, in that order (the order decides their directory slots),
  // then the rest.
  void LayOut(const std::vector<std::string>& first = {});

  // What the run showed.
  std::vector<std::pair<std::string, std::string>> status_boxes;  // caption, text
  std::vector<std::string> error_reports;
  std::vector<std::string> warnings;
  const void* last_code_address = nullptr;

  std::optional<std::uint32_t> GetFileAttributes(const std::string& name) override;
  bool SetFileAttributes(const std::string& name, std::uint32_t mask) override;
  bool RestoreFileAttributes(const std::string& name, std::uint32_t mask) override;
  ReadFailure ReadWholeFile(const std::string& name, std::string& bytes, OsError& error) override;
  CreateResult CreateNew(const std::string& name, SaveFile& file, OsError& error) override;
  bool CreateTemporary(const std::string& name, SaveFile& file, OsError& error) override;
  bool OpenInPlace(const std::string& name, SaveFile& file, OsError& error) override;
  std::size_t Write(SaveFile& file, std::string_view bytes) override;
  bool Truncate(SaveFile& file) override;
  bool Flush(SaveFile& file) override;
  bool FlushName(const std::string& path) override;
  bool Close(SaveFile& file) override;
  bool ReplacesInOneStep() override { return system != System::kWindows9x; }
  ReplaceResult Replace(const SaveFile& file, OsError& error) override;
  bool Rename(const std::string& from, const std::string& to, OsError& error) override;
  bool Remove(const std::string& path) override;
  bool ListLeftovers(const std::string& name, Leftover kind, std::vector<std::string>& paths,
                     OsError& error) override;
  std::string FullPath(const std::string& name) override { return name; }
  // Windows's rule, and Linux's on FAT: no identity lasts, so the full name
  // tells a file.
  std::string FileIdentity(const std::string&) override { return ""; }
  // Linux writes a file's length only as it grows and cuts it last.
  bool RewriteKeepsLength() override { return system == System::kLinux; }
  BackupRead ReadBackup(const std::string& path, std::string& bytes, OsError& error) override;
  LockResult LockDrive(std::uint32_t wait_ms, OsError& error) override;
  void UnlockDrive() override;
  bool GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                              OsError& error) override;
  bool RequiresWindowsDir() override { return requires_windir || system == System::kLinux; }
  std::string FirstArgument() override { return argument; }
  std::string AnsiUpperCase(std::string_view text) override;
  bool ShowStatus(const std::string& caption, const std::string& text, OsError& error) override;
  ReportForm ErrorReportForm() override { return Form(); }
  ReportForm Form() const {
    return system == System::kLinux ? ReportForm::kCommandLine : report_form;
  }
  void ShowErrorReport(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  std::string ModuleName() override { return "Zelvor"; }
  std::uint32_t CodeOffset(const void* address) override;

 private:
  // Logs the call; the way it fails when it is the one chosen, or -1.
  int Enter(Call call, const std::string& path = {});

  struct OpenFile {
    std::string path;
    std::size_t at = 0;    // where the next write goes
    bool changed = false;  // written to or cut through this handle
  };
  // Records what a power cut right after this step would leave.
  void Step(Call call, const std::string& path);
  // NTFS: what came before is journalled, a power cut keeps it.
  void Durable();
  void SetMask(const std::string& path, std::uint32_t mask);
  void Move(const std::string& from, const std::string& to);
  void Erase(const std::string& path);
  void TextChanged(const std::string& path);
  void Flushed(Call call, const std::string& path);
  void ClosedChanged(const std::string& path);
  SaveFile Opened(const std::string& path, std::string target, SaveRole role);
  // Whether the model of the disk follows the files: its rules are on and
  // are those of a disk, not of a killed run.
  bool OnDisk() const { return rules != DiskRules::kNone && rules != DiskRules::kKilled; }

  // What Windows refuses a call with; the common calls give it too.
  static inline const OsError kAccessDenied{5, "Access is denied.\r\n"};

  // The calls by Windows's rules where those are more than a line or two
  // (memory_windows.cpp), each but the restore given the way it fails in or
  // -1, as Enter found it.
  bool WindowsRestoreFileAttributes(const std::string& name, std::uint32_t mask);
  CreateResult WindowsCreateNew(const std::string& name, SaveFile& file, OsError& error, int way);
  bool WindowsOpenInPlace(const std::string& name, SaveFile& file, OsError& error, int way);
  bool WindowsTruncate(SaveFile& file, int way);
  ReplaceResult WindowsReplace(const SaveFile& file, OsError& error, int way);
  bool WindowsRename(const std::string& from, const std::string& to, OsError& error, int way);
  bool WindowsRemove(const std::string& path, int way);
  // The steps those calls share, each as Windows and 98's FAT take it.
  bool IsOpen(const std::string& path) const;
  void OpenForWriting(const std::string& path);
  void FlushEntry(const std::string& path);
  void CloseWithMask(const std::string& path, std::optional<std::uint32_t> mask);
  void EmptyAndDelete(const std::string& path);
  // ReplaceFileA itself, failing in the way given or -1; false where it failed.
  bool ReplaceWithBackup(const SaveFile& file, const std::string& aside, int way, OsError& error);

  // The calls by Linux's rules where they are not Windows's (memory_linux.cpp),
  // each given the way it fails in or -1, as Enter found it.
  bool LinuxSetFileAttributes(const std::string& name, std::uint32_t mask, int way);
  CreateResult LinuxCreateNew(const std::string& name, SaveFile& file, OsError& error, int way);
  bool LinuxOpenInPlace(const std::string& name, SaveFile& file, OsError& error, int way);
  bool LinuxTruncate(SaveFile& file, int way);
  ReplaceResult LinuxReplace(const SaveFile& file, OsError& error, int way);
  bool LinuxRename(const std::string& from, const std::string& to, OsError& error, int way);
  bool LinuxRemove(const std::string& path, int way);

  std::map<std::intptr_t, OpenFile> open_;
  std::intptr_t next_handle_ = 1;
  std::size_t durable_from_ = 0;
  std::vector<SectorWrite> flushed_;  // what the step's flush or close wrote
};

}  // namespace zelvor
