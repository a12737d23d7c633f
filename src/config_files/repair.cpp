// What a save cut short leaves (docs/saving.md, "What a power cut leaves"),
// and which of those states the next run can repair for certain.
//
// A file is the program's only where what it holds shows it. A .NEW or .OLD
// file beside a start-up file is judged by its bytes against the file's: a
// save switches a file, or puts back the text whose switch the file holds,
// so the two are a switch of each other (worked out by the caller, as this
// run would switch, on and off). A backup is judged by what its own header recorded: whose backup
// it is, and both texts with their checksums. Anything of a leftover's shape that does not show
// itself so is the user's: left, and named. A state the repair cannot be certain of, and a repair
// that fails, are told as the reason to stop the run before it reads either file, so that no file a
// cut left half-written is switched.
//
// In order: what a listing finds beside each start-up file and in the
// backup folders (Found, FindLeftovers); the Repairer, which tells each
// repair and gathers the reasons to stop; its judgement of the .NEW and .OLD
// files beside a file (JudgeBeside, TakeBetweenRenames); its judgement of a
// file's backups (JudgeBackups); and RepairSaves, which runs them for both
// files, CONFIG.SYS first.
#include "config_files/repair.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "config_files/backup.h"
#include "config_files/config_files.h"
#include "config_files/file_calls.h"
#include "config_files/save.h"

namespace zelvor {
namespace {

bool ReadWhole(FileSystem& files, const std::string& path, std::string& text) {
  OsError error;
  return files.ReadWholeFile(path, text, error) == ReadFailure::kNone;
}

// What a save of one start-up file may have left, as found before anything
// is repaired.
struct Found {
  explicit Found(const std::string& name_) : name(name_) {}
  const std::string& name;
  std::string full_path;
  std::string unlisted;  // why a listing failed, or empty
  std::vector<std::string> news, olds, backups;
};

void FindLeftovers(FileSystem& files, Found& found) {
  found.full_path = files.FullPath(found.name);
  for (const auto& [kind, paths] :
       {std::pair(Leftover::kNew, &found.news), std::pair(Leftover::kOld, &found.olds),
        std::pair(Leftover::kBackup, &found.backups)}) {
    OsError error;
    if (!files.ListLeftovers(found.name, kind, *paths, error)) {
      found.unlisted = SystemReason(error);
      return;
    }
  }
}

std::string Quoted(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += (text.empty() ? "\"" : ", \"") + path + '"';
  return text;
}

// Whether the text is the start of one of the texts, the whole of it
// included: a .NEW file cut while it was written holds one.
bool IsStartOfAny(const std::string& text, const std::vector<std::string>& texts) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& whole) {
    return whole.compare(0, text.size(), text) == 0 && text.size() <= whole.size();
  });
}

bool IsAnyOf(const std::string& text, const std::vector<std::string>& texts) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Tells each repair as it is made, or, in a look with nothing written, as
// what a run would make. A state it cannot be certain of, and a repair that
// fails, stop the run: it must not switch a file a cut may have left
// half-written. A file of a leftover's shape that its bytes do not show to be
// a save's of this program is the user's: it is left, and named.
class Repairer {
 public:
  Repairer(FileSystem& files, const SwitchesOf& switches_of, RepairMode mode)
      : files_(files), switches_of_(switches_of), act_(mode == RepairMode::kRepair) {}
  Repairs& Outcome() { return outcome_; }

  void StopUnlisted(const Found& found) {
    StopUncertain(found, "the files a save makes could not be looked for: " + found.unlisted);
  }
  void JudgeBeside(Found& found, const Found& other, bool is_config);
  void JudgeBackups(Found& found);

