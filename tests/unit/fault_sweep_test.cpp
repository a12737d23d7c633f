// Every platform call of a run made to fail, in every way it can fail, from
// several starting states, on a system that replaces a file in one step, on
// one where the save moves files by renames (Windows 9x) and on one where it
// rewrites the files in place. Whatever fails, each file holds exactly its
// old or its new text, keeps its attribute mask, and no new file is left
// beside it; a run that met a failure reports it, shows no status and leaves
// both files as they were (CONFIG.SYS put back when AUTOEXEC.BAT could not be
// saved after it). A run killed before any call leaves a whole text of each
// file under its name or, for a moment, under a name beside it or in its
// backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "config_files/config_files.h"
#include "config_files/save.h"
#include "run/run.h"
#include "test_files.h"
#include "testing/fault_sim.h"
#include "testing/kept_text.h"
#include "testing/memory_platform.h"
#include "testing/report_reading.h"

namespace zelvor {
namespace {

using namespace zelvor::test;

constexpr std::uint32_t kPlain = kAttributeArchive;
constexpr std::uint32_t kLocked = kAttributeReadOnly | kAttributeHidden | kAttributeSystem;

// One line of the setup, the rest missing.
const std::string kPartialBatch = Crlf({kSetupBatch.back(), "path c:\\dos"});
// Saved in several pieces, each shifted by the line switching on puts in front.
const std::string kLongBatch = [] {
  std::string text = "echo off\r\n";
  for (int n = 0; n < 8000; ++n) text += "path c:\\dos\\tool" + std::to_string(n) + "\r\n";
  return text;
}();

const std::vector<Start> kStarts = {
    {"off", kEchoBatchOff, kConfigOff, kPlain, kPlain},
    {"on", kSetupOnlyBatch, kConfigOn, kPlain, kPlain},
    {"partial", kPartialBatch, kConfigOff, kPlain, kPlain},
    {"off, locked", kEchoBatchOff, kConfigOff, kLocked, kLocked},
    {"on, locked", kSetupOnlyBatch, kConfigOn, kLocked, kLocked},
    {"partial, mixed", kPartialBatch, kConfigOff, kPlain, kLocked | kAttributeArchive},
    {"off, long", kLongBatch, kConfigOff, kPlain, kPlain},
};

struct Outcome {
  std::string batch, config;
};

Outcome NewFiles(const Start& start, const Road& road) {
  MemoryPlatform os = Machine(start, road);
  EXPECT_EQ(Main(os, os), 0);
  return {os.files.at(BatchFileName).bytes, os.files.at(ConfigFileName).bytes};
}

// windir is read once, before anything is written: a run whose read failed
// or ran out of memory fails there, having only locked the drive and read.
void ExpectEndedAtWindir(const MemoryPlatform& os, int code) {
  EXPECT_EQ(code, 1);
  for (const Call made : os.calls) {
    EXPECT_TRUE(made == Call::kLockDrive || made == Call::kGetFileAttributes ||
                made == Call::kReadWholeFile || made == Call::kListLeftovers ||
                made == Call::kGetEnvironmentVariable)
        << CallName(made);
  }
  EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kGetEnvironmentVariable), 1);
}

// A run whose windir read failed also leaves both files as they were and
// says why.
void ExpectFailedAtWindir(const Start& start, const MemoryPlatform& os, int code) {
  ExpectEndedAtWindir(os, code);
  ASSERT_EQ(os.files.size(), 2u);
  EXPECT_EQ(os.files.at(BatchFileName).bytes, start.batch);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, start.config);
  EXPECT_EQ(os.files.at(BatchFileName).mask, start.batch_mask);
  EXPECT_EQ(os.files.at(ConfigFileName).mask, start.config_mask);
  ASSERT_EQ(os.error_reports.size(), 1u);
  EXPECT_NE(os.error_reports[0].find("\"windir\" could not be read"), std::string::npos)
      << os.error_reports[0];
}

