#include "run/dry_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "codepage_switch/codepage_switch.h"
#include "config_files/config_files.h"
#include "config_files/file_calls.h"
#include "run/leftovers.h"

namespace zelvor {
namespace {

// Lines shown unchanged around each change, as diff -u shows them.
constexpr std::int32_t kContext = 3;

// How a line of the diff ends: in CR LF as every line written does, in a
// lone LF where an old line did not (a lone CR cannot be shown in a diff),
// or in nothing, the last old line without a break.
enum class LineEnd { kCrLf, kLf, kNone };

// One line of the diff: kept (' '), removed ('-') or added ('+').
struct DiffLine {
  char kind;
  std::string_view text;
  LineEnd end;
};

// The switch only deletes lines and inserts new ones, and a line it keeps is
// the very view into the text as loaded, in its old order. So the lines kept
// are known by where their bytes lie, and the diff is exactly what the switch
// did, found in one pass.
std::vector<DiffLine> Edits(const LineList& before, const LineList& after, bool& breaks_change) {
  const std::shared_ptr<const std::string> text = before.LoadedText();
  std::unordered_map<const char*, std::int32_t> old_line;
  std::vector<LineEnd> old_end;
  breaks_change = false;
  for (std::int32_t n = 0; n < before.Count(); ++n) {
    const std::string_view line = before.Get(n);
    old_line.emplace(line.data(), n);
    // The lines of a loaded list lie in its text, each before its break.
    const std::size_t end = static_cast<std::size_t>(line.data() - text->data()) + line.size();
    old_end.push_back(end == text->size()                  ? LineEnd::kNone
                      : text->compare(end, 2, "\r\n") == 0 ? LineEnd::kCrLf
                                                           : LineEnd::kLf);
    if (old_end.back() != LineEnd::kCrLf) breaks_change = true;
  }
  std::vector<DiffLine> edits;
  std::vector<std::string_view> added;
  std::int32_t next_old = 0;
  const auto flush_up_to = [&](std::int32_t up_to) {
    for (; next_old < up_to; ++next_old) {
      edits.push_back({'-', before.Get(next_old), old_end[next_old]});
    }
    for (const std::string_view line : added) edits.push_back({'+', line, LineEnd::kCrLf});
    added.clear();
  };
  for (std::int32_t n = 0; n < after.Count(); ++n) {
    const std::string_view line = after.Get(n);
    const auto kept = old_line.find(line.data());
    if (kept == old_line.end()) {
      added.push_back(line);
      continue;
    }
    flush_up_to(kept->second);
    next_old = kept->second + 1;
    // The last old line gets a break where lines follow it: a change of its
    // own.
    if (old_end[kept->second] == LineEnd::kNone && n + 1 < after.Count()) {
      edits.push_back({'-', line, LineEnd::kNone});
      added.push_back(line);
      continue;
    }
    edits.push_back({' ', line, old_end[kept->second]});
  }
  flush_up_to(before.Count());
  return edits;
}

// "-START,COUNT" as diff -u writes it: the count left out when it is 1, and
// the line before the hunk named when the hunk holds no line of that side.
std::string Range(char side, std::int32_t lines_before, std::int32_t count) {
  const std::string start = DecimalText(count == 0 ? lines_before : lines_before + 1);
  if (count == 1) return side + start;
  return side + start + ',' + DecimalText(count);
}

// The unified diff of the edits: each change with up to kContext kept lines
// on either side, changes closer than that sharing one hunk.
std::string Hunks(const std::vector<DiffLine>& edits) {
  const auto size = static_cast<std::int32_t>(edits.size());
  std::vector<bool> shown(edits.size(), false);
  for (std::int32_t i = 0; i < size; ++i) {
    if (edits[i].kind == ' ') continue;
    for (std::int32_t j = std::max(0, i - kContext); j <= std::min(size - 1, i + kContext); ++j) {
      shown[j] = true;
    }
  }
  std::string diff;
  std::int32_t old_before = 0;
  std::int32_t new_before = 0;
  for (std::int32_t i = 0; i < size;) {
    if (!shown[i]) {
      ++old_before;
      ++new_before;
      ++i;
      continue;
    }
    std::int32_t end = i;
    std::int32_t old_count = 0;
    std::int32_t new_count = 0;
    for (; end < size && shown[end]; ++end) {
      if (edits[end].kind != '+') ++old_count;
      if (edits[end].kind != '-') ++new_count;
    }
    diff += "@@ " + Range('-', old_before, old_count) + " " + Range('+', new_before, new_count) +
            " @@\n";
    for (; i < end; ++i) {
      diff += edits[i].kind;
      diff += edits[i].text;
      diff += edits[i].end == LineEnd::kCrLf ? "\r\n" : "\n";
      if (edits[i].end == LineEnd::kNone) diff += "\\ No newline at end of file\n";
    }
    old_before += old_count;
    new_before += new_count;
  }
  return diff;
}

// The name as the drive folder spells it.
std::string ShownName(FileSystem& os, const std::string& name) {
  const std::string path = os.FullPath(name);
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Print(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return;
  Raise<EWriteError>(std::string("Writing to standard output failed: ") + std::strerror(errno) +
                     "; nothing was written to either file");
}

}  // namespace

std::string ChangeOf(const LineList& before, const LineList& after, const std::string& name) {
  bool breaks_change = false;
  const std::vector<DiffLine> edits = Edits(before, after, breaks_change);
  const std::string hunks = Hunks(edits);
  std::string change;
  if (breaks_change) {
    change +=
        "Every line of " + name + " will end in CR LF; the lines below keep their old breaks.\n";
  }
  if (!hunks.empty()) change += "--- " + name + "\n+++ " + name + "\n" + hunks;
  return change;
}

void DryRunSequence(Host& host, FileSystem& files, RunState& state) {
  // Nothing is written, so nothing is repaired: what a run would repair
  // first is told, and the files are read as they stand.
  for (std::string repair : LeftoverRepairs(host, files)) {
    if (repair[0] >= 'a' && repair[0] <= 'z') repair[0] = static_cast<char>(repair[0] - 'a' + 'A');
    Print(repair + ".\n");
  }
  if (!LoadAndDetect(host, files, state)) {
    Print("The setup is on and -S only switches it on: nothing would change.\n");
  } else {
    SwitchState& setup = state.Setup;
    const LineList config = ConfigLines(setup);
    const LineList batch = BatchLines(setup);
    Switch(host, files, setup);
    for (const auto& [before, after, file] :
         {std::tuple(&config, &ConfigLines(setup), &ConfigFileName),
          std::tuple(&batch, &BatchLines(setup), &BatchFileName)}) {
      const std::string name = ShownName(files, *file);
      const std::string change = ChangeOf(*before, *after, name);
      Print(change.empty() ? name + " would not change.\n" : change);
    }
    Print("Nothing was written. A switch would leave: ");
    OsError error;
    if (!host.ShowStatus(kTitle, StatusMessage(setup), error)) {
      Raise<EWriteError>(TrimSystemText(error.text) + "; nothing was written to either file");
    }
  }
  if (std::fflush(stdout) != 0) {
    Raise<EWriteError>(std::string("Writing to standard output failed: ") + std::strerror(errno) +
                       "; nothing was written to either file");
  }
}

}  // namespace zelvor
