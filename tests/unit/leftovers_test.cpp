// What a run cut short left of its saves, as the next run finds it: each
// state it repairs, each it leaves as not certain (and says so), and a
// failure at any call of a repair never loses a text.
#include "run/leftovers.h"

#include <gtest/gtest.h>

#include <new>

#include "config_files/config_files.h"
#include "run/run.h"
#include "test_files.h"
#include "testing/fault_sim.h"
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

// CONFIG.SYS as a whole run switches it, beside kBatchOff.
const std::string& SwitchedConfig() {
  static const std::string text = [] {
    MemoryPlatform os = Machine(kBatchOff, kConfigOff);
    EXPECT_EQ(Main(os, os), 0);
    return os.files.at(ConfigFileName).bytes;
  }();
  return text;
}

using Files = std::map<std::string, MemoryFile>;

struct Case {
  const char* name;
  Files before;                 // besides AUTOEXEC.BAT, which holds kBatchOff
  Files after;                  // the same
  bool certain;                 // false: left as it is, and said so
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
       true},
      {"a .NEW beside AUTOEXEC.BAT",
       {{ConfigFileName, {off}}, {kBatchNew, {"x"}}},
       {{ConfigFileName, {off}}},
       true},
      {"a .OLD beside a whole file",
       {{ConfigFileName, {on}}, {kOld, kept}},
       {{ConfigFileName, {on}}},
       true},
      {"a .NEW and a .OLD beside a whole file",
       {{ConfigFileName, {on}}, {kOld, kept}, {kOtherNew, {on}}},
       {{ConfigFileName, {on}}},
       true},
      {"between the renames: the .OLD takes the name back, with its mask",
       {{kOld, kept}, {kNew, {on}}},
       {{ConfigFileName, kept}},
       true},
      {"a backup of the text the file holds",
       {{ConfigFileName, {off}}, {kBackup, {off}}},
       {{ConfigFileName, {off}}},
       true},
      {"a backup of the text the file was switched from",
       {{ConfigFileName, {on}}, {kBackup, {off}}},
       {{ConfigFileName, {on}}},
       true},
      {"a backup cut while it was made",
       {{ConfigFileName, {off}}, {kBackup, {off.substr(0, 3)}}},
       {{ConfigFileName, {off}}},
       true},
      {"a backup of the switch of the file, which was put back",
       {{ConfigFileName, {off}}, {kBackup, {on}}},
       {{ConfigFileName, {off}}},
       true},
      {"a rewrite cut short: the backup's text put back, with the file's mask",
       {{ConfigFileName, {on.substr(0, 12), kAttributeReadOnly}}, {kBackup, {off}}},
       {{ConfigFileName, {off, kAttributeReadOnly}}},
       true},
      {"a rewrite cut to nothing",
       {{ConfigFileName, {""}}, {kBackup, {off}}},
       {{ConfigFileName, {off}}},
       true},
      // Grown in place, its new size on the disk before the bytes it covers,
      // which hold the zeros of free space.
      {"a rewrite cut where the file grew: zeros past the old text",
       {{ConfigFileName,
         {on.substr(0, off.size() + 2) + std::string(on.size() - off.size() - 2, '\0')}},
        {kBackup, {off}}},
       {{ConfigFileName, {off}}},
       true},
      // Shrunk in place, its last block written with zeros past the new end
      // before its new size is; switched off, though the other file, switched
      // already, now says the setup is off.
      {"a rewrite cut where the file shrank, the other file switched before it",
       {{ConfigFileName, {off + std::string(on.size() - off.size(), '\0')}}, {kBackup, {on}}},
       {{ConfigFileName, {on}}},
       true},
      {"a backup cut while it was made: zeros where its text was to come",
       {{ConfigFileName, {off}}, {kBackup, {off.substr(0, 4) + std::string(off.size() - 4, '\0')}}},
       {{ConfigFileName, {off}}},
       true},
      {"a putting back cut where the file grew: the backup's text, then zeros",
       {{ConfigFileName, {on + std::string(7, '\0')}}, {kBackup, {on}}},
       {{ConfigFileName, {on}}},
       true},
      {"a putting back cut before its end was cut off",
       {{ConfigFileName, {off + on.substr(off.size())}}, {kBackup, {on}}},
       {{ConfigFileName, {on}}},
       true},
      // Not certain: left as it is.
      {"two .NEW files", {{ConfigFileName, {off}}, {kNew, {on}}, {kOtherNew, {on}}}, {}, false},
      {"a .NEW, no file and no .OLD", {{kNew, {on}}}, {}, false},
      {"a .OLD alone, no file", {{kOld, kept}}, {}, false},
      {"a .OLD and a .NEW of two saves, no file", {{kOtherOld, kept}, {kNew, {on}}}, {}, false},
      // The load refuses a file holding a NUL: no whole text, so what lies
      // beside it may be all that is left of one.
      {"a .NEW and a .OLD beside a file holding a NUL",
       {{ConfigFileName, {off + std::string(1, '\0') + "rem"}}, {kOld, kept}, {kNew, {on}}},
       {},
       false},
      {"a .NEW beside a file that cannot be read",
       {{ConfigFileName, {off}}, {kNew, {on}}},
       {},
       false,
       ConfigFileName},
      {"two backups", {{ConfigFileName, {""}}, {kBackup, {off}}, {kOtherBackup, {off}}}, {}, false},
      {"a backup that cannot be read",
       {{ConfigFileName, {""}}, {kBackup, {off}}},
       {},
       false,
       kBackup},
      {"a backup of a file edited since",
       {{ConfigFileName, {"rem mine\r\n" + off}}, {kBackup, {off}}},
       {},
       false},
      {"a backup beside no file", {{kBackup, {off}}}, {}, false},
      {"a backup with zeros that is not of the file",
       {{ConfigFileName, {off}}, {kBackup, {"rem" + std::string(off.size() - 3, '\0')}}},
       {},
       false},
      // Zeros within both texts' length are neither unwritten room nor a
      // block's tail.
      {"a backup of a file with zeros where the old text was",
       {{ConfigFileName, {std::string(off.size(), '\0')}}, {kBackup, {off}}},
       {},
       false},
  };
}