// Each start-up file with its old text and the one a clean run gives it.
struct FileTexts {
  const std::string& name;
  const std::string& old_text;
  const std::string& new_text;
};
std::array<FileTexts, 2> TextsOf(const Start& start, const Outcome& fresh) {
  return {
      {{ConfigFileName, start.config, fresh.config}, {BatchFileName, start.batch, fresh.batch}}};
}

// Moved by renames, a file whose new name could not be flushed keeps its old
// text whole beside it: emptied before the name is on the disk, it could be
// all a power cut leaves.
bool NameUnsure(const Road& road, Call call, const std::string& path) {
  return ByTwoRenames(road) && call == Call::kFlushName &&
         (path == ConfigFileName || path == BatchFileName);
}

// A SetFileAttributes that puts a mask back rather than clearing it.
bool IsRestore(const std::vector<Call>& calls, std::size_t n) {
  return calls[n] == Call::kSetFileAttributes && n > 0 && calls[n - 1] != Call::kGetFileAttributes;
}

// The files beside `name` that the save made or moved aside.
std::vector<std::string> Beside(const std::map<std::string, MemoryFile>& files,
                                const std::string& name) {
  std::vector<std::string> found;
  for (const auto& [path, file] : files) {
    if (IsBeside(path, name)) found.push_back(path);
  }
  return found;
}

// The backups of `name` in the temporary folder.
std::vector<std::string> Backups(const std::map<std::string, MemoryFile>& files,
                                 const std::string& name) {
  const std::string stem = kTemporaryFolder + name.substr(name.find_last_of('\\') + 1) + ".Zelvor-";
  std::vector<std::string> found;
  for (const auto& [path, file] : files) {
    if (path.rfind(stem, 0) == 0 && path.ends_with(".bak")) found.push_back(path);
  }
  return found;
}

void CheckPromise(const Start& start, const MemoryPlatform& os, int code, const Outcome& fresh,
                  bool restore_failed, bool aside_left) {
  // A replace that left the old file under its backup name: the report says
  // where its whole text waits.
  for (const FileTexts& file : TextsOf(start, fresh)) {
    if (os.files.count(file.name) != 0) continue;
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(ReportNamesOldText(os, file.name, file.old_text)) << file.name << " lost";
    return;
  }
  const std::string& batch = os.files.at(BatchFileName).bytes;
  const std::string& config = os.files.at(ConfigFileName).bytes;
  EXPECT_TRUE(config == start.config || config == fresh.config);
  EXPECT_TRUE(batch == start.batch || batch == fresh.batch);
  if (batch != start.batch) {
    EXPECT_EQ(config, fresh.config) << "AUTOEXEC.BAT new before CONFIG.SYS";
  }
  if (code == 1 && SaysNotSure(os)) {
    // Both names changed, but a flush after one of them failed.
    EXPECT_EQ(config, fresh.config);
    EXPECT_EQ(batch, fresh.batch);
  } else if (code == 1) {
    // Whatever stopped the run, neither file is left switched: CONFIG.SYS
    // went back where AUTOEXEC.BAT could not follow it.
    EXPECT_EQ(config, start.config) << "half a setup";
    EXPECT_EQ(batch, start.batch);
  }
  if (aside_left) {
    // A copy of the old text could not be deleted once the new one stood: it
    // stays beside the file or in the temporary folder, named for what it is.
    EXPECT_TRUE(code == 0 || SaysNotSure(os));
    ASSERT_EQ(os.files.size(), 3u);
    int named = 0;
    for (const std::string& name : {ConfigFileName, BatchFileName}) {
      std::vector<std::string> left = Beside(os.files, name);
      for (const std::string& backup : Backups(os.files, name)) left.push_back(backup);
      if (left.empty()) continue;
      ++named;
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(left[0].ends_with(".OLD") || left[0].ends_with(".bak")) << left[0];
      EXPECT_EQ(KeptText(left[0], os.files.at(left[0]).bytes),
                name == ConfigFileName ? start.config : start.batch);
    }
    EXPECT_EQ(named, 1) << "a leftover under another name";
  } else {
    EXPECT_EQ(os.files.size(), 2u) << "a new file was left behind";
  }
  if (!restore_failed) {
    EXPECT_EQ(os.files.at(BatchFileName).mask, start.batch_mask);
    EXPECT_EQ(os.files.at(ConfigFileName).mask, start.config_mask);
  }
  if (code == 1) {
    EXPECT_EQ(os.error_reports.size(), 1u);
    EXPECT_TRUE(os.status_boxes.empty());
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(os.error_reports.empty());
    EXPECT_EQ(batch, fresh.batch);
    EXPECT_EQ(config, fresh.config);
  }
}

