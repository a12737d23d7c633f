// What a run cut short left of its saves, as the next run finds it: each
// state it repairs, each file of a leftover's shape it leaves as the user's
// (and names), each state it is not certain of (it stops, and says why), and
// a failure at any call of a repair never loses a text.
#include "run/leftovers.h"

#include <gtest/gtest.h>

#include <new>

#include "config_files/backup.h"
#include "config_files/config_files.h"
#include "run/run.h"
#include "test_files.h"
#include "testing/fault_sim.h"
#include "testing/kept_text.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

using namespace zelvor::test;

constexpr std::uint32_t kRhs = kAttributeReadOnly | kAttributeHidden | kAttributeSystem;

const std::string kNew = "C:\\CONF0001.NEW";
const std::string kOld = "C:\\CONF0001.OLD";
const std::string kOtherNew = "C:\\CONF0002.NEW";
const std::string kOtherOld = "C:\\CONF0002.OLD";
const std::string kBatchNew = "C:\\AUTO0003.NEW";
const std::string kBackup = kTemporaryFolder + "CONFIG.SYS.Zelvor-00000001.bak";
const std::string kOtherBackup = kTemporaryFolder + "CONFIG.SYS.Zelvor-00000002.bak";

// The two files as a whole run switches them from kBatchOff and kConfigOff.
const MemoryPlatform& SwitchedPair() {
  static const MemoryPlatform os = [] {
    MemoryPlatform run = Machine(kBatchOff, kConfigOff);
    EXPECT_EQ(Main(run, run), 0);
    return run;
  }();
  return os;
}
const std::string& SwitchedConfig() { return SwitchedPair().files.at(ConfigFileName).bytes; }
const std::string& SwitchedBatch() { return SwitchedPair().files.at(BatchFileName).bytes; }

using Files = std::map<std::string, MemoryFile>;

// A backup as the save makes it, of a rewrite of CONFIG.SYS from `from` to
// `to`, as the file was named at `path`.
MemoryFile Bak(const std::string& from, const std::string& to,
               const std::string& path = ConfigFileName, std::size_t least = 0) {
  BackupHeader header;
  header.name = ConfigFileName;
  header.path = path;
  header.least_size = least;
  return {BackupBytes(header, from, to)};
}
// The backup with its last bytes not yet on the disk.
MemoryFile Cut(MemoryFile backup, std::size_t missing) {
  backup.bytes.resize(backup.bytes.size() - missing);
  return backup;
}
// The backup with zeros for its last bytes: its size on the disk before them.
MemoryFile Zeroed(MemoryFile backup, std::size_t zeros) {
  backup.bytes.replace(backup.bytes.size() - zeros, zeros, zeros, '\0');
  return backup;
}
MemoryFile Reformatted(MemoryFile backup) {
  backup.bytes.replace(backup.bytes.find("backup 1"), 8, "backup 2");
  return backup;
}

// What the repair makes of a state: it repairs it; it leaves a file of a
// leftover's shape whose bytes do not show it to be a save's, names it, and
// the run goes on; or it is not certain of the state and stops the run.
enum class Verdict { kRepaired, kNamed, kStopped };

struct Case {
  const char* name;
  Files before;  // besides AUTOEXEC.BAT, which holds kBatchOff
  Files after;   // the same, where repaired
  Verdict verdict;
  std::string unreadable = "";  // a file whose every read fails
};

