// The status line's charsets, byte by byte against the C library's own
// conversions, which the program no longer uses.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "base/cp1251.h"
#include "platform/posix_platform.h"

namespace zelvor {
namespace {

std::optional<std::string> ByIconv(const std::string& text, const char* charset) {
  iconv_t cd = iconv_open(charset, "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text;
  std::string out(16, '\0');
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

// Every byte: where the program shows it, it shows what glibc makes of it.
// UTF-8 and code page 1251 itself take every assigned byte, and each of the
// Cyrillic charsets every Cyrillic letter that it has.
TEST(ConvertFrom1251Test, EveryByteAsTheCLibraryConvertsIt) {
  for (const char* charset : {"UTF-8", "CP1251", "KOI8-R", "KOI8-U", "ISO-8859-5", "CP866"}) {
    const bool whole = std::string(charset) == "UTF-8" || std::string(charset) == "CP1251";
    ASSERT_EQ(ByIconv("A", charset), "A") << charset << ": the C library cannot convert to it";
    for (int c = 1; c < 256; ++c) {
      const std::string byte(1, static_cast<char>(c));
      const std::optional<std::string> theirs = ByIconv(byte, charset);
      const std::optional<std::string> ours = ConvertFrom1251(byte, charset);
      if (ours) {
        EXPECT_EQ(ours, theirs) << charset << " " << c;
      }
      const char32_t unicode = UnicodeOf1251(static_cast<unsigned char>(c));
      const bool letter = unicode >= 0x0400 && unicode <= 0x04FF;
      if (theirs && (whole || c < 0x80 || letter)) {
        EXPECT_TRUE(ours) << charset << " " << c;
      }
    }
  }
}

TEST(ConvertFrom1251Test, CharsetNamesAsSpelt) {
  const std::string on = "\xE2\xEA\xEB\xFE\xF7\xE5\xED\xE0";
  for (const char* name : {"utf8", "UTF-8", "utf_8"}) {
    EXPECT_EQ(ConvertFrom1251(on, name), ConvertFrom1251(on, "UTF-8")) << name;
  }
  EXPECT_EQ(ConvertFrom1251(on, "windows-1251"), on);
  EXPECT_EQ(ConvertFrom1251(on, "ISO-8859-1"), std::nullopt);
  EXPECT_EQ(ConvertFrom1251(on, "no such charset"), std::nullopt);
}

}  // namespace
}  // namespace zelvor
