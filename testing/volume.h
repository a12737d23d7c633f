// A FAT volume as the model holds it, in the cache or on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelvor {

inline constexpr std::size_t kEntriesPerSector = 16;  // 32-byte entries, 512-byte sectors
inline constexpr std::size_t kClusterSize = 512;      // one sector a cluster, as on small FATs
inline constexpr std::uint32_t kFreeCluster = 0;
inline constexpr std::uint32_t kEndOfChain = 0x0FFFFFFF;

struct DirEntry {
  std::string name;  // empty: a free slot (never used, or deleted)
  std::uint32_t mask = 0;
  std::size_t size = 0;
  std::uint32_t first = kFreeCluster;  // first cluster; none for an empty file
  bool operator==(const DirEntry&) const = default;
};

struct Volume {
  // Each folder ("C:\", "C:\TEMP\") and its slots in order.
  std::map<std::string, std::vector<DirEntry>> folders;
  // The FAT: for each cluster the next one of its chain, kEndOfChain or
  // kFreeCluster; clusters 0 and 1 are reserved.
  std::vector<std::uint32_t> fat = {kEndOfChain, kEndOfChain};
  // The FAT's second copy, which DOS does not read and ScanDisk compares
  // with the first. The cache holds one FAT; a write of it goes to both.
  std::vector<std::uint32_t> second_fat = {kEndOfChain, kEndOfChain};
  std::map<std::uint32_t, std::string> clusters;  // what each written cluster holds
};

}  // namespace zelvor
