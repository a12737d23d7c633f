// The operating system on Linux and other POSIX systems, with a folder
// standing for drive C: (a DOS emulator's drive folder, a mounted DOS disk).
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/host.h"

namespace zelvor {

class PosixFileSystem : public FileSystem {
 public:
  // drive_c: the folder for C:\; empty means the current folder.
  explicit PosixFileSystem(std::string drive_c);
  ~PosixFileSystem() override {
    ReleaseReplaced();
    UnlockDrive();
  }
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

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
  bool ReplacesInOneStep() override { return true; }
  bool RewriteKeepsLength() override { return true; }
  ReplaceResult Replace(const SaveFile& file, OsError& error) override;
  bool Rename(const std::string& from, const std::string& to, OsError& error) override;
  bool Remove(const std::string& path) override;
  bool ListLeftovers(const std::string& name, Leftover kind, std::vector<std::string>& paths,
                     OsError& error) override;
  std::string FullPath(const std::string& name) override;
  std::string FileIdentity(const std::string& name) override;
  BackupRead ReadBackup(const std::string& path, std::string& bytes, OsError& error) override;
  // A flock of the drive folder (of the folder a link names, so that the
  // link and the folder share it): it writes nothing into the folder and
  // takes on FAT and on a read-only folder or mount alike. Where the folder
  // is not there (the load then says so) or its file system keeps no locks
  // (ENOLCK, EOPNOTSUPP; NFS's EBADF), no run can hold one: kLocked,
  // holding nothing.
  LockResult LockDrive(std::uint32_t wait_ms, OsError& error) override;
  void UnlockDrive() override;

 private:
  // Lets go of the file that the last Replace put a new one in place of.
  void ReleaseReplaced();

  std::string drive_c_;
  int replaced_ = -1;       // that file, open, or -1
  std::string renamed_to_;  // the name the last Rename made, its entry not yet flushed
  int drive_lock_ = -1;     // the drive folder, open and locked, or -1
};

// The command line and environment of the process; the status line, the
// error report and warnings on a terminal (posix_host.cpp).
class PosixHost : public Host {
 public:
  PosixHost(int argc, char** argv);

  std::string FirstArgument() override { return first_argument_; }
  bool GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                              OsError& error) override;
  bool RequiresWindowsDir() override { return true; }
  std::string AnsiUpperCase(std::string_view text) override;
  bool ShowStatus(const std::string& caption, const std::string& text, OsError& error) override;
  ReportForm ErrorReportForm() override { return ReportForm::kCommandLine; }
  void ShowErrorReport(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  std::string ModuleName() override { return module_name_; }
  std::uint32_t CodeOffset(const void* address) override;

 private:
  std::string first_argument_;
  std::string module_name_;
};

// Sets the process up for a run: the user's locale for the status line, and
// a write past a file size limit fails and is reported instead of killing
// the run halfway, as does a write to a pipe nobody reads.
void PrepareProcess();

// Whether the file at path (as FullPath names it) lies inside the drive
// folder drive_c, every link on the way followed as the system follows it,
// the drive folder's own too: false, with error saying where it leads, for
// a link to a file outside, beside which a save would write and a repair
// delete. Nothing is written.
bool InsideDrive(const std::string& drive_c, const std::string& path, OsError& error);

// Whether a save could rewrite the file at path (as FullPath names it): false,
// with error why, where it would certainly be refused, the file being one the
// user may not write and does not own. Nothing is written.
bool MayRewrite(const std::string& path, OsError& error);

// Where a name like C:\AUTOEXEC.BAT lies inside the drive folder. Each part
// is matched without regard to letter case; an exact spelling wins.
std::string ResolveDrivePath(const std::string& drive_c, const std::string& name);

// Windows-1251 text in the given charset, or nothing when it cannot be
// shown there.
std::optional<std::string> ConvertFrom1251(const std::string& text, const char* charset);

}  // namespace zelvor
