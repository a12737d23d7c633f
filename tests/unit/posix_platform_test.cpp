#include "platform/posix_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/exceptions.h"
#include "config_files/config_files.h"
#include "config_files/save.h"
#include "testing/line_text.h"
#include "testing/lone_save.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;
using fs::perms;

// The drive folder that the run of this test as another user works on.
constexpr const char* kOtherUserDrive = "ZELVOR_TEST_OTHER_USER_DRIVE";

class DriveTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kOtherUserDrive) != nullptr) return;  // the other user's run: not its own
    drive_ = fs::temp_directory_path() /
             ("zelvor-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(drive_);
    fs::create_directories(drive_);
  }
  void TearDown() override {
    if (std::getenv(kOtherUserDrive) != nullptr) return;
    std::error_code ignored;
    fs::permissions(drive_, perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(drive_, ignored);
  }
  void Put(const std::string& name, const std::string& bytes) {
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
  PosixFileSystem Os() { return PosixFileSystem(drive_.string()); }

  fs::path drive_;
};

TEST_F(DriveTest, NamesAreMatchedWithoutRegardToCaseExactSpellingFirst) {
  Put("autoexec.bat", "a");
  Put("Config.Sys", "b");
  Put("CONFIG.SYS", "c");
  const std::string drive = drive_.string();
  EXPECT_EQ(ResolveDrivePath(drive, "C:\\AUTOEXEC.BAT"), drive + "/autoexec.bat");
  EXPECT_EQ(ResolveDrivePath(drive, "C:\\CONFIG.SYS"), drive + "/CONFIG.SYS");
  EXPECT_EQ(ResolveDrivePath(drive, "C:\\MISSING.TXT"), drive + "/MISSING.TXT");
}

TEST_F(DriveTest, ReadOnlyIsNoWritePermissionAndARoundTripChangesNoBit) {
  Put("F", "x");
  PosixFileSystem os = Os();
  for (const perms mode : {perms(0444), perms(0400), perms(0644), perms(0464), perms(0600)}) {
    fs::permissions(drive_ / "F", mode);
    const auto mask = os.GetFileAttributes("C:\\F");
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(*mask, (mode & perms(0222)) == perms::none ? kAttributeReadOnly : kAttributeNormal);
    ASSERT_TRUE(os.SetFileAttributes("C:\\F", kAttributeNormal));
    EXPECT_EQ(fs::status(drive_ / "F").permissions(), mode);
    ASSERT_TRUE(os.SetFileAttributes("C:\\F", *mask));
    EXPECT_EQ(fs::status(drive_ / "F").permissions(), mode);
  }
  for (const perms mode : {perms(0644), perms(0220)}) {
    fs::permissions(drive_ / "F", mode);
    ASSERT_TRUE(os.SetFileAttributes("C:\\F", kAttributeReadOnly));
    EXPECT_EQ(fs::status(drive_ / "F").permissions(), mode & ~perms(0222));
  }
}

TEST_F(DriveTest, SaveKeepsModeAndLinkAndLeavesNoStrayFile) {
  fs::create_directories(drive_ / "real");
  Put("real/config.txt", "old\n");
  fs::permissions(drive_ / "real/config.txt", perms(0444));
  fs::create_symlink("real/config.txt", drive_ / "CONFIG.SYS");
  PosixFileSystem os = Os();
  SaveKeepingAttributes(os, SplitLines("new"), "C:\\CONFIG.SYS");
  EXPECT_TRUE(fs::is_symlink(drive_ / "CONFIG.SYS"));
  EXPECT_EQ(Get("real/config.txt"), "new\r\n");
  EXPECT_EQ(fs::status(drive_ / "real/config.txt").permissions(), perms(0444));
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_ / "real"), {}), 1);
  EXPECT_EQ(EntryCount(), 2u);
}

// A link out of the drive folder: nothing is looked for, made or opened
// beside its target, whichever call is asked, and the files there stay.
TEST_F(DriveTest, NothingIsLookedForOrMadeBesideALinkOutOfTheDrive) {
  const fs::path outside = drive_.string() + ".outside";
  fs::create_directories(outside);
  std::ofstream(outside / "CONFIG.SYS") << "old\r\n";
  std::ofstream(outside / "CONF1A2B.NEW") << "cut\r\n";
  fs::create_symlink(outside / "CONFIG.SYS", drive_ / "CONFIG.SYS");
  PosixFileSystem os = Os();
  const std::string why = "It is a symbolic link to \"" + fs::canonical(outside).string() +
                          "/CONFIG.SYS\", outside the drive folder \"" + drive_.string() + '"';
  for (const Leftover kind : {Leftover::kNew, Leftover::kOld, Leftover::kBackup}) {
    std::vector<std::string> paths;
    OsError error;
    EXPECT_FALSE(os.ListLeftovers("C:\\CONFIG.SYS", kind, paths, error));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(error.text, why);
  }
  OsError error;
  EXPECT_FALSE(InsideDrive(os.FullPath("C:\\"), os.FullPath("C:\\CONFIG.SYS"), error));
  EXPECT_EQ(error.text, why);
  SaveFile file;
  EXPECT_EQ(os.CreateNew("C:\\CONFIG.SYS", file, error), CreateResult::kFailed);
  EXPECT_EQ(error.text, why);
  EXPECT_FALSE(os.OpenInPlace("C:\\CONFIG.SYS", file, error));
  EXPECT_EQ(error.text, why);
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 2);
  std::ifstream in(outside / "CONFIG.SYS", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\r\n");
  fs::remove_all(outside);
}

