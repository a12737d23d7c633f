/*
 * Checks how two lists of start-up lines, batch and config, are switched from plain to set up and
 * back. StateOf fills a SwitchState, Detect looks for the markers and leaves its verdict in WasOn,
 * and Switch then adds or removes the setup lines, so every Switch here follows a Detect on the
 * same state. SwitchTest sends a table of before-and-after lists down that path. The single tests
 * after it cover the case-blind search, the marker tables, how windir reaches the written paths,
 * and repeated switching. The system is a MemoryPlatform, whose environment the tests fill and
 * whose recorded calls they count.
 */
#include "codepage_switch/codepage_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/cp1251.h"
#include "base/exceptions.h"
#include "test_files.h"
#include "testing/line_text.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

using namespace zelvor::test;

// Goes through Append line by line, so no file text is split here; SwitchTest makes its second
// pass from split text for that reason. WasOn keeps its default until Detect runs.
SwitchState StateOf(const Lines& batch, const Lines& config) {
  SwitchState setup;
  for (const auto& line : batch) Append(BatchLines(setup), line);
  for (const auto& line : config) Append(ConfigLines(setup), line);
  return setup;
}

MemoryPlatform WithWindir(const char* windir) {
  MemoryPlatform os;
  // A null pointer leaves windir out of the environment altogether, while "" stores it as an empty
  // value; the two are separate cases for the code that reads it.
  if (windir != nullptr) os.environment["windir"] = windir;
  return os;
}

// One row of the table: the lists before, the verdict Detect must give on them, and the lists
// after a single Switch. The verdict also sets the direction: with was_on false the after lists
// hold the setup, with true they have lost it.
struct SwitchCase {
  // Becomes the last part of the generated test's name, so GoogleTest needs it to be unique in the
  // table and made of letters, digits and underscores, without blanks.
  const char* name;
  Lines batch, config;
  bool was_on;
  Lines batch_after, config_after;
};

// The class has no members of its own because each pass of the test builds its own platform and
// state.
class SwitchTest : public testing::TestWithParam<SwitchCase> {};

// Each case on lists built line by line and on lists split from a file's
// text, as a run loads them.
TEST_P(SwitchTest, DetectsAndSwitches) {
  const SwitchCase& c = GetParam();
  // Switch changes the state in place, so both passes start from a fresh one; the second must give
  // the same result as the first.
  for (const bool loaded : {false, true}) {
    MemoryPlatform os = WithWindir("C:\\WINDOWS");
    SwitchState setup = StateOf(c.batch, c.config);
    if (loaded) {
      // Joining and splitting again must happen before Detect, so that detection and the switch
      // both work on lists as they come out of SplitLines. Cases with an end-of-file mark inside a
      // line, such as "cls\x1A", depend on this pass to show that loading such text changes
      // nothing in the outcome.
      BatchLines(setup) = SplitLines(JoinLines(BatchLines(setup)));
      ConfigLines(setup) = SplitLines(JoinLines(ConfigLines(setup)));
    }
    EXPECT_EQ(Detect(os, setup), c.was_on) << loaded;
    // The return value and the stored flag must agree, since Switch is given no direction of its
    // own, only the state.
    EXPECT_EQ(setup.WasOn, c.was_on);
    Switch(os, os, setup);
    EXPECT_EQ(LinesOf(BatchLines(setup)), c.batch_after) << loaded;
    EXPECT_EQ(LinesOf(ConfigLines(setup)), c.config_after) << loaded;
  }
}

