// What a save cut short leaves (docs/saving.md, "What a power cut leaves"),
// and which of those states the next run can repair for certain.
//
// What the program can know of a file is what the existing load's read
// gives: that the file can be read whole under its name, and its bytes. It
// cannot know whether those bytes are the text a save gave it or one a cut
// left part-written: on the roads by a .NEW file a file under its name holds
// one whole text at every moment, so there a file read whole is a whole
// file; on the road in place only its backup tells, so there the file is
// judged against the backup's text and the switch of it that the
// interrupted run wrote. Nor can it know that a leftover was made by the run
// cut short rather than by one long ago whose leftovers the user has since
// worked around: so a file is only ever given back a text that its own
// state shows was taken from it; a backup goes only where the file holds all
// of its text (the text itself, a switch of it, or the text with more after
// it, as where the backup was cut while it was made, or the user has since
// added lines); any other backup is left, and said.
#include "run/leftovers.h"

#include <algorithm>
#include <optional>

#include "base/exceptions.h"
#include "codepage_switch/codepage_switch.h"
#include "config_files/config_files.h"
#include "config_files/file_calls.h"
#include "config_files/line_list.h"
#include "config_files/save.h"

namespace zelvor {
namespace {

// The host with its warnings kept back: a switch worked out only to compare
// it with a file must not tell of a driver file it names.
class QuietHost : public Host {
 public:
  explicit QuietHost(Host& host) : host_(host) {}
  std::string FirstArgument() override { return host_.FirstArgument(); }
  bool GetEnvironmentVariable(const std::string& name, std::optional<std::string>& value,
                              OsError& error) override {
    return host_.GetEnvironmentVariable(name, value, error);
  }
  bool RequiresWindowsDir() override { return host_.RequiresWindowsDir(); }
  std::string AnsiUpperCase(std::string_view text) override { return host_.AnsiUpperCase(text); }
  bool ShowStatus(const std::string&, const std::string&, OsError&) override { return true; }
  ReportForm ErrorReportForm() override { return host_.ErrorReportForm(); }
  void ShowErrorReport(const std::string&) override {}
  void ShowWarning(const std::string&) override {}
  std::string ModuleName() override { return host_.ModuleName(); }
  std::uint32_t CodeOffset(const void* address) override { return host_.CodeOffset(address); }

 private:
  Host& host_;
};

bool ReadWhole(FileSystem& os, const std::string& path, std::string& text) {
  OsError error;
  return os.ReadWholeFile(path, text, error) == ReadFailure::kNone;
}

// Equal, letter case aside: a listing on FAT may give either.
bool SameName(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return upper(x) == upper(y); });
}

// What a save of one start-up file may have left, as found before anything
// is repaired.
struct Found {
  explicit Found(const std::string& name_) : name(name_) {}
  const std::string& name;
  std::string full_path;
  std::string unlisted;  // why a listing failed, or empty
  std::vector<std::string> news, olds, backups;
  std::optional<std::string> backup_text;  // the one backup, read whole
};

void Look(FileSystem& os, Found& found) {
  found.full_path = os.FullPath(found.name);
  for (const auto& [kind, paths] :
       {std::pair(Leftover::kNew, &found.news), std::pair(Leftover::kOld, &found.olds),
        std::pair(Leftover::kBackup, &found.backups)}) {
    OsError error;
    if (!os.ListLeftovers(found.name, kind, *paths, error)) {
      found.unlisted = SystemReason(error);
      return;
    }
  }
  std::string text;
  if (found.backups.size() == 1 && ReadWhole(os, found.backups[0], text)) found.backup_text = text;
}

std::string Quoted(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "\"" : ", \"") + path + '"';
  return text;
}

