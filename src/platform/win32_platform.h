// The operating system on Windows: the files of drive C: as they are.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/host.h"

namespace zelvor {

class Win32FileSystem : public FileSystem {
 public:
  Win32FileSystem();
  ~Win32FileSystem() override { UnlockDrive(); }
  Win32FileSystem(const Win32FileSystem&) = delete;
  Win32FileSystem& operator=(const Win32FileSystem&) = delete;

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
  // Where ReplaceFileA is missing (9x, NT 4), and where drive C: is FAT, the
  // files are moved by renames (see TakesTwoRenames).
  bool ReplacesInOneStep() override;
  ReplaceResult Replace(const SaveFile& file, OsError& error) override;
  bool Rename(const std::string& from, const std::string& to, OsError& error) override;
  bool Remove(const std::string& path) override;
  bool ListLeftovers(const std::string& name, Leftover kind, std::vector<std::string>& paths,
                     OsError& error) override;
  std::string FullPath(const std::string& name) override { return name; }
  // C:\ is one drive of one machine: its name tells a file, and 9x's FAT
  // keeps no identity of a file that lasts.
  std::string FileIdentity(const std::string&) override { return ""; }
  // 9x's FAT may write a file's new length before its bytes and its chain.
  bool RewriteKeepsLength() override { return false; }
  // The user's temporary folder is the user's own.
  BackupRead ReadBackup(const std::string& path, std::string& bytes, OsError& error) override {
    return ReadWholeFile(path, bytes, error) == ReadFailure::kNone ? BackupRead::kRead
                                                                   : BackupRead::kFailed;
  }
  // A named mutex, which every Windows since 95 has: one for C:, the same in
  // every run on the machine (see DriveMutex).
  LockResult LockDrive(std::uint32_t wait_ms, OsError& error) override;
  void UnlockDrive() override;

 private:
  bool nine_x_ = false;               // Windows 95, 98 or ME
  std::string start_up_file_system_;  // drive C:'s, read on NT; empty where unknown
  void* drive_lock_ = nullptr;        // the mutex, held, or none
};

class Win32Host : public Host {
 public:
  std::string FirstArgument() override;
  bool GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                              OsError& error) override;
  // Without windir the lines name \COMMAND\ on the current drive, as always.
  bool RequiresWindowsDir() override { return false; }
  std::string AnsiUpperCase(std::string_view text) override;
  bool ShowStatus(const std::string& caption, const std::string& text, OsError& error) override;
  ReportForm ErrorReportForm() override { return ReportForm::kWindows; }
  void ShowErrorReport(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  std::string ModuleName() override;
  std::uint32_t CodeOffset(const void* address) override;
};

}  // namespace zelvor
