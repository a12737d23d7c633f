#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codepage_switch/codepage_switch.h"
#include "platform/exceptions.h"

namespace zelvor {
namespace {

// DOS reads a start-up file no further than its first end-of-file mark.
constexpr char kEndOfFileMark = '\x1A';

// Exchange sort into descending order, so that deleting from the front of
// the row never moves a line still to be deleted.
void SortDescending(std::array<std::int32_t, kMarkerCount>& row) {
  for (int i = 0; i < kMarkerCount - 1; ++i) {
    for (int j = i + 1; j < kMarkerCount; ++j) {
      if (row[j] > row[i]) std::swap(row[i], row[j]);
    }
  }
}

void RemoveFoundLines(SwitchState& state) {
  for (int list = 0; list < kListCount; ++list) {
    std::array<std::int32_t, kMarkerCount> row = state.FoundLines[list];
    SortDescending(row);
    std::int32_t deleted = kNoLine;
    for (const std::int32_t n : row) {
      // A line that is the last holder of two markers stands twice.
      if (n == kNoLine || n == deleted) continue;
      state.Lists[list].Delete(n);
      deleted = n;
    }
  }
}

// A drive letter, a colon and a backslash: the Windows folder as DOS sees it.
bool IsDosPath(std::string_view dir) {
  const char letter = dir.empty() ? '\0' : dir[0];
  const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return is_letter && dir.size() >= 3 && dir[1] == ':' && dir[2] == '\\';
}

// Read once, before any line is added, so that every line added names the
// same folder. A line break in it would put lines of its own into the files,
// a line holds no NUL, and an end-of-file mark would end what DOS reads of
// the file inside the line. Where the system does not set it, the user does,
// and may give none or a folder of this machine rather than of DOS; nothing
// is written before it is read, so refusing it changes nothing.
std::string WindowsDir(Platform& os) {
  std::string dir = os.GetEnvironmentVariable("windir").value_or("");
  if (dir.empty() && os.RequiresWindowsDir()) {
    Raise<EInvalidWindowsDir>(
        "The environment variable \"windir\" is not set or empty; set it to the Windows folder "
        "as DOS sees it, for example windir='C:\\WINDOWS'; nothing was changed");
  }
  if (dir.find_first_of(std::string_view("\r\n\0\x1A", 4)) != std::string::npos) {
    Raise<EInvalidWindowsDir>(
        "The environment variable \"windir\" holds a line break, NUL or end-of-file mark; "
        "nothing was changed");
  }
  if (!os.RequiresWindowsDir()) return dir;
  if (!IsDosPath(dir)) {
    Raise<EInvalidWindowsDir>("The environment variable \"windir\" is \"" + dir +
                              "\", not a DOS path; set it to the Windows folder as DOS sees it, "
                              "a drive letter, a colon and a backslash first, for example "
                              "windir='C:\\WINDOWS'; nothing was changed");
  }
  // The lines put a backslash of their own after it.
  while (dir.back() == '\\') dir.pop_back();
  return dir;
}

// The path of a file of the Windows COMMAND folder, as a setup line names it.
// Where the user set windir, a file missing there is named: the line would
// fail when DOS next starts. Only drive C: is there to look in.
std::string CommandFile(Platform& os, const std::string& windows_dir, const char* file) {
  const std::string path = windows_dir + "\\COMMAND\\" + file;
  if (os.RequiresWindowsDir() && (path[0] == 'C' || path[0] == 'c') &&
      !os.GetFileAttributes(path)) {
    os.ShowWarning("\"" + path + "\", which a line added names, is missing (looked for as \"" +
                   os.FullPath(path) + "\"); DOS will fail on that line");
  }
  return path;
}

// The line number where lines added at the end of a file go: the line that
// the first end-of-file mark begins, or the end when no line holds one. A
// line with text before its mark is cut there first, so that the text stays
// a line DOS reads and the mark, with the rest of its line, begins the next.
std::int32_t EndOfText(LineList& lines) {
  for (std::int32_t n = 0; n < lines.Count(); ++n) {
    const std::string_view line = lines.Get(n);
    const std::size_t mark = line.find(kEndOfFileMark);
    if (mark == std::string_view::npos) continue;
    if (mark == 0) return n;
    const std::string text(line.substr(0, mark));
    const std::string rest(line.substr(mark));
    lines.Delete(n);
    lines.Insert(n, rest);
    lines.Insert(n, text);
    return n + 1;
  }
  return lines.Count();
}

// Asked anew for every line, so that the lines keep the order they are added
// in, whatever moved the mark's line since.
void AddAtEnd(LineList& lines, const std::string& line) { lines.Insert(EndOfText(lines), line); }

// DOS takes spaces and tabs for blanks around a line's words.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutEndBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The name of a boot-menu block that the line heads ("[name]", blanks
// around it left out), or nothing when the line heads no block.
std::optional<std::string_view> BlockName(std::string_view line) {
  const std::string_view text = WithoutEndBlanks(line);
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return std::nullopt;
  return WithoutEndBlanks(text.substr(1, text.size() - 2));
}

bool IsCommonBlock(std::string_view name) {
  constexpr std::string_view kCommon = "COMMON";
  return std::equal(name.begin(), name.end(), kCommon.begin(), kCommon.end(), [](char a, char b) {
    return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
  });
}

// Lines added at the end of a file of boot-menu blocks belong to the last
// block DOS reads, which is one menu choice unless it is a common block.
bool EndsInANamedBlock(LineList& lines) {
  for (std::int32_t n = EndOfText(lines) - 1; n >= 0; --n) {
    const std::optional<std::string_view> name = BlockName(lines.Get(n));
    if (name) return !IsCommonBlock(*name);
  }
  return false;
}

void AddSetup(Platform& os, SwitchState& state) {
  const std::string windows_dir = WindowsDir(os);
  // Cut at the first mark before the echo off rule looks at the lines, so
  // that of a line "@ECHO OFF" and its mark the rule takes the text only and
  // the mark stays in front of what DOS must not read.
  EndOfText(BatchLines(state));
  // Left in place when switching off: an empty common block changes nothing,
  // and the next switch on finds it last and adds no second one.
  if (EndsInANamedBlock(ConfigLines(state))) AddAtEnd(ConfigLines(state), "[COMMON]");
  AddAtEnd(ConfigLines(state), "Country=007,866," + CommandFile(os, windows_dir, "country.sys"));
  AddAtEnd(ConfigLines(state),
           "DeviceHigh=" + CommandFile(os, windows_dir, "display.sys") + " con=(ega,,1)");
  const std::int32_t echo_off = FindLastLine(os, state, "echo off", kBatchList);
  if (echo_off != kNoLine) BatchLines(state).Delete(echo_off);
  BatchLines(state).Insert(0, "@echo off");
  AddAtEnd(BatchLines(state),
           "lh mode con codepage prepare=((866) " + CommandFile(os, windows_dir, "ega3.cpi") + ")");
  AddAtEnd(BatchLines(state), "lh mode con codepage select=866");
  AddAtEnd(BatchLines(state), "lh keyb ru,," + CommandFile(os, windows_dir, "keybrd3.sys"));
}

}  // namespace

void Switch(Platform& os, SwitchState& state) {
  RemoveFoundLines(state);
  if (!state.WasOn) AddSetup(os, state);
}

}  // namespace zelvor
