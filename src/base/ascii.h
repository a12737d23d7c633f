// ASCII letter case and hex digits: what DOS names, the program's switches
// and its own file names need, whatever the user's code page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvor {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

// Equal, ASCII letter case aside (as FAT and DOS compare names).
constexpr bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// The hex digit, a capital, of the value's lowest four bits.
constexpr char HexDigit(std::uint32_t value) { return "0123456789ABCDEF"[value & 0xF]; }

// Eight hex digits, capitals, into room of the caller's: it needs no memory,
// for the report made when there is none.
constexpr void HexDigits(std::uint32_t value, char (&digits)[8]) noexcept {
  for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = HexDigit(value);
}

}  // namespace zelvor
