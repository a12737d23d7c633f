// What else a power cut may leave on a FAT disk than what the flushes and
// closes wrote, each whole: the readings the crash-point sweep takes beside
// the model's own. Each gives, for one crash point, the volumes the disk may
// then hold, the one the flushes wrote first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "testing/disk_sectors.h"
#include "testing/volume.h"

namespace zelvor {

enum class DiskReading {
  // Only what the flushes and closes wrote, each at once and whole.
  kAsWritten,
  // A lazy writer: any sector may hold any version the cache gave it since
  // a flush or a close last wrote it, each sector on its own. Windows 98's
  // cache writes behind, at any moment between two of the program's flushes.
  kLazyWriter,
  // The step's flush (or close that writes) cut short: any part of the
  // sectors it writes reached the disk, as a drive writes a flush's sectors
  // in any order.
  kFlushInPart,
  // The step's write of the FAT reached one copy and not the other, all else
  // it writes on the disk: Linux writes the second copy before the first or
  // after it.
  kFatCopiesApart,
};

const char* ReadingName(DiskReading reading);

// What a crash point keeps for the readings: the sectors the cache changed
// since they were last written and their versions since (DiskModel's
// Unforced), and the sectors the step's flush or close changed on the disk.
struct DiskDoubt {
  std::map<SectorId, std::vector<SectorImage>> unforced;
  std::vector<SectorWrite> flushed;
};

// Where the choices of sector versions number no more than this, every
// choice is taken; beyond it a sample of kSampledStates of them, drawn by a
// fixed generator seeded by kSampleSeed and the point's `salt`, so that each
// run of the sweep takes the same ones.
inline constexpr std::size_t kEveryStateUpTo = 256;
inline constexpr std::size_t kSampledStates = 64;
inline constexpr std::uint32_t kSampleSeed = 20270102;

// The volumes a power cut may leave at the crash point whose disk is `disk`,
// under the reading: `disk` itself first, then each other one.
std::vector<Volume> DiskStates(const Volume& disk, const DiskDoubt& doubt, DiskReading reading,
                               std::uint32_t salt);

}  // namespace zelvor