// How many times the run saved CONFIG.SYS: twice where it was put back.
std::size_t ConfigSaves(const MemoryPlatform& os) {
  std::size_t saves = 0;
  for (std::size_t n = 0; n < os.calls.size(); ++n) {
    saves += os.calls[n] == Call::kGetFileAttributes && os.call_paths[n] == ConfigFileName;
  }
  return saves;
}

// Every road and each start: the run of the program swept as `how` says,
// with `check` also told the road, the start and the texts a clean run
// gives. Returns how many points were swept.
template <typename Check>
int SweepRuns(const std::vector<Start>& starts, const Sweep& how, Check check) {
  int points = 0;
  for (const Road& road : kRoads) {
    for (const Start& start : starts) {
      SCOPED_TRACE(start.name);
      const Outcome fresh = NewFiles(start, road);
      points += SweepFaults(
          road, how, [&](MemoryPlatform& os) { PutStart(os, start); }, RunMain,
          [&](const MemoryPlatform& os, int code, const FaultPoint& point) {
            check(os, code, point, road, start, fresh);
          });
    }
  }
  return points;
}

TEST(FaultSweepTest, NoFailureAnywhereLosesOrMixesAFile) {
  int points = 0, put_back = 0;
  points += SweepRuns(
      kStarts, {},
      [&](const MemoryPlatform& os, int code, const FaultPoint& point, const Road& road,
          const Start& start, const Outcome& fresh) {
        const bool read_only = ((start.batch_mask | start.config_mask) & kAttributeReadOnly) != 0;
        const Call failing = point.What();
        const bool restore = IsRestore(point.before.calls, point.call);
        put_back += ConfigSaves(os) == 2;
        const bool attribute =
            failing == Call::kGetFileAttributes || failing == Call::kSetFileAttributes;
        CheckPromise(start, os, code, fresh, restore,
                     (failing == Call::kRemove && code == 0) ||
                         NameUnsure(road, failing, point.before.call_paths[point.call]));
        if (failing == Call::kGetEnvironmentVariable) ExpectFailedAtWindir(start, os, code);
        // A call the save cannot do without fails the run, and says so.
        const bool needed =
            failing == Call::kLockDrive || failing == Call::kReadWholeFile ||
            failing == Call::kWrite || failing == Call::kTruncate || failing == Call::kFlush ||
            failing == Call::kClose || failing == Call::kReplace || failing == Call::kRename ||
            failing == Call::kCreateTemporary || failing == Call::kOpenInPlace ||
            failing == Call::kFlushName || (failing == Call::kCreateNew && point.way == 0);
        if (needed) {
          EXPECT_EQ(code, 1);
        }
        // A failed attribute call stops nothing by itself; only a file that
        // stays read-only then refuses to be replaced, and a new file moved
        // by renames that cannot take the old one's mask does not take its
        // name either.
        const bool new_file_mask = failing == Call::kSetFileAttributes &&
                                   point.before.call_paths[point.call].ends_with(".NEW");
        if (new_file_mask) {
          EXPECT_EQ(code, 1);
        } else if (attribute && (!read_only || restore || road.system != System::kWindowsNt)) {
          EXPECT_EQ(code, 0);
        }
      });
  std::printf(
      "fault sweep: %d points swept over %zu starting states and %zu roads, %d with CONFIG.SYS "
      "put back\n",
      points, std::size(kStarts), std::size(kRoads), put_back);
  EXPECT_GT(points, 300);
  EXPECT_GT(put_back, 50);
}

