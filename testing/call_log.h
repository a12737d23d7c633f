// What both machines the sweeps run on keep of a run's calls (the in-memory
// platform, and the real POSIX file system failing on demand), and the
// faults a sweep puts into them, each counted in that record.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace zelvor {

// The calls that can fail, in the order file_system.h and host.h declare them.
enum class Call {
  kGetFileAttributes,
  kSetFileAttributes,
  kReadWholeFile,
  kCreateNew,
  kCreateTemporary,
  kOpenInPlace,
  kWrite,
  kTruncate,
  kFlush,
  kFlushName,
  kClose,
  kReplace,
  kRename,
  kRemove,
  kListLeftovers,
  kReadBackup,
  kLockDrive,
  kGetEnvironmentVariable,
};

struct CallLog {
  struct Fault {
    std::size_t call;  // index into calls
    int way;           // 0 .. WaysToFail - 1
  };

  std::vector<Fault> faults;  // the calls that fail, and how
  // This call throws std::bad_alloc on entry, as an allocation in a real
  // system's call (a path built, a message copied) may.
  std::optional<std::size_t> throw_at;
  // The run is taken as killed just before this call; each machine says what
  // that leaves.
  std::optional<std::size_t> kill_at;
  // Each call, and beside it the file it was about (for FlushName the file
  // whose name; empty for calls about none).
  std::vector<Call> calls;
  std::vector<std::string> call_paths;

  // Whether the call about to be made is the one the run is killed before.
  bool KilledBeforeNext() const { return kill_at && calls.size() == *kill_at; }

  // Logs the call (throwing std::bad_alloc where asked); the way it fails in
  // when it is one chosen to fail, or -1.
  int Log(Call call, const std::string& path) {
    calls.push_back(call);
    call_paths.push_back(path);
    if (throw_at && calls.size() - 1 == *throw_at) throw std::bad_alloc();
    for (const Fault& fault : faults) {
      if (fault.call == calls.size() - 1) return fault.way;
    }
    return -1;
  }
};

}  // namespace zelvor
