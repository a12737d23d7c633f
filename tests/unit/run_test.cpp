#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <new>
#include <optional>
#include <sstream>

#include "config_files/config_files.h"
#include "config_files/save.h"
#include "test_files.h"
#include "testing/fault_sim.h"
#include "testing/line_text.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

using namespace zelvor::test;

std::size_t CountOf(const MemoryPlatform& os, Call call) {
  return static_cast<std::size_t>(std::count(os.calls.begin(), os.calls.end(), call));
}

struct RunCase {
  const char* name;
  std::string batch, config, argument;
  std::string batch_after, config_after;
  std::optional<std::string> status;  // nothing: the run ends silently
};

class RunTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunTest, SwitchesWritesAndReports) {
  const RunCase& c = GetParam();
  MemoryPlatform os = Machine(c.batch, c.config, c.argument);
  EXPECT_EQ(Main(os, os), 0);
  EXPECT_EQ(os.files.at(BatchFileName).bytes, c.batch_after);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, c.config_after);
  EXPECT_EQ(os.files.size(), 2u);
  EXPECT_TRUE(os.error_reports.empty());
  if (c.status) {
    ASSERT_EQ(os.status_boxes.size(), 1u);
    EXPECT_EQ(os.status_boxes[0].first, "\xC7\xE5\xEB\xEE\xE2\xE8\xF0\xEF\xE0\xED\xF2\xE0 Windows");
    EXPECT_EQ(os.status_boxes[0].second,
              "\xC7\xE5\xEB\xEE\xE2\xE8\xF0\xEF\xE0\xED\xF2\xE0 " + *c.status);
  } else {
    EXPECT_TRUE(os.status_boxes.empty());
    EXPECT_EQ(CountOf(os, Call::kCreateNew) + CountOf(os, Call::kSetFileAttributes), 0u);
  }
}

const std::string kOn = kStatusOn;
const std::string kOff = kStatusOff;

INSTANTIATE_TEST_SUITE_P(
    Runs, RunTest,
    testing::Values(
        RunCase{"NoArgumentSwitchesOn", kBatchOff, kConfigOff, "", kBatchOn, kConfigOn, kOn},
        RunCase{"NoArgumentSwitchesOff", kBatchOn, kConfigOn, "",
                Crlf({"@echo off", "path c:\\dos"}), kConfigOff, kOff},
        RunCase{"DashSWhenOnEndsSilently", kBatchOn, kConfigOn, "-S", kBatchOn, kConfigOn,
                std::nullopt},
        RunCase{"SmallDashSWhenOnEndsSilently", kBatchOn, kConfigOn, "-s", kBatchOn, kConfigOn,
                std::nullopt},
        RunCase{"DashSWhenOffSwitchesOn", kBatchOff, kConfigOff, "-S", kBatchOn, kConfigOn, kOn},
        RunCase{"SlashSIsNoOption", kBatchOn, kConfigOn, "/S", Crlf({"@echo off", "path c:\\dos"}),
                kConfigOff, kOff},
        RunCase{"LongerArgumentIsNoOption", kBatchOn, kConfigOn, "-Sx",
                Crlf({"@echo off", "path c:\\dos"}), kConfigOff, kOff},
        RunCase{"LineBreaksBecomeCrLf", "path c:\\dos\ncls", "files=30\rbuffers=9", "",
                Crlf(Concat({{"@echo off", "path c:\\dos", "cls"}, kSetupBatch})),
                Crlf(Concat({{"files=30", "buffers=9"}, kSetupConfig})), kOn},
        // The closing end-of-file mark is the same line with or without a
        // break after it, and is written back with CR LF.
        RunCase{"AClosingMarkWithoutABreakStaysLast", "path c:\\dos\r\n\x1A", "files=30\n\x1A", "",
                Crlf(Concat({{"@echo off", "path c:\\dos"}, kSetupBatch, {"\x1A"}})),
                Crlf(Concat({{"files=30"}, kSetupConfig, {"\x1A"}})), kOn},
        RunCase{"AClosingMarkWithABreakStaysLast", "\x1A\r\n", "files=30\r\n\x1A\r", "",
                Crlf(Concat({{"@echo off"}, kSetupBatch, {"\x1A"}})),
                Crlf(Concat({{"files=30"}, kSetupConfig, {"\x1A"}})), kOn}),
    [](const auto& test) { return std::string(test.param.name); });

// Files holding DOS's end-of-file mark, as users and their tools leave them,
// switched on and then off, byte for byte.
struct MarkCase {
  const char* name;
  std::string batch, config;
  std::string batch_on, config_on;
  std::string batch_off, config_off;
};

class EndOfFileMarkTest : public testing::TestWithParam<MarkCase> {};

