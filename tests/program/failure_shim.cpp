// Preloaded into the Linux build by failure_then_no_memory.sh: the disk and
// the memory giving out together. The ZELVOR_FAIL_FSYNC-th fsync fails with
// EIO; after it the ZELVOR_FAIL_ALLOCATION-th allocation fails, and with
// ZELVOR_FAIL_ALL_FROM set every one from there on. With ZELVOR_SHIM_COUNT
// naming a file, the number of allocations after the failed fsync goes there
// at the end, so that the script knows how far to count.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

long fsyncs = 0;
long allocations_after = -1;  // counted only once the fsync failed

long Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : 0;
}

}  // namespace

// Written without stdio, which would allocate.
__attribute__((destructor)) void WriteCount() {
  const char* path = std::getenv("ZELVOR_SHIM_COUNT");
  if (path == nullptr || allocations_after < 0) return;
  char digits[24];
  int at = sizeof digits;
  long value = allocations_after;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  if (write(fd, digits + at, sizeof digits - at) < 0) {
  }
  close(fd);
}

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  if (++fsyncs == Setting("ZELVOR_FAIL_FSYNC")) {
    allocations_after = 0;
    errno = EIO;
    return -1;
  }
  return real(fd);
}

extern "C" void* malloc(std::size_t size) {
  if (allocations_after >= 0) {
    const long failing = Setting("ZELVOR_FAIL_ALLOCATION");
    ++allocations_after;
    if (allocations_after == failing ||
        (allocations_after > failing && Setting("ZELVOR_FAIL_ALL_FROM") != 0)) {
      return nullptr;
    }
  }
  return __libc_malloc(size);
}