// Out of memory inside any one platform call of a run (a path built, a
// message copied): the run ends with the report, and the promise holds as
// for a failed call. In particular, once a new text stands under its name,
// nothing after it may make the run take that save for failed, or CONFIG.SYS
// would go back beside a switched AUTOEXEC.BAT.
TEST(FaultSweepTest, OutOfMemoryInAnyCallLosesOrMixesNoFile) {
  int points = 0;
  points += SweepRuns(
      kStarts, {.fault = Fault::kOutOfMemory},
      [&](const MemoryPlatform& os, int code, const FaultPoint& point, const Road& road,
          const Start& start, const Outcome& fresh) {
        CheckPromise(start, os, code, fresh, IsRestore(point.before.calls, point.call),
                     (point.What() == Call::kRemove && code == 0) ||
                         NameUnsure(road, point.What(), point.before.call_paths[point.call]));
        if (point.What() == Call::kGetEnvironmentVariable) ExpectEndedAtWindir(os, code);
      });
  std::printf("out of memory: %d points\n", points);
  EXPECT_GT(points, 300);
}

// What a killed run left of one file: its old or new text whole under its
// name; or, rewritten in place, part of a text under its name and the whole
// old one in the backup; or, between the renames of the 9x road, the old text
// under NAMEXXXX.OLD beside the new one under NAMEXXXX.NEW.
void ExpectWholeAtKill(const std::map<std::string, MemoryFile>& disk, const FileTexts& file,
                       const Road& road, int& moments_without_name, int& moments_with_backup) {
  const std::vector<std::string> beside = Beside(disk, file.name);
  EXPECT_LE(beside.size(), 2u);
  for (const std::string& path : beside) {
    EXPECT_TRUE(path.ends_with(".NEW") || path.ends_with(".OLD")) << path;
  }
  const auto named = disk.find(file.name);
  if (named != disk.end() && named->second.bytes != file.old_text &&
      named->second.bytes != file.new_text) {
    // Killed while rewriting in place: the whole old text is in the backup.
    ++moments_with_backup;
    EXPECT_TRUE(road.in_place) << file.name << " part-written";
    const std::vector<std::string> backups = Backups(disk, file.name);
    ASSERT_EQ(backups.size(), 1u) << file.name << " part-written";
    EXPECT_EQ(KeptText(backups[0], disk.at(backups[0]).bytes), file.old_text);
    return;
  }
  if (named != disk.end()) return;
  ++moments_without_name;
  EXPECT_TRUE(ByTwoRenames(road)) << file.name << " missing";
  ASSERT_EQ(beside.size(), 2u) << file.name << " missing";
  for (const std::string& path : beside) {
    EXPECT_EQ(disk.at(path).bytes, path.ends_with(".OLD") ? file.old_text : file.new_text) << path;
  }
}

// A run killed just before any one of its calls (a power cut): each file's old
// or new text stands whole under its name, or, between the renames of the 9x
// road, the old text under NAMEXXXX.OLD beside the new one under
// NAMEXXXX.NEW, or, while it is rewritten in place, the old text
// in its backup in the temporary folder.
TEST(FaultSweepTest, AKilledRunLeavesEachFileWholeUnderItsNameOrANameBesideIt) {
  int points = 0, moments_without_name = 0, moments_with_backup = 0;
  points += SweepRuns(
      kStarts, {.fault = Fault::kKill},
      [&](const MemoryPlatform& os, int, const FaultPoint&, const Road& road, const Start& start,
          const Outcome& fresh) {
        const std::map<std::string, MemoryFile>& disk = os.files_at_kill;
        for (const FileTexts& file : TextsOf(start, fresh)) {
          ExpectWholeAtKill(disk, file, road, moments_without_name, moments_with_backup);
        }
        const auto batch = disk.find(BatchFileName);
        if (batch != disk.end() && batch->second.bytes != start.batch) {
          EXPECT_EQ(disk.at(ConfigFileName).bytes, fresh.config) << "AUTOEXEC.BAT new first";
        }
      });
  std::printf(
      "killed runs: %d points, %d moments with a file under a name beside it, %d with only its "
      "backup whole\n",
      points, moments_without_name, moments_with_backup);
  EXPECT_GT(moments_without_name, 0);
  EXPECT_GT(moments_with_backup, 0);
}

