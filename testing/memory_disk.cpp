// The model of a FAT disk as Windows 98 caches it (memory_disk.h).
//
// The volume's reading, as fsck and DOS read it: chains, owners, findings
// (IsSound), the FAT copies, lost clusters, a file as DOS reads it. Then
// the model's changes as 98's cache holds them (Lay, Create, SetText,
// SetMask, Rename, Remove), and the writes of sectors a flush or a close
// makes (Flush, WriteChain, the entry's sector).
#include "testing/memory_disk.h"

#include <algorithm>
#include <set>

namespace zelvor {
namespace {

// What a cluster never written holds: what formatting left there.
const std::string kUnwritten(kClusterSize, '\xF6');

std::size_t ClustersFor(std::size_t size) { return (size + kClusterSize - 1) / kClusterSize; }

std::uint32_t Next(const Volume& volume, std::uint32_t cluster) {
  return cluster < volume.fat.size() ? volume.fat[cluster] : kFreeCluster;
}

// The clusters an entry's chain runs through, as far as the FAT leads, for
// the clusters its size needs; false where the chain ends early or runs
// through a free cluster.
bool ChainOf(const Volume& volume, const DirEntry& entry, std::vector<std::uint32_t>& chain) {
  std::uint32_t cluster = entry.first;
  for (std::size_t n = ClustersFor(entry.size); n > 0; --n) {
    if (cluster < 2 || cluster == kEndOfChain || Next(volume, cluster) == kFreeCluster) {
      return false;
    }
    chain.push_back(cluster);
    cluster = Next(volume, cluster);
  }
  return true;
}

// How many entries' chains hold each cluster.
std::map<std::uint32_t, int> Owners(const Volume& volume) {
  std::map<std::uint32_t, int> owners;
  for (const auto& [folder, slots] : volume.folders) {
    for (const DirEntry& entry : slots) {
      if (entry.name.empty()) continue;
      std::vector<std::uint32_t> chain;
      ChainOf(volume, entry, chain);
      for (const std::uint32_t cluster : std::set<std::uint32_t>(chain.begin(), chain.end())) {
        ++owners[cluster];
      }
    }
  }
  return owners;
}

}  // namespace

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t end = path.find_last_of('\\') + 1;
  return {path.substr(0, end), path.substr(end)};
}

std::vector<Finding> Findings(const Volume& volume) {
  std::vector<Finding> findings;
  const std::map<std::uint32_t, int> owners = Owners(volume);
  for (const auto& [folder, slots] : volume.folders) {
    std::set<std::string> names;
    for (const DirEntry& entry : slots) {
      if (entry.name.empty()) continue;
      const std::string path = folder + entry.name;
      if (!names.insert(entry.name).second) {
        findings.push_back({path, true, path + " stands in the folder twice"});
        continue;
      }
      std::vector<std::uint32_t> chain;
      if (!ChainOf(volume, entry, chain)) {
        findings.push_back({path, false, path + " runs into a free cluster or ends early"});
        continue;
      }
      for (const std::uint32_t cluster : chain) {
        if (owners.at(cluster) > 1) {
          findings.push_back({path, false, path + " shares cluster " + std::to_string(cluster)});
          break;
        }
      }
    }
  }
  return findings;
}

bool IsSound(const Volume& volume, std::string& why) {
  const std::vector<Finding> findings = Findings(volume);
  if (findings.empty()) return true;
  why = findings.front().why;
  return false;
}

bool FatCopiesDiffer(const Volume& volume) {
  const std::size_t size = std::max(volume.fat.size(), volume.second_fat.size());
  for (std::size_t n = 0; n < size; ++n) {
    const auto at = [&](const std::vector<std::uint32_t>& fat) {
      return n < fat.size() ? fat[n] : kFreeCluster;
    };
    if (at(volume.fat) != at(volume.second_fat)) return true;
  }
  return false;
}

std::size_t LostClusters(const Volume& volume) {
  const std::map<std::uint32_t, int> owners = Owners(volume);
  std::size_t lost = 0;
  for (std::uint32_t cluster = 2; cluster < volume.fat.size(); ++cluster) {
    if (volume.fat[cluster] != kFreeCluster && owners.count(cluster) == 0) ++lost;
  }
  return lost;
}

