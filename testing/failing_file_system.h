// The real POSIX file system on a drive folder, each call recorded and any
// one made to fail in a way the Linux call can fail, so that the sweeps of
// testing/fault_sim.h run on the platform's own calls and not on the
// in-memory copy of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_platform.h"
#include "testing/call_log.h"
#include "testing/memory_platform.h"

namespace zelvor {

// How a run killed by kill_at ends its process.
inline constexpr int kKilledExitCode = 86;

class FailingFileSystem : public FileSystem, public CallLog {
 public:
  explicit FailingFileSystem(std::string drive_c) : real_(std::move(drive_c)) {}

  // A run killed (kill_at) ends the process just before that call, with
  // kKilledExitCode and no clean-up of any kind: set it only in a process
  // made for that run.
  bool drive_locked = false;  // LockDrive took the drive, UnlockDrive let it go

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
  bool RewriteKeepsLength() override { return real_.RewriteKeepsLength(); }
  bool ReplacesInOneStep() override { return real_.ReplacesInOneStep(); }
  ReplaceResult Replace(const SaveFile& file, OsError& error) override;
  bool Rename(const std::string& from, const std::string& to, OsError& error) override;
  bool Remove(const std::string& path) override;
  bool ListLeftovers(const std::string& name, Leftover kind, std::vector<std::string>& paths,
                     OsError& error) override;
  std::string FullPath(const std::string& name) override { return real_.FullPath(name); }
  std::string FileIdentity(const std::string& name) override { return real_.FileIdentity(name); }
  BackupRead ReadBackup(const std::string& path, std::string& bytes, OsError& error) override;
  LockResult LockDrive(std::uint32_t wait_ms, OsError& error) override;
  void UnlockDrive() override;

 private:
  // Logs the call; the way it fails when it is the one chosen, or -1.
  int Enter(Call call, const std::string& path = {});
  bool SetMask(const std::string& name, std::uint32_t mask, bool restore);

  PosixFileSystem real_;
};

// How many ways the Linux calls behind the call can fail, numbered from 0;
// whether a way fails the call itself (the others do the call's work and
// then fail), and what it does, for a sweep's messages. The first argument
// picks these over the in-memory machine's in testing/fault_sim.h.
int WaysToFail(const FailingFileSystem&, Call call);
bool FailsTheCall(const FailingFileSystem&, Call call, int way);
const char* WayName(const FailingFileSystem&, Call call, int way);

}  // namespace zelvor