// Each marker in a line that still holds it: in capitals after a REM, with
// capital initials, or inside a longer word; then the lines given.
Lines Disguised(const Lines& markers, const Lines& then) {
  Lines lines;
  // The position in the list picks the disguise: markers 0, 3, 6 get the REM form, 1, 4, 7 the
  // capital initials, and 2, 5, 8 the longer word. Adding or reordering markers therefore changes
  // which disguise each one is tried with.
  for (std::size_t n = 0; n < markers.size(); ++n) {
    std::string line = markers[n];
    if (n % 3 == 0) {
      // A line behind REM does nothing when DOS runs the file, yet it must count: detection goes
      // by the text of a line, not by its effect.
      line = "REM " + UpperCase1251(line);
    } else if (n % 3 == 1) {
      // A letter counts as an initial at the start of the line or right after a blank, so "mode
      // con" would become "Mode Con". The look back at line[c - 1] is reached only when c is above
      // 0.
      for (std::size_t c = 0; c < line.size(); ++c) {
        if (c == 0 || line[c - 1] == ' ') line[c] = UpperCase1251(line.substr(c, 1))[0];
      }
    } else {
      // The marker now has no word border on either side, as "mouse" would turn into
      // "xmouseboard", so only a plain substring search finds it.
      line = "x" + line + "board";
    }
    lines.push_back(line);
  }
  return Concat({lines, then});
}

// The lines with one more put before line n.
Lines Before(Lines lines, std::size_t n, const std::string& line) {
  // n may equal the number of lines, which appends; anything larger would step past the end of the
  // vector. The list is taken by value, so the caller's constant is left as it was.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(n), line);
  return lines;
}

// The texts in one line, a blank between each two.
std::string Joined(const Lines& texts) {
  std::string line;
  for (const std::string& text : texts) line += (line.empty() ? "" : " ") + text;
  return line;
}

// Serves in both directions: it is what switching on makes of the single line "path c:\dos", and
// the starting point of the cases that switch off. The "@echo off" on top is not part of
// kSetupBatch, which is why it is still there after switching off.
const Lines kFullBatch = Concat({{"@echo off", "path c:\\dos"}, kSetupBatch});
const Lines kFullConfig = Concat({{"files=30"}, kSetupConfig});
const std::string kMark = "\x1A";  // the end-of-file mark, alone on its line
// A line of another setup, carrying one marker.
const std::string kForeignLine = kBatchMarkers.back() + " us";
// An empty batch file switched on.
const Lines kEmptyBatchOn = Concat({{"@echo off"}, kSetupBatch});

