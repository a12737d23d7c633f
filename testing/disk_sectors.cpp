/*
 * Translates between a Volume, whose tables grow as needed, and single sectors of fixed size.
 * ImageOf copies a sector out and fills what the volume does not reach with free values, so two
 * volumes with tables of different length can still compare equal sector by sector. Put stores
 * such an image back, and SectorsOf names the sectors that DiskModel::Changed then compares.
 */
#include "testing/disk_sectors.h"

namespace zelvor {

SectorImage ImageOf(const Volume& volume, const SectorId& id) {
  SectorImage image;
  switch (id.kind) {
    case SectorKind::kEntries: {
      image.entries.resize(kEntriesPerSector);
      const auto folder = volume.folders.find(id.folder);
      if (folder == volume.folders.end()) break;
      for (std::size_t n = 0; n < kEntriesPerSector; ++n) {
        // Sector 2 of a folder covers slots 32 to 47; slots past the folder's end stay empty in
        // the image.
        const std::size_t slot = id.index * kEntriesPerSector + n;
        if (slot < folder->second.size()) image.entries[n] = folder->second[slot];
      }
      break;
    }
    case SectorKind::kFat:
    case SectorKind::kSecondFat: {
      const std::vector<std::uint32_t>& fat =
          id.kind == SectorKind::kFat ? volume.fat : volume.second_fat;
      image.fat.resize(kFatEntriesPerSector, kFreeCluster);
      for (std::size_t n = 0; n < kFatEntriesPerSector; ++n) {
        const std::size_t cluster = id.index * kFatEntriesPerSector + n;
        if (cluster < fat.size()) image.fat[n] = fat[cluster];
      }
      break;
    }
    case SectorKind::kCluster: {
      const auto written = volume.clusters.find(id.index);
      // data stays unset for a cluster never written, which is not equal to a written cluster of
      // zeros.
      if (written != volume.clusters.end()) image.data = written->second;
      break;
    }
  }
  return image;
}

void Put(Volume& volume, const SectorId& id, const SectorImage& image) {
  switch (id.kind) {
    case SectorKind::kEntries: {
      // operator[] makes the folder where it is missing, and the table then grows to a whole
      // sector. The image must bring all 16 entries, as one from ImageOf does, since the loop
      // copies that many.
      std::vector<DirEntry>& slots = volume.folders[id.folder];
      const std::size_t first = id.index * kEntriesPerSector;
      if (slots.size() < first + kEntriesPerSector) slots.resize(first + kEntriesPerSector);
      for (std::size_t n = 0; n < kEntriesPerSector; ++n) slots[first + n] = image.entries[n];
      break;
    }
    case SectorKind::kFat:
    case SectorKind::kSecondFat: {
      std::vector<std::uint32_t>& fat =
          id.kind == SectorKind::kFat ? volume.fat : volume.second_fat;
      const std::size_t first = id.index * kFatEntriesPerSector;
      if (fat.size() < first + kFatEntriesPerSector) {
        fat.resize(first + kFatEntriesPerSector, kFreeCluster);
      }
      for (std::size_t n = 0; n < kFatEntriesPerSector; ++n) fat[first + n] = image.fat[n];
      break;
    }
    case SectorKind::kCluster:
      if (image.data) {
        volume.clusters[id.index] = *image.data;
      } else {
        // An image without data makes the cluster unwritten again, so putting back
        // SectorWrite::before undoes a first write.
        volume.clusters.erase(id.index);
      }
      break;
  }
}

std::vector<SectorId> SectorsOf(const Volume& volume) {
  std::vector<SectorId> sectors;
  for (const auto& [folder, slots] : volume.folders) {
    // A part-filled last sector counts: 17 slots give sectors 0 and 1, and an empty table gives
    // none.
    for (std::size_t n = 0; n * kEntriesPerSector < slots.size(); ++n) {
      sectors.push_back({SectorKind::kEntries, folder, static_cast<std::uint32_t>(n)});
    }
  }
  for (const SectorKind kind : {SectorKind::kFat, SectorKind::kSecondFat}) {
    const std::size_t size =
        kind == SectorKind::kFat ? volume.fat.size() : volume.second_fat.size();
    for (std::size_t n = 0; n * kFatEntriesPerSector < size; ++n) {
      sectors.push_back({kind, {}, static_cast<std::uint32_t>(n)});
    }
  }
  for (const auto& [cluster, text] : volume.clusters) {
    sectors.push_back({SectorKind::kCluster, {}, cluster});
  }
  return sectors;
}

}  // namespace zelvor
