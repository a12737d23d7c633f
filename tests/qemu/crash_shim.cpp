// Preloaded into the Linux build by fat_crash_points.sh: a power cut right
// after the ZELVOR_CRASH_AT-th call that may change the disk under
// ZELVOR_CRASH_PREFIX. Once that call has returned, the backing file of the
// loop device the FAT is mounted from (ZELVOR_CRASH_IMAGE) is copied to
// ZELVOR_CRASH_OUT at byte ZELVOR_CRASH_OFFSET, which is what had reached the
// disk then, and the process is killed. The call is described in
// ZELVOR_CRASH_WHAT. Counted: opens, writes, allocations, truncations,
// flushes, renames, deletions, attribute and owner changes and closes, of
// files under the prefix only.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stays at zero while ZELVOR_CRASH_AT is unset. The first counted call is number 1.
long calls = 0;

// Compares the path's text as the caller gave it, without resolving it. An unset or empty prefix
// matches nothing; without that test an empty one would match every path, as strncmp over zero
// bytes finds them equal.
bool Under(const char* path) {
  const char* prefix = std::getenv("ZELVOR_CRASH_PREFIX");
  return path != nullptr && prefix != nullptr && *prefix != '\0' &&
         std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

// The file an open descriptor stands for, as /proc names it.
bool FdUnder(int fd, char* name, std::size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink adds no terminating zero, so one byte is held back for it. On failure the name stays
  // unset, and the false result keeps callers from using it.
  const ssize_t got = readlink(link, name, size - 1);
  if (got < 0) return false;
  name[got] = '\0';
  return Under(name);
}

// T is the pointer type of the wrapped function and must match its real signature, as the cast
// checks nothing. RTLD_NEXT looks past this library; a plain call by name would come back to the
// wrapper and recurse without end.
template <typename T>
T Real(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

// The copy goes through the real calls, which are not counted anyway: the
// image and the output lie outside the prefix.
[[noreturn]] void CutPower(const char* call, const char* name) {
  const char* image = std::getenv("ZELVOR_CRASH_IMAGE");
  const char* out = std::getenv("ZELVOR_CRASH_OUT");
  const char* what = std::getenv("ZELVOR_CRASH_WHAT");
  const char* offset = std::getenv("ZELVOR_CRASH_OFFSET");
  const int from = image != nullptr ? ::open(image, O_RDONLY) : -1;
  // Opened without O_CREAT or O_TRUNC: the output must exist already, and what it holds outside
  // the copied range stays.
  const int to = out != nullptr ? ::open(out, O_WRONLY) : -1;
  off_t at = offset != nullptr ? std::atoll(offset) : 0;
  char buffer[65536];
  ssize_t got = 0;
  bool copied = from >= 0 && to >= 0;
  while (copied && (got = read(from, buffer, sizeof buffer)) > 0) {
    // Each piece lands after the one before: with offset 32256 and full reads, the first goes to
    // 32256 and the second to 32256 + 65536 = 97792. A short write ends the loop with copied
    // false.
    copied = pwrite(to, buffer, static_cast<std::size_t>(got), at) == got;
    at += got;
  }
  // A last read of 0 means the end of the image, while -1 means an error, so a copy cut short by a
  // failed read is not taken for a whole one.
  copied = copied && got == 0 && fdatasync(to) == 0;
  if (what != nullptr) {
    if (FILE* note = std::fopen(what, "w")) {
      std::fprintf(note, "%s %s%s\n", call, name, copied ? "" : " (SNAPSHOT FAILED)");
      // The note has to be closed before the kill, because SIGKILL lets no exit handler run and
      // text still in the stdio buffer would be lost.
      std::fclose(note);
    }
  }
  // SIGKILL cannot be caught, so the program gets no chance to tidy its files, just as in a power
  // cut. The loop keeps the function from returning, as [[noreturn]] demands.
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

// The wrappers call this after the real call, so the snapshot can include its effect. They do not
// look at the result first: a failed call takes a number too, and the numbering follows the
// sequence of calls, not their success.
void Counted(const char* call, const char* name) {
  const char* at = std::getenv("ZELVOR_CRASH_AT");
  if (at != nullptr && ++calls == std::atol(at)) CutPower(call, name);
}

void CountedFd(const char* call, const char* name, bool under) {
  if (under) Counted(call, name);
}

}  // namespace

// The descriptor's name is looked up before the real call and counted after it. The call comes in
// as __VA_ARGS__ because the commas between its template arguments would otherwise split it into
// several macro arguments. The macro declares name, under and result in the wrapper's outermost
// block, so no parameter may have one of those names.
#define FD_CALL(call, fd, ...)                       \
  char name[4096];                                   \
  const bool under = FdUnder(fd, name, sizeof name); \
  const auto result = __VA_ARGS__;                   \
  CountedFd(call, name, under);                      \
  return result

extern "C" {

// open and open64 take a mode only where they may make the file.
#define OPEN_COUNTED(function)                                                      \
  mode_t mode = 0;                                                                  \
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {                                       \
    va_list list;                                                                   \
    va_start(list, flags);                                                          \
    mode = static_cast<mode_t>(va_arg(list, int));                                  \
    va_end(list);                                                                   \
  }                                                                                 \
  const int fd = Real<int (*)(const char*, int, ...)>(function)(path, flags, mode); \
  if (Under(path)) Counted("open", path);                                           \
  return fd

// Opens for reading take a number as well, since the flags play no part in the counting.
int open(const char* path, int flags, ...) { OPEN_COUNTED("open"); }
int open64(const char* path, int flags, ...) { OPEN_COUNTED("open64"); }
// glibc's fortified headers turn an open without a mode into this call, so it has to be wrapped
// for such opens to be counted.
int __open_2(const char* path, int flags) {
  const int fd = Real<int (*)(const char*, int)>("__open_2")(path, flags);
  if (Under(path)) Counted("open", path);
  return fd;
}
int __open64_2(const char* path, int flags) {
  const int fd = Real<int (*)(const char*, int)>("__open64_2")(path, flags);
  if (Under(path)) Counted("open", path);
  return fd;
}
int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list list;
    va_start(list, flags);
    mode = static_cast<mode_t>(va_arg(list, int));
    va_end(list);
  }
  const int fd = Real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
  // The path's text alone decides whether the call counts; dir is only handed on.
  if (Under(path)) Counted("open", path);
  return fd;
}
int creat(const char* path, mode_t mode) {
  const int fd = Real<int (*)(const char*, mode_t)>("creat")(path, mode);
  if (Under(path)) Counted("creat", path);
  return fd;
}
// The new name decides whether a rename counts, and it is the one that goes into the note. A
// rename with both names under the prefix is still one call.
int rename(const char* from, const char* to) {
  const int result = Real<int (*)(const char*, const char*)>("rename")(from, to);
  if (Under(to)) Counted("rename", to);
  return result;
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  const int result =
      Real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
  if (Under(to)) Counted("rename", to);
  return result;
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  const int result = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
  if (Under(to)) Counted("rename", to);
  return result;
}
int unlink(const char* path) {
  const int result = Real<int (*)(const char*)>("unlink")(path);
  // The comparison works on text alone, so it does not matter that the file may be gone by now.
  if (Under(path)) Counted("unlink", path);
  return result;
}
int unlinkat(int dir, const char* path, int flags) {
  const int result = Real<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
  if (Under(path)) Counted("unlink", path);
  return result;
}
int chmod(const char* path, mode_t mode) {
  const int result = Real<int (*)(const char*, mode_t)>("chmod")(path, mode);
  if (Under(path)) Counted("chmod", path);
  return result;
}

ssize_t write(int fd, const void* data, size_t size) {
  FD_CALL("write", fd, Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size));
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  FD_CALL("pwrite", fd,
          Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, at));
}
// A cut at the write before a flush and one at the flush itself are separate points, so the
// snapshots can show the disk both without and with the flushed data.
int fsync(int fd) { FD_CALL("fsync", fd, Real<int (*)(int)>("fsync")(fd)); }
int fdatasync(int fd) { FD_CALL("fdatasync", fd, Real<int (*)(int)>("fdatasync")(fd)); }
int fallocate(int fd, int mode, off_t at, off_t length) {
  FD_CALL("fallocate", fd,
          Real<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, at, length));
}
// Noted under the same word as fallocate, so the description does not depend on which of the two
// the program was built to call.
int fallocate64(int fd, int mode, off_t at, off_t length) {
  FD_CALL("fallocate", fd,
          Real<int (*)(int, int, off_t, off_t)>("fallocate64")(fd, mode, at, length));
}
int ftruncate(int fd, off_t size) {
  FD_CALL("ftruncate", fd, Real<int (*)(int, off_t)>("ftruncate")(fd, size));
}
int ftruncate64(int fd, off_t size) {
  FD_CALL("ftruncate", fd, Real<int (*)(int, off_t)>("ftruncate64")(fd, size));
}
int fchmod(int fd, mode_t mode) {
  FD_CALL("fchmod", fd, Real<int (*)(int, mode_t)>("fchmod")(fd, mode));
}
int fchown(int fd, uid_t uid, gid_t gid) {
  FD_CALL("fchown", fd, Real<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid));
}
// The second parameter is called attribute because FD_CALL declares its own name, which holds the
// file's path.
int fsetxattr(int fd, const char* attribute, const void* value, size_t size, int flags) {
  FD_CALL("fsetxattr", fd,
          Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(
              fd, attribute, value, size, flags));
}
// Only the calls that change something: FAT's attribute byte.
int ioctl(int fd, unsigned long request, ...) {
  va_list list;
  va_start(list, request);
  void* argument = va_arg(list, void*);
  va_end(list);
  char name[4096];
  const bool under = FdUnder(fd, name, sizeof name);
  const int result = Real<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
  // Written out instead of using FD_CALL because the request decides whether the call counts.
  // Reading the attribute byte goes through as well but takes no number.
  if (request == FAT_IOCTL_SET_ATTRIBUTES) CountedFd("ioctl(set attributes)", name, under);
  return result;
}
// The name is read before the descriptor goes.
int close(int fd) { FD_CALL("close", fd, Real<int (*)(int)>("close")(fd)); }

}  // extern "C"
