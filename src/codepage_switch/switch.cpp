#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "codepage_switch/codepage_switch.h"
#include "config_files/file_calls.h"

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

void RemoveFoundLines(SwitchState& setup) {
  for (int list = 0; list < kListCount; ++list) {
    std::array<std::int32_t, kMarkerCount> row = setup.FoundLines[list];
    SortDescending(row);
    std::int32_t deleted = kNoLine;
    for (const std::int32_t n : row) {
      // A line that is the last holder of two markers stands twice.
      if (n == kNoLine || n == deleted) continue;
      setup.Lists[list].Delete(n);
      deleted = n;
    }
  }
}

// Whether DOS takes the character in a file or folder name. DOS ends a
// CONFIG.SYS or AUTOEXEC.BAT line's path at a space, a comma, a semicolon or
// an equals sign, and the rest are not in a DOS name; a batch file reads a
// percent sign as the start of a variable. Bytes of the code page are names'
// letters.
bool IsDosNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) return true;
  if (byte <= 0x20 || byte == 0x7F) return false;
  return std::string_view("\"*+,/:;<=>?[]|%").find(c) == std::string_view::npos;
}

// A drive letter, a colon and a backslash, then names DOS takes, each after
// a backslash: the Windows folder as DOS sees it.
bool IsDosPath(std::string_view dir) {
  const char letter = dir.empty() ? '\0' : dir[0];
  const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (!is_letter || dir.size() < 3 || dir[1] != ':' || dir[2] != '\\') return false;
  return std::all_of(dir.begin() + 3, dir.end(),
                     [](char c) { return c == '\\' || IsDosNameCharacter(c); });
}

// Read once, before any line is added, so that every line added names the
// same folder. A line break in it would put lines of its own into the files,
// a line holds no NUL, and an end-of-file mark would end what DOS reads of
// the file inside the line. Where the system does not set it, the user does,
// and may give none or a folder of this machine rather than of DOS; nothing
// is written before it is read, so refusing it changes nothing.
std::string WindowsDir(Host& host) {
  std::optional<std::string> value;
  OsError error;
  if (!host.GetEnvironmentVariable("windir", value, error)) {
    Raise<EInvalidWindowsDir>("The environment variable \"windir\" could not be read. " +
                              SystemReason(error) + "; nothing was changed");
  }
  std::string dir = value.value_or("");
  if (dir.empty() && host.RequiresWindowsDir()) {
    Raise<EInvalidWindowsDir>(
        "The environment variable \"windir\" is not set or empty; set it to the Windows folder "
        "as DOS sees it, for example windir='C:\\WINDOWS'; nothing was changed");
  }
  if (!setup_check::IsOneLine(dir)) {
    Raise<EInvalidWindowsDir>(
        "The environment variable \"windir\" holds a line break, NUL or end-of-file mark; "
        "nothing was changed");
  }
  if (!host.RequiresWindowsDir()) return dir;
  if (!IsDosPath(dir)) {
    Raise<EInvalidWindowsDir>("The environment variable \"windir\" is \"" + dir +
                              "\", not a DOS path; set it to the Windows folder as DOS sees it, "
                              "a drive letter, a colon and a backslash first, then names without "
                              "spaces or any of \"*+,/:;<=>?[]|%, for example "
                              "windir='C:\\WINDOWS'; nothing was changed");
  }
  // The lines put a backslash of their own after it.
  while (dir.back() == '\\') dir.pop_back();
  return dir;
}

bool IsOnDriveC(std::string_view dir) { return dir[0] == 'C' || dir[0] == 'c'; }

// Where the user set windir, the driver files the lines name are looked for;
// only drive C: is there to look in, so a windir on another drive is said
// once, for all four files, rather than taken without a word.
void WarnOffDriveC(Host& host, const std::string& windows_dir, SwitchState& setup) {
  if (!host.RequiresWindowsDir() || IsOnDriveC(windows_dir)) return;
  setup.Warnings.push_back(
      "windir is \"" + windows_dir + "\", on drive " + windows_dir.substr(0, 2) +
      ", and only drive C: is known here, so the driver files the lines added name "
      "are not checked");
}

