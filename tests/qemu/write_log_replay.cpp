// The disks a power cut can leave, from a write log: QEMU's blklogwrites
// driver logs every write and flush the guest sends its disk, in the format of
// Linux's dm-log-writes (a super block, then each entry a sector of its own,
// sector, nr_sectors, flags and data length, followed by the data it wrote).
// A disk may put the writes between two flushes on the platter in any order,
// and the sectors of one request too, so each sector written is one write
// here. The states, each written onto a copy of the disk the log began with:
// every prefix of the log, and within each flush epoch (the writes between
// two flushes) every subset of its writes applied in log order on top of the
// state at the epoch's start; where an epoch has more than ten writes, a
// sample of subsets drawn with a fixed seed.
//
// Usage: write_log_replay LOG IMAGE OUT SAMPLES SEED
// Writes each distinct state once into OUT, one image after the other, and
// prints a line a state: "SLOT prefix N of TOTAL" or "SLOT epoch E (writes
// A-B) applies BITS", BITS one digit a write of the epoch; then "LOG W
// writes, F flushes, E epochs" and "FULL SLOT", the state with the whole
// log, which must be the disk QEMU left.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint64_t kMagic = 0x6a736677736872ULL;
constexpr std::uint64_t kFlush = 1, kFua = 2, kDiscard = 4, kMark = 8;
constexpr std::size_t kSector = 512;

struct Write {
  std::uint64_t sector;
  std::size_t data;  // offset of its 512 bytes in the log
};

struct Epoch {
  std::size_t first, end;  // writes [first, end)
};

std::uint64_t Le64(const std::string& log, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;) value = value << 8 | static_cast<unsigned char>(log[at + i]);
  return value;
}

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "write_log_replay: " << why << "\n";
  std::exit(1);
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The writes, one a sector, and the epochs the flushes cut them into. Entries
// are read to the end of the file: the super block counts only those up to
// the last flush, and a write after it reached the disk as much as any other.
std::size_t Parse(const std::string& log, std::size_t disk_size, std::vector<Write>& writes,
                  std::vector<Epoch>& epochs) {
  std::size_t flushes = 0;
  if (log.size() < kSector || Le64(log, 0) != kMagic || Le64(log, 8) != 1)
    Fail("not a write log of version 1");
  if ((Le64(log, 24) & 0xffffffffu) != kSector) Fail("the log's sector is not 512 bytes");
  std::size_t at = kSector;
  std::size_t first = 0;
  while (at + kSector <= log.size()) {
    const std::uint64_t sector = Le64(log, at), count = Le64(log, at + 8),
                        flags = Le64(log, at + 16);
    at += kSector;
    if ((flags & ~(kFlush | kFua | kDiscard | kMark)) != 0) Fail("an entry with unknown flags");
    if ((flags & (kDiscard | kMark | kFua)) != 0)
      Fail("a discard, mark or FUA entry, which this replayer does not model");
    if ((flags & kFlush) != 0) {
      if (count != 0) Fail("a flush that carries data");
      ++flushes;
      if (writes.size() > first) epochs.push_back({first, writes.size()});
      first = writes.size();
      continue;
    }
    if (count == 0) Fail("an empty write");
    if (at + count * kSector > log.size()) Fail("the log ends inside a write");
    for (std::uint64_t i = 0; i < count; ++i) {
      if ((sector + i + 1) * kSector > disk_size) Fail("a write beyond the disk");
      writes.push_back({sector + i, at + i * kSector});
    }
    at += count * kSector;
  }
  if (writes.size() > first) epochs.push_back({first, writes.size()});
  return flushes;
}

// Each distinct state once in the output, one image after the other.
class States {
 public:
  States(const char* out, std::size_t size) : file_(std::fopen(out, "w+b")), size_(size) {
    if (file_ == nullptr) Fail(std::string("cannot write ") + out);
  }
  ~States() { std::fclose(file_); }
  States(const States&) = delete;
  States& operator=(const States&) = delete;

