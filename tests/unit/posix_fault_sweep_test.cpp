// The whole program on the real POSIX file system, on scratch drive folders:
// each file call of a run made to fail in every way the Linux call can fail
// (testing/failing_file_system.cpp), out of memory in it, or the run killed
// just before it, switching on and switching off, in one step by rename and
// in place where the drive folder refuses new files. After each, every
// start-up file holds its old or its new text whole with its mode, the pair
// as a run may leave it and as its report says, and nothing of the
// program's is left in the drive folder or the backup folder that the
// report does not name; then a second run with no fault leaves both files
// whole, switched as its status says, and nothing of its own behind. The run
// after one killed mid-rewrite is swept as well, so that the repair's calls
// fail too.
//
// Map: RealDrive and RunOnDrive (what a sweep runs, a killed run in a
// process of its own); the starts and the roads; the fixture: the scratch
// folders, a road set on them (RefuseNewFiles), what they hold (Look), one
// sweep (Sweep) and the checks after a failed run, a killed run, a run
// after a killed one and the second run; then the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "config_files/config_files.h"
#include "run/run.h"
#include "test_files.h"
#include "testing/failing_file_system.h"
#include "testing/fault_sim.h"
#include "testing/kept_text.h"
#include "testing/report_reading.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;
using namespace zelvor::test;

// What a sweep runs on: the real file system on the drive folder, and the
// rest of the system in memory, windir set as the Linux program needs it.
struct RealDrive : FailingFileSystem {
  explicit RealDrive(const fs::path& drive) : FailingFileSystem(drive.string()) {
    host.environment["windir"] = "C:\\WINDOWS";
    host.requires_windir = true;
    host.report_form = ReportForm::kCommandLine;
  }
  MemoryPlatform host;
};

// The whole program as a sweep's body. A run to be killed runs in a process
// of its own, which ends at that call with no clean-up at all, as a kill
// leaves the folder; it gives the exit code, kKilledExitCode where killed.
int RunOnDrive(RealDrive& os) {
  if (!os.kill_at) return Main(os.host, os);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) std::_Exit(Main(os.host, os));
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool InMemory(const fs::path& folder) {
  struct statfs st;
  return statfs(folder.c_str(), &st) == 0 && (st.f_type == TMPFS_MAGIC || st.f_type == RAMFS_MAGIC);
}

// Each start-up file's text and mode as a run finds them.
struct Start {
  const char* name;
  std::string batch, config;
  fs::perms batch_mode, config_mode;
};
// Switched off, AUTOEXEC.BAT gets a shorter text that is no start of its
// old one: rewritten in place, it is neither text until it is cut.
const std::string kBatchOnFirst = Crlf(Concat({{"@echo off"}, kSetupBatch, {"path c:\\dos"}}));
const Start kStarts[] = {
    {"switching on", kEchoBatchOff, kConfigOff, fs::perms(0644), fs::perms(0444)},
    {"switching off", kBatchOnFirst, kConfigOn, fs::perms(0444), fs::perms(0640)},
};

// The roads the Linux program takes: in one step by rename, and in place
// where the drive folder may get no new file.
struct PosixRoad {
  const char* name;
  bool in_place;
};
const PosixRoad kPosixRoads[] = {{"in one step", false}, {"in place", true}};

// What the folders hold: each file by the full name the program gives it,
// with its bytes, and its permission bits.
struct Found {
  std::map<std::string, MemoryFile> files;
  std::map<std::string, fs::perms> modes;
};

// Each start-up file: its full name, its text before the run and the one a
// clean run gives it, and its mode.
struct FileTexts {
  std::string path;
  const std::string& old_text;
  std::string new_text;
  fs::perms mode;
};

// What a switch makes of a pair: both files as it leaves them.
struct Outcome {
  std::string batch, config;
};
Outcome Switched(const std::string& batch, const std::string& config) {
  MemoryPlatform os = Machine(batch, config);
  EXPECT_EQ(Main(os, os), 0);
  return {os.files.at(BatchFileName).bytes, os.files.at(ConfigFileName).bytes};
}

