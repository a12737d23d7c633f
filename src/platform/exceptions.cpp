/*
 * Turns integers into text digit by digit from the lowest, in decimal or fixed-width hexadecimal.
 */
#include "platform/exceptions.h"

namespace zelvor {

std::string DecimalText(std::int64_t value) {
  const bool negative = value < 0;
  // Negated as unsigned, since the lowest int64 has no positive counterpart.
  auto magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits;
  // Runs once even for zero, giving "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return negative ? "-" + digits : digits;
}

std::string HexText(std::uint32_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  // Higher digits beyond the width are dropped: 0x1234 in 2 digits gives "34".
  for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4) {
    text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
  }
  return text;
}

}  // namespace zelvor