std::vector<Case> Cases() {
  const std::string& off = kConfigOff;
  const std::string& on = SwitchedConfig();
  const MemoryFile kept{off, kRhs};
  return {
      {"a .NEW beside a whole file",
       {{ConfigFileName, {off}}, {kNew, {on}}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"a .NEW beside AUTOEXEC.BAT, cut while it was written",
       {{ConfigFileName, {off}}, {kBatchNew, {SwitchedBatch().substr(0, 5)}}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"an empty .NEW, cut before it was written",
       {{ConfigFileName, {off}}, {kNew, {""}}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"a .NEW putting back the text whose switch the file holds",
       {{ConfigFileName, {on}}, {kNew, {off}}},
       {{ConfigFileName, {on}}},
       Verdict::kRepaired},
      {"a .OLD of a text put back, whose switch it holds",
       {{ConfigFileName, {off}}, {kOld, {on}}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"a .OLD emptied on its way to being deleted",
       {{ConfigFileName, {on}}, {kOld, {""}}},
       {{ConfigFileName, {on}}},
       Verdict::kRepaired},
      {"two .NEW files, each a switch of the file",
       {{ConfigFileName, {off}}, {kNew, {on}}, {kOtherNew, {on.substr(0, 9)}}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"a .OLD beside a whole file",
       {{ConfigFileName, {on}}, {kOld, kept}},
       {{ConfigFileName, {on}}},
       Verdict::kRepaired},
      {"a .NEW and a .OLD beside a whole file",
       {{ConfigFileName, {on}}, {kOld, kept}, {kOtherNew, {on}}},
       {{ConfigFileName, {on}}},
       Verdict::kRepaired},
      {"between the renames: the .OLD takes the name back, with its mask",
       {{kOld, kept}, {kNew, {on}}},
       {{ConfigFileName, kept}},
       Verdict::kRepaired},
      {"a backup of the text the file holds",
       {{ConfigFileName, {off}}, {kBackup, Bak(off, on)}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"a backup of the text the file was switched from",
       {{ConfigFileName, {on}}, {kBackup, Bak(off, on)}},
       {{ConfigFileName, {on}}},
       Verdict::kRepaired},
      {"a backup of a putting back, done",
       {{ConfigFileName, {off}}, {kBackup, Bak(on, off)}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"a backup cut while its texts were written, the file not yet touched",
       {{ConfigFileName, {off}}, {kBackup, Cut(Bak(off, on), 5)}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"a backup cut while it was made: zeros where its texts were to come",
       {{ConfigFileName, {off}}, {kBackup, Zeroed(Bak(off, on), on.size())}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"an empty backup, made but not written",
       {{ConfigFileName, {off}}, {kBackup, {""}}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      {"a rewrite cut short: the backup's text put back, with the file's mask",
       {{ConfigFileName, {on.substr(0, 12), kAttributeReadOnly}}, {kBackup, Bak(off, on)}},
       {{ConfigFileName, {off, kAttributeReadOnly}}},
       Verdict::kRepaired},
      {"a rewrite cut to nothing, where the system may leave that",
       {{ConfigFileName, {""}}, {kBackup, Bak(off, on)}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      // Grown in place, its new size on the disk before the bytes it covers,
      // which hold the zeros of free space.
      {"a rewrite cut where the file grew: zeros past the old text",
       {{ConfigFileName,
         {on.substr(0, off.size() + 2) + std::string(on.size() - off.size() - 2, '\0')}},
        {kBackup, Bak(off, on)}},
       {{ConfigFileName, {off}}},
       Verdict::kRepaired},
      // Shrunk in place, its last block written with zeros past the new end
      // before its new size is.
      {"a rewrite cut where the file shrank",
       {{ConfigFileName, {off + std::string(on.size() - off.size(), '\0')}},
        {kBackup, Bak(on, off)}},
       {{ConfigFileName, {on}}},
       Verdict::kRepaired},
      {"a rewrite cut where the file grew from a text with the setup on",
       {{ConfigFileName, {on + std::string(7, '\0')}}, {kBackup, Bak(on, on + "rem 1\r\n")}},
       {{ConfigFileName, {on}}},
       Verdict::kRepaired},
      // A user's files of a leftover's shape: left, and named.
      {"a read-only CONF1998.OLD the user kept",
       {{ConfigFileName, {off}}, {"C:\\CONF1998.OLD", {"files=20\r\n", kAttributeReadOnly}}},
       {},
       Verdict::kNamed},
      {"an auto0101.new of the user's",
       {{ConfigFileName, {off}}, {"C:\\auto0101.new", {"@echo on\r\n"}}},
       {},
       Verdict::kNamed},
      {"a .NEW of another switch than this run's",
       {{ConfigFileName, {off}}, {kNew, {Crlf(SetupConfigLines("C:\\WIN"))}}},
       {},
       Verdict::kNamed},
      {"a .NEW and a .OLD of two saves beside a whole file, neither a switch of it",
       {{ConfigFileName, {"rem mine\r\n"}}, {kOtherOld, kept}, {kNew, {on}}},
       {},
       Verdict::kNamed},
      // Not certain: the run stops.
      {"a .NEW, no file and no .OLD", {{kNew, {on}}}, {}, Verdict::kStopped},
      {"a .OLD alone, no file", {{kOld, kept}}, {}, Verdict::kStopped},
      {"a .OLD and a .NEW of two saves, no file",
       {{kOtherOld, kept}, {kNew, {on}}},
       {},
       Verdict::kStopped},
      // The load refuses a file holding a NUL: no whole text, so what lies
      // beside it may be all that is left of one.
      {"a .NEW and a .OLD beside a file holding a NUL",
       {{ConfigFileName, {off + std::string(1, '\0') + "rem"}}, {kOld, kept}, {kNew, {on}}},
       {},
       Verdict::kStopped},
      {"a .NEW beside a file that cannot be read",
       {{ConfigFileName, {off}}, {kNew, {on}}},
       {},
       Verdict::kStopped,
       ConfigFileName},
      {"two backups",
       {{ConfigFileName, {""}}, {kBackup, Bak(off, on)}, {kOtherBackup, Bak(off, on)}},
       {},
       Verdict::kStopped},
      {"a backup that cannot be read",
       {{ConfigFileName, {""}}, {kBackup, Bak(off, on)}},
       {},
       Verdict::kStopped,
       kBackup},
      {"a backup of a file edited since",
       {{ConfigFileName, {"rem mine\r\n" + off}}, {kBackup, Bak(off, on)}},
       {},
       Verdict::kStopped},
      {"a backup beside no file", {{kBackup, Bak(off, on)}}, {}, Verdict::kStopped},
      // Zeros within both texts' length are neither unwritten room nor a
      // block's tail.
      {"a backup of a file with zeros where the old text was",
       {{ConfigFileName, {std::string(off.size(), '\0')}}, {kBackup, Bak(off, on)}},
       {},
       Verdict::kStopped},
      // Where the system never leaves a cut rewrite shorter than both texts,
      // a file that is, is the user's edit: its deleted lines do not come back.
      {"a file shortened since, beside a backup of a system that keeps the length",
       {{ConfigFileName, {off.substr(0, 6)}}, {kBackup, Bak(on, off, ConfigFileName, off.size())}},
       {},
       Verdict::kStopped},
      {"the backup of another drive's file, which this file holds between its texts",
       {{ConfigFileName, {on.substr(0, 12)}}, {kBackup, Bak(off, on, "D:\\CONFIG.SYS")}},
       {},
       Verdict::kStopped},
      // Backups the program cannot know for its own: never read into a file,
      // never deleted, named.
      {"the backup of another drive's file, which this file holds whole",
       {{ConfigFileName, {off}}, {kBackup, Bak(off, on, "D:\\CONFIG.SYS")}},
       {},
       Verdict::kNamed},
      {"a backup another user planted, beside an empty file",
       {{ConfigFileName, {""}}, {kBackup, {Bak(off, on).bytes, kAttributeArchive, 1, false, true}}},
       {},
       Verdict::kNamed},
      {"a backup with a second name, beside an empty file",
       {{ConfigFileName, {""}}, {kBackup, {Bak(off, on).bytes, kAttributeArchive, 2}}},
       {},
       Verdict::kNamed},
      {"a backup whose header was cut short",
       {{ConfigFileName, {""}}, {kBackup, Cut(Bak(off, on), off.size() + on.size() + 40)}},
       {},
       Verdict::kNamed},
      {"a backup of another format",
       {{ConfigFileName, {""}}, {kBackup, Reformatted(Bak(off, on))}},
       {},
       Verdict::kNamed},
      {"zeros and bytes under a backup's name",
       {{ConfigFileName, {off}}, {kBackup, {"rem" + std::string(off.size() - 3, '\0')}}},
       {},
       Verdict::kNamed},
  };
}

// The machine with the case's files, and every read of the unreadable one
// failing (the calls found by a first run of the repair, or of a whole run).
MemoryPlatform CaseMachine(const Case& each, const Road& road = kOneStepRoad,
                           bool whole_run = false) {
  const auto make = [&] {
    MemoryPlatform os = Machine(road);
    os.files = each.before;
    os.files[BatchFileName] = MemoryFile{kBatchOff};
    return os;
  };
  MemoryPlatform os = make();
  if (each.unreadable.empty()) return os;
  if (whole_run) {
    Main(os, os);
  } else {
    RepairLeftovers(os, os);
  }
  std::vector<MemoryPlatform::Fault> faults;
  for (std::size_t n = 0; n < os.calls.size(); ++n) {
    if ((os.calls[n] == Call::kReadWholeFile || os.calls[n] == Call::kReadBackup) &&
        os.call_paths[n] == each.unreadable) {
      faults.push_back({n, 0});
    }
  }
  os = make();
  os.faults = faults;
  return os;
}

int Said(const MemoryPlatform& os, const char* what) {
  int count = 0;
  for (const std::string& warning : os.warnings) count += warning.find(what) != std::string::npos;
  return count;
}

// The repair's, or the look's, stop: the report's message, or empty.
template <typename Call>
std::string StopOf(Call call) {
  try {
    call();
  } catch (const EReadError& error) {
    return error.Message();
  }
  return "";
}

void ExpectFiles(const MemoryPlatform& os, Files want, bool mask_exact) {
  want[BatchFileName] = MemoryFile{kBatchOff};
  ASSERT_EQ(os.files.size(), want.size());
  for (const auto& [path, file] : want) {
    ASSERT_EQ(os.files.count(path), 1u) << path;
    EXPECT_EQ(os.files.at(path).bytes, file.bytes) << path;
    if (mask_exact) {
      EXPECT_EQ(os.files.at(path).mask, file.mask) << path;
    } else {
      EXPECT_EQ(os.files.at(path).mask & kRhs, file.mask & kRhs) << path;
    }
  }
}

TEST(LeftoversTest, EachStateIsRepairedNamedOrStoppedAt) {
  for (const Road& road : kRoads) {
    for (const Case& each : Cases()) {
      SCOPED_TRACE(std::string(road.name) + ": " + each.name);
      MemoryPlatform os = CaseMachine(each, road);
      const std::string stop = StopOf([&] { RepairLeftovers(os, os); });
      ExpectFiles(os, each.verdict == Verdict::kRepaired ? each.after : each.before, false);
      EXPECT_EQ(stop.find("not certain") != std::string::npos, each.verdict == Verdict::kStopped)
          << stop;
      EXPECT_EQ(Said(os, "repaired") > 0, each.verdict == Verdict::kRepaired);
      EXPECT_EQ(Said(os, " is not known to be ") > 0, each.verdict == Verdict::kNamed);
      // The look of the dry run finds the same, stops where the run would,
      // and changes nothing.
      MemoryPlatform look = CaseMachine(each, road);
      std::vector<std::string> would;
      RepairedTexts texts;
      const std::string look_stop = StopOf([&] { would = LeftoverRepairs(look, look, texts); });
      // The texts it would put under the names are the repair's.
      for (const auto& [name, text] : texts) {
        ASSERT_EQ(each.after.count(name), 1u) << name;
        EXPECT_EQ(text, each.after.at(name).bytes) << name;
        EXPECT_NE(each.before.count(name) == 0 ? "" : each.before.at(name).bytes, text) << name;
      }
      ExpectFiles(look, each.before, true);
      EXPECT_TRUE(look.warnings.empty());
      EXPECT_EQ(look_stop.find("a run would stop there") != std::string::npos,
                each.verdict == Verdict::kStopped)
          << look_stop;
      if (each.verdict == Verdict::kStopped) continue;
      ASSERT_FALSE(would.empty());
      for (const std::string& line : would) {
        EXPECT_NE(line.find(each.verdict == Verdict::kRepaired ? "a run would first repair"
                                                               : "would be left"),
                  std::string::npos)
            << line;
      }
    }
  }
}

// Where the repair is certain, or leaves only the user's files, the run goes
// on and switches; where it is not, the run stops with a report naming the
// file and what lies beside it, and writes nothing.
TEST(LeftoversTest, TheRunGoesOnOnlyWhereTheStateIsCertain) {
  for (const Road& road : kRoads) {
    for (const Case& each : Cases()) {
      SCOPED_TRACE(std::string(road.name) + ": " + each.name);
      MemoryPlatform os = CaseMachine(each, road, true);
      const int code = Main(os, os);
      if (each.verdict == Verdict::kStopped) {
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(os.status_boxes.empty());
        ASSERT_EQ(os.error_reports.size(), 1u);
        EXPECT_NE(os.error_reports[0].find("not certain"), std::string::npos);
        EXPECT_NE(os.error_reports[0].find("\"C:\\CONFIG.SYS\""), std::string::npos)
            << os.error_reports[0];
        ExpectFiles(os, each.before, true);
        continue;
      }
      EXPECT_EQ(code, 0) << (os.error_reports.empty() ? "" : os.error_reports[0]);
      EXPECT_EQ(os.status_boxes.size(), 1u);
    }
  }
}

// A failure of any call of a repair, in any way, out of memory in it, or a
// kill before it: every text the state held whole is still whole under the
// file's name or where it was.
TEST(LeftoversTest, AFailureAnywhereInARepairLosesNoText) {
  int runs = 0;
  for (const Case& each : Cases()) {
    if (each.verdict != Verdict::kRepaired) continue;
    // The text the repair ends with is whole at every moment, under the
    // file's name or where it waited.
    const std::string& text = each.after.at(ConfigFileName).bytes;
    for (const Road& road : kRoads) {
      for (const Fault fault : {Fault::kFail, Fault::kOutOfMemory, Fault::kKill}) {
        runs += SweepFaults(
            road, {.fault = fault, .ways = Ways::kEvery},
            [&](MemoryPlatform& os) {
              os.files = each.before;
              os.files[BatchFileName] = MemoryFile{kBatchOff};
            },
            [](MemoryPlatform& os) {
              // A repair that fails stops the run; out of memory ends it.
              try {
                RepairLeftovers(os, os);
              } catch (const std::bad_alloc&) {
              } catch (const EReadError&) {
              }
              if (os.kill_at && os.calls.size() > *os.kill_at) os.files = os.files_at_kill;
              return 0;
            },
            [&](const MemoryPlatform& os, int, const FaultPoint&) {
              SCOPED_TRACE(each.name);
              bool kept = false;
              for (const auto& [path, file] : os.files) {
                kept = kept || (KeptText(path, file.bytes) == text && path != BatchFileName);
              }
              std::string held;
              for (const auto& [path, file] : os.files) held += path + ": " + file.bytes + "; ";
              EXPECT_TRUE(kept) << "lost: " << text << " from " << held;
              EXPECT_EQ(os.files.count(BatchFileName), 1u);
            });
      }
    }
  }
  std::printf("repairs swept: %d runs\n", runs);
  EXPECT_GT(runs, 500);
}

}  // namespace
}  // namespace zelvor