 private:
  void TellRepair(const std::string& done, const std::string& would) {
    Say(act_ ? "repaired what a run cut short left: " + done
             : "a run would first repair what a run cut short left: " + would);
  }
  void StopUncertain(const Found& found, const std::string& why) {
    StopFor('"' + found.full_path + "\": what a run cut short left is not certain: " + why);
  }
  void NameForeign(const std::string& path, const Found& found, const std::string& why) {
    Say("\"" + path + "\" beside \"" + found.full_path +
        "\" is not known to be left by a save of this program and " + LeftAsItIs() + why);
  }
  void NameForeignBackup(const std::string& path, const Found& found, const std::string& why) {
    Say("\"" + path + "\" is not known to be a backup of \"" + found.full_path +
        "\" by this program and " + LeftAsItIs() + why);
  }
  std::string LeftAsItIs() const {
    return std::string(act_ ? "is" : "would be") + " left as it is: ";
  }
  void StopFailed(const std::string& what) { StopFor(what); }
  void StopFor(const std::string& why) {
    std::string& stop = outcome_.stop;
    stop += (stop.empty() ? "" : "; ") + why;
  }
  void Say(const std::string& text) { outcome_.said.push_back(text); }
  // Deletes a leftover by the save's own removal; false, told, where it stays.
  bool Remove(const std::string& path) {
    if (!act_) return true;
    if (files_.Remove(path)) return true;
    StopFailed("\"" + path + "\", left by a run cut short, could not be deleted");
    return false;
  }
  void RemoveOne(const std::string& path, const Found& found) {
    if (Remove(path)) {
      TellRepair("deleted \"" + path + "\" beside \"" + found.full_path + '"',
                 "delete \"" + path + "\" beside \"" + found.full_path + '"');
    }
  }
  // Both switches of a text of the file JudgeBeside is at.
  std::vector<std::string> Switches(const std::string& text) {
    return switches_of_(is_config_, text, other_text_);
  }
  // Whether a save of this program could have made `made` from `from`: a
  // save switches a file, or puts back the text whose switch the file holds,
  // so the two are a switch of each other, either way round; a file the save
  // was still writing may hold only the start of its text.
  bool IsSaveOf(const std::string& made, const std::string& from, bool may_be_cut) {
    const std::vector<std::string> switches = Switches(from);
    return (may_be_cut ? IsStartOfAny(made, switches) : IsAnyOf(made, switches)) ||
           IsAnyOf(from, Switches(made));
  }
  void TakeBetweenRenames(Found& found, const std::string& old_path, const std::string& new_path);

  FileSystem& files_;
  const SwitchesOf& switches_of_;
  bool act_;
  Repairs outcome_;
  // The start-up file JudgeBeside is at, and the other one's text as it stands.
  bool is_config_ = true;
  std::string other_text_;
};

// Beside the file: a .NEW file that had not taken the name (its text is, or
// begins, a switch of the file's), a .OLD file whose file had taken its new
// one (the file's text is a switch of it), or the two between the renames
// (no file; the .NEW file's text is, or begins, a switch of the .OLD file's).
// A switch is worked out as this run would, so one the cut run worked out
// otherwise (under another windir, say) is not known, and its file is left:
// leaving a file is always safe, taking one never is.
void Repairer::JudgeBeside(Found& found, const Found& other, bool is_config) {
  if (found.news.empty() && found.olds.empty()) return;
  is_config_ = is_config;
  if (!ReadWhole(files_, other.name, other_text_)) other_text_.clear();
  std::string text;
  const bool read = ReadWhole(files_, found.name, text);
  // A file holding a NUL is one the load refuses, no whole text: what lies
  // beside it may be all that is left of one.
  if (read && text.find('\0') == std::string::npos) {
    for (const std::string& path : found.news) {
      std::string made;
      if (ReadWhole(files_, path, made) && IsSaveOf(made, text, true)) {
        RemoveOne(path, found);
      } else {
        NameForeign(path, found, "it holds no start of a switch of the file's text");
      }
    }
    for (const std::string& path : found.olds) {
      std::string old_text;
      const bool old_read = ReadWhole(files_, path, old_text);
      // Windows empties a .OLD file before it deletes it: an empty one is a
      // deletion cut short, and holds nothing to lose.
      if (old_read && (old_text.empty() || IsSaveOf(text, old_text, false))) {
        RemoveOne(path, found);
      } else {
        NameForeign(path, found,
                    "the file's text is no switch of its text, nor its text of the file's");
      }
    }
    return;
  }
  if (files_.GetFileAttributes(found.name)) {
    StopUncertain(found, std::string(read ? "it holds a NUL byte" : "it cannot be read whole") +
                             " beside " + Quoted(found.news) + " " + Quoted(found.olds));
    return;
  }
  // Between the two renames: no file under the name, the old text whole
  // under the .OLD name of a .NEW file that holds (the start of) its switch.
  for (const std::string& new_path : found.news) {
    for (const std::string& old_path : found.olds) {
      std::string old_text, made;
      if (!SameIgnoringAsciiCase(OldName(new_path), old_path) ||
          !ReadWhole(files_, old_path, old_text) || old_text.find('\0') != std::string::npos ||
          !ReadWhole(files_, new_path, made) || !IsSaveOf(made, old_text, true)) {
        continue;
      }
      TakeBetweenRenames(found, old_path, new_path);
      return;
    }
  }
  StopUncertain(found, "it is missing, and nothing beside it (" + Quoted(found.news) + " " +
                           Quoted(found.olds) + ") is known to hold its text");
}

