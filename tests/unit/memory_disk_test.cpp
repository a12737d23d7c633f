// The model of a FAT disk that the crash-point sweep relies on: what stays in
// the cache, what a flush writes, and what DOS's reading of the disk calls
// damage. A rule that went soft here would let the sweep pass a save that
// loses files on a real Windows 98.
#include "testing/memory_disk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/memory_platform.h"

namespace zelvor {
namespace {

const std::string kConfig = "C:\\CONFIG.SYS";
const std::string kOld = "C:\\CONF0001.OLD";
const std::string kNext = "C:\\NEXT.TXT";  // the first entry of the folder's second sector

// CONFIG.SYS in the folder's first sector, NEXT.TXT in its second.
DiskModel TwoSectors() {
  DiskModel model;
  model.Lay(kConfig, kAttributeHidden, "files=30\r\n");
  for (std::size_t n = 1; n < kEntriesPerSector; ++n) {
    model.Lay("C:\\FILL" + std::to_string(n) + ".TXT", kAttributeArchive, "x");
  }
  model.Lay(kNext, kAttributeArchive, "next\r\n");
  return model;
}

TEST(MemoryDiskTest, ARenameReachesTheDiskOnlyWithTheSectorOfItsEntry) {
  DiskModel model = TwoSectors();
  model.Rename(kConfig, kOld);
  model.SetMask(kOld, kAttributeArchive);
  EXPECT_TRUE(ReadAsDos(model.Disk(), kConfig).found);
  // A flush of a file whose entry lies in another sector leaves it there.
  model.Flush(kNext);
  EXPECT_TRUE(ReadAsDos(model.Disk(), kConfig).found);
  EXPECT_FALSE(ReadAsDos(model.Disk(), kOld).found);
  // One in the same sector writes the sector whole, the rename and the mask too.
  model.Flush("C:\\FILL3.TXT");
  EXPECT_FALSE(ReadAsDos(model.Disk(), kConfig).found);
  const DosFile moved = ReadAsDos(model.Disk(), kOld);
  EXPECT_TRUE(moved.found);
  EXPECT_EQ(moved.mask, kAttributeArchive);
  EXPECT_EQ(moved.text, "files=30\r\n");
  std::string why;
  EXPECT_TRUE(IsSound(model.Disk(), why)) << why;
}

TEST(MemoryDiskTest, TheFatWrittenUnderAnEntryStillOnTheDiskIsDamage) {
  const struct {
    const char* name;
    bool reuse;  // another file takes the freed clusters
    const char* damage;
  } cases[] = {
      {"freed", false, "runs into a free cluster"},
      {"freed and taken again", true, "shares cluster"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    DiskModel model = TwoSectors();
    model.Remove(kNext);
    // The FAT goes to the disk with CONFIG.SYS's flush (where it grew into
    // the clusters freed); the deleted entry's sector stays as it was.
    if (test.reuse) model.SetText(kConfig, "files=30\r\n" + std::string(kClusterSize, 'x'));
    model.Flush(kConfig);
    std::string why;
    EXPECT_FALSE(IsSound(model.Disk(), why));
    EXPECT_NE(why.find(test.damage), std::string::npos) << why;
    EXPECT_TRUE(ReadAsDos(model.Disk(), kNext).damaged);
    EXPECT_EQ(ReadAsDos(model.Disk(), kConfig).damaged, test.reuse);
  }
}

// The FAT lies in the drive's buffers, not in the file's: a flush writes
// every sector of it that changed, also where the flushed file has no chain
// left, and where the change lies in another file's chain.
TEST(MemoryDiskTest, AFlushWritesEverySectorOfTheFatThatChanged) {
  DiskModel model = TwoSectors();
  model.SetText(kNext, std::string(2 * kClusterSize, 'n'));
  model.Flush(kNext);
  model.SetText(kNext, "");
  model.Flush(kNext);
  EXPECT_EQ(LostClusters(model.Disk()), 0u) << "a file cut to nothing gives its clusters back";

  // A new file's chain past the FAT's first 512-byte sector (128 entries of
  // FAT32) goes to the disk with CONFIG.SYS's flush; its entry, in the
  // folder's other sector, does not.
  const std::string big = "C:\\BIG.DAT", made = "C:\\MADE.TXT";
  model.Lay(big, kAttributeArchive, std::string(200 * kClusterSize, 'b'));
  model.Create(made, kAttributeArchive);
  model.SetText(made, std::string(2 * kClusterSize, 'm'));
  model.Flush(kConfig);
  EXPECT_FALSE(ReadAsDos(model.Disk(), made).found);
  EXPECT_EQ(LostClusters(model.Disk()), 2u) << "another file's chain is written too";
}

TEST(MemoryDiskTest, DosReadsTheFirstEntryOfANameThatStandsTwice) {
  DiskModel model = TwoSectors();
  model.Create("C:\\CONF0001.NEW", kAttributeArchive);
  model.SetText("C:\\CONF0001.NEW", "files=40\r\n");
  model.Rename(kConfig, kOld);
  model.Rename("C:\\CONF0001.NEW", kConfig);
  model.Flush(kConfig);  // the new entry's sector only
  EXPECT_EQ(ReadAsDos(model.Disk(), kConfig).text, "files=30\r\n");
  std::string why;
  EXPECT_FALSE(IsSound(model.Disk(), why));
  EXPECT_NE(why.find("twice"), std::string::npos) << why;
}

// On the platform: a flush writes the entry only through a handle that
// changed the file, as DOS's commit does; a flush under the name always.
TEST(MemoryDiskTest, AFlushWritesTheEntryOnlyWhereTheHandleChangedTheFile) {
  MemoryPlatform os;
  os.rules = DiskRules::kFat98;
  os.files[kConfig] = MemoryFile{"files=30\r\n", kAttributeHidden};
  os.LayOut();
  ASSERT_TRUE(os.SetFileAttributes(kConfig, kAttributeSystem));
  SaveFile file;
  OsError error;
  ASSERT_TRUE(os.OpenInPlace(kConfig, file, error));
  ASSERT_TRUE(os.Flush(file));
  EXPECT_EQ(ReadAsDos(os.disk.Disk(), kConfig).mask, kAttributeHidden);
  ASSERT_EQ(os.Write(file, "files=40\r\n"), 10u);
  ASSERT_TRUE(os.Flush(file));
  EXPECT_EQ(ReadAsDos(os.disk.Disk(), kConfig).mask, kAttributeSystem);
  EXPECT_EQ(ReadAsDos(os.disk.Disk(), kConfig).text, "files=40\r\n");
  ASSERT_TRUE(os.Close(file));
  ASSERT_TRUE(os.SetFileAttributes(kConfig, kAttributeReadOnly));
  ASSERT_TRUE(os.FlushName(kConfig));
  EXPECT_EQ(ReadAsDos(os.disk.Disk(), kConfig).mask, kAttributeReadOnly);
}

}  // namespace
}  // namespace zelvor

namespace zelvor {
namespace {

// The two readings of what 98's flush writes, side by side.
struct Reading {
  const char* name;
  DiskRules rules;
  bool entry_with_flush;  // the flush writes the entry; else only the close
};
const Reading kReadings[] = {
    {"entry written by the flush", DiskRules::kFat98, true},
    {"entry written by the close", DiskRules::kFat98EntryOnClose, false},
};

const std::string kLong = "files=40\r\n" + std::string(kClusterSize, 'x');  // two clusters

MemoryPlatform LaidOutConfig(const Reading& reading) {
  MemoryPlatform os;
  os.rules = reading.rules;
  os.files[kConfig] = MemoryFile{"files=30\r\n", kAttributeHidden};
  os.LayOut();
  return os;
}

// Where the close writes the entry, a flush leaves the disk with the old
// size, the old mask and the old name: the new clusters are on the disk, the
// first one rewritten where it stands, the second held by no entry yet.
TEST(MemoryDiskTest, AFlushWritesTheEntryUnderOneReadingAndTheCloseUnderTheOther) {
  for (const Reading& reading : kReadings) {
    SCOPED_TRACE(reading.name);
    MemoryPlatform os = LaidOutConfig(reading);
    ASSERT_TRUE(os.SetFileAttributes(kConfig, kAttributeSystem));
    SaveFile file;
    OsError error;
    ASSERT_TRUE(os.OpenInPlace(kConfig, file, error));
    ASSERT_EQ(os.Write(file, kLong), kLong.size());
    ASSERT_TRUE(os.Flush(file));
    const DosFile flushed = ReadAsDos(os.disk.Disk(), kConfig);
    EXPECT_EQ(flushed.mask, reading.entry_with_flush ? kAttributeSystem : kAttributeHidden);
    EXPECT_EQ(flushed.text, reading.entry_with_flush ? kLong : kLong.substr(0, 10));
    EXPECT_EQ(LostClusters(os.disk.Disk()), reading.entry_with_flush ? 0u : 1u);
    ASSERT_TRUE(os.Close(file));
    const DosFile closed = ReadAsDos(os.disk.Disk(), kConfig);
    EXPECT_EQ(closed.mask, kAttributeSystem);
    EXPECT_EQ(closed.text, kLong);
    EXPECT_EQ(LostClusters(os.disk.Disk()), 0u);

    // A name flushed under it: the flush, then the close of that handle.
    ASSERT_TRUE(os.Rename(kConfig, kOld, error));
    ASSERT_TRUE(os.FlushName(kOld));
    const auto after_flush =
        std::find_if(os.crash_points.begin(), os.crash_points.end(),
                     [](const CrashPoint& point) { return point.step == "FlushName " + kOld; });
    ASSERT_NE(after_flush, os.crash_points.end());
    EXPECT_EQ(ReadAsDos(after_flush->disk, kOld).found, reading.entry_with_flush);
    EXPECT_NE(ReadAsDos(after_flush->disk, kConfig).found, reading.entry_with_flush);
    EXPECT_TRUE(ReadAsDos(os.disk.Disk(), kOld).found);
    EXPECT_FALSE(ReadAsDos(os.disk.Disk(), kConfig).found);
  }
}

// A rewrite that frees a cluster: flushed before the entry, the FAT would
// end the chain under the old size. The cut is closed at once, so that at
// no step the disk holds a chain shorter than its entry says.
TEST(MemoryDiskTest, ACutThatFreesAClusterReachesTheDiskWithItsEntryUnderEitherReading) {
  for (const Reading& reading : kReadings) {
    SCOPED_TRACE(reading.name);
    MemoryPlatform os = LaidOutConfig(reading);
    os.files[kConfig].bytes = kLong;
    SaveFile file;
    OsError error;
    ASSERT_TRUE(os.OpenInPlace(kConfig, file, error));
    ASSERT_EQ(os.Write(file, kLong), kLong.size());
    ASSERT_TRUE(os.Flush(file));
    ASSERT_TRUE(os.Close(file));
    ASSERT_TRUE(os.OpenInPlace(kConfig, file, error));
    ASSERT_EQ(os.Write(file, "files=50\r\n"), 10u);
    ASSERT_TRUE(os.Truncate(file));
    ASSERT_TRUE(os.Flush(file));
    ASSERT_TRUE(os.Close(file));
    for (const CrashPoint& point : os.crash_points) {
      std::string why;
      EXPECT_TRUE(IsSound(point.disk, why)) << "after " << point.step << ": " << why;
    }
    EXPECT_EQ(ReadAsDos(os.disk.Disk(), kConfig).text, "files=50\r\n");
  }
}

// A file deleted with its text, read-only: at no step of the deletion, under
// either reading, does the disk hold its entry over clusters the FAT there
// marks free, or without its mask.
TEST(MemoryDiskTest, ARemovalNeverLeavesItsEntryOverFreeClustersUnderEitherReading) {
  for (const Reading& reading : kReadings) {
    SCOPED_TRACE(reading.name);
    MemoryPlatform os;
    os.rules = reading.rules;
    const std::uint32_t mask = kAttributeReadOnly | kAttributeHidden;
    os.files[kConfig] = MemoryFile{"files=30\r\n", kAttributeHidden};
    os.files[kOld] = MemoryFile{kLong, mask};
    os.LayOut({kConfig, kOld});
    ASSERT_TRUE(os.Remove(kOld));
    ASSERT_TRUE(os.FlushName(kConfig));  // writes the deletion: the entries share a sector
    for (const CrashPoint& point : os.crash_points) {
      std::string why;
      EXPECT_TRUE(IsSound(point.disk, why)) << "after " << point.step << ": " << why;
      EXPECT_EQ(LostClusters(point.disk), 0u) << "after " << point.step;
      const DosFile old = ReadAsDos(point.disk, kOld);
      if (old.found) {
        EXPECT_EQ(old.mask, mask) << "after " << point.step;
      }
    }
    EXPECT_FALSE(ReadAsDos(os.disk.Disk(), kOld).found);
  }
}

}  // namespace
}  // namespace zelvor

namespace zelvor {
namespace {

// The states a reading gives for the model as it stands, its last flush
// being `flushed`.
std::vector<Volume> StatesOf(const DiskModel& model, DiskReading reading,
                             std::vector<SectorWrite> flushed = {}, std::uint32_t salt = 0) {
  return DiskStates(model.Disk(), {model.Unforced(), std::move(flushed)}, reading, salt);
}

bool AnyState(const std::vector<Volume>& states, const auto& holds) {
  return std::any_of(states.begin(), states.end(), holds);
}

// A lazy writer may put a rename on the disk before the flush meant for it,
// and a flush that writes the sector ends that: no older version comes back.
TEST(MemoryDiskTest, ALazyWriterMayPutARenameOnTheDiskBeforeItsFlush) {
  DiskModel model = TwoSectors();
  EXPECT_EQ(StatesOf(model, DiskReading::kLazyWriter).size(), 1u) << "nothing unwritten";
  model.Rename(kConfig, kOld);
  const std::vector<Volume> states = StatesOf(model, DiskReading::kLazyWriter);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(ReadAsDos(states[0], kConfig).found) << "as written first";
  EXPECT_FALSE(ReadAsDos(states[1], kConfig).found);
  EXPECT_EQ(ReadAsDos(states[1], kOld).text, "files=30\r\n");
  model.Flush("C:\\FILL3.TXT");  // the same sector
  for (const Volume& state : StatesOf(model, DiskReading::kLazyWriter)) {
    EXPECT_FALSE(ReadAsDos(state, kConfig).found);
    EXPECT_TRUE(ReadAsDos(state, kOld).found);
  }
}

// Every version since the last write, each sector on its own: a mask taken
// away and given back may be on the disk taken away, and a grown text's
// size may be there without the FAT that holds its chain, or with it in one
// copy only.
TEST(MemoryDiskTest, ALazyWriterTakesEachVersionOfEachSectorOnItsOwn) {
  DiskModel model = TwoSectors();
  model.SetMask(kConfig, kAttributeArchive);
  model.SetMask(kConfig, kAttributeHidden);
  std::vector<Volume> states = StatesOf(model, DiskReading::kLazyWriter);
  ASSERT_EQ(states.size(), 2u) << "the version the disk holds is not taken twice";
  EXPECT_EQ(ReadAsDos(states[1], kConfig).mask, kAttributeArchive);

  model.SetText(kNext, std::string(2 * kClusterSize, 'n'));
  states = StatesOf(model, DiskReading::kLazyWriter);
  // Two choices each: CONFIG.SYS's sector (the mask), NEXT.TXT's (its
  // size), each copy of the FAT, each of its two clusters.
  EXPECT_EQ(states.size(), 64u);
  EXPECT_TRUE(AnyState(states, [](const Volume& state) {
    return ReadAsDos(state, kNext).damaged && !FatCopiesDiffer(state);
  })) << "the size before the FAT";
  EXPECT_TRUE(AnyState(states, [](const Volume& state) {
    return ReadAsDos(state, kNext).damaged && FatCopiesDiffer(state);
  })) << "the FAT's second copy alone";
  EXPECT_TRUE(AnyState(states, [](const Volume& state) {
    const DosFile next = ReadAsDos(state, kNext);
    return !next.damaged && next.text == std::string(2 * kClusterSize, 'n');
  }));
}

// A flush cut short leaves any part of what it writes: for a text grown by
// a cluster, its two clusters, the FAT's two copies and the entry's sector.
TEST(MemoryDiskTest, AFlushInPartLeavesAnyPartOfItsSectors) {
  DiskModel model = TwoSectors();
  model.SetText(kNext, "longer\r\n" + std::string(kClusterSize, 'n'));
  const Volume before = model.Disk();
  const std::vector<SectorWrite> written = model.Flush(kNext);
  ASSERT_EQ(written.size(), 5u);
  const std::vector<Volume> states = StatesOf(model, DiskReading::kFlushInPart, written);
  EXPECT_EQ(states.size(), 32u);
  EXPECT_EQ(ReadAsDos(states[0], kNext).text, ReadAsDos(model.Disk(), kNext).text);
  EXPECT_EQ(ReadAsDos(states.back(), kNext).text, ReadAsDos(before, kNext).text)
      << "the last leaves it all out";
  EXPECT_TRUE(AnyState(states, [](const Volume& state) { return ReadAsDos(state, kNext).damaged; }))
      << "the entry without the FAT";
  EXPECT_TRUE(AnyState(states, [](const Volume& state) {
    return ReadAsDos(state, kNext).text == "longer";
  })) << "the first cluster rewritten under the old entry";
}

// The FAT written to one copy and not the other: DOS reads the first, so
// where only the second took the new chain, the grown file is damaged.
TEST(MemoryDiskTest, TheFatsCopiesWrittenApartDifferAndDosReadsTheFirst) {
  DiskModel model = TwoSectors();
  model.SetText(kNext, std::string(2 * kClusterSize, 'n'));
  const std::vector<Volume> states =
      StatesOf(model, DiskReading::kFatCopiesApart, model.Flush(kNext));
  ASSERT_EQ(states.size(), 3u);
  EXPECT_FALSE(FatCopiesDiffer(states[0]));
  EXPECT_TRUE(FatCopiesDiffer(states[1]));
  EXPECT_TRUE(FatCopiesDiffer(states[2]));
  EXPECT_TRUE(ReadAsDos(states[1], kNext).damaged) << "the first copy left as it was";
  EXPECT_EQ(ReadAsDos(states[2], kNext).text, std::string(2 * kClusterSize, 'n'));
  EXPECT_EQ(StatesOf(model, DiskReading::kFatCopiesApart, model.Flush(kConfig)).size(), 1u)
      << "a flush that writes no FAT leaves the copies alike";
}

// Where the choices are too many, a fixed sample: the same for the same
// point, another for another.
TEST(MemoryDiskTest, TooManyStatesAreSampledTheSameWayEachTime) {
  DiskModel model = TwoSectors();
  for (int n = 1; n <= 9; ++n) model.SetText("C:\\FILL" + std::to_string(n) + ".TXT", "y");
  const std::vector<Volume> states = StatesOf(model, DiskReading::kLazyWriter, {}, 7);
  ASSERT_EQ(states.size(), kSampledStates);
  const std::vector<Volume> again = StatesOf(model, DiskReading::kLazyWriter, {}, 7);
  const std::vector<Volume> other = StatesOf(model, DiskReading::kLazyWriter, {}, 8);
  const auto texts = [](const std::vector<Volume>& all) {
    std::vector<std::string> read;
    for (const Volume& state : all) {
      for (int n = 1; n <= 9; ++n)
        read.push_back(ReadAsDos(state, "C:\\FILL" + std::to_string(n) + ".TXT").text);
    }
    return read;
  };
  EXPECT_EQ(texts(states), texts(again));
  EXPECT_NE(texts(states), texts(other));
}

// On the platform: each crash point keeps what its step's flush or close
// wrote, and the versions left unwritten; under the reading where the close
// writes the entry, the flush's point holds no entry's sector.
TEST(MemoryDiskTest, EachCrashPointKeepsWhatItsFlushWrote) {
  for (const Reading& reading : kReadings) {
    SCOPED_TRACE(reading.name);
    MemoryPlatform os = LaidOutConfig(reading);
    os.keep_doubt = true;
    SaveFile file;
    OsError error;
    ASSERT_TRUE(os.OpenInPlace(kConfig, file, error));
    ASSERT_EQ(os.Write(file, kLong), kLong.size());
    EXPECT_FALSE(os.crash_points.back().doubt.unforced.empty());
    EXPECT_TRUE(os.crash_points.back().doubt.flushed.empty());
    ASSERT_TRUE(os.Flush(file));
    ASSERT_TRUE(os.Close(file));
    const auto entries = [](const CrashPoint& point) {
      return std::count_if(
          point.doubt.flushed.begin(), point.doubt.flushed.end(),
          [](const SectorWrite& write) { return write.id.kind == SectorKind::kEntries; });
    };
    const CrashPoint& flushed =
        os.crash_points[os.crash_points.size() - (reading.entry_with_flush ? 1 : 2)];
    EXPECT_EQ(flushed.step, "Flush " + kConfig);
    EXPECT_EQ(entries(flushed), reading.entry_with_flush ? 1 : 0);
    EXPECT_GE(flushed.doubt.flushed.size(), 3u) << "clusters and both copies of the FAT";
    if (!reading.entry_with_flush) {
      EXPECT_EQ(entries(os.crash_points.back()), 1);
    }
    EXPECT_TRUE(os.crash_points.back().doubt.unforced.empty());
  }
}

}  // namespace
}  // namespace zelvor
