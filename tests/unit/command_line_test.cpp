/*
 * Feeds whole command lines to FirstArgumentOf and compares the result with the expected text, one
 * test for each row of the table.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

namespace zelvor {
namespace {

struct LineCase {
  const char* line;
  // Empty both when nothing follows the program's name and when the argument is a bare pair of
  // quotes; the two are not told apart.
  const char* first;
};

class FirstArgumentTest : public testing::TestWithParam<LineCase> {};

TEST_P(FirstArgumentTest, SplitsAsTheProgramsRunTimeDoes) {
  EXPECT_EQ(FirstArgumentOf(GetParam().line), GetParam().first) << GetParam().line;
}

// Control bytes such as 0x01 and 0x1F separate as blanks do, but 0xCF must stay in the argument:
// as a signed char it is negative, and a plain "not above space" test would drop it.
INSTANTIATE_TEST_SUITE_P(
    Lines, FirstArgumentTest,
    testing::Values(LineCase{"", ""}, LineCase{"Zelvor.exe", ""}, LineCase{"Zelvor.exe   ", ""},
                    LineCase{"Zelvor.exe -S", "-S"}, LineCase{"Zelvor.exe -s", "-s"},
                    LineCase{"Zelvor.exe \"-S\"", "-S"}, LineCase{"Zelvor.exe -S x", "-S"},
                    LineCase{"Zelvor.exe x -S", "x"}, LineCase{"Zelvor.exe /S", "/S"},
                    LineCase{"\"C:\\Program Files\\Zelvor.exe\" -S", "-S"},
                    LineCase{"Zelvor.exe\t-S\r\n", "-S"}, LineCase{"Zelvor.exe \x01-S\x1F", "-S"},
                    LineCase{"Zelvor.exe -\"S\"", "-S"}, LineCase{"Zelvor.exe \"-S x\"", "-S x"},
                    // Unlike the C run-time: backslashes do not escape quotes.
                    LineCase{"Zelvor.exe a\\\"b c\"", "a\\b c"}, LineCase{"Zelvor.exe \"\" -S", ""},
                    LineCase{"Zelvor.exe \xCF\xF0\xE8 -S", "\xCF\xF0\xE8"}));

}  // namespace
}  // namespace zelvor
