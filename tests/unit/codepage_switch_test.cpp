#include "codepage_switch/codepage_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/cp1251.h"
#include "base/exceptions.h"
#include "test_files.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

using namespace zelvor::test;
using Lines = std::vector<std::string>;

SwitchState StateOf(const Lines& batch, const Lines& config) {
  SwitchState setup;
  for (const auto& line : batch) BatchLines(setup).Append(line);
  for (const auto& line : config) ConfigLines(setup).Append(line);
  return setup;
}

MemoryPlatform WithWindir(const char* windir) {
  MemoryPlatform os;
  if (windir != nullptr) os.environment["windir"] = windir;
  return os;
}

struct SwitchCase {
  const char* name;
  Lines batch, config;
  bool was_on;
  Lines batch_after, config_after;
};

class SwitchTest : public testing::TestWithParam<SwitchCase> {};

// Each case on lists built line by line and on lists split from a file's
// text, as a run loads them.
TEST_P(SwitchTest, DetectsAndSwitches) {
  const SwitchCase& c = GetParam();
  for (const bool loaded : {false, true}) {
    MemoryPlatform os = WithWindir("C:\\WINDOWS");
    SwitchState setup = StateOf(c.batch, c.config);
    if (loaded) {
      BatchLines(setup) = SplitLines(JoinLines(BatchLines(setup)));
      ConfigLines(setup) = SplitLines(JoinLines(ConfigLines(setup)));
    }
    EXPECT_EQ(Detect(os, setup), c.was_on) << loaded;
    EXPECT_EQ(setup.WasOn, c.was_on);
    Switch(os, os, setup);
    EXPECT_EQ(BatchLines(setup).Lines(), c.batch_after) << loaded;
    EXPECT_EQ(ConfigLines(setup).Lines(), c.config_after) << loaded;
  }
}

const Lines kFullBatch = {"@echo off", "path c:\\dos", kPrepareLine, kSelectLine, kKeybLine};
const Lines kFullConfig = {"files=30", kCountryLine, kDisplayLine};
const std::string kMark = "\x1A";  // the end-of-file mark, alone on its line
// An empty batch file switched on.
const Lines kSetupBatch = {"@echo off", kPrepareLine, kSelectLine, kKeybLine};

INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchTest,
    testing::Values(
        SwitchCase{
            "NoMarkersAddsAllSix", {"path c:\\dos"}, {"files=30"}, false, kFullBatch, kFullConfig},
        SwitchCase{"EmptyFilesAddAllSix",
                   {},
                   {},
                   false,
                   {"@echo off", kPrepareLine, kSelectLine, kKeybLine},
                   {kCountryLine, kDisplayLine}},
        SwitchCase{"FullSetupIsRemovedAndEchoOffStays",
                   kFullBatch,
                   kFullConfig,
                   true,
                   {"@echo off", "path c:\\dos"},
                   {"files=30"}},
        SwitchCase{"PartialSetupIsReplacedNotDoubled",
                   {"keyb ru", "path c:\\dos"},
                   {},
                   false,
                   {"@echo off", "path c:\\dos", kPrepareLine, kSelectLine, kKeybLine},
                   {kCountryLine, kDisplayLine}},
        SwitchCase{"OnlyTheLastOfTwoKeyboardLinesGoes",
                   {"keyb us", kPrepareLine, kSelectLine, kKeybLine},
                   {kCountryLine, kDisplayLine},
                   true,
                   {"keyb us"},
                   {}},
        SwitchCase{"CapitalsCommentsAndLongerWordsCount",
                   {"REM MODE CON CODEPAGE PREPARE", "Mode Con Codepage Select", "keyboard"},
                   {"DEVICE=C:\\DOS\\DISPLAY.SYS", "rem countryside", "files=30"},
                   true,
                   {},
                   {"files=30"}},
        SwitchCase{"SetupSpreadOverTheWrongFilesCountsAsOn",
                   {"country", "display.sys", "a"},
                   {"keyb ru", "con codepage prepare", "con codepage select", "b"},
                   true,
                   {"a"},
                   {"b"}},
        SwitchCase{"CapitalEchoOffIsReplacedAtTheTop",
                   {"path c:\\dos", "@ECHO OFF"},
                   {},
                   false,
                   {"@echo off", "path c:\\dos", kPrepareLine, kSelectLine, kKeybLine},
                   {kCountryLine, kDisplayLine}},
        SwitchCase{"OnlyTheLaterOfTwoEchoOffLinesGoes",
                   {"echo off", "cls", "@echo off"},
                   {},
                   false,
                   {"@echo off", "echo off", "cls", kPrepareLine, kSelectLine, kKeybLine},
                   {kCountryLine, kDisplayLine}},
        SwitchCase{"ALineHoldingTwoMarkersIsRemovedOnce",
                   {kPrepareLine, kSelectLine, "c:\\mouse", kKeybLine},
                   {"files=30", "rem display.sys needs country", "buffers=20"},
                   true,
                   {"c:\\mouse"},
                   {"files=30", "buffers=20"}},
        // DOS reads a start-up file no further than an end-of-file mark.
        SwitchCase{"LinesAddedAtTheEndGoBeforeAClosingMark",
                   {"path c:\\dos", kMark},
                   {"files=30", kMark},
                   false,
                   {"@echo off", "path c:\\dos", kPrepareLine, kSelectLine, kKeybLine, kMark},
                   {"files=30", kCountryLine, kDisplayLine, kMark}},
        SwitchCase{"AFileOfTheMarkAloneGetsTheSetupBeforeIt",
                   {kMark},
                   {kMark},
                   false,
                   {"@echo off", kPrepareLine, kSelectLine, kKeybLine, kMark},
                   {kCountryLine, kDisplayLine, kMark}},
        // Wherever the first mark stands: text before it on its line stays a
        // line of its own, the mark and all after it follow the setup.
        SwitchCase{
            "TheFirstMarkTakesTheSetupWhereverItStands",
            {"path c:\\dos\x1A", "\x1A\x1A"},
            {kMark, "files=30", " \x1A"},
            false,
            {"@echo off", "path c:\\dos", kPrepareLine, kSelectLine, kKeybLine, kMark, "\x1A\x1A"},
            {kCountryLine, kDisplayLine, kMark, "files=30", " \x1A"}},
        SwitchCase{
            "BlanksBeforeAMarkStayALineAndBytesAfterItStayWithIt",
            {"cls", " \t\x1A\x01x\x1A"},
            {"files=30", "buffers=20\x1Ajunk\xFF", "rem"},
            false,
            {"@echo off", "cls", " \t", kPrepareLine, kSelectLine, kKeybLine, "\x1A\x01x\x1A"},
            {"files=30", "buffers=20", kCountryLine, kDisplayLine, "\x1Ajunk\xFF", "rem"}},
        // The echo off rule sees the text before the mark as a line of its
        // own, so the mark stays; the place is found again after the rule
        // and the new top line have moved the lines.
        SwitchCase{"AnEchoOffBeforeTheMarkOnItsLineGoesAndTheMarkStays",
                   {"path c:\\dos", "@ECHO OFF\x1A", "rem not read"},
                   {},
                   false,
                   {"@echo off", "path c:\\dos", kPrepareLine, kSelectLine, kKeybLine, kMark,
                    "rem not read"},
                   {kCountryLine, kDisplayLine}},
        SwitchCase{"AnEchoOffLineAfterTheMarkGoesAndTheSetupStaysBeforeIt",
                   {"echo off", "cls\x1A", "echo off"},
                   {},
                   false,
                   {"@echo off", "echo off", "cls", kPrepareLine, kSelectLine, kKeybLine, kMark},
                   {kCountryLine, kDisplayLine}},
        SwitchCase{"AnEchoOffLineBeforeTheMarkMovesNoSetupLine",
                   {"echo off", "cls\x1A", "rem"},
                   {},
                   false,
                   {"@echo off", "cls", kPrepareLine, kSelectLine, kKeybLine, kMark, "rem"},
                   {kCountryLine, kDisplayLine}},
        // The last "echo off" on the first mark's own line takes that mark
        // with it: the next one ends what DOS reads, and the setup goes there.
        SwitchCase{"AnEchoOffOnTheMarksOwnLineTakesTheMarkWithIt",
                   {"path c:\\dos", "\x1A echo off", "rem\x1A", "cls"},
                   {},
                   false,
                   {"@echo off", "path c:\\dos", "rem", kPrepareLine, kSelectLine, kKeybLine, kMark,
                    "cls"},
                   {kCountryLine, kDisplayLine}},
        SwitchCase{"AMarkLeftLastByTheRemovalGetsTheSetupBeforeIt",
                   {"echo off", "path c:\\dos", kMark, "keyb ru"},
                   {kMark, kCountryLine},
                   false,
                   {"@echo off", "path c:\\dos", kPrepareLine, kSelectLine, kKeybLine, kMark},
                   {kCountryLine, kDisplayLine, kMark}},
        SwitchCase{"SwitchingOffRemovesTheLinesBeforeTheMark",
                   {"@echo off", kPrepareLine, kSelectLine, kKeybLine, kMark},
                   {kCountryLine, kDisplayLine, kMark},
                   true,
                   {"@echo off", kMark},
                   {kMark}},
        // Lines at the end of a file of boot-menu blocks belong to its last
        // block; a common block reaches every menu choice.
        SwitchCase{"LinesThatHeadNoBlockAddNoCommonHeader",
                   {},
                   {"[]", "[menu] rem", "rem [NET]", "files=30"},
                   false,
                   kSetupBatch,
                   {"[]", "[menu] rem", "rem [NET]", "files=30", kCountryLine, kDisplayLine}},
        SwitchCase{"ALastCommonBlockInAnyCaseTakesTheLines",
                   {},
                   {"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[Common]", "files=30"},
                   false,
                   kSetupBatch,
                   {"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[Common]", "files=30",
                    kCountryLine, kDisplayLine}},
        SwitchCase{"ALastNamedBlockGetsACommonOneAfterIt",
                   {},
                   {"[menu]", "menuitem=NET", "[common]", "files=30", "[NET]", "device=net.sys"},
                   false,
                   kSetupBatch,
                   {"[menu]", "menuitem=NET", "[common]", "files=30", "[NET]", "device=net.sys",
                    "[COMMON]", kCountryLine, kDisplayLine}},
        SwitchCase{"AMenuBlockAloneGetsACommonOneAfterIt",
                   {},
                   {"[MENU]", "menuitem=WIN"},
                   false,
                   kSetupBatch,
                   {"[MENU]", "menuitem=WIN", "[COMMON]", kCountryLine, kDisplayLine}},
        SwitchCase{"BlanksAroundAndInsideTheBracketsAreLeftOut",
                   {},
                   {"\t[NET] ", "x", " \t[ \tcoMMon\t ]\t "},
                   false,
                   kSetupBatch,
                   {"\t[NET] ", "x", " \t[ \tcoMMon\t ]\t ", kCountryLine, kDisplayLine}},
        SwitchCase{"BlanksAroundANamedHeaderOrWithinItsNameStillMakeItNamed",
                   {},
                   {"[COMMON]", "files=30", " [COM MON]\t", "device=x.sys", "\t[ NET ] ", "y"},
                   false,
                   kSetupBatch,
                   {"[COMMON]", "files=30", " [COM MON]\t", "device=x.sys", "\t[ NET ] ", "y",
                    "[COMMON]", kCountryLine, kDisplayLine}},
        SwitchCase{"ACommonHeaderAndTheSetupGoBeforeAClosingMark",
                   {},
                   {"[menu]", "menuitem=NET", "[NET]", "device=net.sys", kMark},
                   false,
                   kSetupBatch,
                   {"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[COMMON]", kCountryLine,
                    kDisplayLine, kMark}},
        // DOS reads no block header after the first mark.
        SwitchCase{"HeadersAfterTheFirstMarkAreNotLookedAt",
                   {},
                   {"[menu]", "menuitem=NET", "[NET]", "device=net.sys\x1A[COMMON]", "[COMMON]"},
                   false,
                   kSetupBatch,
                   {"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[COMMON]", kCountryLine,
                    kDisplayLine, "\x1A[COMMON]", "[COMMON]"}},
        SwitchCase{"ANamedHeaderAfterTheFirstMarkAddsNoCommonOne",
                   {},
                   {"[menu]", "[common]", "files=30", kMark, "[NET]"},
                   false,
                   kSetupBatch,
                   {"[menu]", "[common]", "files=30", kCountryLine, kDisplayLine, kMark, "[NET]"}},
        SwitchCase{"AHeaderBeforeTheMarkOnItsLineCounts",
                   {},
                   {"[menu]", "[NET]\x1A"},
                   false,
                   kSetupBatch,
                   {"[menu]", "[NET]", "[COMMON]", kCountryLine, kDisplayLine, kMark}},
        SwitchCase{"SwitchingOffLeavesTheCommonHeader",
                   kFullBatch,
                   {"[menu]", "[NET]", "x", "[COMMON]", kCountryLine, kDisplayLine, kMark},
                   true,
                   {"@echo off", "path c:\\dos"},
                   {"[menu]", "[NET]", "x", "[COMMON]", kMark}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FindLastLineTest, IgnoresCaseOfCyrillicLettersToo) {
  MemoryPlatform os;
  SwitchState setup = StateOf({"\xEA\xEB\xFE\xF7", "x", "\xCA\xCB\xDE\xD7 2", "y"}, {});
  EXPECT_EQ(FindLastLine(os, setup, "\xEA\xEB\xDE", kBatchList), 2);
  EXPECT_EQ(FindLastLine(os, setup, "\xB8", kBatchList), kNoLine);
  EXPECT_EQ(FindLastLine(os, setup, "x", kConfigList), kNoLine);
}

TEST(SetupLinesTest, PathsStartAtCommandWhenWindirIsUnsetOrEmpty) {
  for (const char* windir : {static_cast<const char*>(nullptr), ""}) {
    MemoryPlatform os = WithWindir(windir);
    SwitchState setup;
    Detect(os, setup);
    Switch(os, os, setup);
    EXPECT_EQ(ConfigLines(setup).Lines(),
              (Lines{"Country=007,866,\\COMMAND\\country.sys",
                     "DeviceHigh=\\COMMAND\\display.sys con=(ega,,1)"}));
    EXPECT_EQ(BatchLines(setup).Get(1), "lh mode con codepage prepare=((866) \\COMMAND\\ega3.cpi)");
    EXPECT_EQ(BatchLines(setup).Get(3), "lh keyb ru,,\\COMMAND\\keybrd3.sys");
  }
}

TEST(SetupLinesTest, ALongWindirIsTakenWhole) {
  const std::string windir = "D:\\" + std::string(100000, 'W');
  MemoryPlatform os = WithWindir(windir.c_str());
  SwitchState setup;
  Detect(os, setup);
  Switch(os, os, setup);
  EXPECT_EQ(ConfigLines(setup).Get(0), "Country=007,866," + windir + "\\COMMAND\\country.sys");
}

TEST(SetupLinesTest, WindirWithALineBreakIsRefusedOnlyWhenSwitchingOn) {
  for (const std::string& windir :
       {std::string("C:\\WIN\r\nkeyb"), std::string("C:\\WIN\nx"), std::string("C:\\WIN\r"),
        std::string("C:\\W\0x", 5), std::string("C:\\W\x1A.")}) {
    MemoryPlatform os;
    os.environment["windir"] = windir;
    SwitchState off;
    Detect(os, off);
    EXPECT_THROW(Switch(os, os, off), EInvalidWindowsDir) << windir;

    SwitchState on = StateOf(kFullBatch, kFullConfig);
    ASSERT_TRUE(Detect(os, on));
    os.calls.clear();
    Switch(os, os, on);
    EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kGetEnvironmentVariable), 0);
  }
}

