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

// The start-up files as the tests find them, each name with one text.
inline const std::string kBatchOff = Crlf({"path c:\\dos"});
inline const std::string kEchoBatchOff = Crlf({"echo off", "path c:\\dos"});
inline const std::string kConfigOff = Crlf({"files=30"});
inline const std::string kBatchOn =
    Crlf({"@echo off", "path c:\\dos", kPrepareLine, kSelectLine, kKeybLine});
inline const std::string kSetupOnlyBatch =
    Crlf({"@echo off", kPrepareLine, kSelectLine, kKeybLine});
inline const std::string kConfigOn = Crlf({"files=30", kCountryLine, kDisplayLine});
// The lines switching on adds at the end of each file.
inline const std::string kAddedBatchLines = Crlf({kPrepareLine, kSelectLine, kKeybLine});
inline const std::string kAddedConfigLines = Crlf({kCountryLine, kDisplayLine});

// Whether path is a name the save gives a file beside name: in its folder,
// four letters of its name and four hex digits, ending in .NEW or .OLD.
inline bool IsBeside(const std::string& path, const std::string& name) {
  const std::size_t folder_end = name.find_last_of('\\') + 1;
  const std::string stem = name.substr(0, folder_end) + name.substr(folder_end, 4);
  if (path.size() != stem.size() + 8 || path.compare(0, stem.size(), stem) != 0) return false;
  const std::string end = path.substr(path.size() - 4);
  const std::string digits = path.substr(stem.size(), 4);
  return (end == ".NEW" || end == ".OLD") &&
         digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}  // namespace zelvor::test
