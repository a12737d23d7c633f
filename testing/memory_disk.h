// A FAT volume as the in-memory platform models it, twice over: as the
// system's cache holds it and as the disk holds it. Directory entries stand
// in 512-byte sectors of 16, in the order they were made (a deleted entry's
// slot is taken again first); a file's text lies in clusters chained in the
// FAT. The calls of a run change the cache; only what a rule of the system
// writes reaches the disk, and a power cut keeps the disk alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testing/disk_sectors.h"
#include "testing/volume.h"

namespace zelvor {

// A file as DOS finds it on a volume: the first entry of its name, and its
// text read along the FAT chain for the size the entry gives.
struct DosFile {
  bool found = false;
  std::uint32_t mask = 0;
  std::string text;
  // The chain ends early, runs through a cluster the FAT marks free, or
  // through one that another entry's chain holds too.
  bool damaged = false;
};

// Splits "C:\DIR\NAME" into its folder "C:\DIR\" and its name.
std::pair<std::string, std::string> SplitPath(const std::string& path);

// What ScanDisk finds wrong with an entry, as DOS reads the volume: its
// name stands twice in its folder, or its chain runs into a free cluster,
// ends early or shares a cluster with another entry's.
struct Finding {
  std::string path;
  bool twice = false;  // else the chain
  std::string why;
};
std::vector<Finding> Findings(const Volume& volume);

// No name stands twice in a folder, every chain of every entry on the
// volume is whole and none shares a cluster with another; `why` says what
// is not (the first of the findings).
bool IsSound(const Volume& volume, std::string& why);

// The two copies of the FAT differ, which ScanDisk reports; DOS reads the
// first.
bool FatCopiesDiffer(const Volume& volume);

// How many clusters the FAT marks taken that no entry's chain holds (lost
// clusters, which ScanDisk and fsck.fat give back).
std::size_t LostClusters(const Volume& volume);

// Reads a file as DOS does.
DosFile ReadAsDos(const Volume& volume, const std::string& path);

// The names of the files on the volume, as DOS lists them (first entry of
// each name), with their folders.
std::vector<std::string> ListAsDos(const Volume& volume);

// The cache of a volume and what of it the disk holds.
class DiskModel {
 public:
  // A file already on the disk before the run, made after those laid before.
  void Lay(const std::string& path, std::uint32_t mask, const std::string& text);

  // The calls, as they change the cache.
  void Create(const std::string& path, std::uint32_t mask);
  void SetText(const std::string& path, const std::string& text);
  void SetMask(const std::string& path, std::uint32_t mask);
  void Rename(const std::string& from, const std::string& to);
  void Remove(const std::string& path);
  // Writes the file's clusters, every sector of the FAT that changed in the
  // cache (in both copies) and the sector of its directory entry, each whole
  // as the cache holds it. Each returns the sectors it changed on the disk.
  std::vector<SectorWrite> Flush(const std::string& path);
  // The first half of that: the file's clusters and the changed FAT.
  std::vector<SectorWrite> WriteChain(const std::string& path);

  const Volume& Disk() const { return disk_; }
  const Volume& Cache() const { return cache_; }
  // For each sector the cache changed since a flush or a close last wrote
  // it, the versions the cache gave it since, in order (the one the disk
  // holds not among them): what a lazy writer may have put on the disk.
  const std::map<SectorId, std::vector<SectorImage>>& Unforced() const { return unforced_; }

 private:
  DirEntry* Find(const std::string& path);
  std::vector<std::uint32_t> Chain(std::uint32_t first) const;
  std::uint32_t Allocate();
  // After each change of the cache: each sector's new version noted.
  void Changed();
  void WriteSector(const SectorId& id, std::vector<SectorWrite>& written);
  void WriteChainTo(const std::string& path, std::vector<SectorWrite>& written);
  void WriteEntrySectorTo(const std::string& path, std::vector<SectorWrite>& written);

  Volume cache_, disk_;
  std::map<SectorId, std::vector<SectorImage>> unforced_;
};

}  // namespace zelvor