// A run that could not save AUTOEXEC.BAT, killed before any call of putting
// CONFIG.SYS back: CONFIG.SYS is whole as the killed runs above leave a file,
// its switched text now the old one and its text from before the run the new
// one; AUTOEXEC.BAT is as it was.
TEST(FaultSweepTest, AKilledPutBackLeavesEachFileWhole) {
  // With LF line breaks the old text is no prefix of the switched one, so a
  // rewrite in place shows part of each.
  const Start lf{"off, LF", kEchoBatchOff, "files=30\nbuffers=20\n", kPlain, kPlain};
  int points = 0, moments_without_name = 0, moments_with_backup = 0;
  SweepRuns({kStarts[0], kStarts[1], lf}, {},
            [&](const MemoryPlatform& failed, int, const FaultPoint& fault, const Road& road,
                const Start& start, const Outcome& fresh) {
              const FileTexts config{ConfigFileName, fresh.config, start.config};
              if (ConfigSaves(failed) != 2) return;
              // Putting it back begins with its second attribute read.
              std::size_t from = failed.calls.size();
              for (std::size_t n = failed.calls.size(); n-- > fault.call;) {
                if (failed.calls[n] == Call::kGetFileAttributes &&
                    failed.call_paths[n] == ConfigFileName) {
                  from = n;
                  break;
                }
              }
              points += SweepFaults(
                  road, {.fault = Fault::kKill, .from = from},
                  [&](MemoryPlatform& os) {
                    PutStart(os, start);
                    os.faults = {{fault.call, fault.way}};
                  },
                  RunMain,
                  [&](const MemoryPlatform& os, int, const FaultPoint&) {
                    const std::map<std::string, MemoryFile>& disk = os.files_at_kill;
                    ExpectWholeAtKill(disk, config, road, moments_without_name,
                                      moments_with_backup);
                    // The one fault was in AUTOEXEC.BAT's save, so it stands as it
                    // was under its name; only a one-step replace that moved it
                    // aside and then could put neither file under the name
                    // (Replace way 1) leaves its old text whole under the .OLD
                    // name instead.
                    const auto batch = disk.find(BatchFileName);
                    if (batch == disk.end() && fault.What() == Call::kReplace && fault.way == 1) {
                      const std::vector<std::string> aside = Beside(disk, BatchFileName);
                      ASSERT_EQ(aside.size(), 1u) << BatchFileName << " missing, not moved aside";
                      EXPECT_TRUE(aside[0].ends_with(".OLD")) << aside[0];
                      EXPECT_EQ(disk.at(aside[0]).bytes, start.batch) << aside[0];
                      return;
                    }
                    ASSERT_NE(batch, disk.end())
                        << BatchFileName << " missing after call " << fault.call << " "
                        << CallName(fault.What()) << " way " << fault.way << " failed";
                    EXPECT_EQ(batch->second.bytes, start.batch);
                  });
            });
  std::printf(
      "killed put-backs: %d points, %d moments with CONFIG.SYS under a name beside it, %d with "
      "only its backup whole\n",
      points, moments_without_name, moments_with_backup);
  EXPECT_GT(points, 100);
  EXPECT_GT(moments_without_name, 0);
  EXPECT_GT(moments_with_backup, 0);
}

