// Small helpers for writing file contents in tests.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace zelvor::test {

// The lines, each followed by CR LF, as the program writes them.
inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Each line followed by a lone LF, as an editor of another system leaves
// them.
inline std::string Lf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

using Lines = std::vector<std::string>;

// The setup as switching on writes it: the one place the unit tests spell
// its lines, markers and driver files. Each list's lines, in order, for the
// given windir.
inline Lines SetupConfigLines(const std::string& windir) {
  return {"Country=007,866," + windir + "\\COMMAND\\country.sys",
          "DeviceHigh=" + windir + "\\COMMAND\\display.sys con=(ega,,1)"};
}
inline Lines SetupBatchLines(const std::string& windir) {
  return {"lh mode con codepage prepare=((866) " + windir + "\\COMMAND\\ega3.cpi)",
          "lh mode con codepage select=866", "lh keyb ru,," + windir + "\\COMMAND\\keybrd3.sys"};
}
// The markers each list's lines carry, in the order of the lines: a file
// pair holding each of them is on.
inline const Lines kConfigMarkers = {"country", "display.sys"};
inline const Lines kBatchMarkers = {"con codepage prepare", "con codepage select", "keyb"};
// The files of the Windows COMMAND folder that the lines name, in order.
inline const Lines kSetupDrivers = {"country.sys", "display.sys", "ega3.cpi", "keybrd3.sys"};

// With windir C:\WINDOWS, as most tests run.
inline const Lines kSetupConfig = SetupConfigLines("C:\\WINDOWS");
inline const Lines kSetupBatch = SetupBatchLines("C:\\WINDOWS");

// Lines and runs of lines, one after the other.
inline Lines Concat(std::initializer_list<Lines> runs) {
  Lines all;
  for (const Lines& run : runs) all.insert(all.end(), run.begin(), run.end());
  return all;
}

// The start-up files as the tests find them, each name with one text.
inline const std::string kBatchOff = Crlf({"path c:\\dos"});
inline const std::string kEchoBatchOff = Crlf({"echo off", "path c:\\dos"});
inline const std::string kConfigOff = Crlf({"files=30"});
inline const std::string kBatchOn = Crlf(Concat({{"@echo off", "path c:\\dos"}, kSetupBatch}));
inline const std::string kSetupOnlyBatch = Crlf(Concat({{"@echo off"}, kSetupBatch}));
inline const std::string kConfigOn = Crlf(Concat({{"files=30"}, kSetupConfig}));
// The lines switching on adds at the end of each file.
inline const std::string kAddedBatchLines = Crlf(kSetupBatch);
inline const std::string kAddedConfigLines = Crlf(kSetupConfig);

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