// Each pair of whole texts a run after a cut one may read, and what a
// switch makes of it.
std::vector<Outcome> WholePairs(const std::array<FileTexts, 2>& texts) {
  std::vector<Outcome> whole;
  for (const std::string* batch : {&texts[1].old_text, &texts[1].new_text}) {
    for (const std::string* config : {&texts[0].old_text, &texts[0].new_text}) {
      whole.push_back(Switched(*batch, *config));
    }
  }
  return whole;
}

// The scratch drive folder and backup folder, made under TMPDIR (the backup
// folder under /var/tmp where TMPDIR is in memory, where the program keeps
// none), TMPDIR pointing at the backup folder while the test runs.
class PosixFaultSweepTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string unique = "zelvor-posix-sweep-" + std::to_string(getpid()) + "-" +
                               testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path tmp = fs::absolute(fs::temp_directory_path()).lexically_normal();
    scratch_ = tmp / unique;
    backup_scratch_ = InMemory(tmp) ? fs::path("/var/tmp") / unique : scratch_;
    drive_ = scratch_ / "drive";
    backups_ = backup_scratch_ / "backups";
    fs::create_directories(drive_);
    fs::create_directories(backups_);
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old;
    setenv("TMPDIR", backups_.c_str(), 1);
    if (InMemory(backups_)) GTEST_SKIP() << "no folder outside memory for the backups";
  }
  void TearDown() override {
    AllowNewFiles();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
    fs::remove_all(backup_scratch_, ignored);
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  std::string BatchPath() const { return drive_.string() + "/AUTOEXEC.BAT"; }
  std::string ConfigPath() const { return drive_.string() + "/CONFIG.SYS"; }

  // Makes the drive folder refuse new files while its files stay writable:
  // without write permission, or, for root, whom that does not stop,
  // immutable; where neither can be had, each file gets a second name
  // outside it, which a new file could not share, so the save goes in place
  // all the same.
  void RefuseNewFiles() {
    if (geteuid() != 0) {
      fs::permissions(drive_, fs::perms(0555));
      return;
    }
    if (SetImmutable(true)) return;
    for (const char* name : {"AUTOEXEC.BAT", "CONFIG.SYS"}) {
      fs::create_hard_link(drive_ / name, scratch_ / name);
    }
  }
  void AllowNewFiles() {
    SetImmutable(false);
    std::error_code ignored;
    fs::permissions(drive_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const char* name : {"AUTOEXEC.BAT", "CONFIG.SYS"}) fs::remove(scratch_ / name, ignored);
  }
  bool SetImmutable(bool on) {
    const int fd = open(drive_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return set;
  }

  // The folders as a run finds them: the start-up files, the road set.
  void Prepare(const Start& start, const PosixRoad& road) {
    AllowNewFiles();
    for (const fs::path& folder : {drive_, backups_}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    Put("AUTOEXEC.BAT", start.batch, start.batch_mode);
    Put("CONFIG.SYS", start.config, start.config_mode);
    if (road.in_place) RefuseNewFiles();
  }
  void Put(const char* name, const std::string& bytes, fs::perms mode) {
    std::ofstream(drive_ / name, std::ios::binary) << bytes;
    fs::permissions(drive_ / name, mode);
  }

  Found Look() const {
    Found found;
    for (const fs::path& folder : {drive_, backups_}) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string path = folder.string() + "/" + entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        found.files[path].bytes.assign(std::istreambuf_iterator<char>(in), {});
        found.modes[path] = entry.status().permissions();
      }
    }
    return found;
  }

  fs::path scratch_, backup_scratch_, drive_, backups_;
  std::optional<std::string> old_tmpdir_;
  int repairs_ = 0;    // second runs that repaired what the first left
  Found killed_left_;  // what the killed run a sweep began with left

  // One road and one start, swept as `how` says, each point checked by
  // `check`, which is also told both files' texts, and then by a second
  // run; given `killed_at`, a run killed before that call went first, and
  // the run after it is swept. Returns how many points were swept.
  template <typename Check>
  int Sweep(const PosixRoad& road, const Start& start, const SweepOf<RealDrive>& how, Check check,
            std::optional<std::size_t> killed_at = std::nullopt) {
    SCOPED_TRACE(std::string(road.name) + ", " + start.name);
    const Outcome fresh = Switched(start.batch, start.config);
    const std::array<FileTexts, 2> texts{{
        {ConfigPath(), start.config, fresh.config, start.config_mode},
        {BatchPath(), start.batch, fresh.batch, start.batch_mode},
    }};
    return SweepFaultsOn(
        road.name, how,
        [&] {
          Prepare(start, road);
          if (killed_at) {
            RealDrive killed(drive_);
            killed.kill_at = killed_at;
            EXPECT_EQ(RunOnDrive(killed), kKilledExitCode);
            killed_left_ = Look();
          }
          return RealDrive(drive_);
        },
        RunOnDrive,
        [&](RealDrive& os, int code, const FaultPointOf<RealDrive>& point) {
          // The road is the one asked for.
          const auto& calls = point.before.calls;
          if (!killed_at) {
            EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::kOpenInPlace),
                      road.in_place ? 2 : 0);
          }
          check(os, code, point, texts);
          SecondRun(texts);
        });
  }

  // After a run with a failure or out of memory: each file old or new
  // whole, the pair as the report says, modes kept, and every other file in
  // the folders named by the report; only where a copy of an old text could
  // not be deleted once the new one stood may one stay unnamed, holding it.
  void CheckFailedRun(const RealDrive& os, int code, bool removal_failed,
                      const std::array<FileTexts, 2>& texts) {
    const Found found = Look();
    const std::string report = os.host.error_reports.empty() ? "" : os.host.error_reports[0];
    SCOPED_TRACE("exit " + std::to_string(code) + "; report: " + report);
    const FileTexts& config = texts[0];
    const FileTexts& batch = texts[1];
    bool old_lost = false;
    for (const FileTexts& file : texts) {
      const auto it = found.files.find(file.path);
      if (it == found.files.end()) {
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(ReportNamesOldText(report, found.files, file.path, file.old_text))
            << file.path << " lost";
        old_lost = true;
        continue;
      }
      EXPECT_TRUE(it->second.bytes == file.old_text || it->second.bytes == file.new_text)
          << file.path << " holds \"" << it->second.bytes << '"';
      EXPECT_EQ(found.modes.at(file.path), file.mode) << file.path;
    }
    if (old_lost) return;
    const std::string& batch_text = found.files.at(batch.path).bytes;
    const std::string& config_text = found.files.at(config.path).bytes;
    if (batch_text != batch.old_text) {
      EXPECT_EQ(config_text, config.new_text) << "AUTOEXEC.BAT new before CONFIG.SYS";
    }
    if (code == 1 && SaysNotSure(os.host)) {
      EXPECT_EQ(config_text, config.new_text);
      EXPECT_EQ(batch_text, batch.new_text);
    } else if (code == 1) {
      EXPECT_EQ(config_text, config.old_text) << "half a setup";
      EXPECT_EQ(batch_text, batch.old_text);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(os.host.error_reports.empty());
      EXPECT_EQ(os.host.status_boxes.size(), 1u);
      EXPECT_EQ(config_text, config.new_text);
      EXPECT_EQ(batch_text, batch.new_text);
    }
    if (code == 1) {
      EXPECT_EQ(os.host.error_reports.size(), 1u);
      EXPECT_TRUE(os.host.status_boxes.empty());
    }
    for (const auto& [path, file] : found.files) {
      if (path == config.path || path == batch.path) continue;
      if (report.find('"' + path + '"') != std::string::npos) continue;
      const std::string kept = KeptText(path, file.bytes);
      EXPECT_TRUE(removal_failed && (code == 0 || SaysNotSure(os.host)) &&
                  (kept == config.old_text || kept == batch.old_text))
          << path << " left unnamed, holding \"" << kept << '"';
    }
  }

  // After a run on what a killed run left: where it ends well, both files
  // what a switch makes of whole texts; where not, each file whole, or as
  // the kill left it where the report says nothing was changed, or with its
  // old text in the backup the report names; and every other file named by
  // the report or left by the kill, unchanged.
  void CheckRunAfterKill(const RealDrive& os, int code, const std::array<FileTexts, 2>& texts) {
    const Found found = Look();
    const std::string report = os.host.error_reports.empty() ? "" : os.host.error_reports[0];
    SCOPED_TRACE("exit " + std::to_string(code) + "; report: " + report);
    std::string warned;
    for (const std::string& warning : os.host.warnings) warned += warning + "; ";
    SCOPED_TRACE("warnings: " + warned);
    const bool unchanged = report.find("nothing was changed") != std::string::npos ||
                           report.find("nothing else was changed") != std::string::npos;
    const auto as_killed = [&](const std::string& path, const MemoryFile& file) {
      const auto it = killed_left_.files.find(path);
      return it != killed_left_.files.end() && it->second.bytes == file.bytes;
    };
    const std::vector<Outcome> whole = WholePairs(texts);
    if (code == 0) {
      const auto text = [&](const std::string& path) {
        const auto it = found.files.find(path);
        return it == found.files.end() ? std::string("(missing)") : it->second.bytes;
      };
      const Outcome pair{text(texts[1].path), text(texts[0].path)};
      EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [&](const Outcome& each) {
        return each.batch == pair.batch && each.config == pair.config;
      })) << "the pair is not what a switch makes of whole texts";
    }
    for (const FileTexts& file : texts) {
      const auto it = found.files.find(file.path);
      ASSERT_NE(it, found.files.end()) << file.path << " missing";
      EXPECT_EQ(found.modes.at(file.path), file.mode) << file.path;
      const std::string& bytes = it->second.bytes;
      const bool is_whole = bytes == file.old_text || bytes == file.new_text ||
                            std::any_of(whole.begin(), whole.end(), [&](const Outcome& each) {
                              return bytes == (&file == &texts[0] ? each.config : each.batch);
                            });
      if (is_whole) continue;
      EXPECT_EQ(code, 1);
      EXPECT_TRUE((unchanged && as_killed(file.path, it->second)) ||
                  ReportNamesOldText(report, found.files, file.path, file.old_text))
          << file.path << " holds \"" << bytes << '"';
    }
    for (const auto& [path, file] : found.files) {
      if (path == texts[0].path || path == texts[1].path) continue;
      const bool told = std::any_of(
          os.host.warnings.begin(), os.host.warnings.end(),
          [&](const std::string& w) { return w.find('"' + path + '"') != std::string::npos; });
      if (report.find('"' + path + '"') != std::string::npos || told || as_killed(path, file)) {
        continue;
      }
      ADD_FAILURE() << path << " left unnamed";
    }
  }

  // After a killed run: each file's old or new text whole under its name,
  // or, while it was rewritten in place, the old one whole in its backup;
  // AUTOEXEC.BAT new only after CONFIG.SYS.
  void CheckKilledRun(int code, const PosixRoad& road, const std::array<FileTexts, 2>& texts,
                      int& moments_with_backup) {
    EXPECT_EQ(code, kKilledExitCode);
    const Found found = Look();
    for (const FileTexts& file : texts) {
      const auto it = found.files.find(file.path);
      ASSERT_NE(it, found.files.end()) << file.path << " missing";
      EXPECT_EQ(found.modes.at(file.path), file.mode) << file.path;
      if (it->second.bytes == file.old_text || it->second.bytes == file.new_text) continue;
      ++moments_with_backup;
      EXPECT_TRUE(road.in_place) << file.path << " part-written";
      const std::string stem = backups_.string() + "/" + fs::path(file.path).filename().string();
      int whole = 0;
      for (const auto& [path, kept] : found.files) {
        whole += path.rfind(stem, 0) == 0 && KeptText(path, kept.bytes) == file.old_text;
      }
      EXPECT_EQ(whole, 1) << file.path << " part-written, its old text in no backup";
    }
    const std::string& batch = found.files.at(texts[1].path).bytes;
    if (batch != texts[1].old_text) {
      EXPECT_EQ(found.files.at(texts[0].path).bytes, texts[0].new_text) << "AUTOEXEC.BAT new first";
    }
  }

  // A second run, with no fault, on what the first left: it repairs that,
  // then both files hold what a switch makes of a pair of whole texts,
  // switched as its status says, with their modes, and nothing else is left
  // in either folder.
  void SecondRun(const std::array<FileTexts, 2>& texts) {
    const Found before = Look();
    RealDrive second(drive_);
    const int code = RunOnDrive(second);
    const Found found = Look();
    const std::string report =
        second.host.error_reports.empty() ? "" : second.host.error_reports[0];
    SCOPED_TRACE("second run: exit " + std::to_string(code) + "; report: " + report);
    EXPECT_EQ(code, 0);
    for (const std::string& warning : second.host.warnings) {
      repairs_ += warning.rfind("repaired", 0) == 0;
    }
    const std::vector<Outcome> whole = WholePairs(texts);
    const auto text = [&](const std::string& path) {
      const auto it = found.files.find(path);
      return it == found.files.end() ? std::string("(missing)") : it->second.bytes;
    };
    const Outcome pair{text(texts[1].path), text(texts[0].path)};
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(),
                            [&](const Outcome& each) {
                              return each.batch == pair.batch && each.config == pair.config;
                            }))
        << "the pair is not what a switch makes of whole texts: \"" << pair.config << "\", \""
        << pair.batch << '"';
    if (code == 0) {
      ASSERT_EQ(second.host.status_boxes.size(), 1u);
      const bool says_on = second.host.status_boxes[0].second.find(kStatusOn) != std::string::npos;
      const bool is_on = pair.config.find("country") != std::string::npos;
      EXPECT_EQ(says_on, is_on) << "the status says otherwise than the pair";
    }
    for (const FileTexts& file : texts) {
      if (found.modes.count(file.path) != 0) {
        EXPECT_EQ(found.modes.at(file.path), file.mode) << file.path;
      }
    }
    EXPECT_EQ(found.files.size(), 2u) << [&] {
      std::string left;
      for (const auto& [path, file] : found.files) {
        if (path != texts[0].path && path != texts[1].path) left += path + " ";
      }
      return "left: " + left;
    }();
  }
};

