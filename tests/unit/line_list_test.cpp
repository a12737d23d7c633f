#include "config_files/line_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "config_files/save.h"
#include "testing/line_text.h"
#include "testing/lone_save.h"
#include "testing/memory_platform.h"

namespace zelvor {
namespace {

// The bytes a save of the list writes over a file.
std::string Saved(const LineList& list) {
  const std::string name = "C:\\CONFIG.SYS";
  MemoryPlatform os;
  os.files[name] = MemoryFile{"old"};
  Save(os, list, name);
  return os.files.at(name).bytes;
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class SplitLinesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, CutsAtEveryKindOfBreak) {
  EXPECT_EQ(LinesOf(SplitLines(GetParam().text)), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, SplitLinesTest,
    testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyCrLf", "\r\n", {""}},
        SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}}, SplitCase{"LfOnly", "a\nb\n", {"a", "b"}},
        SplitCase{"LoneCr", "a\rb\r", {"a", "b"}},
        SplitCase{"LastLineWithoutBreak", "a\r\nb", {"a", "b"}},
        SplitCase{"LfCrEndsTwo", "a\n\rb", {"a", "", "b"}},
        SplitCase{"CrCrLfEndsTwo", "a\r\r\nb", {"a", "", "b"}},
        SplitCase{"BlankLines", "\n\n", {"", ""}},
        SplitCase{"HighBytesAndControls", "\xC0\xFF\x1A\t\x01\r\n", {"\xC0\xFF\x1A\t\x01"}},
        // Long lines with breaks of every kind between them.
        SplitCase{"LongLines",
                  std::string(15, 'a') + "\r\n" + std::string(30, 'b') + "\r\rc\n\n" +
                      std::string(15, 'd') + "\r",
                  {std::string(15, 'a'), std::string(30, 'b'), "", "c", "", std::string(15, 'd')}},
        SplitCase{"LongLineWithoutBreak", "\n" + std::string(40, 'e'), {"", std::string(40, 'e')}}),
    [](const auto& test) { return std::string(test.param.name); });

// The lines cut one byte at a time, the slow and obvious way.
std::vector<std::string> CutByteByByte(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every kind of break at every place of a line, with text after it and at
// the very end, long runs of breaks, a long text of mixed breaks, and a lone
// NUL at every place: the list agrees with the slow and obvious cutting, and
// the NUL is found.
TEST(SplitLinesTest, AgreesWithCuttingByteByByteAndFindsAnyNul) {
  std::vector<std::string> texts = {std::string(40, '\n'), std::string(40, '\r'),
                                    std::string(1, '\0')};
  for (const std::string brk : {"\r\n", "\r", "\n", "\n\r", "\r\r\n", "\r\n\r\n"}) {
    for (std::size_t at = 0; at < 100; ++at) {
      std::string text = std::string(at, 'a') + brk + std::string(99 - at, 'b');
      texts.push_back(text);
      texts.push_back(text.substr(0, at + brk.size()));
    }
  }
  std::string mixed;
  for (int n = 0; n < 20000; ++n) mixed += "\r\nab\rc\nd"[n * 7 % 8];
  texts.push_back(mixed);
  for (std::size_t at = 0; at < 70; ++at) {
    std::string with_nul = mixed.substr(0, 70);
    with_nul[at] = '\0';
    texts.push_back(with_nul);
  }
  for (const std::string& text : texts) {
    bool holds_nul = true;
    const LineList list = SplitLines(text, holds_nul);
    EXPECT_EQ(LinesOf(list), CutByteByByte(text)) << testing::PrintToString(text);
    EXPECT_EQ(holds_nul, text.find('\0') != std::string::npos) << testing::PrintToString(text);
  }
}

// What a save writes of a list: every line followed by CR LF, the last one
// included, whatever breaks the text had.
TEST(SavedTextTest, EndsEveryLineWithCrLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb", "a\r\nb\r\n"}, {"\r\n", "\r\n"}, {"", ""}, {"x\x1A\xE9\ry", "x\x1A\xE9\r\ny\r\n"}};
  for (const auto& [text, saved] : cases) {
    EXPECT_EQ(Saved(SplitLines(text)), saved) << testing::PrintToString(text);
  }
}

// Lines put in and taken away anywhere, in a loaded list and in one built by
// appending: the list always holds what a plain vector of lines holds, and
// joins as that.
TEST(LineListTest, EditsAnywhereKeepEveryLineInPlace) {
  std::string text;
  for (int n = 0; n < 40; ++n) text += "line " + std::to_string(n) + "\r\n";
  for (LineList list : {SplitLines(text), LineList()}) {
    std::vector<std::string> model = LinesOf(list);
    std::uint32_t seed = 12345;
    for (int step = 0; step < 400; ++step) {
      seed = seed * 1103515245 + 12345;
      const auto count = static_cast<std::uint32_t>(model.size());
      const std::uint32_t at = count == 0 ? 0 : (seed >> 8) % (count + 1);
      if ((seed >> 4) % 3 != 0 || count == 0) {
        const std::string line = "new " + std::to_string(step);
        list.Insert(static_cast<std::int32_t>(at), line);
        model.insert(model.begin() + at, line);
      } else {
        const std::uint32_t gone = std::min(at, count - 1);
        list.Delete(static_cast<std::int32_t>(gone));
        model.erase(model.begin() + gone);
      }
      ASSERT_EQ(LinesOf(list), model) << "step " << step;
    }
    std::string saved;
    for (const std::string& line : model) saved += line + "\r\n";
    EXPECT_EQ(Saved(list), saved);
  }
}

TEST(LineListTest, InsertAndDeleteMoveLaterLines) {
  LineList list = SplitLines("a\nb\nc");
  list.Insert(0, "top");
  list.Delete(2);
  list.Insert(list.Count(), "end");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"top", "a", "c", "end"}));
  EXPECT_THROW(list.Delete(4), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
  EXPECT_THROW(list.Insert(6, "x"), EStringListError);
  EXPECT_THROW((void)list.Get(4), EStringListError);
}

}  // namespace
}  // namespace zelvor