// Switching on first drops the last line carrying each marker, then the last "echo off" line, and
// only then adds "@echo off" on top and the setup. In PartialSetupIsReplacedNotDoubled
// kForeignLine carries one marker, too few for a verdict of on, yet it goes before the whole setup
// is added. Switching off removes one line per marker and adds nothing, so in
// OnlyTheLastOfTwoLinesWithAMarkerGoes the setup's own line goes and kForeignLine, standing above
// it, stays. The lambda at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchTest,
    testing::Values(
        SwitchCase{"NoMarkersAddsTheWholeSetup",
                   {"path c:\\dos"},
                   {"files=30"},
                   false,
                   kFullBatch,
                   kFullConfig},
        SwitchCase{"EmptyFilesGetTheWholeSetup", {}, {}, false, kEmptyBatchOn, kSetupConfig},
        SwitchCase{"FullSetupIsRemovedAndEchoOffStays",
                   kFullBatch,
                   kFullConfig,
                   true,
                   {"@echo off", "path c:\\dos"},
                   {"files=30"}},
        SwitchCase{"PartialSetupIsReplacedNotDoubled",
                   {kForeignLine, "path c:\\dos"},
                   {},
                   false,
                   Concat({{"@echo off", "path c:\\dos"}, kSetupBatch}),
                   kSetupConfig},
        SwitchCase{"OnlyTheLastOfTwoLinesWithAMarkerGoes",
                   Concat({{kForeignLine}, kSetupBatch}),
                   kSetupConfig,
                   true,
                   {kForeignLine},
                   {}},
        SwitchCase{"CapitalsCommentsAndLongerWordsCount",
                   Disguised(kBatchMarkers, {}),
                   Disguised(kConfigMarkers, {"files=30"}),
                   true,
                   {},
                   {"files=30"}},
        SwitchCase{"SetupSpreadOverTheWrongFilesCountsAsOn",
                   Concat({kConfigMarkers, {"a"}}),
                   Concat({kBatchMarkers, {"b"}}),
                   true,
                   {"a"},
                   {"b"}},
        SwitchCase{"CapitalEchoOffIsReplacedAtTheTop",
                   {"path c:\\dos", "@ECHO OFF"},
                   {},
                   false,
                   Concat({{"@echo off", "path c:\\dos"}, kSetupBatch}),
                   kSetupConfig},
        SwitchCase{"OnlyTheLaterOfTwoEchoOffLinesGoes",
                   {"echo off", "cls", "@echo off"},
                   {},
                   false,
                   Concat({{"@echo off", "echo off", "cls"}, kSetupBatch}),
                   kSetupConfig},
        SwitchCase{"ALineHoldingTwoMarkersIsRemovedOnce",
                   Before(kSetupBatch, kSetupBatch.size() - 1, "c:\\mouse"),
                   {"files=30", "rem " + Joined(kConfigMarkers), "buffers=20"},
                   true,
                   {"c:\\mouse"},
                   {"files=30", "buffers=20"}},
        // DOS reads a start-up file no further than an end-of-file mark.
        SwitchCase{"LinesAddedAtTheEndGoBeforeAClosingMark",
                   {"path c:\\dos", kMark},
                   {"files=30", kMark},
                   false,
                   Concat({{"@echo off", "path c:\\dos"}, kSetupBatch, {kMark}}),
                   Concat({{"files=30"}, kSetupConfig, {kMark}})},
        SwitchCase{"AFileOfTheMarkAloneGetsTheSetupBeforeIt",
                   {kMark},
                   {kMark},
                   false,
                   Concat({{"@echo off"}, kSetupBatch, {kMark}}),
                   Concat({kSetupConfig, {kMark}})},
        // Wherever the first mark stands: text before it on its line stays a
        // line of its own, the mark and all after it follow the setup.
        SwitchCase{"TheFirstMarkTakesTheSetupWhereverItStands",
                   {"path c:\\dos\x1A", "\x1A\x1A"},
                   {kMark, "files=30", " \x1A"},
                   false,
                   Concat({{"@echo off", "path c:\\dos"}, kSetupBatch, {kMark, "\x1A\x1A"}}),
                   Concat({kSetupConfig, {kMark, "files=30", " \x1A"}})},
        SwitchCase{"BlanksBeforeAMarkStayALineAndBytesAfterItStayWithIt",
                   {"cls", " \t\x1A\x01x\x1A"},
                   {"files=30", "buffers=20\x1Ajunk\xFF", "rem"},
                   false,
                   Concat({{"@echo off", "cls", " \t"}, kSetupBatch, {"\x1A\x01x\x1A"}}),
                   Concat({{"files=30", "buffers=20"}, kSetupConfig, {"\x1Ajunk\xFF", "rem"}})},
        // The echo off rule sees the text before the mark as a line of its
        // own, so the mark stays; the place is found again after the rule
        // and the new top line have moved the lines.
        SwitchCase{"AnEchoOffBeforeTheMarkOnItsLineGoesAndTheMarkStays",
                   {"path c:\\dos", "@ECHO OFF\x1A", "rem not read"},
                   {},
                   false,
                   Concat({{"@echo off", "path c:\\dos"}, kSetupBatch, {kMark, "rem not read"}}),
                   kSetupConfig},
        SwitchCase{"AnEchoOffLineAfterTheMarkGoesAndTheSetupStaysBeforeIt",
                   {"echo off", "cls\x1A", "echo off"},
                   {},
                   false,
                   Concat({{"@echo off", "echo off", "cls"}, kSetupBatch, {kMark}}),
                   kSetupConfig},
        SwitchCase{"AnEchoOffLineBeforeTheMarkMovesNoSetupLine",
                   {"echo off", "cls\x1A", "rem"},
                   {},
                   false,
                   Concat({{"@echo off", "cls"}, kSetupBatch, {kMark, "rem"}}),
                   kSetupConfig},
        // The last "echo off" on the first mark's own line takes that mark
        // with it: the next one ends what DOS reads, and the setup goes there.
        SwitchCase{"AnEchoOffOnTheMarksOwnLineTakesTheMarkWithIt",
                   {"path c:\\dos", "\x1A echo off", "rem\x1A", "cls"},
                   {},
                   false,
                   Concat({{"@echo off", "path c:\\dos", "rem"}, kSetupBatch, {kMark, "cls"}}),
                   kSetupConfig},
        SwitchCase{"AMarkLeftLastByTheRemovalGetsTheSetupBeforeIt",
                   {"echo off", "path c:\\dos", kMark, kForeignLine},
                   {kMark, kSetupConfig[0]},
                   false,
                   Concat({{"@echo off", "path c:\\dos"}, kSetupBatch, {kMark}}),
                   Concat({kSetupConfig, {kMark}})},
        SwitchCase{"SwitchingOffRemovesTheLinesBeforeTheMark",
                   Concat({{"@echo off"}, kSetupBatch, {kMark}}),
                   Concat({kSetupConfig, {kMark}}),
                   true,
                   {"@echo off", kMark},
                   {kMark}},
        // Lines at the end of a file of boot-menu blocks belong to its last
        // block; a common block reaches every menu choice.
        SwitchCase{"LinesThatHeadNoBlockAddNoCommonHeader",
                   {},
                   {"[]", "[menu] rem", "rem [NET]", "files=30"},
                   false,
                   kEmptyBatchOn,
                   Concat({{"[]", "[menu] rem", "rem [NET]", "files=30"}, kSetupConfig})},
        SwitchCase{
            "ALastCommonBlockInAnyCaseTakesTheLines",
            {},
            {"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[Common]", "files=30"},
            false,
            kEmptyBatchOn,
            Concat({{"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[Common]", "files=30"},
                    kSetupConfig})},
        SwitchCase{"ALastNamedBlockGetsACommonOneAfterIt",
                   {},
                   {"[menu]", "menuitem=NET", "[common]", "files=30", "[NET]", "device=net.sys"},
                   false,
                   kEmptyBatchOn,
                   Concat({{"[menu]", "menuitem=NET", "[common]", "files=30", "[NET]",
                            "device=net.sys", "[COMMON]"},
                           kSetupConfig})},
        SwitchCase{"AMenuBlockAloneGetsACommonOneAfterIt",
                   {},
                   {"[MENU]", "menuitem=WIN"},
                   false,
                   kEmptyBatchOn,
                   Concat({{"[MENU]", "menuitem=WIN", "[COMMON]"}, kSetupConfig})},
        SwitchCase{"BlanksAroundAndInsideTheBracketsAreLeftOut",
                   {},
                   {"\t[NET] ", "x", " \t[ \tcoMMon\t ]\t "},
                   false,
                   kEmptyBatchOn,
                   Concat({{"\t[NET] ", "x", " \t[ \tcoMMon\t ]\t "}, kSetupConfig})},
        SwitchCase{"BlanksAroundANamedHeaderOrWithinItsNameStillMakeItNamed",
                   {},
                   {"[COMMON]", "files=30", " [COM MON]\t", "device=x.sys", "\t[ NET ] ", "y"},
                   false,
                   kEmptyBatchOn,
                   Concat({{"[COMMON]", "files=30", " [COM MON]\t", "device=x.sys", "\t[ NET ] ",
                            "y", "[COMMON]"},
                           kSetupConfig})},
        SwitchCase{"ACommonHeaderAndTheSetupGoBeforeAClosingMark",
                   {},
                   {"[menu]", "menuitem=NET", "[NET]", "device=net.sys", kMark},
                   false,
                   kEmptyBatchOn,
                   Concat({{"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[COMMON]"},
                           kSetupConfig,
                           {kMark}})},
        // DOS reads no block header after the first mark.
        SwitchCase{"HeadersAfterTheFirstMarkAreNotLookedAt",
                   {},
                   {"[menu]", "menuitem=NET", "[NET]", "device=net.sys\x1A[COMMON]", "[COMMON]"},
                   false,
                   kEmptyBatchOn,
                   Concat({{"[menu]", "menuitem=NET", "[NET]", "device=net.sys", "[COMMON]"},
                           kSetupConfig,
                           {"\x1A[COMMON]", "[COMMON]"}})},
        SwitchCase{"ANamedHeaderAfterTheFirstMarkAddsNoCommonOne",
                   {},
                   {"[menu]", "[common]", "files=30", kMark, "[NET]"},
                   false,
                   kEmptyBatchOn,
                   Concat({{"[menu]", "[common]", "files=30"}, kSetupConfig, {kMark, "[NET]"}})},
        SwitchCase{"AHeaderBeforeTheMarkOnItsLineCounts",
                   {},
                   {"[menu]", "[NET]\x1A"},
                   false,
                   kEmptyBatchOn,
                   Concat({{"[menu]", "[NET]", "[COMMON]"}, kSetupConfig, {kMark}})},
        SwitchCase{"SwitchingOffLeavesTheCommonHeader",
                   kFullBatch,
                   Concat({{"[menu]", "[NET]", "x", "[COMMON]"}, kSetupConfig, {kMark}}),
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

// What detection looks for in each list is what the fixture's lines carry.
TEST(SetupLinesTest, EachListsMarkersAreTheFixtures) {
  // The markers are sorted by list but keep their order within kSetupLines, so the comparisons
  // below check order as well as content.
  Lines config;
  Lines batch;
  for (const SetupLine& line : kSetupLines) {
    (line.list == kConfigList ? config : batch).emplace_back(line.marker);
  }
  EXPECT_EQ(config, kConfigMarkers);
  EXPECT_EQ(batch, kBatchMarkers);
  // Markers must hold the config markers first and the batch ones after them; the two lists
  // compared alone would not show a change in that order.
  EXPECT_EQ(Lines(Markers.begin(), Markers.end()), Concat({kConfigMarkers, kBatchMarkers}));
}

// With no folder to put in front, both cases must give the same lines as a folder of "". The cast
// is needed because nullptr and "" have different types, and the loop's braced list must have a
// single one.
TEST(SetupLinesTest, PathsStartAtCommandWhenWindirIsUnsetOrEmpty) {
  for (const char* windir : {static_cast<const char*>(nullptr), ""}) {
    MemoryPlatform os = WithWindir(windir);
    SwitchState setup;
    Detect(os, setup);
    Switch(os, os, setup);
    EXPECT_EQ(LinesOf(ConfigLines(setup)), SetupConfigLines(""));
    EXPECT_EQ(LinesOf(BatchLines(setup)), Concat({{"@echo off"}, SetupBatchLines("")}));
  }
}

// The folder is 100003 characters long, 3 for "D:\" and 100000 for the rest, so a fixed-size
// buffer anywhere on the way to the written lines would cut it and fail the comparison.
TEST(SetupLinesTest, ALongWindirIsTakenWhole) {
  const std::string windir = "D:\\" + std::string(100000, 'W');
  MemoryPlatform os = WithWindir(windir.c_str());
  SwitchState setup;
  Detect(os, setup);
  Switch(os, os, setup);
  EXPECT_EQ(LinesOf(ConfigLines(setup)), SetupConfigLines(windir));
  EXPECT_EQ(LinesOf(BatchLines(setup)), Concat({{"@echo off"}, SetupBatchLines(windir)}));
}

// Besides CR and LF the values include a NUL and an end-of-file mark, and each must be refused
// just as a line break is. The length 5 is what keeps the NUL: it takes the four characters of
// C:\W and the zero byte, where a plain literal would stop before it.
TEST(SetupLinesTest, WindirWithALineBreakIsRefusedOnlyWhenSwitchingOn) {
  for (const std::string& windir :
       {std::string("C:\\WIN\r\nkeyb"), std::string("C:\\WIN\nx"), std::string("C:\\WIN\r"),
        std::string("C:\\W\0x", 5), std::string("C:\\W\x1A.")}) {
    MemoryPlatform os;
    // Set directly and not through WithWindir, whose const char* parameter would end the value at
    // the NUL.
    os.environment["windir"] = windir;
    SwitchState off;
    // An empty state is detected as off, so the Switch that follows tries to switch on and needs
    // the folder.
    Detect(os, off);
    EXPECT_THROW(Switch(os, os, off), EInvalidWindowsDir) << windir;

    SwitchState on = StateOf(kFullBatch, kFullConfig);
    ASSERT_TRUE(Detect(os, on));
    // Clears the record so that only calls made by Switch are counted. Removing lines needs no
    // path, so the bad windir must be neither read nor refused here, and a user with such a
    // setting can still switch off.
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
    // The base method is called for its entry in os.calls, which the test counts; the value it
    // finds is then overwritten.
    MemoryPlatform::GetEnvironmentVariable(name, value, error);
    // The counter goes up before use: the first read gives C:\WIN1, the second C:\WIN2, and so on.
    value = "C:\\WIN" + std::to_string(++reads_);
    return true;
  }

 private:
  int reads_ = 0;
};

// Both files get lines with paths, so a read per file or per line would show up as C:\WIN2 in the
// later ones.
TEST(SetupLinesTest, WindirIsReadOnceAndEveryLineNamesThatFolder) {
  ChangingWindir os;
  SwitchState setup = StateOf({kMark}, {"[menu]", "[A]"});
  ASSERT_FALSE(Detect(os, setup));
  Switch(os, os, setup);
  // The record is not cleared after Detect, so the one read allowed covers Detect and Switch
  // together.
  EXPECT_EQ(std::count(os.calls.begin(), os.calls.end(), Call::kGetEnvironmentVariable), 1);
  EXPECT_EQ(LinesOf(ConfigLines(setup)),
            Concat({{"[menu]", "[A]", "[COMMON]"}, SetupConfigLines("C:\\WIN1")}));
  EXPECT_EQ(LinesOf(BatchLines(setup)),
            Concat({{"@echo off"}, SetupBatchLines("C:\\WIN1"), {kMark}}));
}

TEST(SetupLinesTest, MenuBlocksGainOneCommonHeaderOverManySwitches) {
  // In the first two entries the last block is a named one, so switching on adds [COMMON] and
  // switching off leaves it behind. The third already ends in a common block, so nothing is added
  // and both of its lists are equal.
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
    // The result of the first switch on is the yardstick for the later ones. A second header,
    // added because the one left behind was not recognised, would make a later list longer than
    // this one.
    const Lines first_on = LinesOf(ConfigLines(setup));
    // Each round starts switched on, goes off and comes back on, so the next round finds the state
    // it needs. Detect has to run before each Switch, as the verdict from the previous direction
    // no longer holds.
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(Detect(os, setup));
      Switch(os, os, setup);
      EXPECT_EQ(LinesOf(ConfigLines(setup)), config_off) << round;
      ASSERT_FALSE(Detect(os, setup));
      Switch(os, os, setup);
      EXPECT_EQ(LinesOf(ConfigLines(setup)), first_on) << round;
    }
  }
}

