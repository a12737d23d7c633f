#include "platform/replace_road.h"

#include <gtest/gtest.h>

namespace zelvor {
namespace {

struct RoadCase {
  bool nine_x;
  bool has_replace_file;
  const char* file_system;  // as GetVolumeInformationA names it
  bool two_renames;
};

// The names Windows gives FAT in its kinds take the renames, in any case of
// letters; NTFS, what the system could not read and any name it does not
// know keep ReplaceFileA where there is one; 9x and NT 4 rename on any
// volume.
const RoadCase kRoads[] = {
    {false, true, "NTFS", false}, {false, true, "FAT", true},    {false, true, "FAT32", true},
    {false, true, "FAT12", true}, {false, true, "FAT16", true},  {false, true, "exFAT", true},
    {false, true, "fat32", true}, {false, true, "", false},      {false, true, "ReFS", false},
    {false, true, "CDFS", false}, {false, true, "FAT3", false},  {false, true, "FAT32X", false},
    {false, true, "VFAT", false}, {false, true, "NTFAT", false}, {false, false, "NTFS", true},
    {false, false, "", true},     {true, false, "NTFS", true},   {true, false, "", true},
    {true, true, "NTFS", true},
};

TEST(ReplaceRoadTest, FatAndSystemsWithoutReplaceFileTakeTheTwoRenames) {
  for (const RoadCase& road : kRoads) {
    EXPECT_EQ(TakesTwoRenames(road.nine_x, road.has_replace_file, road.file_system),
              road.two_renames)
        << "9x " << road.nine_x << ", ReplaceFileA " << road.has_replace_file << ", \""
        << road.file_system << "\"";
  }
}

}  // namespace
}  // namespace zelvor
