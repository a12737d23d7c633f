#include "run/dry_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/path_parts.h"
#include "base/standard_output.h"
#include "codepage_switch/codepage_switch.h"
#include "config_files/config_files.h"
#include "config_files/file_calls.h"
#include "platform/posix_platform.h"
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

// The old lines, split from the text as loaded as the load split it (SplitLineAt),
// one at a time: the dry run keeps no second list of them.
class OldLines {
 public:
  explicit OldLines(std::string_view text) : text_(text) {}
  // Where the next old line starts in the text.
  std::size_t Next() const { return next_; }
  DiffLine Take(char kind) {
    const SplitLine split = SplitLineAt(text_, next_);
    const LineEnd end = split.ending.empty()     ? LineEnd::kNone
                        : split.ending == "\r\n" ? LineEnd::kCrLf
                                                 : LineEnd::kLf;
    return {kind, split.line, end};
  }

 private:
  std::string_view text_;
  std::size_t next_ = 0;
};

// "-START,COUNT" as diff -u writes it: the count left out when it is 1, and
// the line before the hunk named when the hunk holds no line of that side.
std::string Range(char side, std::int32_t lines_before, std::int32_t count) {
  const std::string start = DecimalText(count == 0 ? lines_before : lines_before + 1);
  if (count == 1) return side + start;
  return side + start + ',' + DecimalText(count);
}

// Gathers the diff's lines, given in order, into hunks as diff -u does: each
// change with up to kContext kept lines on either side, changes closer than
// that sharing one hunk. It holds only the hunk at hand and the kept lines
// that may open the next one, so that a dry run of a big file needs little
// more than the switch it shows.
class Hunks {
 public:
  void Add(const DiffLine& line) {
    if (line.kind == ' ') {
      AddKept(line);
      return;
    }
    if (hunk_.empty()) {
      // The kept lines before it open the hunk.
      old_before_ = old_seen_ - static_cast<std::int32_t>(context_.size());
      new_before_ = new_seen_ - static_cast<std::int32_t>(context_.size());
      hunk_.assign(context_.begin(), context_.end());
      context_.clear();
    }
    hunk_.push_back(line);
    kept_after_ = 0;
    if (line.kind == '-') ++old_seen_;
    if (line.kind == '+') ++new_seen_;
  }
  // The diff of every line given; empty when none changed.
  std::string Text() {
    if (!hunk_.empty()) Close();
    return std::move(diff_);
  }

 private:
  void AddKept(const DiffLine& line) {
    ++old_seen_;
    ++new_seen_;
    if (hunk_.empty()) {
      context_.push_back(line);
      if (context_.size() > kContext) context_.pop_front();
      return;
    }
    hunk_.push_back(line);
    // A change within twice the context still joins this hunk; one line more
    // and the hunk ends, its last kContext kept lines opening the next one.
    if (++kept_after_ <= 2 * kContext) return;
    context_.assign(hunk_.end() - kContext, hunk_.end());
    Close();
  }
  void Close() {
    hunk_.resize(hunk_.size() - static_cast<std::size_t>(std::max(0, kept_after_ - kContext)));
    std::int32_t old_count = 0;
    std::int32_t new_count = 0;
    for (const DiffLine& line : hunk_) {
      if (line.kind != '+') ++old_count;
      if (line.kind != '-') ++new_count;
    }
    diff_ += "@@ " + Range('-', old_before_, old_count) + " " + Range('+', new_before_, new_count) +
             " @@\n";
    for (const DiffLine& line : hunk_) {
      diff_ += line.kind;
      diff_ += line.text;
      diff_ += line.end == LineEnd::kCrLf ? "\r\n" : "\n";
      if (line.end == LineEnd::kNone) diff_ += "\\ No newline at end of file\n";
    }
    hunk_.clear();
    kept_after_ = 0;
  }

  std::string diff_;
  std::vector<DiffLine> hunk_;
  std::deque<DiffLine> context_;  // the kept lines since the last hunk, up to kContext
  std::int32_t kept_after_ = 0;   // kept lines in the hunk since its last change
  std::int32_t old_seen_ = 0;     // old lines given so far
  std::int32_t new_seen_ = 0;     // new lines given so far
  std::int32_t old_before_ = 0;   // old lines before the hunk at hand
  std::int32_t new_before_ = 0;   // new lines before it
};