// A drive folder reached through a link, its CONFIG.SYS a link into a folder
// of its own whose ".." goes up from where the drive's link leads: what a
// save left beside the target is found, named through the drive folder as
// given.
TEST_F(DriveTest, LeftoversBesideALinkInsideTheDriveAreFoundThere) {
  const fs::path real = drive_ / "deep/drive";
  fs::create_directories(real / "sub");
  std::ofstream(real / "sub/CONFIG.TXT") << "old\r\n";
  std::ofstream(real / "sub/CONF1A2B.NEW") << "cut\r\n";
  fs::create_symlink("../drive/sub/CONFIG.TXT", real / "CONFIG.SYS");
  fs::create_symlink("deep/drive", drive_ / "via");
  PosixFileSystem os((drive_ / "via").string());
  std::vector<std::string> paths;
  OsError error;
  ASSERT_TRUE(os.ListLeftovers("C:\\CONFIG.SYS", Leftover::kNew, paths, error)) << error.text;
  EXPECT_EQ(paths, std::vector<std::string>{(drive_ / "via/sub/CONF1A2B.NEW").string()});
  EXPECT_TRUE(InsideDrive(os.FullPath("C:\\"), os.FullPath("C:\\CONFIG.SYS"), error));
}

std::size_t OpenFileCount() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// The replaced file is held open from the rename to the flush of its name
// (on FAT, so that its clusters stay taken meanwhile), and let go then, or
// when the platform goes.
TEST_F(DriveTest, TheReplacedFileIsHeldUntilTheNameIsFlushed) {
  Put("CONFIG.SYS", "old\r\n");
  const std::size_t before = OpenFileCount();
  {
    PosixFileSystem os = Os();
    SaveFile file;
    OsError error;
    ASSERT_EQ(os.CreateNew("C:\\CONFIG.SYS", file, error), CreateResult::kCreated);
    ASSERT_EQ(os.Write(file, "new\r\n"), 5u);
    ASSERT_TRUE(os.Flush(file) && os.Close(file));
    ASSERT_TRUE(os.Replace(file, error).done);
    EXPECT_EQ(OpenFileCount(), before + 1);
    EXPECT_TRUE(os.FlushName(file.target));
    EXPECT_EQ(OpenFileCount(), before);
    ASSERT_EQ(os.CreateNew("C:\\CONFIG.SYS", file, error), CreateResult::kCreated);
    ASSERT_TRUE(os.Close(file));
    ASSERT_TRUE(os.Replace(file, error).done);
    EXPECT_EQ(OpenFileCount(), before + 1);
  }
  EXPECT_EQ(OpenFileCount(), before);
  EXPECT_EQ(Get("CONFIG.SYS"), "");
  EXPECT_EQ(EntryCount(), 1u);
}

// A rename gives a file a name no file has, made sure by the flush of that
// name, and never takes one that a file holds, in any letter case: it fails
// with the system's reason and both files keep their bytes.
TEST_F(DriveTest, ARenameTakesOnlyAFreeNameAndSaysWhyNot) {
  const struct {
    const char* taken;  // a file already there, or nullptr
    const char* from;
    int code;  // errno of the failure, 0 for none
    const char* reason;
  } cases[] = {
      {nullptr, "CONF1A2B.OLD", 0, ""},
      {"CONFIG.SYS", "CONF1A2B.OLD", EEXIST, "File exists"},
      {"config.sys", "CONF1A2B.OLD", EEXIST, "File exists"},
      {nullptr, "CONF0000.OLD", ENOENT, "No such file or directory"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.taken ? test.taken : "no file") + ", " + test.from);
    fs::remove_all(drive_);
    fs::create_directories(drive_);
    Put("CONF1A2B.OLD", "old\r\n");
    if (test.taken != nullptr) Put(test.taken, "theirs\r\n");
    PosixFileSystem os = Os();
    OsError error;
    const bool renamed =
        os.Rename(os.FullPath(std::string("C:\\") + test.from), "C:\\CONFIG.SYS", error);
    EXPECT_EQ(renamed, test.code == 0);
    if (test.code == 0) {
      EXPECT_TRUE(os.FlushName("C:\\CONFIG.SYS"));
      EXPECT_EQ(Get("CONFIG.SYS"), "old\r\n");
      EXPECT_EQ(EntryCount(), 1u);
      continue;
    }
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(test.code));
    EXPECT_EQ(error.text, test.reason);
    EXPECT_EQ(Get("CONF1A2B.OLD"), "old\r\n");
    if (test.taken != nullptr) {
      EXPECT_EQ(Get(test.taken), "theirs\r\n");
    }
    EXPECT_EQ(EntryCount(), test.taken != nullptr ? 2u : 1u);
  }
}