// The path of a file of the Windows COMMAND folder, as a setup line names it.
// Where the user set windir, a file missing there is named: the line would
// fail when DOS next starts.
std::string CommandFile(Host& host, FileSystem& files, const std::string& windows_dir,
                        std::string_view file, SwitchState& setup) {
  const std::string path = windows_dir + "\\COMMAND\\" + std::string(file);
  if (host.RequiresWindowsDir() && IsOnDriveC(path) && !files.GetFileAttributes(path)) {
    setup.Warnings.push_back("\"" + path +
                             "\", which a line added names, is missing (looked for as \"" +
                             files.FullPath(path) + "\"); DOS will fail on that line");
  }
  return path;
}

// The line number where lines added at the end of a file go: the line that
// the first end-of-file mark begins, or the end when no line holds one. A
// line with text before its mark is cut there first, so that the text stays
// a line DOS reads and the mark, with the rest of its line, begins the next.
// Looked for from line `from` on: the lines before it are known to hold none.
std::int32_t EndOfText(LineList& lines, std::int32_t from = 0) {
  for (std::int32_t n = from; n < lines.Count(); ++n) {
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

// Puts a line where the text ends, found once per file, and moves that place
// past it, so that the lines keep the order they are added in. Searching the
// file anew for every line would cost a pass over it each time.
void AddAtEnd(LineList& lines, std::int32_t& end, const std::string& line) {
  lines.Insert(end++, line);
}

// Deletes line n and keeps `end` on the line the first mark begins: a line
// before it moves it up, and where the mark's own line goes, the next mark,
// if any, ends the text.
void DeleteBeforeEnd(LineList& lines, std::int32_t& end, std::int32_t n) {
  lines.Delete(n);
  if (n < end) {
    --end;
  } else if (n == end) {
    end = EndOfText(lines, end);
  }
}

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
  return SameIgnoringAsciiCase(name, kCommon);
}

// Lines added at the end of a file of boot-menu blocks belong to the last
// block DOS reads, which is one menu choice unless it is a common block.
bool EndsInANamedBlock(const LineList& lines, std::int32_t end) {
  for (std::int32_t n = end - 1; n >= 0; --n) {
    const std::optional<std::string_view> name = BlockName(lines.Get(n));
    if (name) return !IsCommonBlock(*name);
  }
  return false;
}

// The table's lines for one list, in its order, where the text ends.
void AddSetupLines(Host& host, FileSystem& files, const std::string& windows_dir,
                   SwitchState& setup, LineList& lines, std::int32_t& end, int list) {
  for (const SetupLine& line : kSetupLines) {
    if (line.list != list) continue;
    std::string text(line.before);
    if (!line.file.empty()) text += CommandFile(host, files, windows_dir, line.file, setup);
    text += line.after;
    AddAtEnd(lines, end, text);
  }
}

void AddSetup(Host& host, FileSystem& files, SwitchState& setup) {
  const std::string windows_dir = WindowsDir(host);
  WarnOffDriveC(host, windows_dir, setup);
  LineList& batch = BatchLines(setup);
  LineList& config = ConfigLines(setup);
  // Cut at the first mark before the echo off rule looks at the lines, so
  // that of a line "@ECHO OFF" and its mark the rule takes the text only and
  // the mark stays in front of what DOS must not read.
  std::int32_t batch_end = EndOfText(batch);
  std::int32_t config_end = EndOfText(config);
  // Left in place when switching off: an empty common block changes nothing,
  // and the next switch on finds it last and adds no second one.
  if (EndsInANamedBlock(config, config_end)) AddAtEnd(config, config_end, "[COMMON]");
  AddSetupLines(host, files, windows_dir, setup, config, config_end, kConfigList);
  const std::int32_t echo_off = FindLastLine(host, setup, "echo off", kBatchList);
  if (echo_off != kNoLine) DeleteBeforeEnd(batch, batch_end, echo_off);
  batch.Insert(0, "@echo off");
  ++batch_end;
  AddSetupLines(host, files, windows_dir, setup, batch, batch_end, kBatchList);
}

}  // namespace

void Switch(Host& host, FileSystem& files, SwitchState& setup) {
  RemoveFoundLines(setup);
  if (!setup.WasOn) AddSetup(host, files, setup);
}

}  // namespace zelvor
