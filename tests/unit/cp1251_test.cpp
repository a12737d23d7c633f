#include "base/cp1251.h"

#include <gtest/gtest.h>

#include <string>

#include "run/run.h"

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

// Every character of bytes 0x80 to 0xBF, typed here as it reads.
TEST(Utf8To1251Test, TakesEachCharacterToItsByte) {
  constexpr Text1251 high =
      Utf8To1251(u8"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї");
  std::string bytes;
  for (int c = 0x80; c < 0xC0; ++c) {
    if (c != 0x98) bytes += static_cast<char>(c);
  }
  EXPECT_EQ(high.View(), bytes);
  EXPECT_EQ(Utf8To1251(u8"АБЯабя ASCII 09~").View(), "\xC0\xC1\xDF\xE0\xE1\xFF ASCII 09~");
  EXPECT_EQ(Utf8To1251(u8"").View(), "");
}

TEST(Utf8To1251Test, CharactersOutsideTheCodePageHaveNoByte) {
  for (const char32_t character : {U'\u0098', U'\u00E9', U'\u0400', U'\u0450', U'\u20AD'}) {
    EXPECT_EQ(ByteOf1251(character), -1) << static_cast<int>(character);
  }
  EXPECT_EQ(ByteOf1251(U'\0'), 0);
  EXPECT_EQ(ByteOf1251(U'\x7F'), 0x7F);
}

// The words of the status box, which the source holds in UTF-8, are the
// bytes that Windows shows in code page 1251.
TEST(Utf8To1251Test, TheBoxWordsAreTheirBytesIn1251) {
  EXPECT_EQ(kTitle, "\xC7\xE5\xEB\xEE\xE2\xE8\xF0\xEF\xE0\xED\xF2\xE0 Windows");
  EXPECT_EQ(kStatusFormat, "\xC7\xE5\xEB\xEE\xE2\xE8\xF0\xEF\xE0\xED\xF2\xE0 %s");
  EXPECT_EQ(kStatusOn, "\xE2\xEA\xEB\xFE\xF7\xE5\xED\xE0");
  EXPECT_EQ(kStatusOff, "\xEE\xF2\xEA\xEB\xFE\xF7\xE5\xED\xE0");
}

}  // namespace
}  // namespace zelvor