// The text the run cut short would have written to the file: its backup's
// text switched together with the other file's text as that run read it (the
// other's backup where it has one), as the run's own Detect and Switch do.
// Nothing where the switch cannot be worked out (no windir where switching
// on needs it). Given `on`, the switch that way, whatever the two files say;
// given `was_on`, whether the two files say the setup is on.
std::optional<std::string> SwitchedText(Host& host, FileSystem& os, bool is_config,
                                        const std::string& own, const std::string& other,
                                        std::optional<bool> on = std::nullopt,
                                        bool* was_on = nullptr) {
  QuietHost quiet(host);
  SwitchState setup;
  bool own_nul = false, other_nul = false;
  (is_config ? ConfigLines(setup) : BatchLines(setup)) = SplitLines(own, own_nul);
  (is_config ? BatchLines(setup) : ConfigLines(setup)) = SplitLines(other, other_nul);
  if (own_nul || other_nul) return std::nullopt;
  try {
    Detect(quiet, setup);
    if (was_on != nullptr) *was_on = setup.WasOn;
    if (on) setup.WasOn = !*on;
    Switch(quiet, os, setup);
  } catch (const Exception&) {
    return std::nullopt;
  }
  return JoinLines(is_config ? ConfigLines(setup) : BatchLines(setup));
}

// Whether the text is what a rewrite from one text to the other, cut short,
// can leave: no longer than the longer one, and each byte that of one of
// them at its place, or, past the end of the shorter one, a NUL: the size of
// a file that grew may reach the disk before the bytes it covers, which then
// hold what the drive's free space held (only zeros are taken for it: other
// bytes may be the user's), and the last block of one that shrank is written
// with zeros past its new end before its new size is. A file the user has
// since edited is not (nor does the load take a text with a NUL in it).
bool CutRewrite(const std::string& text, const std::string& from, const std::string& to) {
  if (text.size() > std::max(from.size(), to.size())) return false;
  const std::size_t shorter = std::min(from.size(), to.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!(at < from.size() && text[at] == from[at]) && !(at < to.size() && text[at] == to[at]) &&
        !(at >= shorter && text[at] == '\0')) {
      return false;
    }
  }
  return true;
}

// Whether the file holds the backup's text and after it a NUL, which no text
// holds: a rewrite from it cut short where the file grew, its size on the
// disk before the bytes it covers, whatever text it was being given.
bool GrownOver(const std::string& text, const std::string& backup) {
  return text.size() > backup.size() && text.compare(0, backup.size(), backup) == 0 &&
         text.find('\0', backup.size()) != std::string::npos;
}

// Whether the backup was cut while it was made, so before the file was
// touched (a save flushes the backup, and its folder, before it first writes
// to the file): a NUL where its text was still to come (no text holds one),
// each other byte the file's at its place.
bool CutWhileMade(const std::string& backup, const std::string& text) {
  if (backup.find('\0') == std::string::npos || backup.size() > text.size() ||
      text.find('\0') != std::string::npos) {
    return false;
  }
  for (std::size_t at = 0; at < backup.size(); ++at) {
    if (backup[at] != '\0' && backup[at] != text[at]) return false;
  }
  return true;
}

// Whether the text is what putting back a text whose switch is the backup's
// leaves when cut before its end was cut off: that text, whole lines, over
// the start of the backup's.
template <typename SwitchesTo>
bool UndoCut(const std::string& text, const std::string& backup, SwitchesTo switches_to) {
  if (text.size() != backup.size()) return false;
  for (std::size_t at = text.size(); at > 0; --at) {
    if (text[at - 1] == '\n' && switches_to(text.substr(0, at), backup)) return true;
    if (text[at - 1] != backup[at - 1]) return false;
  }
  return false;
}

// Tells each repair as it is made, or, in a look with nothing written, as
// what a run would make.
class Repairer {
 public:
  Repairer(Host& host, FileSystem& os, bool act) : host_(host), os_(os), act_(act) {}
  const std::vector<std::string>& Said() const { return said_; }

  void Unlisted(const Found& found) {
    Left(found, "the files a save makes could not be looked for: " + found.unlisted);
  }
  void Beside(Found& found);
  void Backup(Found& found, const Found& other, bool is_config);