// The machine with the case's files, and every read of the unreadable one
// failing (the calls found by a first run).
MemoryPlatform CaseMachine(const Case& each, const Road& road = kOneStepRoad) {
  const auto make = [&] {
    MemoryPlatform os = Machine(road);
    os.files = each.before;
    os.files[BatchFileName] = MemoryFile{kBatchOff};
    return os;
  };
  MemoryPlatform os = make();
  if (each.unreadable.empty()) return os;
  RepairLeftovers(os, os);
  std::vector<MemoryPlatform::Fault> faults;
  for (std::size_t n = 0; n < os.calls.size(); ++n) {
    if (os.calls[n] == Call::kReadWholeFile && os.call_paths[n] == each.unreadable) {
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

TEST(LeftoversTest, EachStateIsRepairedWhereCertainAndOtherwiseLeftAndSaid) {
  for (const Road& road : kRoads) {
    for (const Case& each : Cases()) {
      SCOPED_TRACE(std::string(road.name) + ": " + each.name);
      MemoryPlatform os = CaseMachine(each, road);
      RepairLeftovers(os, os);
      Files want = each.certain ? each.after : each.before;
      want[BatchFileName] = MemoryFile{kBatchOff};
      ASSERT_EQ(os.files.size(), want.size());
      for (const auto& [path, file] : want) {
        ASSERT_EQ(os.files.count(path), 1u) << path;
        EXPECT_EQ(os.files.at(path).bytes, file.bytes) << path;
        EXPECT_EQ(os.files.at(path).mask & kRhs, file.mask & kRhs) << path;
      }
      EXPECT_EQ(Said(os, "not certain"), each.certain ? 0 : 1);
      EXPECT_EQ(Said(os, "repaired") > 0, each.certain);
      // The look of the dry run finds the same, and changes nothing.
      MemoryPlatform look = CaseMachine(each, road);
      const std::vector<std::string> would = LeftoverRepairs(look, look);
      Files unchanged = each.before;
      unchanged[BatchFileName] = MemoryFile{kBatchOff};
      ASSERT_EQ(look.files.size(), unchanged.size());
      for (const auto& [path, file] : unchanged) {
        ASSERT_EQ(look.files.count(path), 1u) << path;
        EXPECT_EQ(look.files.at(path).bytes, file.bytes) << path;
        EXPECT_EQ(look.files.at(path).mask, file.mask) << path;
      }
      EXPECT_TRUE(look.warnings.empty());
      ASSERT_FALSE(would.empty());
      for (const std::string& line : would) {
        EXPECT_NE(line.find(each.certain ? "a run would first repair" : "would be left"),
                  std::string::npos)
            << line;
      }
    }
  }
}

TEST(LeftoversTest, TheRunGoesOnAfterTheRepair) {
  for (const Case& each : Cases()) {
    SCOPED_TRACE(each.name);
    MemoryPlatform os = CaseMachine(each);
    const bool has_config = os.files.count(ConfigFileName) != 0 || each.certain;
    const bool left_with_nul = !each.certain && os.files.count(ConfigFileName) != 0 &&
                               os.files.at(ConfigFileName).bytes.find('\0') != std::string::npos;
    const int code = Main(os, os);
    // Without a CONFIG.SYS to read, or with one left holding a NUL, the run
    // reports that as always.
    if (!has_config || left_with_nul || !each.unreadable.empty()) continue;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(os.status_boxes.size(), 1u);
  }
}

// A failure of any call of a repair, in any way, out of memory in it, or a
// kill before it: every text the state held whole is still whole under the
// file's name or where it was.
TEST(LeftoversTest, AFailureAnywhereInARepairLosesNoText) {
  int runs = 0;
  for (const Case& each : Cases()) {
    if (!each.certain) continue;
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
              try {
                RepairLeftovers(os, os);
              } catch (const std::bad_alloc&) {
              }
              if (os.kill_at && os.calls.size() > *os.kill_at) os.files = os.files_at_kill;
              return 0;
            },
            [&](const MemoryPlatform& os, int, const FaultPoint&) {
              SCOPED_TRACE(each.name);
              bool kept = false;
              for (const auto& [path, file] : os.files) {
                kept = kept || (file.bytes == text && path != BatchFileName);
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