int Points(const char* what, int points) {
  std::printf("%s: %d points\n", what, points);
  return points;
}

TEST_F(PosixFaultSweepTest, NoFailureOfARealCallLosesOrMixesAFile) {
  int points = 0;
  for (const PosixRoad& road : kPosixRoads) {
    for (const Start& start : kStarts) {
      points += Sweep(road, start, {.ways = Ways::kEvery},
                      [&](const RealDrive& os, int code, const FaultPointOf<RealDrive>& point,
                          const std::array<FileTexts, 2>& texts) {
                        const Call failing = point.What();
                        CheckFailedRun(os, code, failing == Call::kRemove, texts);
                        // A call the save cannot do without fails the run,
                        // in each way; a new file refused sends the save in
                        // place instead.
                        const bool needed =
                            failing == Call::kLockDrive || failing == Call::kListLeftovers ||
                            failing == Call::kReadWholeFile || failing == Call::kWrite ||
                            failing == Call::kTruncate || failing == Call::kFlush ||
                            failing == Call::kClose || failing == Call::kReplace ||
                            failing == Call::kCreateTemporary || failing == Call::kOpenInPlace ||
                            failing == Call::kFlushName ||
                            (failing == Call::kCreateNew && point.way == 0);
                        if (needed) {
                          EXPECT_EQ(code, 1);
                        }
                      });
    }
  }
  Points("real calls failed", points);
  EXPECT_GT(points, 100);
}

