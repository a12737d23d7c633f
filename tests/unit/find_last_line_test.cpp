// FindLastLine compares through a table of the platform's upper-casing; on
// loaded, appended, copied and edited lists it must give what upper-casing
// every line and looking into it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage_switch/codepage_switch.h"
#include "testing/line_text.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

// The last line holding text, found the slow and obvious way.
std::int32_t Reference(Host& os, const LineList& list, std::string_view text) {
  const std::string wanted = os.AnsiUpperCase(text);
  for (std::int32_t n = list.Count() - 1; n >= 0; --n) {
    if (os.AnsiUpperCase(list.Get(n)).find(wanted) != std::string::npos) return n;
  }
  return kNoLine;
}

// A code page where '#' and '@' upper-case to 'K' as 'k' does: three bytes,
// far apart, stand for one.
class OddUpperCase : public MemoryPlatform {
 public:
  std::string AnsiUpperCase(std::string_view text) override {
    std::string upper = MemoryPlatform::AnsiUpperCase(text);
    for (char& c : upper) {
      if (c == '#' || c == '@') c = 'K';
    }
    return upper;
  }
};

// Texts with matches at the very first and last byte, split by line ends, in
// both letter cases and in Cyrillic.
const std::vector<std::string> kTexts = {
    "",
    "keyb",
    "KEYB\r\n",
    "x\r\nlh keyb ru\r\nkeyb at the end",
    "kEy\r\nb keyb\nkeY\rb",
    std::string(15, 'k') + "eyb" + std::string(40, '.') + "\nke" + std::string(3, 'y') + "b",
    "rem display.sys\r\n" + std::string(100, 'x') + "\r\nDISPLAY.SYS\r\n" + std::string(31, 'z'),
    "device=display.sy\r\ns\r\ndisplay.sys",
    "\xEA\xEB\xFE\xF7\r\n\xCA\xCB\xDE\xD7 \xEA\xEB\xFE\r\n\xCA\xEB\xDE",
    "#eyb\r\n" + std::string(17, '-') + "@EYB" + std::string(17, '-') + "\r\nkeyb",
    "con codepage prepare=((866)\r\nCON CODEPAGE SELECT=866\r\nlh con codepage select",
    // The two cases of these Cyrillic letters differ in more than one bit.
    "\xA2\xBC" + std::string(20, '\xA0') + "\xA1\xA3\r\n\xA3\xA2\xA1\xBE" + std::string(16, '\xA1'),
};

const std::vector<std::string> kWanted = {
    "",  "keyb",         "display.sys",      "con codepage select",
    "b", "\xEA\xEB\xDE", "\xCA\xEB\xDE\xD7", "eyb\r\nk",
    "z", "\xA1\xA3",     "\xA2\xBC\xA0",     "\xA1\xA1"};

// The same lines loaded, appended, copied and edited.
std::vector<LineList> Layouts(const std::string& text) {
  const LineList loaded = SplitLines(text);
  LineList appended;
  for (const std::string& line : LinesOf(loaded)) Append(appended, line);
  LineList moved = loaded;  // a line put in front and taken away again
  moved.Insert(0, "keyb display.sys");
  moved.Delete(0);
  LineList grown = loaded;  // loaded lines, then added ones
  Append(grown, "keyb");
  Append(grown, "tail");
  return {loaded, appended, moved, grown};
}

TEST(FindLastLineTest, FindsWhatLookingIntoEachLineFinds) {
  MemoryPlatform plain;
  OddUpperCase odd;
  for (Host* os : std::vector<Host*>{&plain, &odd}) {
    for (const std::string& text : kTexts) {
      for (const LineList& list : Layouts(text)) {
        SwitchState setup;
        BatchLines(setup) = list;
        for (const std::string& wanted : kWanted) {
          SCOPED_TRACE(testing::Message() << "text \"" << text << "\" wanted \"" << wanted << "\""
                                          << (os == &odd ? " odd upper-casing" : ""));
          EXPECT_EQ(FindLastLine(*os, setup, wanted, kBatchList), Reference(*os, list, wanted));
        }
      }
    }
  }
}

TEST(FindLastLineTest, ADeletedLineIsNeverFound) {
  MemoryPlatform os;
  SwitchState setup;
  BatchLines(setup) = SplitLines("a\r\nlh keyb ru\r\nb\r\nkeyb\r\nc\r\n");
  BatchLines(setup).Delete(3);
  EXPECT_EQ(FindLastLine(os, setup, "keyb", kBatchList), 1);
  BatchLines(setup).Delete(1);
  EXPECT_EQ(FindLastLine(os, setup, "keyb", kBatchList), kNoLine);
  EXPECT_EQ(FindLastLine(os, setup, "b", kBatchList), 1);
  Append(BatchLines(setup), "keyb again");
  EXPECT_EQ(FindLastLine(os, setup, "KEYB", kBatchList), 3);
}

TEST(FindLastLineTest, EmptyTextIsInTheLastLine) {
  MemoryPlatform os;
  SwitchState setup;
  EXPECT_EQ(FindLastLine(os, setup, "", kBatchList), kNoLine);
  BatchLines(setup) = SplitLines("a\nb\n");
  EXPECT_EQ(FindLastLine(os, setup, "", kBatchList), 1);
}

}  // namespace
}  // namespace zelvor