// Two calls failing, any two, on every road: each file is whole under its
// name, or the report names the file that holds its whole old text (a backup
// that could not be put back, an old file that could not be moved back).
TEST(FaultSweepTest, TwoFailuresLeaveEachOldTextWholeWhereTheReportSays) {
  int points = 0, named = 0, left_switched = 0;
  // The second fails in its first way, at any later call, some beyond the
  // clean run's last.
  points += SweepRuns(
      {kStarts[0], kStarts[1]}, {.pairs_past_end = 8},
      [&](const MemoryPlatform& os, int code, const FaultPoint& fault, const Road&,
          const Start& start, const Outcome& fresh) {
        const std::size_t first = fault.call, second = *fault.second;
        const bool windir_failed =
            os.calls[first] == Call::kGetEnvironmentVariable ||
            (second < os.calls.size() && os.calls[second] == Call::kGetEnvironmentVariable);
        if (windir_failed) ExpectFailedAtWindir(start, os, code);
        const std::string report = os.error_reports.empty() ? "" : os.error_reports[0];
        for (const FileTexts& file : TextsOf(start, fresh)) {
          const auto it = os.files.find(file.name);
          if (it != os.files.end() &&
              (it->second.bytes == file.old_text || it->second.bytes == file.new_text)) {
            continue;
          }
          ++named;
          EXPECT_EQ(code, 1);
          EXPECT_TRUE(ReportNamesOldText(os, file.name, file.old_text))
              << file.name << " lost; report: " << report;
        }
        // A failed run leaves CONFIG.SYS switched only where its own
        // rewrite could not be undone (the report names its backup) or
        // putting it back failed too, and then the report says so.
        const auto config = os.files.find(ConfigFileName);
        const bool says_switched =
            report.find("\"C:\\CONFIG.SYS\" stays switched") != std::string::npos;
        if (code == 1 && config != os.files.end()) {
          if (config->second.bytes == fresh.config) {
            EXPECT_TRUE(says_switched || SaysNotSure(os) ||
                        ReportNamesOldText(os, ConfigFileName, start.config))
                << report;
          }
          if (says_switched) {
            EXPECT_EQ(config->second.bytes, fresh.config) << report;
          }
          left_switched += says_switched;
        }
      });
  std::printf(
      "two failures: %d points, %d with an old text kept where the report says, %d with "
      "CONFIG.SYS left switched and said so\n",
      points, named, left_switched);
  EXPECT_GT(named, 0);
  EXPECT_GT(left_switched, 0);
}

// Whether the report says what a failed run left of the file: its old text
// under its name (or, where the report says CONFIG.SYS stays switched, its
// new one), both new texts where the disk did not confirm the names, or a
// file the report names holding its whole old text.
void ExpectReportTrueAbout(const MemoryPlatform& os, const FileTexts& file) {
  const std::string report = os.error_reports.empty() ? "" : os.error_reports[0];
  const bool stays_switched = file.name == ConfigFileName &&
                              report.find("\"C:\\CONFIG.SYS\" stays switched") != std::string::npos;
  const auto it = os.files.find(file.name);
  const std::string* text = it == os.files.end() ? nullptr : &it->second.bytes;
  if (text != nullptr && *text == file.old_text && !stays_switched) return;
  if (text != nullptr && *text == file.new_text && (stays_switched || SaysNotSure(os))) return;
  EXPECT_TRUE(ReportNamesOldText(os, file.name, file.old_text))
      << file.name << (text == nullptr ? " missing" : " holds \"" + *text + '"')
      << "; report: " << report;
}