// Several megabytes, so that the read and the pieces of the save run many
// times over.
TEST_F(DriveTest, ABigFileComesBackByteForByte) {
  std::string text;
  for (int n = 0; text.size() < 3'500'000; ++n) {
    text += "device=c:\\dos\\driver" + std::string(static_cast<std::size_t>(n % 97), 'x') +
            std::to_string(n) + ".sys\r\n";
  }
  Put("CONFIG.SYS", text);
  PosixFileSystem os = Os();
  LineList lines;
  Load(os, lines, "C:\\CONFIG.SYS");
  Put("CONFIG.SYS", "replaced meanwhile\r\n");
  Save(os, lines, "C:\\CONFIG.SYS");
  EXPECT_EQ(Get("CONFIG.SYS"), text);
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(DriveTest, OnlyRegularFilesAreRead) {
  fs::create_directories(drive_ / "AUTOEXEC.BAT");
  PosixFileSystem os = Os();
  std::string bytes;
  OsError error;
  EXPECT_EQ(os.ReadWholeFile("C:\\AUTOEXEC.BAT", bytes, error), ReadFailure::kOpen);
  EXPECT_EQ(error.text, "Is a directory");
  EXPECT_EQ(os.ReadWholeFile("C:\\NONE", bytes, error), ReadFailure::kOpen);
  EXPECT_EQ(error.text, "No such file or directory");
}

void PutX(const fs::path& path) { std::ofstream(path, std::ios::binary) << "x"; }

// A backup is read only where it can be the user's own, as the open file
// shows it: no link, one name, the user's, in a folder no one else may
// write (or only add to, with the sticky bit) and no other user owns. Each
// case fails on the file another user could have put or swapped there.
TEST_F(DriveTest, ABackupIsReadOnlyWhereItCanBeTheUsersOwn) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    void (*make)(const fs::path& folder);  // makes folder/B.bak
    BackupRead read;
    bool needs_root;
  };
  for (const Case& each : std::initializer_list<Case>{
           {"the user's own", [](const fs::path& f) { PutX(f / "B.bak"); }, BackupRead::kRead,
            false},
           {"in a sticky folder open to all",
            [](const fs::path& f) {
              PutX(f / "B.bak");
              fs::permissions(f, perms::all | perms::sticky_bit);
            },
            BackupRead::kRead, false},
           {"a link to the user's file",
            [](const fs::path& f) {
              PutX(f / "real");
              fs::create_symlink(f / "real", f / "B.bak");
            },
            BackupRead::kNotOwn, false},
           {"a second name of a file",
            [](const fs::path& f) {
              PutX(f / "real");
              fs::create_hard_link(f / "real", f / "B.bak");
            },
            BackupRead::kNotOwn, false},
           {"in a folder open to all without the sticky bit",
            [](const fs::path& f) {
              PutX(f / "B.bak");
              fs::permissions(f, perms::all);
            },
            BackupRead::kNotOwn, false},
           {"another user's file",
            [](const fs::path& f) {
              PutX(f / "B.bak");
              ASSERT_EQ(chown((f / "B.bak").c_str(), 65534, 65534), 0);
            },
            BackupRead::kNotOwn, true},
           {"in a folder another user owns",
            [](const fs::path& f) {
              PutX(f / "B.bak");
              ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
            },
            BackupRead::kNotOwn, true},
       }) {
    if (each.needs_root && !root) continue;
    SCOPED_TRACE(each.name);
    const fs::path folder = drive_ / each.name;
    fs::create_directories(folder);
    each.make(folder);
    PosixFileSystem os = Os();
    std::string bytes;
    OsError error;
    EXPECT_EQ(os.ReadBackup((folder / "B.bak").string(), bytes, error), each.read) << error.text;
    EXPECT_EQ(bytes, each.read == BackupRead::kRead ? "x" : "");
    if (each.read != BackupRead::kRead) {
      EXPECT_FALSE(error.text.empty());
    }
    fs::permissions(folder, perms::owner_all);
  }
}