DosFile ReadAsDos(const Volume& volume, const std::string& path) {
  const auto [folder, name] = SplitPath(path);
  DosFile file;
  const auto slots = volume.folders.find(folder);
  if (slots == volume.folders.end()) return file;
  for (const DirEntry& entry : slots->second) {
    if (entry.name != name) continue;
    file.found = true;
    file.mask = entry.mask;
    std::vector<std::uint32_t> chain;
    file.damaged = !ChainOf(volume, entry, chain);
    const std::map<std::uint32_t, int> owners = Owners(volume);
    for (const std::uint32_t cluster : chain) {
      const auto written = volume.clusters.find(cluster);
      file.text += written == volume.clusters.end() ? kUnwritten : written->second;
      file.damaged = file.damaged || owners.at(cluster) > 1;
    }
    file.text.resize(file.damaged ? 0 : entry.size);
    return file;
  }
  return file;
}

std::vector<std::string> ListAsDos(const Volume& volume) {
  std::vector<std::string> names;
  for (const auto& [folder, slots] : volume.folders) {
    std::set<std::string> seen;
    for (const DirEntry& entry : slots) {
      if (!entry.name.empty() && seen.insert(entry.name).second)
        names.push_back(folder + entry.name);
    }
  }
  return names;
}

void DiskModel::Lay(const std::string& path, std::uint32_t mask, const std::string& text) {
  Create(path, mask);
  SetText(path, text);
  Flush(path);
}