// Out of memory on entry to any one call: the run ends with its report,
// which stays true about both files.
TEST_F(PosixFaultSweepTest, OutOfMemoryInARealCallLosesOrMixesNoFile) {
  int points = 0;
  for (const PosixRoad& road : kPosixRoads) {
    for (const Start& start : kStarts) {
      points += Sweep(road, start, {.fault = Fault::kOutOfMemory},
                      [&](const RealDrive& os, int code, const FaultPointOf<RealDrive>& point,
                          const std::array<FileTexts, 2>& texts) {
                        CheckFailedRun(os, code, point.What() == Call::kRemove, texts);
                      });
    }
  }
  Points("out of memory in a real call", points);
  EXPECT_GT(points, 60);
}

// A run killed just before any one call, its process ended there: each file
// whole under its name, or its old text whole in its backup while it is
// rewritten in place; and the next run repairs what it left.
TEST_F(PosixFaultSweepTest, AKilledRunLeavesEachFileWholeAndTheNextRunRepairsIt) {
  int points = 0, moments_with_backup = 0;
  for (const PosixRoad& road : kPosixRoads) {
    for (const Start& start : kStarts) {
      points += Sweep(road, start, {.fault = Fault::kKill},
                      [&](const RealDrive&, int code, const FaultPointOf<RealDrive>&,
                          const std::array<FileTexts, 2>& texts) {
                        CheckKilledRun(code, road, texts, moments_with_backup);
                      });
    }
  }
  std::printf(
      "killed runs: %d points, %d moments with only a backup whole, %d second runs repairing\n",
      points, moments_with_backup, repairs_);
  EXPECT_GT(points, 60);
  EXPECT_GT(moments_with_backup, 0);
  EXPECT_GT(repairs_, 0);
}