// A folder that refuses new files and a file its user may not write (nor
// make writable: it is root's): the save reports the failure, and the file
// keeps its text. Root may write anywhere, so as root the test runs its save
// in a copy of this program started as nobody.
TEST_F(DriveTest, CreateFailureIsReportedAndTheFileStays) {
  if (const char* drive = std::getenv(kOtherUserDrive)) {
    PosixFileSystem os(drive);
    const std::string name = os.FullPath("C:\\CONFIG.SYS");
    try {
      SaveKeepingAttributes(os, SplitLines("new"), "C:\\CONFIG.SYS");
      ADD_FAILURE() << "saved";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), "Cannot create file \"" + name + "\". Permission denied");
    }
    return;
  }
  Put("CONFIG.SYS", "old\r\n");
  // Only root writes into a folder that refuses writes.
  fs::permissions(drive_, perms(0555));
  const bool root = static_cast<bool>(std::ofstream(drive_ / "probe"));
  fs::permissions(drive_, perms(0755));
  if (!root) GTEST_SKIP() << "needs root to make a file of another user";
  fs::remove(drive_ / "probe");
  const fs::path self = drive_ / "other_user_test";
  fs::copy_file(fs::read_symlink("/proc/self/exe"), self);
  fs::permissions(self, perms(0755));
  const std::string command =
      std::string("env ") + kOtherUserDrive + "='" + drive_.string() +
      "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + self.string() +
      "' --gtest_filter=DriveTest.CreateFailureIsReportedAndTheFileStays >'" + drive_.string() +
      ".out' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream output(drive_.string() + ".out");
  std::stringstream text;
  text << output.rdbuf();
  fs::remove(drive_.string() + ".out");
  EXPECT_EQ(status, 0) << text.str();
  EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
  fs::remove(self);
  EXPECT_EQ(Get("CONFIG.SYS"), "old\r\n");
  EXPECT_EQ(EntryCount(), 1u);
}

// The drive's lock keeps a second run out, whichever name of the folder
// each is given (the folder, a link to it) and on a folder nobody may write,
// for as long as the wait, and lets it in once let go; a missing folder has
// nothing to guard. Nothing is written into the folder.
TEST_F(DriveTest, TheDriveLockKeepsAnotherRunOutWhateverNameTheFolderHas) {
  Put("CONFIG.SYS", "files=30\r\n");
  Put("AUTOEXEC.BAT", "path c:\\dos\r\n");
  const fs::path link = drive_.string() + ".link";
  fs::remove(link);
  fs::create_directory_symlink(drive_, link);
  struct Case {
    const char* name;
    fs::path held, run;
    bool read_only;
  };
  const Case cases[] = {
      {"the folder", drive_, drive_, false},
      {"the folder held, its link run", drive_, link, false},
      {"the link held, the folder run", link, drive_, false},
      {"a folder nobody may write", drive_, drive_, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read_only) fs::permissions(drive_, perms(0555));
    OsError error;
    PosixFileSystem other(c.held.string());
    ASSERT_EQ(other.LockDrive(0, error), LockResult::kLocked) << error.text;
    PosixFileSystem run(c.run.string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run.LockDrive(300, error), LockResult::kBusy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    other.UnlockDrive();
    EXPECT_EQ(run.LockDrive(0, error), LockResult::kLocked) << error.text;
    {
      PosixFileSystem third(c.held.string());
      EXPECT_EQ(third.LockDrive(0, error), LockResult::kBusy);
    }
    run.UnlockDrive();
    fs::permissions(drive_, perms(0755));
    EXPECT_EQ(EntryCount(), 2u);
  }
  // Let go when the file system object goes, as when a run ends.
  {
    PosixFileSystem ended(drive_.string());
    OsError error;
    ASSERT_EQ(ended.LockDrive(0, error), LockResult::kLocked);
  }
  OsError error;
  PosixFileSystem after(drive_.string());
  EXPECT_EQ(after.LockDrive(0, error), LockResult::kLocked);
  PosixFileSystem missing((drive_ / "none").string());
  EXPECT_EQ(missing.LockDrive(0, error), LockResult::kLocked);
  EXPECT_FALSE(fs::exists(drive_ / "none"));
  fs::remove(link);
}

TEST(ConvertFrom1251Test, ConvertsOrRefuses) {
  const std::string on = "\xE2\xEA\xEB\xFE\xF7\xE5\xED\xE0";  // включена
  EXPECT_EQ(ConvertFrom1251(on, "UTF-8"),
            "\xD0\xB2\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB0");
  EXPECT_EQ(ConvertFrom1251(on, "KOI8-R"), "\xD7\xCB\xCC\xC0\xDE\xC5\xCE\xC1");
  EXPECT_EQ(ConvertFrom1251(on, "ANSI_X3.4-1968"), std::nullopt);
  EXPECT_EQ(ConvertFrom1251("Windows", "ANSI_X3.4-1968"), "Windows");
}

}  // namespace
}  // namespace zelvor