  // The slot holding this disk, written there if no earlier state was it.
  std::size_t Slot(const std::string& disk) {
    const std::size_t hash = std::hash<std::string_view>{}(disk);
    auto [from, to] = slots_.equal_range(hash);
    for (auto it = from; it != to; ++it)
      if (Stored(it->second) == disk) return it->second;
    if (std::fseek(file_, static_cast<long>(count_ * size_), SEEK_SET) != 0 ||
        std::fwrite(disk.data(), 1, size_, file_) != size_)
      Fail("cannot write a state");
    slots_.emplace(hash, count_);
    return count_++;
  }

 private:
  std::string Stored(std::size_t slot) {
    std::string stored(size_, '\0');
    if (std::fseek(file_, static_cast<long>(slot * size_), SEEK_SET) != 0 ||
        std::fread(stored.data(), 1, size_, file_) != size_)
      Fail("cannot read a state back");
    return stored;
  }

  std::FILE* file_;
  std::size_t size_;
  std::size_t count_ = 0;
  std::unordered_multimap<std::size_t, std::size_t> slots_;
};

void Apply(std::string& disk, const std::string& log, const Write& write) {
  std::memcpy(disk.data() + write.sector * kSector, log.data() + write.data, kSector);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) Fail("usage: write_log_replay LOG IMAGE OUT SAMPLES SEED");
  const std::string log = ReadAll(argv[1]);
  const std::string start = ReadAll(argv[2]);
  const std::size_t samples = std::strtoul(argv[4], nullptr, 10);
  std::mt19937_64 random(std::strtoull(argv[5], nullptr, 10));
  if (start.size() % kSector != 0) Fail("the image is not whole sectors");
  std::vector<Write> writes;
  std::vector<Epoch> epochs;
  const std::size_t flushes = Parse(log, start.size(), writes, epochs);
  States states(argv[3], start.size());

  std::string disk = start;
  std::printf("%zu prefix 0 of %zu\n", states.Slot(disk), writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    Apply(disk, log, writes[i]);
    std::printf("%zu prefix %zu of %zu\n", states.Slot(disk), i + 1, writes.size());
  }
  const std::size_t full = states.Slot(disk);

  disk = start;
  for (std::size_t e = 0; e < epochs.size(); ++e) {
    const auto [first, end] = epochs[e];
    const std::size_t n = end - first;
    // Each subset as one bit a write; those that are prefixes are states
    // already.
    std::set<std::vector<bool>> subsets;
    if (n <= 10) {
      for (std::uint64_t bits = 0; bits < (1ULL << n); ++bits) {
        std::vector<bool> subset(n);
        for (std::size_t i = 0; i < n; ++i) subset[i] = (bits >> i & 1) != 0;
        subsets.insert(subset);
      }
    } else {
      for (std::size_t s = 0; s < samples; ++s) {
        std::vector<bool> subset(n);
        for (std::size_t i = 0; i < n; ++i) subset[i] = (random() & 1) != 0;
        subsets.insert(subset);
      }
    }
    for (const auto& subset : subsets) {
      std::size_t taken = 0;
      while (taken < n && subset[taken]) ++taken;
      bool prefix = true;
      for (std::size_t i = taken; i < n; ++i) prefix = prefix && !subset[i];
      if (prefix) continue;
      std::string state = disk;
      std::string bits;
      for (std::size_t i = 0; i < n; ++i) {
        bits += subset[i] ? '1' : '0';
        if (subset[i]) Apply(state, log, writes[first + i]);
      }
      std::printf("%zu epoch %zu (writes %zu-%zu) applies %s\n", states.Slot(state), e + 1,
                  first + 1, end, bits.c_str());
    }
    for (std::size_t i = first; i < end; ++i) Apply(disk, log, writes[i]);
  }
  std::printf("LOG %zu writes, %zu flushes, %zu epochs\nFULL %zu\n", writes.size(), flushes,
              epochs.size(), full);
  return 0;
}
