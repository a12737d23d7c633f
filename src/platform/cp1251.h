// Windows-1251, the ANSI code page of the machines the program serves, for
// systems that do not have it as their own.
#pragma once

#include <string>
#include <string_view>

namespace zelvor {

// The Unicode character of a byte, or 0 for the one byte (0x98) that code
// page 1251 leaves unassigned.
char32_t UnicodeOf1251(unsigned char byte);

// Upper-cases Latin and Cyrillic letters as Windows does in code page 1251;
// every other byte stays.
std::string UpperCase1251(std::string_view text);

}  // namespace zelvor