void Repairer::TakeBetweenRenames(Found& found, const std::string& old_path,
                                  const std::string& new_path) {
  const std::string what = "\"" + old_path + "\" back to \"" + found.full_path + '"';
  for (const std::vector<std::string>* paths : {&found.news, &found.olds}) {
    for (const std::string& path : *paths) {
      if (path != old_path && path != new_path) {
        NameForeign(path, found, "it is not of the save whose files take the name back");
      }
    }
  }
  if (!act_) {
    TellRepair("", "rename " + what + ", delete \"" + new_path + '"');
    std::string old_text;
    if (ReadWhole(files_, old_path, old_text)) outcome_.texts[found.name] = std::move(old_text);
    return;
  }
  OsError error;
  if (!files_.Rename(old_path, found.name, error)) {
    StopFailed("\"" + old_path + "\" could not take the name \"" + found.full_path +
               "\" back: " + SystemReason(error));
    return;
  }
  // The .NEW file goes only once the name is sure on the disk: until then
  // a power cut may leave the two files as they were.
  if (!files_.FlushName(found.name)) {
    TellRepair("renamed " + what + ", which may not survive a power cut", "");
    return;
  }
  TellRepair("renamed " + what, "");
  RemoveOne(new_path, found);
}

// The backups of a file rewritten in place, each judged from what its
// header recorded, never from a switch worked out again: where the file
// holds the old text or the new one, the backup goes; where it holds what the
// rewrite leaves between the two, the old text is put back by the save
// itself, with the file's mask, and then the backup goes; anything else is
// not certain. A backup that cannot be the running user's own, is not whole,
// or is of another file, is not known to be this file's: it is never read
// into the file nor deleted, but named; and where the file holds what that
// backup's rewrite would leave between its texts, the file may be the one it
// was made of, seen from another place, and the run stops.
void Repairer::JudgeBackups(Found& found) {
  if (found.backups.empty()) return;
  std::string text;
  const bool readable = ReadWhole(files_, found.name, text);
  const std::string identity = files_.FileIdentity(found.name);
  std::vector<std::string> own_paths;
  std::optional<zelvor::Backup> own;
  for (const std::string& path : found.backups) {
    std::string bytes, why;
    OsError error;
    switch (files_.ReadBackup(path, bytes, error)) {
      case BackupRead::kRead:
        break;
      case BackupRead::kNotOwn:
        NameForeignBackup(path, found,
                          "it cannot be the running user's own: " + SystemReason(error));
        continue;
      case BackupRead::kFailed:
        StopUncertain(found, "its backup \"" + path + "\" cannot be read: " + SystemReason(error));
        continue;
    }
    // One made but not yet written, or emptied on its way to being deleted
    // (Windows empties a file before it deletes it), holds nothing to lose.
    if (bytes.empty()) {
      if (Remove(path)) {
        TellRepair("deleted the empty backup \"" + path + "\" of \"" + found.full_path + '"',
                   "delete the empty backup \"" + path + "\" of \"" + found.full_path + '"');
      }
      continue;
    }
    std::optional<zelvor::Backup> backup = ParseBackup(bytes, why);
    if (!backup) {
      NameForeignBackup(path, found, why);
      continue;
    }
    const BackupHeader& header = backup->header;
    const bool this_file =
        SameIgnoringAsciiCase(header.name, found.name) &&
        (header.identity.empty() ? header.path == found.full_path : header.identity == identity);
    if (this_file) {
      own_paths.push_back(path);
      own = std::move(backup);
    } else if (readable && JudgeFile(*backup, text) == FileVerdict::kBetween) {
      StopUncertain(found, "it holds what a rewrite cut short leaves between the texts of \"" +
                               path + "\", the backup of \"" + header.path +
                               "\", which may be this file seen from another place");
    } else {
      NameForeignBackup(path, found, "it is the backup of \"" + header.path + '"');
    }
  }
  if (own_paths.empty()) return;
  if (own_paths.size() > 1) {
    StopUncertain(found, "more than one backup: " + Quoted(own_paths));
    return;
  }
  const std::string& path = own_paths[0];
  if (!readable) {
    StopUncertain(found, "it cannot be read whole beside its backup \"" + path + '"');
    return;
  }
  const auto remove_backup = [&] {
    if (Remove(path)) {
      TellRepair("deleted the backup \"" + path + "\" of \"" + found.full_path + '"',
                 "delete the backup \"" + path + "\" of \"" + found.full_path + '"');
    }
  };
  switch (JudgeFile(*own, text)) {
    case FileVerdict::kOldText:
    case FileVerdict::kNewText:
      remove_backup();
      return;
    case FileVerdict::kNeither:
      StopUncertain(found, "it holds neither text of its backup \"" + path +
                               "\", nor what a rewrite between them cut short leaves");
      return;
    case FileVerdict::kBetween:
      break;
  }
  const std::string what =
      "the text of \"" + found.full_path + "\" from its backup \"" + path + '"';
  if (!act_) {
    TellRepair("", "put back " + what + ", then delete the backup");
    outcome_.texts[found.name] = own->old_text;
    return;
  }
  ReportNotes notes(1024);
  try {
    const bool sure = SaveKeepingAttributes(files_, SaveContent(own->old_text), found.name, notes);
    TellRepair("put back " + what + (sure ? "" : ", which may not survive a power cut"), "");
  } catch (const Exception& error) {
    StopFailed("putting back " + what + " failed: " + error.Message() + notes.Text());
    return;
  }
  if (Remove(path)) TellRepair("deleted the backup \"" + path + '"', "");
  // What the put-back could not delete of its own (its backup, whose new
  // text the file now holds) the next run deletes only while the file still
  // holds that text: switched now, the file would hold neither of its texts,
  // and every later run would stop on it.
  if (!notes.Text().empty()) {
    StopFailed("putting back " + what + " left files of its own" + notes.Text());
  }
}

}  // namespace

Repairs RepairSaves(FileSystem& files, const SwitchesOf& switches_of, RepairMode mode) {
  Found config(ConfigFileName);
  Found batch(BatchFileName);
  Repairer repairer(files, switches_of, mode);
  for (Found* found : {&config, &batch}) {
    FindLeftovers(files, *found);
    if (!found->unlisted.empty()) repairer.StopUnlisted(*found);
  }
  if (config.unlisted.empty()) repairer.JudgeBeside(config, batch, true);
  if (batch.unlisted.empty()) repairer.JudgeBeside(batch, config, false);
  if (config.unlisted.empty()) repairer.JudgeBackups(config);
  if (batch.unlisted.empty()) repairer.JudgeBackups(batch);
  return std::move(repairer.Outcome());
}

}  // namespace zelvor
