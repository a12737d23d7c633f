// Windows-1251, the ANSI code page of the machines the program serves, for
// systems that do not have it as their own, and for the program's own texts,
// which the source holds in UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvor {

// The Unicode character of a byte, or 0 for the one byte (0x98) that code
// page 1251 leaves unassigned.
char32_t UnicodeOf1251(unsigned char byte);

// Upper-cases Latin and Cyrillic letters as Windows does in code page 1251;
// every other byte stays.
std::string UpperCase1251(std::string_view text);

// The characters of bytes 0x80 to 0xBF; 0 for 0x98, which stands for none.
// Below them the bytes are ASCII; 0xC0 to 0xFF are U+0410 to U+044F, the
// Russian capitals and then the small letters, in order.
inline constexpr std::array<char16_t, 64> kCharactersFrom80 = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F',
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    0,         u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F',
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7',
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407',
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7',
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457',
};

// The byte of a character in Windows-1251, or -1 where it has none.
constexpr int ByteOf1251(char32_t character) {
  if (character < 0x80) return static_cast<int>(character);
  if (character >= 0x410 && character <= 0x44F) return static_cast<int>(character - 0x410 + 0xC0);
  for (std::size_t n = 0; n < kCharactersFrom80.size(); ++n) {
    if (character == kCharactersFrom80[n]) return static_cast<int>(0x80 + n);
  }
  return -1;
}

// A text in Windows-1251, made when the program is compiled.
template <std::size_t N>
struct Text1251 {
  std::array<char, N> bytes{};
  std::size_t size = 0;
  constexpr std::string_view View() const { return {bytes.data(), size}; }
};

// A UTF-8 literal in Windows-1251, so that the source shows the program's
// Russian texts as they read. Bytes that are not UTF-8, or a character that
// Windows-1251 lacks, stop the build.
template <std::size_t N>
consteval Text1251<N> Utf8To1251(const char8_t (&utf8)[N]) {
  Text1251<N> text;
  for (std::size_t i = 0; i + 1 < N;) {
    const unsigned lead = utf8[i];
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                                                       : 0;
    if (length == 0 || i + length >= N) throw "not UTF-8";
    char32_t character = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned next = utf8[i + k];
      if ((next & 0xC0) != 0x80) throw "not UTF-8";
      character = (character << 6) | (next & 0x3F);
    }
    const int byte = ByteOf1251(character);
    if (byte < 0) throw "a character Windows-1251 does not have";
    text.bytes[text.size++] = static_cast<char>(byte);
    i += length;
  }
  return text;
}

}  // namespace zelvor
