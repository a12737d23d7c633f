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
  ASSERT_TRUE(os.FlushFolder(kConfig));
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
    ASSERT_TRUE(os.FlushFolder(kOld));
    const auto after_flush =
        std::find_if(os.crash_points.begin(), os.crash_points.end(),
                     [](const CrashPoint& point) { return point.step == "FlushFolder " + kOld; });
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
    ASSERT_TRUE(os.FlushFolder(kConfig));  // writes the deletion: the entries share a sector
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
