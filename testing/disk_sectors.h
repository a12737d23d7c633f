// The model's volume as the disk holds it: sectors, each written whole. A
// folder's entries lie 16 to a sector, the FAT 128 entries to a sector (as
// FAT32 does) in each of its two copies, a file's text one cluster to a
// sector. The readings of what a power cut leaves choose among versions of
// these sectors.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/volume.h"

namespace zelvor {

inline constexpr std::size_t kFatEntriesPerSector = 128;  // 4-byte entries of FAT32

enum class SectorKind { kEntries, kFat, kSecondFat, kCluster };

struct SectorId {
  SectorKind kind;
  std::string folder;   // kEntries: the folder the sector is of
  std::uint32_t index;  // the folder's or the FAT's sector, or the cluster
  auto operator<=>(const SectorId&) const = default;
};

// What one sector holds.
struct SectorImage {
  std::vector<DirEntry> entries;    // kEntries: 16 slots
  std::vector<std::uint32_t> fat;   // kFat, kSecondFat: 128 entries
  std::optional<std::string> data;  // kCluster: none where never written
  bool operator==(const SectorImage&) const = default;
};

// A sector a write changed, and what it held before.
struct SectorWrite {
  SectorId id;
  SectorImage before;
};

SectorImage ImageOf(const Volume& volume, const SectorId& id);
void Put(Volume& volume, const SectorId& id, const SectorImage& image);

// Every sector the volume holds anything in.
std::vector<SectorId> SectorsOf(const Volume& volume);

}  // namespace zelvor
