#include "platform/cp1251.h"

#include <gtest/gtest.h>

namespace zelvor {
namespace {

TEST(UpperCase1251Test, RaisesLatinAndCyrillicLettersOnly) {
  // a-z, а-я, ё, і, ї, є, ґ, ў, ђ, ѕ; digits, signs, µ and capitals stay.
  EXPECT_EQ(UpperCase1251("az\xE0\xFF\xB8\xB3\xBF\xBA\xB4\xA2\x90\xBE"),
            "AZ\xC0\xDF\xA8\xB2\xAF\xAA\xA5\xA1\x80\xBD");
  EXPECT_EQ(UpperCase1251("09 .\\:=\xB5\xC0\xA8\x1A\x7F"), "09 .\\:=\xB5\xC0\xA8\x1A\x7F");
}

TEST(UpperCase1251Test, EveryByteMapsToAByteThatIsItsOwnCapital) {
  for (int c = 0; c < 256; ++c) {
    const std::string upper = UpperCase1251(std::string(1, static_cast<char>(c)));
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_EQ(UpperCase1251(upper), upper) << c;
  }
}

}  // namespace
}  // namespace zelvor