 private:
  void Done(const std::string& done, const std::string& would) {
    Say(act_ ? "repaired what a run cut short left: " + done
             : "a run would first repair what a run cut short left: " + would);
  }
  void Left(const Found& found, const std::string& why) {
    Say('"' + found.full_path + "\": what a run cut short left is not certain and " +
        (act_ ? "is" : "would be") + " left as it is: " + why);
  }
  void Say(const std::string& text) {
    said_.push_back(text);
    if (act_) host_.ShowWarning(text);
  }
  // Deletes a leftover by the save's own removal; false, told, where it stays.
  bool Remove(const std::string& path) {
    if (!act_) return true;
    if (os_.Remove(path)) return true;
    Say("\"" + path + "\", left by a run cut short, could not be deleted; it may be deleted");
    return false;
  }
  void RemoveEach(const std::vector<std::string>& paths, const Found& found) {
    for (const std::string& path : paths) {
      if (Remove(path)) {
        Done("deleted \"" + path + "\" beside \"" + found.full_path + '"',
             "delete \"" + path + "\" beside \"" + found.full_path + '"');
      }
    }
  }

  Host& host_;
  FileSystem& os_;
  bool act_;
  std::vector<std::string> said_;
};

// Beside the file: a .NEW file that had not taken the name, a .OLD file
// whose file had taken its new one, or the two between the renames.
void Repairer::Beside(Found& found) {
  if (found.news.empty() && found.olds.empty()) return;
  if (found.news.size() > 1 || found.olds.size() > 1) {
    Left(found, "more than one file beside it: " + Quoted(found.news) + " " + Quoted(found.olds));
    return;
  }
  std::string text;
  // A file holding a NUL is one the load refuses, no whole text: what lies
  // beside it may be all that is left of one.
  const bool read = ReadWhole(os_, found.name, text);
  if (read && text.find('\0') == std::string::npos) {
    RemoveEach(found.news, found);
    RemoveEach(found.olds, found);
    return;
  }
  // Between the two renames: the old text whole under the .OLD name of the
  // .NEW file, and no file under the name.
  const bool between = found.news.size() == 1 && found.olds.size() == 1 &&
                       SameName(OldName(found.news[0]), found.olds[0]) &&
                       !os_.GetFileAttributes(found.name) && ReadWhole(os_, found.olds[0], text);
  if (!between) {
    Left(found, std::string(read ? "it holds a NUL byte" : "it cannot be read whole") + " beside " +
                    Quoted(found.news) + Quoted(found.olds));
    return;
  }
  const std::string& old_path = found.olds[0];
  const std::string what = "\"" + old_path + "\" back to \"" + found.full_path + '"';
  if (!act_) {
    Done("", "rename " + what + ", delete \"" + found.news[0] + '"');
    return;
  }
  OsError error;
  if (!os_.Rename(old_path, found.name, error)) {
    Say("\"" + old_path + "\" could not take the name \"" + found.full_path +
        "\" back: " + SystemReason(error));
    return;
  }
  // The .NEW file goes only once the name is sure on the disk: until then
  // a power cut may leave the two files as they were.
  if (!os_.FlushFolder(found.name)) {
    Done("renamed " + what + ", which may not survive a power cut", "");
    return;
  }
  Done("renamed " + what, "");
  RemoveEach(found.news, found);
}

