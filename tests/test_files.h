// Small helpers for writing file contents in tests.
#pragma once

#include <initializer_list>
#include <string>

namespace zelvor::test {

// The lines, each followed by CR LF, as the program writes them.
inline std::string Crlf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The setup as switching on writes it, with windir C:\WINDOWS.
inline const std::string kCountryLine = "Country=007,866,C:\\WINDOWS\\COMMAND\\country.sys";
inline const std::string kDisplayLine = "DeviceHigh=C:\\WINDOWS\\COMMAND\\display.sys con=(ega,,1)";
inline const std::string kPrepareLine =
    "lh mode con codepage prepare=((866) C:\\WINDOWS\\COMMAND\\ega3.cpi)";
inline const std::string kSelectLine = "lh mode con codepage select=866";
inline const std::string kKeybLine = "lh keyb ru,,C:\\WINDOWS\\COMMAND\\keybrd3.sys";

}  // namespace zelvor::test