// A system whose windir reads differently each time it is asked, as when one
// read fails and the next does not.
class ChangingWindir : public MemoryPlatform {
 public:
  bool GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                              OsError& error) override {
    MemoryPlatform::GetEnvironmentVariable(name, value, error);
    value = "C:\\WIN" + std::to_string(++reads_);
    return true;
  }

 private:
  int reads_ = 0;
};

TEST(SetupLinesTest, WindirIsReadOnceAndEveryLineNamesThatFolder) {
  ChangingWindir os;
  SwitchState setup = StateOf({kMark}, {"[menu]", "[A]"});
  ASSERT_FALSE(Detect(os, setup));
  Switch(os, os, setup);
  EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kGetEnvironmentVariable), 1);
  EXPECT_EQ(ConfigLines(setup).Lines(),
            (Lines{"[menu]", "[A]", "[COMMON]", "Country=007,866,C:\\WIN1\\COMMAND\\country.sys",
                   "DeviceHigh=C:\\WIN1\\COMMAND\\display.sys con=(ega,,1)"}));
  EXPECT_EQ(BatchLines(setup).Lines(),
            (Lines{"@echo off", "lh mode con codepage prepare=((866) C:\\WIN1\\COMMAND\\ega3.cpi)",
                   "lh mode con codepage select=866", "lh keyb ru,,C:\\WIN1\\COMMAND\\keybrd3.sys",
                   kMark}));
}