DirEntry* DiskModel::Find(const std::string& path) {
  const auto [folder, name] = SplitPath(path);
  for (DirEntry& entry : cache_.folders[folder]) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::vector<std::uint32_t> DiskModel::Chain(std::uint32_t first) const {
  std::vector<std::uint32_t> chain;
  for (std::uint32_t cluster = first; cluster >= 2 && cluster != kEndOfChain;
       cluster = Next(cache_, cluster)) {
    chain.push_back(cluster);
  }
  return chain;
}

// The first cluster the cached FAT has free: FAT takes freed clusters again.
std::uint32_t DiskModel::Allocate() {
  for (std::uint32_t cluster = 2; cluster < cache_.fat.size(); ++cluster) {
    if (cache_.fat[cluster] == kFreeCluster) return cluster;
  }
  cache_.fat.push_back(kFreeCluster);
  return static_cast<std::uint32_t>(cache_.fat.size() - 1);
}

void DiskModel::Create(const std::string& path, std::uint32_t mask) {
  const auto [folder, name] = SplitPath(path);
  std::vector<DirEntry>& slots = cache_.folders[folder];
  const DirEntry entry{name, mask};
  for (DirEntry& slot : slots) {
    if (slot.name.empty()) {
      slot = entry;
      Changed();
      return;
    }
  }
  slots.push_back(entry);
  Changed();
}

// A write or a cut keeps the clusters the file has, takes more from the
// free ones where it grows and frees them where it shrinks.
void DiskModel::SetText(const std::string& path, const std::string& text) {
  DirEntry* const entry = Find(path);
  if (entry == nullptr) return;
  std::vector<std::uint32_t> chain = Chain(entry->first);
  const std::size_t needed = ClustersFor(text.size());
  while (chain.size() > needed) {
    cache_.fat[chain.back()] = kFreeCluster;
    chain.pop_back();
  }
  while (chain.size() < needed) {
    const std::uint32_t cluster = Allocate();
    cache_.fat[cluster] = kEndOfChain;
    if (!chain.empty()) cache_.fat[chain.back()] = cluster;
    chain.push_back(cluster);
  }
  if (!chain.empty()) cache_.fat[chain.back()] = kEndOfChain;
  for (std::size_t n = 0; n < chain.size(); ++n) {
    std::string piece = text.substr(n * kClusterSize, kClusterSize);
    piece.resize(kClusterSize, '\0');
    cache_.clusters[chain[n]] = piece;
  }
  entry->first = chain.empty() ? kFreeCluster : chain.front();
  entry->size = text.size();
  Changed();
}

void DiskModel::SetMask(const std::string& path, std::uint32_t mask) {
  if (DirEntry* const entry = Find(path)) entry->mask = mask;
  Changed();
}

// Within a folder the entry keeps its slot and takes the new name; a move to
// another folder is a new entry there for the same clusters.
void DiskModel::Rename(const std::string& from, const std::string& to) {
  DirEntry* const entry = Find(from);
  if (entry == nullptr) return;
  if (SplitPath(from).first == SplitPath(to).first) {
    entry->name = SplitPath(to).second;
    Changed();
    return;
  }
  const DirEntry moved = *entry;
  entry->name.clear();
  Create(to, moved.mask);
  DirEntry* const made = Find(to);
  made->size = moved.size;
  made->first = moved.first;
  Changed();
}

void DiskModel::Remove(const std::string& path) {
  DirEntry* const entry = Find(path);
  if (entry == nullptr) return;
  for (const std::uint32_t cluster : Chain(entry->first)) cache_.fat[cluster] = kFreeCluster;
  *entry = DirEntry{};
  Changed();
}

// A version is noted where it differs from the last one noted, or from
// what the disk holds where none is.
void DiskModel::Changed() {
  cache_.second_fat = cache_.fat;
  for (const SectorId& id : SectorsOf(cache_)) {
    SectorImage image = ImageOf(cache_, id);
    const auto noted = unforced_.find(id);
    const bool is_new =
        noted == unforced_.end() ? image != ImageOf(disk_, id) : image != noted->second.back();
    if (is_new) unforced_[id].push_back(std::move(image));
  }
}

// A sector written as the cache holds it, by a flush or a close: the
// versions before it can no longer reach the disk.
void DiskModel::WriteSector(const SectorId& id, std::vector<SectorWrite>& written) {
  SectorImage before = ImageOf(disk_, id);
  const SectorImage image = ImageOf(cache_, id);
  unforced_.erase(id);
  if (before == image) return;
  Put(disk_, id, image);
  written.push_back({id, std::move(before)});
}

std::vector<SectorWrite> DiskModel::Flush(const std::string& path) {
  std::vector<SectorWrite> written;
  WriteChainTo(path, written);
  WriteEntrySectorTo(path, written);
  return written;
}

std::vector<SectorWrite> DiskModel::WriteChain(const std::string& path) {
  std::vector<SectorWrite> written;
  WriteChainTo(path, written);
  return written;
}

// The FAT is not the file's but the drive's: DOS keeps its sectors in the
// buffers it shares among all the files of a drive, and its commit of a file
// "flushes DOS buffers", so whatever of the FAT changed goes to the disk,
// the sectors of other files' chains too, and of chains freed, which a file
// cut to nothing no longer has. Linux's fsync on vfat and msdos does the
// same: it writes the whole dirty FAT (probes fat-sectors and
// remove-emptied in tests/qemu/fat_rules.txt). A FAT sector that did not change
// holds on the disk what the cache holds, so writing each changed sector
// leaves the disk's FAT as the cache's. The clusters of other files wait
// for their own flush. Each copy is written sector by sector, the first
// copy first; a sector the cache changed and changed back is written too,
// as it is dirty.
void DiskModel::WriteChainTo(const std::string& path, std::vector<SectorWrite>& written) {
  const DirEntry* const entry = Find(path);
  if (entry == nullptr) return;
  for (const std::uint32_t cluster : Chain(entry->first)) {
    WriteSector({SectorKind::kCluster, {}, cluster}, written);
  }
  for (const SectorKind kind : {SectorKind::kFat, SectorKind::kSecondFat}) {
    for (std::size_t n = 0; n * kFatEntriesPerSector < cache_.fat.size(); ++n) {
      const SectorId id{kind, {}, static_cast<std::uint32_t>(n)};
      if (unforced_.count(id) != 0 || ImageOf(disk_, id) != ImageOf(cache_, id)) {
        WriteSector(id, written);
      }
    }
  }
}

void DiskModel::WriteEntrySectorTo(const std::string& path, std::vector<SectorWrite>& written) {
  const auto [folder, name] = SplitPath(path);
  const std::vector<DirEntry>& slots = cache_.folders[folder];
  std::size_t slot = 0;
  while (slot < slots.size() && slots[slot].name != name) ++slot;
  if (slot == slots.size()) return;
  WriteSector({SectorKind::kEntries, folder, static_cast<std::uint32_t>(slot / kEntriesPerSector)},
              written);
}

}  // namespace zelvor