// The switch only deletes lines and inserts new ones, and a line it keeps is
// the very view into the text as loaded, in its old order. So the lines kept
// are known by where their bytes lie, and the diff is exactly what the switch
// did, found in one pass over the old and the new lines together.
std::string Edits(const LineList& after, bool& breaks_change) {
  const std::shared_ptr<const std::string> loaded = after.LoadedText();
  const std::string_view text = *loaded;
  OldLines old(text);
  Hunks hunks;
  breaks_change = false;
  const auto remove = [&] {
    const DiffLine line = old.Take('-');
    if (line.end != LineEnd::kCrLf) breaks_change = true;
    hunks.Add(line);
  };
  // Lines added since the last kept line; they follow the old lines removed
  // before the next one.
  std::vector<std::string_view> added;
  const auto flush_up_to = [&](std::size_t up_to) {
    while (old.Next() < up_to) remove();
    for (const std::string_view line : added) hunks.Add({'+', line, LineEnd::kCrLf});
    added.clear();
  };
  const auto inside = [&](const char* at) {
    return std::less_equal<const char*>()(text.data(), at) &&
           std::less<const char*>()(at, text.data() + text.size());
  };
  for (std::int32_t n = 0; n < after.Count(); ++n) {
    const std::string_view line = after.Get(n);
    // An empty kept line too points at its place in the text; an added line
    // lies in storage of the list's own.
    if (!inside(line.data())) {
      added.push_back(line);
      continue;
    }
    flush_up_to(static_cast<std::size_t>(line.data() - text.data()));
    const DiffLine kept = old.Take(' ');
    if (kept.end != LineEnd::kCrLf) breaks_change = true;
    // The last old line gets a break where lines follow it: a change of its
    // own.
    if (kept.end == LineEnd::kNone && n + 1 < after.Count()) {
      hunks.Add({'-', line, LineEnd::kNone});
      added.push_back(line);
      continue;
    }
    hunks.Add(kept);
  }
  flush_up_to(text.size());
  return hunks.Text();
}

// The name as the drive folder spells it.
std::string ShownName(FileSystem& files, const std::string& name) {
  const std::string path = files.FullPath(name);
  return std::string(FileNameOf(path));
}

// A switch that would certainly be refused is an error of the look too, before
// it shows a change that cannot be made.
void CheckRewritable(FileSystem& files, const std::string& name) {
  const std::string path = files.FullPath(name);
  OsError error;
  if (MayRewrite(path, error)) return;
  Raise<EFCreateError>("A switch could not write \"" + path + "\". " + SystemReason(error) +
                       "; nothing was written to either file");
}

void Print(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return;
  Raise<EWriteError>(StandardOutputFailure(errno) + "; nothing was written to either file");
}

}  // namespace

std::string ChangeOf(const LineList& lines, const std::string& name) {
  bool breaks_change = false;
  const std::string hunks = Edits(lines, breaks_change);
  std::string change;
  if (breaks_change) {
    change +=
        "Every line of " + name + " will end in CR LF; the lines below keep their old breaks.\n";
  }
  if (!hunks.empty()) change += "--- " + name + "\n+++ " + name + "\n" + hunks;
  return change;
}

void DryRunSequence(Host& host, FileSystem& files, RunState& state) {
  // Nothing is written, but the look takes the lock all the same: a run
  // saving meanwhile would show it a pair half switched, and its own live
  // .NEW file as a leftover to repair. It is let go once the files are read,
  // before the change is printed into a pipe that may be slow to take it.
  DriveLock lock(files);
  // Nothing is written, so nothing is repaired: what a run would repair
  // first is told, and the look is made from the texts as the repair would
  // leave them, so that it shows what the run would write.
  RepairedTexts repaired;
  for (std::string repair : LeftoverRepairs(host, files, repaired)) {
    repair[0] = AsciiUpper(repair[0]);
    Print(repair + ".\n");
  }
  if (!LoadAndDetect(host, files, state, repaired)) {
    lock.Release();
    Print("The setup is on and -S only switches it on: nothing would change.\n");
  } else {
    SwitchState& setup = state.Setup;
    SwitchAndWarn(host, files, setup);
    lock.Release();
    CheckRewritable(files, ConfigFileName);
    CheckRewritable(files, BatchFileName);
    for (const auto& [lines, file] : {std::pair(&ConfigLines(setup), &ConfigFileName),
                                      std::pair(&BatchLines(setup), &BatchFileName)}) {
      const std::string name = ShownName(files, *file);
      const std::string change = ChangeOf(*lines, name);
      Print(change.empty() ? name + " would not change.\n" : change);
    }
    Print("Nothing was written. A switch would leave: ");
    OsError error;
    if (!host.ShowStatus(kTitle, StatusMessage(setup), error)) {
      Raise<EWriteError>(TrimSystemText(error.text) + "; nothing was written to either file");
    }
  }
  if (std::fflush(stdout) != 0) {
    Raise<EWriteError>(StandardOutputFailure(errno) + "; nothing was written to either file");
  }
}

}  // namespace zelvor