TEST_P(EndOfFileMarkTest, SetupGoesBeforeTheFirstMarkAndComesOutAgain) {
  const MarkCase& c = GetParam();
  MemoryPlatform os = Machine(c.batch, c.config);
  ASSERT_EQ(Main(os, os), 0);
  EXPECT_EQ(os.files.at(BatchFileName).bytes, c.batch_on);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, c.config_on);
  ASSERT_EQ(Main(os, os), 0);
  ASSERT_EQ(os.status_boxes.size(), 2u);
  EXPECT_NE(os.status_boxes[1].second.find(kStatusOff), std::string::npos);
  EXPECT_EQ(os.files.at(BatchFileName).bytes, c.batch_off);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, c.config_off);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, EndOfFileMarkTest,
    testing::Values(
        // COPY CON with ^Z typed at the end of the last line.
        MarkCase{"TextAndItsMarkEndTheLastLine", "@ECHO OFF\r\npath c:\\dos\x1A",
                 "FILES=30\r\nBUFFERS=20\x1A",
                 Crlf({"@echo off", "path c:\\dos"}) + kAddedBatchLines + "\x1A\r\n",
                 Crlf({"FILES=30", "BUFFERS=20"}) + kAddedConfigLines + "\x1A\r\n",
                 Crlf({"@echo off", "path c:\\dos", "\x1A"}),
                 Crlf({"FILES=30", "BUFFERS=20", "\x1A"})},
        MarkCase{"TwoMarks", "path c:\\dos\r\n\x1A\x1A", "files=30\x1A\x1A\r\n",
                 Crlf({"@echo off", "path c:\\dos"}) + kAddedBatchLines + "\x1A\x1A\r\n",
                 Crlf({"files=30"}) + kAddedConfigLines + "\x1A\x1A\r\n",
                 Crlf({"@echo off", "path c:\\dos", "\x1A\x1A"}), Crlf({"files=30", "\x1A\x1A"})},
        MarkCase{
            "LinesAfterTheMark", "path c:\\dos\r\n\x1A\r\ncls\r\nrem left by an editor\r\n",
            "files=30\r\n\x1A\r\ndevice=c:\\old.sys\r\n[NET]",
            Crlf({"@echo off", "path c:\\dos"}) + kAddedBatchLines +
                Crlf({"\x1A", "cls", "rem left by an editor"}),
            Crlf({"files=30"}) + kAddedConfigLines + Crlf({"\x1A", "device=c:\\old.sys", "[NET]"}),
            Crlf({"@echo off", "path c:\\dos", "\x1A", "cls", "rem left by an editor"}),
            Crlf({"files=30", "\x1A", "device=c:\\old.sys", "[NET]"})},
        MarkCase{"AMarkInsideALineWithTextAfterIt", "cls\r\npath c:\\dos\x1Agarbage\xFF\r\nmore",
                 "files=30\x1A\x01junk\x1A\r\nbuffers=20\r\n",
                 Crlf({"@echo off", "cls", "path c:\\dos"}) + kAddedBatchLines +
                     Crlf({"\x1Agarbage\xFF", "more"}),
                 Crlf({"files=30"}) + kAddedConfigLines + Crlf({"\x1A\x01junk\x1A", "buffers=20"}),
                 Crlf({"@echo off", "cls", "path c:\\dos", "\x1Agarbage\xFF", "more"}),
                 Crlf({"files=30", "\x1A\x01junk\x1A", "buffers=20"})},
        MarkCase{"ALoneMarkAsTheLastLine", "path c:\\dos\r\n\x1A", "files=30\r\n\x1A\r\n",
                 Crlf({"@echo off", "path c:\\dos"}) + kAddedBatchLines + "\x1A\r\n",
                 Crlf({"files=30"}) + kAddedConfigLines + "\x1A\r\n",
                 Crlf({"@echo off", "path c:\\dos", "\x1A"}), Crlf({"files=30", "\x1A"})},
        // The last header before the mark is a menu choice; the common one
        // after the mark is never read by DOS.
        MarkCase{"MenuBlocksWithHeadersAfterTheMark", "",
                 Crlf({"[menu]", "menuitem=NET", "[NET]", "device=net.sys\x1A", "[COMMON]"}),
                 Crlf({"@echo off"}) + kAddedBatchLines,
                 Crlf({"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[COMMON]"}) +
                     kAddedConfigLines + Crlf({"\x1A", "[COMMON]"}),
                 Crlf({"@echo off"}),
                 Crlf({"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[COMMON]", "\x1A",
                       "[COMMON]"})}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(IsSwitchOnOnlyTest, UpperCasesAsciiLettersOnly) {
  EXPECT_TRUE(IsSwitchOnOnly("-S"));
  EXPECT_TRUE(IsSwitchOnOnly("-s"));
  for (const char* other : {"", "-", "S", "/S", "--S", "-S ", " -S", "-SS", "\xADS"}) {
    EXPECT_FALSE(IsSwitchOnOnly(other)) << other;
  }
}

struct FailCase {
  const char* name;
  bool batch_exists, config_exists;
  std::string argument;
  bool config_read;  // was CONFIG.SYS opened at all
};

class MissingFileTest : public testing::TestWithParam<FailCase> {};

TEST_P(MissingFileTest, ReportsAndWritesNothing) {
  const FailCase& c = GetParam();
  MemoryPlatform os =
      Machine(c.batch_exists ? std::optional(kBatchOn) : std::nullopt,
              c.config_exists ? std::optional(kConfigOn) : std::nullopt, c.argument);
  EXPECT_EQ(Main(os, os), 1);
  EXPECT_TRUE(os.status_boxes.empty());
  EXPECT_EQ(CountOf(os, Call::kReadWholeFile), c.config_read ? 2u : 1u);
  EXPECT_EQ(CountOf(os, Call::kCreateNew), 0u);
  ASSERT_EQ(os.error_reports.size(), 1u);
  const std::string missing = c.batch_exists ? ConfigFileName : BatchFileName;
  EXPECT_EQ(os.error_reports[0],
            "Exception EFOpenError in module Zelvor at 0001A2B4.\r\n"
            "Cannot open file \"" +
                missing + "\". The system cannot find the file specified.\r\n");
  if (c.batch_exists) {
    EXPECT_EQ(os.files.at(BatchFileName).bytes, kBatchOn);
  }
  if (c.config_exists) {
    EXPECT_EQ(os.files.at(ConfigFileName).bytes, kConfigOn);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MissingFileTest,
                         testing::Values(FailCase{"BatchFile", false, true, "", false},
                                         FailCase{"ConfigFile", true, false, "", true},
                                         FailCase{"BatchFileUnderDashS", false, true, "-S", false},
                                         FailCase{"ConfigFileUnderDashS", true, false, "-S", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Another run holds the drive's lock (or it cannot be had): the run waits,
// then stops with the report before anything is read, repaired or saved;
// the other run's live .NEW file, which a repair would take for a leftover,
// stays.
struct HeldCase {
  const char* name;
  std::string batch, config, argument;
  bool lock_fails;  // the call fails, rather than finding the lock held
  std::string message;
};

class DriveHeldTest : public testing::TestWithParam<HeldCase> {};

TEST_P(DriveHeldTest, StopsBeforeAnythingWithTheReport) {
  const HeldCase& c = GetParam();
  MemoryPlatform os = Machine(c.batch, c.config, c.argument);
  const std::string live = ShortNameBeside(ConfigFileName, 0x1A2B, ".NEW");
  os.files[live] = MemoryFile{kConfigOn};
  os.drive_held_elsewhere = !c.lock_fails;
  if (c.lock_fails) os.faults = {MemoryPlatform::Fault{0, 0}};
  const std::map<std::string, MemoryFile> before = os.files;
  EXPECT_EQ(Main(os, os), 1);
  EXPECT_EQ(os.calls, std::vector<Call>{Call::kLockDrive});
  EXPECT_EQ(os.lock_waits,
            c.lock_fails ? std::vector<std::uint32_t>{} : std::vector{kDriveLockWaitMs});
  EXPECT_FALSE(os.drive_locked);
  ASSERT_EQ(os.files.size(), before.size());
  for (const auto& [path, file] : before) {
    ASSERT_EQ(os.files.count(path), 1u) << path;
    EXPECT_EQ(os.files.at(path).bytes, file.bytes) << path;
    EXPECT_EQ(os.files.at(path).mask, file.mask) << path;
  }
  EXPECT_TRUE(os.status_boxes.empty());
  EXPECT_TRUE(os.warnings.empty());
  EXPECT_EQ(os.error_reports,
            std::vector<std::string>{"Exception EFOpenError in module Zelvor at 0001A2B4.\r\n" +
                                     c.message + "\r\n"});
}

const std::string kHeld = "Another run of Zelvor is switching drive C:; nothing was changed.";

INSTANTIATE_TEST_SUITE_P(
    Runs, DriveHeldTest,
    testing::Values(HeldCase{"SwitchingOn", kBatchOff, kConfigOff, "", false, kHeld},
                    HeldCase{"SwitchingOff", kBatchOn, kConfigOn, "", false, kHeld},
                    HeldCase{"DashSWhenOn", kBatchOn, kConfigOn, "-S", false, kHeld},
                    HeldCase{"LockFails", kBatchOff, kConfigOff, "", true,
                             "Cannot lock drive C: against other runs of Zelvor. Insufficient "
                             "system resources exist to complete the requested service; nothing "
                             "was changed."}),
    [](const auto& test) { return std::string(test.param.name); });

// The lock is the run's first call and is let go after its last, the save's
// or the repair's, on each way a run ends well; but before the status box,
// which on Windows waits for the user and must not keep another run waiting.
TEST(DriveLockTest, HeldFromBeforeTheRepairToAfterTheSaveButNotOverTheBox) {
  struct Case {
    const char* name;
    std::string batch, config, argument;
    bool leftover;  // a .NEW file a cut run left beside a whole CONFIG.SYS
    bool box;
  };
  const Case cases[] = {
      {"switching on", kBatchOff, kConfigOff, "", false, true},
      {"switching off", kBatchOn, kConfigOn, "", false, true},
      {"-S finding it on", kBatchOn, kConfigOn, "-S", false, false},
      {"repairing, then switching", kBatchOff, kConfigOff, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform os = Machine(c.batch, c.config, c.argument);
    // What a cut run leaves: the start of the file's switch.
    if (c.leftover) {
      os.files[ShortNameBeside(ConfigFileName, 0x1A2B, ".NEW")] = MemoryFile{c.config.substr(0, 4)};
    }
    ASSERT_EQ(Main(os, os), 0);
    ASSERT_FALSE(os.calls.empty());
    EXPECT_EQ(os.calls.front(), Call::kLockDrive);
    EXPECT_EQ(CountOf(os, Call::kLockDrive), 1u);
    EXPECT_EQ(os.unlocked_at, os.calls.size());
    EXPECT_FALSE(os.drive_locked);
    EXPECT_EQ(os.status_boxes.size(), c.box ? 1u : 0u);
    EXPECT_FALSE(os.box_while_locked);
    EXPECT_EQ(os.files.size(), 2u);
    EXPECT_EQ(CountOf(os, Call::kRemove), c.leftover ? 1u : 0u);
  }
}

TEST(RunFailureTest, FailedConfigWriteLeavesTheBatchFileUntouched) {
  MemoryPlatform clean = Machine(kBatchOff, kConfigOff);
  ASSERT_EQ(Main(clean, clean), 0);
  // The first write of a run is the one to CONFIG.SYS.
  const auto first_write = std::find(clean.calls.begin(), clean.calls.end(), Call::kWrite);
  const auto second_write = std::find(first_write + 1, clean.calls.end(), Call::kWrite);
  ASSERT_NE(second_write, clean.calls.end());

  MemoryPlatform os = Machine(kBatchOff, kConfigOff);
  os.faults = {
      MemoryPlatform::Fault{static_cast<std::size_t>(first_write - clean.calls.begin()), 1}};
  EXPECT_EQ(Main(os, os), 1);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, kConfigOff);
  EXPECT_EQ(os.files.at(BatchFileName).bytes, kBatchOff);
  EXPECT_EQ(CountOf(os, Call::kCreateNew), 1u);
  EXPECT_TRUE(os.status_boxes.empty());
  ASSERT_EQ(os.error_reports.size(), 1u);
  EXPECT_NE(os.error_reports[0].find("EWriteError"), std::string::npos);
}

// On the road in place, AUTOEXEC.BAT's rewrite fails at its flush and its
// old text cannot be put back either (a failing call, or out of memory on
// the way): the file may hold the new setup, so CONFIG.SYS keeps its new
// text too, and the report says that both stay switched and where
// AUTOEXEC.BAT's old text waits. Never a new AUTOEXEC.BAT beside an old
// CONFIG.SYS.
TEST(RunFailureTest, ABatchFileThatCannotBePutBackKeepsConfigSwitchedToo) {
  // Both systems' roads in place: Windows cuts, closes and opens the file
  // again; Linux cuts it open, with a flush of its own where room goes.
  for (const Road* in_place : {&kInPlaceRoad, &kLinuxInPlaceRoad}) {
    const Road& road = *in_place;
    SCOPED_TRACE(road.name);
    const Start start{"", kBatchOff, "files=30\r\n"};
    MemoryPlatform clean = Machine(start, road);
    ASSERT_EQ(Main(clean, clean), 0);
    std::size_t batch_flush = clean.calls.size();
    for (std::size_t n = 0; n < clean.calls.size(); ++n) {
      if (clean.calls[n] == Call::kFlush && clean.call_paths[n] == BatchFileName) batch_flush = n;
    }
    ASSERT_LT(batch_flush, clean.calls.size());
    const auto setup = [&](MemoryPlatform& os) {
      PutStart(os, start);
      os.faults = {{batch_flush, 0}};
    };
    MemoryPlatform failed = Machine(road);
    setup(failed);
    ASSERT_EQ(Main(failed, failed), 1);
    // Every call of putting AUTOEXEC.BAT's old text back, up to its flush.
    std::size_t put_back_flush = batch_flush + 1;
    while (put_back_flush < failed.calls.size() &&
           (failed.calls[put_back_flush] != Call::kFlush ||
            failed.call_paths[put_back_flush] != BatchFileName)) {
      ++put_back_flush;
    }
    const auto putting_back = [&](const FaultPoint& point) {
      return point.call <= put_back_flush && point.before.call_paths[point.call] == BatchFileName;
    };
    int runs = 0, cases = 0;
    for (const Fault fault : {Fault::kFail, Fault::kOutOfMemory}) {
      runs += SweepFaults(
          road, {.fault = fault, .from = batch_flush + 1, .only = putting_back}, setup, RunMain,
          [&](const MemoryPlatform& os, int code, const FaultPoint&) {
            EXPECT_EQ(code, 1);
            if (os.files.at(BatchFileName).bytes == kBatchOff) return;  // put back after all
            ++cases;
            EXPECT_EQ(os.files.at(ConfigFileName).bytes, clean.files.at(ConfigFileName).bytes)
                << "a new AUTOEXEC.BAT beside an old CONFIG.SYS";
            ASSERT_EQ(os.error_reports.size(), 1u);
            const std::string& report = os.error_reports[0];
            EXPECT_NE(report.find("\"C:\\CONFIG.SYS\" stays switched too, since "
                                  "\"C:\\AUTOEXEC.BAT\" could not take its old text back"),
                      std::string::npos)
                << report;
            EXPECT_NE(report.find("the old text of \"C:\\AUTOEXEC.BAT\" is kept in \"C:\\TEMP\\"),
                      std::string::npos)
                << report;
          });
    }
    std::printf("AUTOEXEC.BAT not put back: %d runs, %d with it switched\n", runs, cases);
    EXPECT_GT(cases, 2);
  }
}

// AUTOEXEC.BAT cannot be saved after CONFIG.SYS was: by every road, CONFIG.SYS
// gets its old text back byte for byte with its attributes, and the report is
// AUTOEXEC.BAT's. Only where putting it back fails too does the report say
// that CONFIG.SYS stays switched.
TEST(RunFailureTest, AFailedBatchSavePutsConfigBack) {
  const std::string config = "files=30\nbuffers=20";  // not as a save writes it
  const std::uint32_t mask = kAttributeReadOnly | kAttributeHidden;
  for (const Road& road : kRoads) {
    const auto machine = [&] {
      return Machine(Start{"", kBatchOff, config, kAttributeArchive, mask}, road);
    };
    MemoryPlatform clean = machine();
    ASSERT_EQ(Main(clean, clean), 0);
    // The call that gives AUTOEXEC.BAT its new text, once both new texts
    // are on the disk and CONFIG.SYS has taken its own: the replace of its
    // new file, the rename that moves the old one aside, or the rewrite in
    // place.
    std::size_t batch_write = clean.calls.size();
    for (std::size_t n = 0; n < clean.calls.size(); ++n) {
      const std::string& path = clean.call_paths[n];
      if ((clean.calls[n] == Call::kReplace && IsBeside(path, BatchFileName)) ||
          ((clean.calls[n] == Call::kRename || clean.calls[n] == Call::kWrite) &&
           path == BatchFileName)) {
        batch_write = n;
      }
    }
    ASSERT_LT(batch_write, clean.calls.size()) << road.name;

    MemoryPlatform os = machine();
    os.faults = {{batch_write, 0}};
    EXPECT_EQ(Main(os, os), 1) << road.name;
    EXPECT_EQ(os.files.at(ConfigFileName).bytes, config) << road.name;
    EXPECT_EQ(os.files.at(ConfigFileName).mask, mask) << road.name;
    EXPECT_EQ(os.files.at(BatchFileName).bytes, kBatchOff) << road.name;
    EXPECT_EQ(os.files.size(), 2u) << road.name;
    EXPECT_TRUE(os.status_boxes.empty());
    ASSERT_EQ(os.error_reports.size(), 1u);
    EXPECT_EQ(os.error_reports[0].find("CONFIG.SYS"), std::string::npos) << os.error_reports[0];

    // The first write for CONFIG.SYS after the failure: its old text going back.
    std::size_t put_back = batch_write + 1;
    while (put_back < os.calls.size() && (os.calls[put_back] != Call::kWrite ||
                                          (os.call_paths[put_back] != ConfigFileName &&
                                           !IsBeside(os.call_paths[put_back], ConfigFileName)))) {
      ++put_back;
    }
    ASSERT_LT(put_back, os.calls.size());
    MemoryPlatform twice = machine();
    twice.faults = {{batch_write, 0}, {put_back, 0}};
    EXPECT_EQ(Main(twice, twice), 1) << road.name;
    EXPECT_EQ(twice.files.at(ConfigFileName).bytes, clean.files.at(ConfigFileName).bytes);
    EXPECT_EQ(twice.files.at(BatchFileName).bytes, kBatchOff) << road.name;
    ASSERT_EQ(twice.error_reports.size(), 1u);
    // The report is AUTOEXEC.BAT's: a rewrite in place that failed, or a new
    // file that could not take the name (Linux's form names no class).
    const char* const report_starts =
        IsWindows(road.system)
            ? (road.in_place ? "Exception EWriteError" : "Exception EFCreateError")
            : (road.in_place ? "Zelvor: Stream write error" : "Zelvor: Cannot create file");
    EXPECT_EQ(twice.error_reports[0].rfind(report_starts, 0), 0u) << twice.error_reports[0];
    EXPECT_NE(twice.error_reports[0].find(
                  "; \"C:\\CONFIG.SYS\" stays switched, since putting its old text back failed: "),
              std::string::npos)
        << twice.error_reports[0];
  }
}

TEST(RunFailureTest, FileWithNulIsRefusedAndNothingIsWritten) {
  const std::string with_nul("files=30\r\n\0device=x\r\n", 22);
  MemoryPlatform os = Machine(kBatchOff, with_nul);
  EXPECT_EQ(Main(os, os), 1);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, with_nul);
  EXPECT_EQ(CountOf(os, Call::kCreateNew), 0u);
  ASSERT_EQ(os.error_reports.size(), 1u);
  EXPECT_NE(os.error_reports[0].find("\"C:\\CONFIG.SYS\""), std::string::npos);
}

TEST(RunFailureTest, WindirWithLineBreakStopsSwitchingOnBeforeAnyWrite) {
  MemoryPlatform os = Machine(kBatchOff, kConfigOff);
  os.environment["windir"] = "C:\\WINDOWS\r\ndevice=evil.sys";
  EXPECT_EQ(Main(os, os), 1);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, kConfigOff);
  EXPECT_EQ(CountOf(os, Call::kCreateNew), 0u);
  ASSERT_EQ(os.error_reports.size(), 1u);
  EXPECT_NE(os.error_reports[0].find("EInvalidWindowsDir"), std::string::npos);

  MemoryPlatform off = Machine(kBatchOn, kConfigOn);
  off.environment["windir"] = "C:\\WINDOWS\r\ndevice=evil.sys";
  EXPECT_EQ(Main(off, off), 0);
  EXPECT_EQ(off.files.at(ConfigFileName).bytes, kConfigOff);
}

// Where the system does not set windir itself, switching on without one is
// refused before anything is written; what needs no windir runs as ever.
// A windir the run refuses: nothing was written, no box, and one report of
// EInvalidWindowsDir with this message.
void ExpectRefusedBeforeWriting(const MemoryPlatform& os, const std::string& batch,
                                const std::string& config, const std::string& message) {
  EXPECT_EQ(os.files.at(BatchFileName).bytes, batch);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, config);
  EXPECT_EQ(CountOf(os, Call::kSetFileAttributes) + CountOf(os, Call::kCreateNew) +
                CountOf(os, Call::kOpenInPlace) + CountOf(os, Call::kCreateTemporary),
            0u);
  EXPECT_TRUE(os.status_boxes.empty());
  ASSERT_EQ(os.error_reports.size(), 1u);
  EXPECT_EQ(os.error_reports[0],
            "Exception EInvalidWindowsDir in module Zelvor at 0001A2B4.\r\n" + message + "\r\n");
}

struct WindirCase {
  const char* name;
  std::optional<std::string> windir;  // nothing: unset
  bool setup_on;
  std::string argument;
  int exit_code;
};

class RequiredWindirTest : public testing::TestWithParam<WindirCase> {};

TEST_P(RequiredWindirTest, RefusesOnlySwitchingOn) {
  const WindirCase& c = GetParam();
  const std::string batch = c.setup_on ? kBatchOn : kBatchOff;
  const std::string config = c.setup_on ? kConfigOn : kConfigOff;
  MemoryPlatform os = Machine(batch, config, c.argument);
  os.requires_windir = true;
  os.environment.erase("windir");
  if (c.windir) os.environment["windir"] = *c.windir;
  EXPECT_EQ(Main(os, os), c.exit_code);
  if (c.exit_code == 1) {
    ExpectRefusedBeforeWriting(os, batch, config,
                               "The environment variable \"windir\" is not set or empty; set it "
                               "to the Windows folder as DOS sees it, for example "
                               "windir='C:\\WINDOWS'; nothing was changed.");
  } else {
    // Switched off, or left on by -S.
    EXPECT_TRUE(os.error_reports.empty());
    EXPECT_EQ(os.files.at(ConfigFileName).bytes, c.argument.empty() ? kConfigOff : kConfigOn);
    EXPECT_EQ(os.status_boxes.size(), c.argument.empty() ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windir, RequiredWindirTest,
    testing::Values(WindirCase{"UnsetSwitchingOn", std::nullopt, false, "", 1},
                    WindirCase{"EmptySwitchingOn", "", false, "", 1},
                    WindirCase{"UnsetSwitchingOnUnderDashS", std::nullopt, false, "-S", 1},
                    WindirCase{"EmptySwitchingOnUnderDashS", "", false, "-S", 1},
                    WindirCase{"UnsetSwitchingOff", std::nullopt, true, "", 0},
                    WindirCase{"EmptySwitchingOff", "", true, "", 0},
                    WindirCase{"UnsetDashSFindingItOn", std::nullopt, true, "-S", 0}),
    [](const auto& test) { return std::string(test.param.name); });

// A windir the user sets by hand must be a DOS path: a folder of this
// machine, or one without its drive, would land in CONFIG.SYS as it is, and
// DOS would end a line's path at a space or a separator in it.
TEST(RequiredWindirTest, AValueThatIsNoDosPathIsRefusedBeforeAnyWrite) {
  for (const char* windir : {"/home/user/dos/c/WINDOWS",
                             "WINDOWS",
                             "\\WINDOWS",
                             "C:WINDOWS",
                             "D:",
                             "C:/WINDOWS",
                             "1:\\WINDOWS",
                             "::\\X",
                             "C",
                             "~/c/windows",
                             "C:\\MY WIN",
                             "C:\\WIN\tDOS",
                             "C:\\WIN;D:\\DOS",
                             "C:\\WIN,1",
                             "C:\\WIN=X",
                             "C:\\WIN%OS%",
                             "C:\\W\"X",
                             "C:\\WIN/NT",
                             "C:\\WIN*",
                             "C:\\[WIN]",
                             "C:\\WIN|X",
                             "C:\\W:X",
                             "C:\\W<X>",
                             "C:\\W+X",
                             "C:\\WIN?"}) {
    MemoryPlatform os = Machine(kBatchOff, kConfigOff);
    os.requires_windir = true;
    os.environment["windir"] = windir;
    EXPECT_EQ(Main(os, os), 1) << windir;
    EXPECT_EQ(os.files.at(BatchFileName).bytes, kBatchOff);
    EXPECT_EQ(os.files.at(ConfigFileName).bytes, kConfigOff);
    EXPECT_EQ(CountOf(os, Call::kSetFileAttributes) + CountOf(os, Call::kCreateNew) +
                  CountOf(os, Call::kOpenInPlace) + CountOf(os, Call::kCreateTemporary),
              0u)
        << windir;
    ASSERT_EQ(os.error_reports.size(), 1u);
    EXPECT_EQ(os.error_reports[0],
              std::string("Exception EInvalidWindowsDir in module Zelvor at 0001A2B4.\r\n"
                          "The environment variable \"windir\" is \"") +
                  windir +
                  "\", not a DOS path; set it to the Windows folder as DOS sees it, a drive "
                  "letter, a colon and a backslash first, then names without spaces or any of "
                  "\"*+,/:;<=>?[]|%, for example windir='C:\\WINDOWS'; nothing was changed.\r\n");
  }
}

// What DOS does take in a name stays: the characters of a short name, the
// letters of the code page, a dot, and a backslash at the end.
TEST(RequiredWindirTest, NamesDosTakesAreAccepted) {
  for (const char* windir : {"C:\\WINDOWS", "d:\\win98~1", "C:\\WIN.OLD\\", "C:\\A!#$&'()-@^_`{}~",
                             "C:\\\xCE\xCA\xCD\xC0"}) {
    MemoryPlatform os = Machine(kBatchOff, kConfigOff);
    os.requires_windir = true;
    os.environment["windir"] = windir;
    EXPECT_EQ(Main(os, os), 0) << windir;
    EXPECT_TRUE(os.error_reports.empty()) << windir << ": " << os.error_reports[0];
  }
}

// A windir that could not be read is no unset one: lines naming no folder
// would be a guess. On Windows, which needs no windir, as where it must be set.
TEST(RequiredWindirTest, AFailedReadIsReportedBeforeAnyWrite) {
  for (const bool requires_windir : {false, true}) {
    MemoryPlatform clean = Machine(kBatchOff, kConfigOff);
    clean.requires_windir = requires_windir;
    ASSERT_EQ(Main(clean, clean), 0);
    const auto read =
        std::find(clean.calls.begin(), clean.calls.end(), Call::kGetEnvironmentVariable);
    ASSERT_NE(read, clean.calls.end());
    MemoryPlatform os = Machine(kBatchOff, kConfigOff);
    os.requires_windir = requires_windir;
    os.faults = {{static_cast<std::size_t>(read - clean.calls.begin()), 0}};
    EXPECT_EQ(Main(os, os), 1);
    ExpectRefusedBeforeWriting(os, kBatchOff, kConfigOff,
                               "The environment variable \"windir\" could not be read. Not enough "
                               "memory resources are available to process this command; nothing "
                               "was changed.");
  }
}

struct DosWindirCase {
  const char* windir;
  const char* in_lines;
};

// Backslashes at its end are not doubled in the lines; any drive letter in
// either case will do.
TEST(RequiredWindirTest, ADosPathIsTakenWithoutADoubledBackslash) {
  for (const DosWindirCase& c :
       {DosWindirCase{"C:\\WINDOWS", "C:\\WINDOWS"}, DosWindirCase{"C:\\WINDOWS\\", "C:\\WINDOWS"},
        DosWindirCase{"c:\\win98\\\\", "c:\\win98"}, DosWindirCase{"C:\\", "C:"},
        DosWindirCase{"d:\\WIN", "d:\\WIN"}}) {
    MemoryPlatform os = Machine(kBatchOff, kConfigOff);
    os.requires_windir = true;
    os.environment["windir"] = c.windir;
    EXPECT_EQ(Main(os, os), 0) << c.windir;
    EXPECT_EQ(os.files.at(ConfigFileName).bytes,
              Crlf(Concat({{"files=30"}, SetupConfigLines(c.in_lines)})))
        << c.windir;
    EXPECT_EQ(os.files.at(BatchFileName).bytes,
              Crlf(Concat({{"@echo off", "path c:\\dos"}, SetupBatchLines(c.in_lines)})))
        << c.windir;
  }
}

// Zelvor.exe takes windir as Windows gives it, whatever it looks like.
TEST(RequiredWindirTest, WhereTheSystemSetsItTheValueStandsAsItIs) {
  for (const std::string windir : {"C:\\WINDOWS\\", "/c/windows", "D:"}) {
    MemoryPlatform os = Machine(kBatchOff, kConfigOff);
    os.environment["windir"] = windir;
    EXPECT_EQ(Main(os, os), 0);
    EXPECT_EQ(os.files.at(ConfigFileName).bytes,
              Crlf(Concat({{"files=30"}, SetupConfigLines(windir)})));
  }
}

// Each file the lines name that drive C: lacks is named, and the switch
// goes on; another drive cannot be looked into, which is said once, and
// Windows sets windir itself, so nothing is said there.
TEST(RequiredWindirTest, EachMissingDriverFileIsNamedAndTheSwitchGoesOn) {
  MemoryPlatform os = Machine(kBatchOff, kConfigOff);
  os.requires_windir = true;
  os.environment["windir"] = "C:\\WINDOWS\\";
  // Every second driver there, the others missing.
  std::vector<std::string> missing;
  for (std::size_t n = 0; n < kSetupDrivers.size(); ++n) {
    const std::string path = "C:\\WINDOWS\\COMMAND\\" + kSetupDrivers[n];
    if (n % 2 == 1) {
      os.files[path] = MemoryFile{"driver"};
    } else {
      missing.push_back("\"" + path + "\", which a line added names, is missing (looked for as \"" +
                        path + "\"); DOS will fail on that line");
    }
  }
  EXPECT_EQ(Main(os, os), 0);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, kConfigOn);
  EXPECT_EQ(os.status_boxes.size(), 1u);
  EXPECT_EQ(os.warnings, missing);

  for (const bool by_hand : {true, false}) {
    MemoryPlatform other = Machine(kBatchOff, kConfigOff);
    other.requires_windir = by_hand;
    other.environment["windir"] = by_hand ? "D:\\WINDOWS" : "C:\\WINDOWS";
    EXPECT_EQ(Main(other, other), 0);
    const std::vector<std::string> said_once{
        "windir is \"D:\\WINDOWS\", on drive D:, and only drive C: is known here, so the "
        "driver files the lines added name are not checked"};
    EXPECT_EQ(other.warnings, by_hand ? said_once : std::vector<std::string>{});
    EXPECT_EQ(CountOf(other, Call::kGetFileAttributes), 2u);  // one per save
  }
}

TEST(RunFailureTest, AStateThatCannotBeShownIsAnErrorAfterTheSwitch) {
  for (const bool on : {false, true}) {
    MemoryPlatform os = on ? Machine(kBatchOn, kConfigOn) : Machine(kBatchOff, kConfigOff);
    os.status_fails = true;
    EXPECT_EQ(Main(os, os), 1);
    EXPECT_EQ(os.files.at(BatchFileName).bytes,
              on ? Crlf({"@echo off", "path c:\\dos"}) : kBatchOn);
    EXPECT_EQ(os.files.at(ConfigFileName).bytes, on ? kConfigOff : kConfigOn);
    ASSERT_EQ(os.error_reports.size(), 1u);
    EXPECT_EQ(os.error_reports[0], std::string("Exception EWriteError in module Zelvor at "
                                               "0001A2B4.\r\nThe setup was switched ") +
                                       (on ? "off" : "on") +
                                       " in both files, but the new state could not be shown. "
                                       "The handle is invalid.\r\n");
  }
}

// Out of memory while the state is shown, once both files are switched: the
// report still says that they are.
TEST(RunFailureTest, OutOfMemoryShowingTheStateStillSaysBothFilesAreSwitched) {
  class NoMemoryForTheStatus : public MemoryPlatform {
   public:
    bool ShowStatus(const std::string&, const std::string&, OsError&) override {
      throw std::bad_alloc();
    }
  };
  NoMemoryForTheStatus os;
  os.files = Machine(kBatchOff, kConfigOff).files;
  os.environment["windir"] = "C:\\WINDOWS";
  EXPECT_EQ(Main(os, os), 1);
  EXPECT_EQ(os.files.at(BatchFileName).bytes, kBatchOn);
  EXPECT_EQ(os.files.at(ConfigFileName).bytes, kConfigOn);
  ASSERT_EQ(os.error_reports.size(), 1u);
  EXPECT_NE(os.error_reports[0].find("The setup was switched on in both files, but the new state "
                                     "could not be shown."),
            std::string::npos)
      << os.error_reports[0];
}

TEST(ErrorReportTest, AddsAFullStopOnlyWhereOneIsMissing) {
  MemoryPlatform os;
  os.code_offset = 0xAB;
  EXPECT_EQ(FormatErrorReport(os, EWriteError("Stream write error", nullptr)),
            "Exception EWriteError in module Zelvor at 000000AB.\r\nStream write error.\r\n");
  EXPECT_EQ(FormatErrorReport(os, EWriteError("Done.", nullptr)),
            "Exception EWriteError in module Zelvor at 000000AB.\r\nDone.\r\n");
  EXPECT_EQ(FormatErrorReport(os, EWriteError("", nullptr)),
            "Exception EWriteError in module Zelvor at 000000AB.\r\n\r\n");
}

// A system whose status box raises an error of its own, from one of two
// places in its code, and whose offsets are the addresses themselves.
class RaisingStatus : public MemoryPlatform {
 public:
  explicit RaisingStatus(std::string message, bool second_place = false)
      : message_(std::move(message)), second_place_(second_place) {
    files = Machine(kBatchOff, kConfigOff).files;
    environment["windir"] = "C:\\WINDOWS";
  }
  bool ShowStatus(const std::string&, const std::string&, OsError&) override {
    if (second_place_) Raise<EWriteError>(message_ + " again");
    Raise<EWriteError>(message_);
  }
  std::uint32_t CodeOffset(const void* address) override {
    MemoryPlatform::CodeOffset(address);
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
  }

 private:
  std::string message_;
  bool second_place_;
};

// The offset follows the place the error was raised from: the same place
// gives the same offset, another place another, whatever the message.
TEST(ErrorReportTest, NamesTheCodeThatRaisedTheError) {
  MemoryPlatform missing;
  EXPECT_EQ(Main(missing, missing), 1);
  EXPECT_NE(missing.last_code_address, nullptr);

  RaisingStatus first("Cannot show"), again("Other words"), elsewhere("Cannot show", true);
  for (RaisingStatus* os : {&first, &again, &elsewhere}) {
    EXPECT_EQ(Main(*os, *os), 1);
    ASSERT_EQ(os->error_reports.size(), 1u);
    std::ostringstream hex;
    hex << std::hex << std::uppercase << std::setw(8) << std::setfill('0')
        << static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(os->last_code_address));
    EXPECT_EQ(os->error_reports[0].rfind(
                  "Exception EWriteError in module Zelvor at " + hex.str() + ".\r\n", 0),
              0u)
        << os->error_reports[0];
  }
  EXPECT_EQ(first.last_code_address, again.last_code_address);
  EXPECT_NE(first.last_code_address, elsewhere.last_code_address);
  EXPECT_NE(first.last_code_address, missing.last_code_address);
  EXPECT_NE(elsewhere.last_code_address, missing.last_code_address);
}

// The report made without memory is the same text as the one made with it:
// one builder, one full-stop rule, the module as the platform names it.
TEST(ErrorReportTest, WithoutMemoryTheReportIsTheSameText) {
  class NoMemoryForTheReport : public RaisingStatus {
   public:
    using RaisingStatus::RaisingStatus;
    std::string ModuleName() override {
      if (++asked > 1) throw std::bad_alloc();
      return "ZELVOR.EXE";
    }
    int asked = 0;
  };
  for (const char* message : {"Done.", "Not done", ""}) {
    RaisingStatus with_memory(message);
    NoMemoryForTheReport without(message);
    EXPECT_EQ(Main(with_memory, with_memory), 1);
    EXPECT_EQ(Main(without, without), 1);
    EXPECT_EQ(without.asked, 2);
    ASSERT_EQ(without.error_reports.size(), 1u);
    ASSERT_EQ(with_memory.error_reports.size(), 1u);
    std::string expected = with_memory.error_reports[0];
    expected.replace(expected.find("Zelvor"), 6, "ZELVOR.EXE");
    EXPECT_EQ(without.error_reports[0], expected) << message;
  }
}

// Out of memory even for the text of the report: it comes all the same,
// from room made before the run, with what it must say about the files.
TEST(ErrorReportTest, OutOfMemoryForTheReportItselfStillShowsIt) {
  class NoMemoryForTheReport : public MemoryPlatform {
   public:
    // Asked once at the start and again for the report.
    std::string ModuleName() override {
      if (++asked > 1) throw std::bad_alloc();
      return MemoryPlatform::ModuleName();
    }
    int asked = 0;
  };
  MemoryPlatform clean = Machine(kBatchOff, kConfigOff);
  ASSERT_EQ(Main(clean, clean), 0);
  // AUTOEXEC.BAT's new file cannot take the name, and CONFIG.SYS's old text
  // cannot go back either.
  std::size_t replace = 0;
  while (clean.calls[replace] != Call::kReplace ||
         !IsBeside(clean.call_paths[replace], BatchFileName)) {
    ++replace;
  }
  MemoryPlatform failed = Machine(kBatchOff, kConfigOff);
  failed.faults = {{replace, 0}};
  ASSERT_EQ(Main(failed, failed), 1);
  std::size_t put_back = replace;
  while (failed.calls[put_back] != Call::kWrite) ++put_back;
  const auto run = [&](MemoryPlatform& os) {
    os.files = Machine(kBatchOff, kConfigOff).files;
    os.environment["windir"] = "C:\\WINDOWS";
    os.faults = {{replace, 0}, {put_back, 0}};
    EXPECT_EQ(Main(os, os), 1);
    EXPECT_EQ(os.files.at(ConfigFileName).bytes, clean.files.at(ConfigFileName).bytes);
    EXPECT_EQ(os.files.at(BatchFileName).bytes, kBatchOff);
    EXPECT_EQ(os.error_reports.size(), 1u);
  };
  MemoryPlatform with_memory;
  run(with_memory);
  NoMemoryForTheReport without;
  run(without);
  EXPECT_EQ(without.asked, 2);
  ASSERT_EQ(with_memory.error_reports.size(), 1u);
  EXPECT_NE(with_memory.error_reports[0].find("\"C:\\CONFIG.SYS\" stays switched"),
            std::string::npos)
      << with_memory.error_reports[0];
  EXPECT_EQ(without.error_reports, with_memory.error_reports);
}

}  // namespace
}  // namespace zelvor
