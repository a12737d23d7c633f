/*
 * Checks how text is cut into lines, how the lines are joined again and how a list of them is
 * edited. Splitting runs over a table of break styles; the joining and editing tests build their
 * lists with SplitLines, so a fault in it shows there too.
 */
#include "config_files/line_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/exceptions.h"

namespace zelvor {
namespace {

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class SplitLinesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, CutsAtEveryKindOfBreak) {
  EXPECT_EQ(SplitLines(GetParam().text).Lines(), GetParam().lines);
}

// A break ends a line rather than separating two: "a\r\nb\r\n" gives two lines, not three, and
// empty text gives none. CR LF is one break only in that order, so "a\n\rb" has two breaks with an
// empty line between them.
INSTANTIATE_TEST_SUITE_P(Breaks, SplitLinesTest,
                         testing::Values(SplitCase{"Empty", "", {}},
                                         SplitCase{"OnlyCrLf", "\r\n", {""}},
                                         SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                                         SplitCase{"LfOnly", "a\nb\n", {"a", "b"}},
                                         SplitCase{"LoneCr", "a\rb\r", {"a", "b"}},
                                         SplitCase{"LastLineWithoutBreak", "a\r\nb", {"a", "b"}},
                                         SplitCase{"LfCrEndsTwo", "a\n\rb", {"a", "", "b"}},
                                         SplitCase{"CrCrLfEndsTwo", "a\r\r\nb", {"a", "", "b"}},
                                         SplitCase{"BlankLines", "\n\n", {"", ""}},
                                         SplitCase{"HighBytesAndControls",
                                                   "\xC0\xFF\x1A\t\x01\r\n",
                                                   {"\xC0\xFF\x1A\t\x01"}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(JoinLinesTest, EndsEveryLineWithCrLf) {
  EXPECT_EQ(JoinLines(SplitLines("a\nb")), "a\r\nb\r\n");
  EXPECT_EQ(JoinLines(SplitLines("\r\n")), "\r\n");
  EXPECT_EQ(JoinLines(SplitLines("")), "");
  EXPECT_EQ(JoinLines(SplitLines("x\x1A\xE9\ry")), "x\x1A\xE9\r\ny\r\n");
}

// After the insert at 0 the list is top, a, b, c, so Delete(2) takes out b. Insert at Count(),
// then 3, appends. Four lines remain, so index 4 is already out of range for Delete and Get.
TEST(LineListTest, InsertAndDeleteMoveLaterLines) {
  LineList list = SplitLines("a\nb\nc");
  list.Insert(0, "top");
  list.Delete(2);
  list.Insert(list.Count(), "end");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"top", "a", "c", "end"}));
  EXPECT_THROW(list.Delete(4), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
  EXPECT_THROW(list.Insert(6, "x"), EStringListError);
  EXPECT_THROW((void)list.Get(4), EStringListError);
}

}  // namespace
}  // namespace zelvor