// One call failing, in every way it can, and then out of memory in any one
// later call, on every road: out of memory on the way out of a failure (in
// the clean-up, in putting CONFIG.SYS back, in a message) never ends the run
// without its report, and the report stays true about both files: each old,
// or where it is not, said so; and every other file on the disk is named.
TEST(FaultSweepTest, OneFailureThenOutOfMemoryAnywhereLaterKeepsTheReportTrue) {
  int points = 0, failed = 0, named_files = 0;
  SweepRuns(kStarts, {},
            [&](const MemoryPlatform&, int, const FaultPoint& fault, const Road& road,
                const Start& start, const Outcome& with_windir) {
              const Outcome& fresh = with_windir;
              const bool windir_failed = fault.What() == Call::kGetEnvironmentVariable;
              points += SweepFaults(
                  road, {.fault = Fault::kOutOfMemory, .from = fault.call + 1},
                  [&](MemoryPlatform& os) {
                    PutStart(os, start);
                    os.faults = {{fault.call, fault.way}};
                  },
                  RunMain,
                  [&](const MemoryPlatform& os, int code, const FaultPoint&) {
                    if (windir_failed) ExpectFailedAtWindir(start, os, code);
                    if (code == 0) {
                      // Only what stops nothing failed: both files hold their new texts.
                      EXPECT_EQ(os.files.at(ConfigFileName).bytes, fresh.config);
                      EXPECT_EQ(os.files.at(BatchFileName).bytes, fresh.batch);
                      return;
                    }
                    ++failed;
                    ASSERT_EQ(code, 1);
                    ASSERT_EQ(os.error_reports.size(), 1u);
                    EXPECT_TRUE(os.status_boxes.empty());
                    EXPECT_EQ(os.error_reports[0].rfind(ReportOpening(os), 0), 0u)
                        << os.error_reports[0];
                    for (const FileTexts& file : TextsOf(start, fresh)) {
                      ExpectReportTrueAbout(os, file);
                    }
                    for (const auto& [path, kept] : os.files) {
                      if (path == ConfigFileName || path == BatchFileName) continue;
                      ++named_files;
                      EXPECT_NE(os.error_reports[0].find('"' + path + '"'), std::string::npos)
                          << path << " left unnamed; report: " << os.error_reports[0];
                    }
                  });
            });
  std::printf(
      "one failure, then out of memory: %d points, %d failed runs, %d files left and named\n",
      points, failed, named_files);
  EXPECT_GT(points, 3000);
  EXPECT_GT(named_files, 0);
}

// When the new file cannot even be removed after a failure, the report still
// comes, the old file is whole and the leftover says whose it is and for what.
TEST(FaultSweepTest, AFailedRemovalLeavesANamedLeftoverAndTheOldFile) {
  int points = 0;
  SweepRuns(kStarts, {},
            [&](const MemoryPlatform&, int, const FaultPoint& fault, const Road& road,
                const Start& start, const Outcome& fresh) {
              // The old file kept beside a name that could not be flushed is
              // swept above.
              if (NameUnsure(road, fault.What(), fault.before.call_paths[fault.call])) return;
              points += SweepFaults(
                  road,
                  {.from = fault.call + 1,
                   .only = [](const FaultPoint& point) { return point.What() == Call::kRemove; }},
                  [&](MemoryPlatform& os) {
                    PutStart(os, start);
                    os.faults = {{fault.call, fault.way}};
                  },
                  RunMain,
                  [&](const MemoryPlatform& os, int code, const FaultPoint&) {
                    // The old file moved aside and stayed, or a replace left it
                    // under its backup name: swept above.
                    if (code == 0 || os.files.count(ConfigFileName) == 0 ||
                        os.files.count(BatchFileName) == 0) {
                      return;
                    }
                    EXPECT_EQ(os.error_reports.size(), 1u);
                    ASSERT_EQ(os.files.size(), 3u);
                    std::string leftover;
                    for (const auto& [name, file] : os.files) {
                      if (name != BatchFileName && name != ConfigFileName) leftover = name;
                    }
                    // Beside the file, or its backup in the temporary folder.
                    const auto whose = [&](const std::string& name) {
                      return !Beside(os.files, name).empty() || !Backups(os.files, name).empty();
                    };
                    const bool for_config = whose(ConfigFileName);
                    EXPECT_TRUE(for_config || whose(BatchFileName)) << leftover;
                    // The file holds its old text, or, where both names changed
                    // but the disk did not confirm them, its new one; the report
                    // names what is left.
                    const std::string& fresh_text = for_config ? fresh.config : fresh.batch;
                    EXPECT_EQ(os.files.at(for_config ? ConfigFileName : BatchFileName).bytes,
                              SaysNotSure(os) ? fresh_text
                              : for_config    ? start.config
                                              : start.batch);
                    EXPECT_NE(os.error_reports[0].find('"' + leftover + '"'), std::string::npos)
                        << os.error_reports[0];
                  });
            });
  std::printf("failed removals: %d points\n", points);
  EXPECT_GT(points, 10);
}

}  // namespace
}  // namespace zelvor