// The config lines must come back exactly, as none of these files has a block header. The batch
// file comes back except for its echo line: {"echo off", "rem", "@echo off"} ends as {"@echo off",
// "echo off", "rem"}, the last echo line gone and a new one on top.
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
    // Works out the expected list independently of Switch. Searching from the back finds the last
    // line that contains the text in either case, with or without the "@".
    const auto last_echo =
        std::find_if(expected_batch.rbegin(), expected_batch.rend(), [](const std::string& l) {
          return UpperCase1251(l).find("ECHO OFF") != std::string::npos;
        });
    // base() of a reverse iterator points one element past the one it refers to, hence the step
    // forward first. With the match at index 2 of three lines, base() alone would be end(), while
    // next().base() is index 2. When no line matches, as in a batch file without an echo line,
    // nothing is erased.
    if (last_echo != expected_batch.rend()) expected_batch.erase(std::next(last_echo).base());
    // Must come after the search and the erase: put in earlier, this line would itself be found
    // and removed in a file with no other echo line.
    expected_batch.insert(expected_batch.begin(), "@echo off");
    EXPECT_EQ(LinesOf(BatchLines(setup)), expected_batch);
    EXPECT_EQ(LinesOf(ConfigLines(setup)), config);
  }
}

}  // namespace
}  // namespace zelvor