// The run after one killed while AUTOEXEC.BAT was rewritten in place (cut
// short, its old text whole in its backup), each of its calls failed in
// every way: its repair reads the backup, puts the text back and deletes
// it, or the report names where the old text waits; and a run after it
// repairs what is left.
TEST_F(PosixFaultSweepTest, ARepairFailingInEveryWayKeepsEachOldTextWhereTheReportSays) {
  const PosixRoad& road = kPosixRoads[1];
  const Start& start = kStarts[1];
  // Where the clean run cuts AUTOEXEC.BAT: killed there, it holds the new
  // text and the old one's tail.
  RealDrive clean(drive_);
  Prepare(start, road);
  ASSERT_EQ(RunOnDrive(clean), 0);
  std::optional<std::size_t> cut;
  for (std::size_t n = 0; n < clean.calls.size(); ++n) {
    if (clean.calls[n] == Call::kTruncate && clean.call_paths[n] == BatchPath()) cut = n;
  }
  ASSERT_TRUE(cut.has_value());
  int points = 0, backups_read = 0, named = 0;
  points += Sweep(
      road, start, {.ways = Ways::kEvery},
      [&](const RealDrive& os, int code, const FaultPointOf<RealDrive>& point,
          const std::array<FileTexts, 2>& texts) {
        backups_read += point.What() == Call::kReadBackup;
        named += code == 1 && !os.host.error_reports.empty() &&
                 os.host.error_reports[0].find(".bak\"") != std::string::npos;
        CheckRunAfterKill(os, code, texts);
      },
      cut);
  std::printf("failed repairs: %d points, %d failing the backup's read, %d naming a backup\n",
              points, backups_read, named);
  EXPECT_GT(backups_read, 0);
  EXPECT_GT(named, 0);
}

}  // namespace
}  // namespace zelvor
