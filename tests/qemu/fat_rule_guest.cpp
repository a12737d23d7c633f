// Plays one probe of tests/qemu/fat_rules.txt on a FAT mounted in the machine
// that fat_rules.sh boots, each call one system call (a rename one rename(),
// a flush one fsync()), and after each copies the backing file of the loop
// device the FAT is mounted from, which then holds only what had reached the
// disk. The files laid before the calls are flushed, their folder and then
// the whole mount too, so that the calls start from a clean cache.
// Usage: fat_rule_guest SEQUENCES PROBE FOLDER IMAGE OUT FIRST_SLOT SLOT_SIZE
// Prints "SNAP slot step" for each copy (step 0: after the files were laid).
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fat_rule_sequences.h"

namespace {

using zelvor::fat_rules::Probe;
using zelvor::fat_rules::Step;
using zelvor::fat_rules::TextOf;

std::string folder;

std::string PathOf(const std::string& name) { return folder + "/" + name; }

// A call that failed is said, and the probe goes on: its copies show what it
// left, and the host fails the probe.
bool Said(bool ok, const std::string& what) {
  if (!ok) std::printf("PROBE FAILED %s: %s\n", what.c_str(), std::strerror(errno));
  return ok;
}

// The whole new text at the start of the file, then cut where it ends.
bool WriteWhole(const std::string& name, const std::string& text) {
  const int fd = open(PathOf(name).c_str(), O_WRONLY);
  if (!Said(fd >= 0, "open " + name)) return false;
  const bool ok = pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
                  ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  Said(ok, "write " + name);
  close(fd);
  return ok;
}

bool SetMask(const std::string& name, std::uint32_t mask) {
  const int fd = open(PathOf(name).c_str(), O_RDONLY);
  if (!Said(fd >= 0, "open " + name)) return false;
  const bool ok = Said(ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &mask) == 0, "attr " + name);
  close(fd);
  return ok;
}

// fsync on a descriptor that changed nothing: whatever the file or folder
// has dirty in the cache goes.
bool Flush(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | flags);
  if (!Said(fd >= 0, "open " + path)) return false;
  const bool ok = Said(fsync(fd) == 0, "fsync " + path);
  close(fd);
  return ok;
}

bool Create(const std::string& name) {
  const int fd = open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!Said(fd >= 0, "create " + name)) return false;
  close(fd);
  return true;
}

void Play(const Step& step) {
  const std::vector<std::string>& args = step.args;
  if (step.call == "create") {
    Create(args[0]);
  } else if (step.call == "write") {
    WriteWhole(args[0], TextOf(step.write, step.size));
  } else if (step.call == "flush") {
    Flush(PathOf(args[0]), 0);
  } else if (step.call == "rename") {
    Said(rename(PathOf(args[0]).c_str(), PathOf(args[1]).c_str()) == 0, step.text);
  } else if (step.call == "attr") {
    SetMask(args[0], step.mask);
  } else if (step.call == "remove") {
    Said(unlink(PathOf(args[0]).c_str()) == 0, step.text);
  } else if (step.call == "flushdir") {
    Flush(folder, O_DIRECTORY);
  }
}

// What the disk holds now, into the slot.
bool Snapshot(const char* image, const char* out, long long at) {
  const int from = open(image, O_RDONLY);
  const int to = open(out, O_WRONLY);
  bool ok = from >= 0 && to >= 0;
  char buffer[65536];
  ssize_t got = 0;
  while (ok && (got = read(from, buffer, sizeof buffer)) > 0) {
    ok = pwrite(to, buffer, static_cast<std::size_t>(got), at) == got;
    at += got;
  }
  ok = ok && got == 0 && fdatasync(to) == 0;
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  return Said(ok, "snapshot");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s SEQUENCES PROBE FOLDER IMAGE OUT FIRST_SLOT SLOT_SIZE\n",
                 argv[0]);
    return 2;
  }
  std::vector<Probe> probes;
  std::string error;
  if (!zelvor::fat_rules::ReadProbes(argv[1], probes, error)) {
    std::printf("PROBE FAILED %s\n", error.c_str());
    return 1;
  }
  const Probe* probe = nullptr;
  for (const Probe& each : probes) {
    if (each.name == argv[2]) probe = &each;
  }
  if (probe == nullptr) {
    std::printf("PROBE FAILED no probe %s\n", argv[2]);
    return 1;
  }
  folder = argv[3];
  const long long first = std::atoll(argv[6]), size = std::atoll(argv[7]);
  for (const zelvor::fat_rules::Lay& lay : probe->lays) {
    const std::string text = lay.filler ? std::string("F") : TextOf(lay.write, lay.size);
    if (Create(lay.name) && WriteWhole(lay.name, text)) SetMask(lay.name, lay.mask);
    Flush(PathOf(lay.name), 0);
  }
  Flush(folder, O_DIRECTORY);
  const int mount = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  Said(mount >= 0 && syncfs(mount) == 0, "syncfs");
  if (mount >= 0) close(mount);
  for (std::size_t n = 0; n <= probe->steps.size(); ++n) {
    if (n > 0) Play(probe->steps[n - 1]);
    Snapshot(argv[4], argv[5], (first + static_cast<long long>(n)) * size);
    std::printf("SNAP %lld %zu\n", first + static_cast<long long>(n), n);
  }
  return 0;
}
