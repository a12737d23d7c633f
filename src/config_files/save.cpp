// One file's save, on each of its roads and in its two phases (the words
// are those of docs/saving.md, as save.h says): a failure leaves the old text whole, under the
// file's name or where the report says it waits; only a rewrite in place
// that can be neither finished nor undone leaves the file perhaps short,
// with its old text in the backup the report names.
//
// In order: writing a text to an open file and closing it; the notes the
// report gets of what a save leaves; the road in place (its backup, the
// rewrite, the old text put back); the road in one step; the road by two
// renames; and the two phases that pick the road (PrepareSave, FinishSave).
#include "config_files/save.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/tidy_up.h"
#include "config_files/backup.h"
#include "config_files/file_calls.h"

namespace zelvor {
namespace {

[[noreturn]] void WriteFailed() { Raise<EWriteError>("Stream write error"); }

// Every line followed by CR LF, through one buffer of about kSavePiece bytes,
// so that the file's text is never held twice. An empty list writes nothing.
bool WriteLines(FileSystem& files, SaveFile& file, const LineList& list) {
  std::string buffer;
  buffer.reserve(kSavePiece + 256);
  for (std::int32_t n = 0; n < list.Count(); ++n) {
    buffer += list.Get(n);
    buffer += "\r\n";
    if (buffer.size() >= kSavePiece || n + 1 == list.Count()) {
      if (files.Write(file, buffer) != buffer.size()) return false;
      buffer.clear();
    }
  }
  return true;
}

bool WriteText(FileSystem& files, SaveFile& file, std::string_view text) {
  return text.empty() || files.Write(file, text) == text.size();
}

bool WriteContent(FileSystem& files, SaveFile& file, const SaveContent& content) {
  return content.lines != nullptr ? WriteLines(files, file, *content.lines)
                                  : WriteText(files, file, content.text);
}

// Closes the file even when what came before failed.
bool Closed(FileSystem& files, SaveFile& file, bool ok) {
  const bool closed = file.handle == -1 || files.Close(file);
  return ok && closed;
}

// "Cannot create file "<path>". <reason>", from a path made before anything
// changed.
std::string CreateMessage(const std::string& path, const OsError& error) {
  return "Cannot create file \"" + path + "\". " + SystemReason(error);
}

void NoteLeftOver(PreparedSave& save, const std::string& path) noexcept {
  save.notes.Add({"; \"", path, "\" is left over and may be deleted"});
}

// Deletes a .NEW file, a .OLD file or a backup; one that stays is noted, so
// that a failed run names it.
void RemoveOrNote(PreparedSave& save, const std::string& path) noexcept {
  bool removed = false;
  TidyUp([&] { removed = save.files.Remove(path); });
  if (!removed) NoteLeftOver(save, path);
}

void NoteOldTextIn(PreparedSave& save, const std::string& path) noexcept {
  save.notes.Add({"; the old text of \"", save.full_path, "\" is kept in \"", path, "\""});
}

// Puts the old text back into the file after a failed rewrite and deletes
// the backup; when that fails too, out of memory included, the backup stays
// and is noted.
void PutBackOldText(PreparedSave& save) noexcept {
  FileSystem& files = save.files;
  // The file may be cut short now: the backup goes only once the old text is
  // back, whatever stops this on the way.
  save.backup_goes = false;
  bool restored = false;
  SaveFile& again = save.file;
  TidyUp([&] {
    Closed(files, again, true);
    OsError error;
    // Opened again into the same file, so that a mask the first open took
    // away and still owes goes back with this cut too.
    if (!files.OpenInPlace(save.name, again, error)) return;
    restored =
        WriteText(files, again, save.old_text) && files.Truncate(again) && files.Flush(again);
  });
  TidyUp([&] { restored = Closed(files, again, restored); });
  if (restored) {
    RemoveOrNote(save, save.backup.path);
  } else {
    save.left_changed = true;
    NoteOldTextIn(save, save.backup.path);
  }
}

// In place, the first phase: a whole copy of the old text in a backup,
// on the disk and under its name on the disk before the first byte of the
// file changes, so that a power cut from then on leaves it to copy. The
// backup says whose it is and holds the new text too, so that the next run
// can judge what the rewrite left from what was recorded here.
void PrepareInPlace(const SaveContent& content, PreparedSave& save) {
  FileSystem& files = save.files;
  save.in_place = true;
  save.old_text = ReadText(files, save.name);
  const std::string new_text =
      content.lines != nullptr ? JoinLines(*content.lines) : std::string(content.text);
  const std::string backup_bytes = BackupBytes(
      {.name = save.name,
       .path = save.full_path,
       .identity = files.FileIdentity(save.name),
       .mask = save.mask,
       .least_size =
           files.RewriteKeepsLength() ? std::min(save.old_text.size(), new_text.size()) : 0},
      save.old_text, new_text);
  OsError error;
  if (!files.CreateTemporary(save.name, save.backup, error)) {
    const std::string what = save.backup.path.empty() ? "a backup of \"" + save.full_path + '"'
                                                      : "file \"" + save.backup.path + '"';
    Raise<EFCreateError>("Cannot create " + what + ". " + SystemReason(error));
  }
  save.backup_goes = true;
  if (!WriteText(files, save.backup, backup_bytes) || !files.Flush(save.backup)) WriteFailed();
  if (!files.Close(save.backup) || !files.FlushName(save.backup.path)) WriteFailed();
}

// In place, the second phase: the file rewritten, cut to length and
// flushed; a rewrite that fails part-way is undone from the old text.
void RewriteInPlace(const SaveContent& content, PreparedSave& save) {
  FileSystem& files = save.files;
  OsError error;
  if (!files.OpenInPlace(save.name, save.file, error)) {
    Raise<EFCreateError>(CreateMessage(save.full_path, error));
  }
  bool rewritten = false;
  try {
    rewritten = WriteContent(files, save.file, content) && files.Truncate(save.file) &&
                files.Flush(save.file);
    rewritten = Closed(files, save.file, rewritten);
  } catch (...) {
    PutBackOldText(save);
    throw;
  }
  if (!rewritten) {
    PutBackOldText(save);
    WriteFailed();
  }
  save.backup_goes = false;
  RemoveOrNote(save, save.backup.path);
}

// Once the new text stands under the name, what follows only tidies up and
// must not throw: the run would take the file for unsaved and put the other
// one back, leaving half a setup.

// In one step: the .NEW file takes the file's place, its mask included, in
// one call of the system; then the name is flushed.
bool ReplaceInOneStep(PreparedSave& save) {
  FileSystem& files = save.files;
  const SaveFile& file = save.file;
  const std::string old_name = OldName(file);
  OsError error;
  ReplaceResult replaced;
  try {
    replaced = files.Replace(file, error);
  } catch (...) {
    // A replace that renamed the file to its .OLD file and then ran out of memory
    // still has the report say where the old text waits.
    TidyUp([&] {
      if (!files.GetFileAttributes(file.target) && files.GetFileAttributes(old_name)) {
        NoteOldTextIn(save, old_name);
      }
    });
    throw;
  }
  if (!replaced.done) {
    if (!replaced.kept_in.empty()) NoteOldTextIn(save, replaced.kept_in);
    Raise<EFCreateError>(CreateMessage(save.full_path, error));
  }
  save.file_goes = false;
  // Where the replace could not flush the old file's new name, that comes
  // first again: the name must not reach the disk twice.
  const std::string& left_over = replaced.left_over;
  if (!left_over.empty()) NoteLeftOver(save, left_over);
  bool durable = false;
  TidyUp([&] {
    durable = (left_over.empty() || files.FlushName(left_over)) &&
              (replaced.name_sure || files.FlushName(file.target));
  });
  return durable;
}

// By two renames: the file is renamed to its .OLD file, the .NEW file takes
// its name, and the .OLD file is deleted once the new text stands: at every
// moment one whole text holds the name or its .OLD or .NEW name. FAT keeps
// a rename in its cache until the sector of the entry is written, and two
// entries may lie in different sectors: each rename is flushed before the
// next, so that the disk never holds the old entry under the name together
// with the new one, nor either under a name it lost.
bool ReplaceByTwoRenames(PreparedSave& save) {
  FileSystem& files = save.files;
  const SaveFile& file = save.file;
  OsError error;
  const std::string old_name = OldName(file);
  if (!files.Rename(file.target, old_name, error))
    Raise<EFCreateError>(CreateMessage(save.full_path, error));
  bool old_name_durable = false;
  TidyUp([&] { old_name_durable = files.FlushName(old_name); });
  // Whatever stops the second rename, even an exception, the old file gets
  // its name back, on the disk before the new file goes, and the new file is
  // plain again, so that the leftover DOS may find is one it shows; where the
  // old file cannot get its name back, the report says where it waits.
  bool masked = false;
  const auto move_back = [&]() noexcept {
    bool moved_back = false;
    TidyUp([&] {
      OsError back;
      moved_back = files.Rename(old_name, file.target, back);
    });
    TidyUp([&] {
      if (masked) files.SetFileAttributes(file.path, kAttributeNormal);
    });
    TidyUp([&] {
      if (moved_back) files.FlushName(file.target);
    });
    if (!moved_back) NoteOldTextIn(save, old_name);
  };
  // Renamed while the .OLD name may not be on the disk, the new file would
  // stand there with the old one under the same name.
  if (!old_name_durable) {
    move_back();
    WriteFailed();
  }
  bool renamed = false;
  try {
    // The .NEW file takes the file's mask just before its name (on the
    // road in one step the replace gives it as the name is taken), so that
    // both reach the disk in the one write of its entry; until then a
    // leftover .NEW file stays plain, for DOS to see and delete. A mask that does not take would
    // leave the file without it.
    const std::optional<std::uint32_t> mask =
        save.mask ? save.mask : files.GetFileAttributes(old_name);
    masked = mask.has_value();
    if (mask && !files.SetFileAttributes(file.path, *mask)) {
      error = OsError{0, "The new file could not take the attributes of the old one"};
    } else {
      renamed = files.Rename(file.path, file.target, error);
    }
  } catch (...) {
    move_back();
    throw;
  }
  if (!renamed) {
    move_back();
    Raise<EFCreateError>(CreateMessage(save.full_path, error));
  }
  save.file_goes = false;
  bool durable = false;
  TidyUp([&] { durable = files.FlushName(file.target); });
  // The old text goes only once the new name is sure on the disk: emptied
  // before that, it could be all a power cut leaves of the file.
  if (durable) {
    RemoveOrNote(save, old_name);
  } else {
    NoteLeftOver(save, old_name);
  }
  return durable;
}

}  // namespace

void PreparedSave::Discard() noexcept {
  TidyUp([&] {
    if (file.handle != -1) files.Close(file);
  });
  TidyUp([&] {
    if (backup.handle != -1) files.Close(backup);
  });
  if (file_goes) RemoveOrNote(*this, file.path);
  if (backup_goes) RemoveOrNote(*this, backup.path);
  file_goes = backup_goes = false;
}

void PrepareSave(const SaveContent& content, PreparedSave& save) {
  FileSystem& files = save.files;
  save.full_path = files.FullPath(save.name);
  OsError error;
  switch (files.CreateNew(save.name, save.file, error)) {
    case CreateResult::kCreated:
      break;
    case CreateResult::kFolderRefuses:
    case CreateResult::kOtherLinks:
    case CreateResult::kCannotCarry:
      PrepareInPlace(content, save);
      return;
    case CreateResult::kFailed:
      // The report names the new file that could not be made, where one was tried.
      Raise<EFCreateError>(
          CreateMessage(save.file.path.empty() ? save.full_path : save.file.path, error));
  }
  save.file_goes = true;
  if (!WriteContent(files, save.file, content) || !files.Flush(save.file)) WriteFailed();
  if (!files.Close(save.file)) WriteFailed();
}

bool FinishSave(const SaveContent& content, PreparedSave& save) {
  if (save.in_place) {
    RewriteInPlace(content, save);
    return true;
  }
  return save.files.ReplacesInOneStep() ? ReplaceInOneStep(save) : ReplaceByTwoRenames(save);
}

bool Save(FileSystem& files, const SaveContent& content, const std::string& name,
          ReportNotes& notes, std::optional<std::uint32_t> mask) {
  PreparedSave save(files, name, notes);
  save.mask = mask;
  PrepareSave(content, save);
  return FinishSave(content, save);
}

}  // namespace zelvor
