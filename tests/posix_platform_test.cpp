#include "platform/posix_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config_files/config_files.h"
#include "platform/exceptions.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;
using fs::perms;

class DriveTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the tests of one run apart. A folder of the same name left by an
    // earlier run is cleared first, since the entry counts rely on an empty start.
    drive_ = fs::temp_directory_path() /
             ("zelvor-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(drive_);
    fs::create_directories(drive_);
  }
  void TearDown() override {
    std::error_code ignored;
    // A test may have taken write permission from the folder, and then its entries could not be
    // deleted. The error_code overloads keep a failed cleanup from throwing.
    fs::permissions(drive_, perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(drive_, ignored);
  }
  void Put(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next step reads it.
    std::ofstream(drive_ / name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(drive_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::size_t EntryCount() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(drive_), {}));
  }
  PosixPlatform Os() { return PosixPlatform(drive_.string(), 0, nullptr); }

  fs::path drive_;
};

TEST_F(DriveTest, NamesAreMatchedWithoutRegardToCaseExactSpellingFirst) {
  Put("autoexec.bat", "a");
  Put("Config.Sys", "b");
  // Two files now differ only in case, which needs a file system that tells cases apart.
  Put("CONFIG.SYS", "c");
  const std::string drive = drive_.string();
  EXPECT_EQ(ResolveDrivePath(drive, "C:\\AUTOEXEC.BAT"), drive + "/autoexec.bat");
  EXPECT_EQ(ResolveDrivePath(drive, "C:\\CONFIG.SYS"), drive + "/CONFIG.SYS");
  EXPECT_EQ(ResolveDrivePath(drive, "C:\\MISSING.TXT"), drive + "/MISSING.TXT");
}

TEST_F(DriveTest, ReadOnlyIsNoWritePermissionAndARoundTripChangesNoBit) {
  Put("F", "x");
  PosixPlatform os = Os();
  for (const perms mode : {perms(0444), perms(0400), perms(0644), perms(0464), perms(0600)}) {
    fs::permissions(drive_ / "F", mode);
    const auto mask = os.GetFileAttributes("C:\\F");
    ASSERT_TRUE(mask.has_value());
    // One write bit of the three is enough for a normal file: 0464 has the group's, so it is not
    // read-only, while 0444 and 0400 have none.
    EXPECT_EQ(*mask, (mode & perms(0222)) == perms::none ? kAttributeReadOnly : kAttributeNormal);
    ASSERT_TRUE(os.SetFileAttributes("C:\\F", kAttributeNormal));
    EXPECT_EQ(fs::status(drive_ / "F").permissions(), mode);
    ASSERT_TRUE(os.SetFileAttributes("C:\\F", *mask));
    EXPECT_EQ(fs::status(drive_ / "F").permissions(), mode);
  }
  for (const perms mode : {perms(0644), perms(0220)}) {
    fs::permissions(drive_ / "F", mode);
    ASSERT_TRUE(os.SetFileAttributes("C:\\F", kAttributeReadOnly));
    // All three write bits go and the others stay: 0644 becomes 0444, and 0220 becomes 0000.
    EXPECT_EQ(fs::status(drive_ / "F").permissions(), mode & ~perms(0222));
  }
}

TEST_F(DriveTest, SaveKeepsModeAndLinkAndLeavesNoStrayFile) {
  fs::create_directories(drive_ / "real");
  Put("real/config.txt", "old\n");
  fs::permissions(drive_ / "real/config.txt", perms(0444));
  // The link's target is relative to the folder that holds the link. A save that replaced the link
  // itself would leave the old text in real/config.txt.
  fs::create_symlink("real/config.txt", drive_ / "CONFIG.SYS");
  PosixPlatform os = Os();
  SaveKeepingAttributes(os, SplitLines("new"), "C:\\CONFIG.SYS");
  EXPECT_TRUE(fs::is_symlink(drive_ / "CONFIG.SYS"));
  EXPECT_EQ(Get("real/config.txt"), "new\r\n");
  EXPECT_EQ(fs::status(drive_ / "real/config.txt").permissions(), perms(0444));
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_ / "real"), {}), 1);
  // The two entries are the folder "real" and the link.
  EXPECT_EQ(EntryCount(), 2u);
}

// Several megabytes, so that the read and the pieces of the save run many
// times over.
TEST_F(DriveTest, ABigFileComesBackByteForByte) {
  std::string text;
  for (int n = 0; text.size() < 3'500'000; ++n) {
    // The padding runs from 0 to 96 characters, so line lengths vary and the edges of fixed-size
    // pieces fall at different places in a line.
    text += "device=c:\\dos\\driver" + std::string(static_cast<std::size_t>(n % 97), 'x') +
            std::to_string(n) + ".sys\r\n";
  }
  Put("CONFIG.SYS", text);
  PosixPlatform os = Os();
  LineList lines;
  Load(os, lines, "C:\\CONFIG.SYS");
  // With other bytes in the file, the comparison below can pass only if Save writes the whole text
  // again.
  Put("CONFIG.SYS", "replaced meanwhile\r\n");
  Save(os, lines, "C:\\CONFIG.SYS");
  EXPECT_EQ(Get("CONFIG.SYS"), text);
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(DriveTest, OnlyRegularFilesAreRead) {
  fs::create_directories(drive_ / "AUTOEXEC.BAT");
  PosixPlatform os = Os();
  std::string bytes;
  OsError error;
  EXPECT_EQ(os.ReadWholeFile("C:\\AUTOEXEC.BAT", bytes, error), ReadFailure::kOpen);
  EXPECT_EQ(error.text, "Is a directory");
  EXPECT_EQ(os.ReadWholeFile("C:\\NONE", bytes, error), ReadFailure::kOpen);
  EXPECT_EQ(error.text, "No such file or directory");
}

TEST_F(DriveTest, CreateFailureIsReportedAndTheFileStays) {
  Put("CONFIG.SYS", "old\r\n");
  fs::permissions(drive_, perms(0555));
  // A user such as root is not held back by the folder's mode, and then the save would not fail as
  // the test expects.
  if (std::ofstream(drive_ / "probe")) GTEST_SKIP() << "this user may create files in any folder";
  PosixPlatform os = Os();
  EXPECT_THROW(SaveKeepingAttributes(os, SplitLines("new"), "C:\\CONFIG.SYS"), EFCreateError);
  EXPECT_EQ(Get("CONFIG.SYS"), "old\r\n");
}

TEST(ConvertFrom1251Test, ConvertsOrRefuses) {
  const std::string on = "\xE2\xEA\xEB\xFE\xF7\xE5\xED\xE0";  // включена
  EXPECT_EQ(ConvertFrom1251(on, "UTF-8"),
            "\xD0\xB2\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB0");
  EXPECT_EQ(ConvertFrom1251(on, "KOI8-R"), "\xD7\xCB\xCC\xC0\xDE\xC5\xCE\xC1");
  // ASCII has no Cyrillic letters, so there is no result at all rather than a partial one; plain
  // Latin text still converts.
  EXPECT_EQ(ConvertFrom1251(on, "ANSI_X3.4-1968"), std::nullopt);
  EXPECT_EQ(ConvertFrom1251("Windows", "ANSI_X3.4-1968"), "Windows");
}

}  // namespace
}  // namespace zelvor