TEST(SetupLinesTest, MenuBlocksGainOneCommonHeaderOverManySwitches) {
  const std::vector<std::pair<Lines, Lines>> configs = {
      // as loaded, and as left by switching on and then off
      {{"[menu]", "menuitem=NET", "[NET]", "device=net.sys"},
       {"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[COMMON]"}},
      {{"[menu]", "[A]", kMark}, {"[menu]", "[A]", "[COMMON]", kMark}},
      {{"[A]", "[common]", "files=30", kMark}, {"[A]", "[common]", "files=30", kMark}},
  };
  for (const auto& [config, config_off] : configs) {
    MemoryPlatform os = WithWindir("C:\\WINDOWS");
    SwitchState setup = StateOf({}, config);
    ASSERT_FALSE(Detect(os, setup));
    Switch(os, os, setup);
    const Lines first_on = ConfigLines(setup).Lines();
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(Detect(os, setup));
      Switch(os, os, setup);
      EXPECT_EQ(ConfigLines(setup).Lines(), config_off) << round;
      ASSERT_FALSE(Detect(os, setup));
      Switch(os, os, setup);
      EXPECT_EQ(ConfigLines(setup).Lines(), first_on) << round;
    }
  }
}

TEST(SetupLinesTest, OnThenOffGivesBackTheFormerLines) {
  const std::vector<std::pair<Lines, Lines>> files = {
      {{"path c:\\dos", "ECHO OFF", "cls"}, {"files=30", "buffers=20"}},
      {{"echo off", "rem", "@echo off"}, {}},
      {{}, {"device=himem.sys"}},
      {{"path c:\\dos", kMark}, {"files=30", kMark}},
  };
  for (const auto& [batch, config] : files) {
    MemoryPlatform os = WithWindir("C:\\WINDOWS");
    SwitchState setup = StateOf(batch, config);
    ASSERT_FALSE(Detect(os, setup));
    Switch(os, os, setup);
    ASSERT_TRUE(Detect(os, setup));
    Switch(os, os, setup);

    Lines expected_batch = batch;
    const auto last_echo =
        std::find_if(expected_batch.rbegin(), expected_batch.rend(), [](const std::string& l) {
          return UpperCase1251(l).find("ECHO OFF") != std::string::npos;
        });
    if (last_echo != expected_batch.rend()) expected_batch.erase(std::next(last_echo).base());
    expected_batch.insert(expected_batch.begin(), "@echo off");
    EXPECT_EQ(BatchLines(setup).Lines(), expected_batch);
    EXPECT_EQ(ConfigLines(setup).Lines(), config);
  }
}

}  // namespace
}  // namespace zelvor