// A backup of a file rewritten in place: where the file holds the backup's
// text or the switch of it (or the text whose switch it is), the rewrite or
// its undoing was done, or not begun, and the backup goes; where it holds
// what a rewrite between the two cut short leaves, the backup's text is put
// back by the save itself first, with the file's mask, and then it goes.
void Repairer::Backup(Found& found, const Found& other, bool is_config) {
  if (found.backups.empty()) return;
  if (found.backups.size() > 1) {
    Left(found, "more than one backup: " + Quoted(found.backups));
    return;
  }
  const std::string& path = found.backups[0];
  if (!found.backup_text) {
    Left(found, "its backup \"" + path + "\" cannot be read whole");
    return;
  }
  std::string text;
  if (!ReadWhole(os_, found.name, text)) {
    Left(found, "it cannot be read whole beside its backup \"" + path + '"');
    return;
  }
  const std::string& backup = *found.backup_text;
  std::string other_text;
  const bool other_known = other.backup_text ? (other_text = *other.backup_text, true)
                                             : ReadWhole(os_, other.name, other_text);
  // A text's switch together with the other file's: nothing where it cannot be
  // worked out (windir unreadable, say), and then nothing is judged by it.
  const auto switch_of = [&](const std::string& from, std::optional<bool> on = std::nullopt,
                             bool* was_on = nullptr) {
    return other_known ? SwitchedText(host_, os_, is_config, from, other_text, on, was_on)
                       : std::nullopt;
  };
  const auto switches_to = [&](const std::string& from, const std::string& to) {
    const std::optional<std::string> made = switch_of(from);
    return made && *made == to;
  };
  const auto remove_backup = [&] {
    if (Remove(path)) {
      Done("deleted the backup \"" + path + "\" of \"" + found.full_path + '"',
           "delete the backup \"" + path + "\" of \"" + found.full_path + '"');
    }
  };
  if (text == backup || CutWhileMade(backup, text)) {
    remove_backup();
    return;
  }
  // The text the file was being given, and the file's own switch: where that
  // is the backup's text, the backup's switch was being put back.
  // A file with a NUL in it has no switch, and is no text whose switch the
  // backup holds.
  bool was_on = false;
  const std::optional<std::string> switched = switch_of(backup, std::nullopt, &was_on);
  const std::optional<std::string> file_switched = switch_of(text);
  const bool no_text = text.find('\0') != std::string::npos;
  if (!switched || (!file_switched && !no_text)) {
    Left(found, "the switch of the text of its backup \"" + path + "\" cannot be worked out");
    return;
  }
  // The other file may have taken its own switch since the cut run read it,
  // and then tells the way otherwise: the backup's switch the other way too.
  std::vector<std::string> switches{*switched};
  if (std::optional<std::string> other_way = switch_of(backup, was_on)) {
    switches.push_back(*other_way);
  }
  const auto toward = [&](const auto& holds) {
    return std::any_of(switches.begin(), switches.end(), holds);
  };
  if (toward([&](const std::string& to) { return text == to; }) ||
      (file_switched && *file_switched == backup)) {
    remove_backup();
    return;
  }
  const bool cut = toward([&](const std::string& to) { return CutRewrite(text, backup, to); }) ||
                   UndoCut(text, backup, switches_to) || GrownOver(text, backup);
  // A backup that the file's text begins with, where the file is no
  // rewrite cut short, was cut while it was made, or while it was deleted,
  // before the file was touched: all of it is in the file.
  if (!cut && text.compare(0, backup.size(), backup) == 0) {
    remove_backup();
    return;
  }
  if (!cut) {
    Left(found, "it holds neither the text of its backup \"" + path +
                    "\" nor a switch of it, nor what a rewrite cut short leaves");
    return;
  }
  const std::string what =
      "the text of \"" + found.full_path + "\" from its backup \"" + path + '"';
  if (!act_) {
    Done("", "put back " + what + ", then delete the backup");
    return;
  }
  ReportNotes notes(1024);
  try {
    const bool sure = SaveKeepingAttributes(os_, SaveContent(backup), found.name, notes);
    Done("put back " + what + (sure ? "" : ", which may not survive a power cut"), "");
  } catch (const Exception& error) {
    Say("putting back " + what + " failed: " + error.Message() + notes.Text());
    return;
  }
  if (Remove(path)) Done("deleted the backup \"" + path + '"', "");
}

std::vector<std::string> Repair(Host& host, FileSystem& os, bool act) {
  Found config(ConfigFileName);
  Found batch(BatchFileName);
  Repairer repairer(host, os, act);
  for (Found* found : {&config, &batch}) {
    Look(os, *found);
    if (!found->unlisted.empty()) repairer.Unlisted(*found);
  }
  for (Found* found : {&config, &batch}) {
    if (found->unlisted.empty()) repairer.Beside(*found);
  }
  if (config.unlisted.empty()) repairer.Backup(config, batch, true);
  if (batch.unlisted.empty()) repairer.Backup(batch, config, false);
  return repairer.Said();
}

}  // namespace

void RepairLeftovers(Host& host, FileSystem& files) { Repair(host, files, true); }

std::vector<std::string> LeftoverRepairs(Host& host, FileSystem& files) {
  return Repair(host, files, false);
}

}  // namespace zelvor
