// Writing a line list back to its file so that a failure never leaves the
// file short: a new file beside it that takes its name when whole, or, where
// that cannot be, the file rewritten in place behind a backup.
#include "config_files/config_files.h"
#include "platform/exceptions.h"

namespace zelvor {
namespace {

// Closes and removes a file the save made unless it was released: whatever
// error or exception ends the save early, no such file is left behind.
class RemoveUnlessReleased {
 public:
  RemoveUnlessReleased(Platform& os, NewFile& file) : os_(os), file_(file) {}
  RemoveUnlessReleased(const RemoveUnlessReleased&) = delete;
  RemoveUnlessReleased& operator=(const RemoveUnlessReleased&) = delete;
  // Runs while an error is on its way out, so it must not throw another.
  ~RemoveUnlessReleased() {
    if (released_) return;
    TidyUp([&] {
      if (file_.handle != -1) os_.Close(file_);
      os_.Remove(file_.path);
    });
  }
  void Release() { released_ = true; }

 private:
  Platform& os_;
  NewFile& file_;
  bool released_ = false;
};

[[noreturn]] void WriteFailed() { Raise<EWriteError>("Stream write error"); }

// A failure's message, saying where the old text waits when it is not
// under its own name.
std::string OldTextKeptIn(std::string message, const std::string& kept_in) {
  if (!kept_in.empty()) message += "; the old text is kept in \"" + kept_in + "\"";
  return message;
}

// Every line followed by CR LF, through one buffer of about kSavePiece bytes,
// so that the file's text is never held twice. An empty list writes nothing.
bool WriteLines(Platform& os, NewFile& file, const LineList& list) {
  std::string buffer;
  buffer.reserve(kSavePiece + 256);
  for (std::int32_t n = 0; n < list.Count(); ++n) {
    buffer += list.Get(n);
    buffer += "\r\n";
    if (buffer.size() >= kSavePiece || n + 1 == list.Count()) {
      if (os.Write(file, buffer) != buffer.size()) return false;
      buffer.clear();
    }
  }
  return true;
}

bool WriteText(Platform& os, NewFile& file, std::string_view text) {
  return text.empty() || os.Write(file, text) == text.size();
}

bool WriteContent(Platform& os, NewFile& file, const SaveContent& content) {
  return content.lines != nullptr ? WriteLines(os, file, *content.lines)
                                  : WriteText(os, file, content.text);
}

// Closes the file even when what came before failed.
bool Closed(Platform& os, NewFile& file, bool ok) {
  const bool closed = file.handle == -1 || os.Close(file);
  return ok && closed;
}

// Puts the old text back into the file after a failed rewrite and deletes
// the backup; when that fails too, the backup stays and the report names it.
void PutBackOldText(Platform& os, NewFile& file, const std::string& name, std::string_view old_text,
                    const NewFile& backup, RemoveUnlessReleased& backup_goes) {
  // The file may be cut short now: the backup goes only once the old text is
  // back, whatever stops this on the way.
  backup_goes.Release();
  Closed(os, file, true);
  NewFile again;
  OsError error;
  bool restored = os.OpenInPlace(name, again, error) && WriteText(os, again, old_text) &&
                  os.Truncate(again) && os.Flush(again);
  restored = Closed(os, again, restored);
  if (!restored) {
    Raise<EWriteError>("Stream write error; the old text of \"" + os.FullPath(name) +
                       "\" is kept in \"" + backup.path + "\"");
  }
  TidyUp([&] { os.Remove(backup.path); });
}

// After the new file took the name: the folder is flushed so that the name
// points at the new text after a power cut too.
void FlushNewName(Platform& os, const NewFile& file) { os.FlushFolder(file.target); }

}  // namespace

// Once the new text stands under the name, what follows only tidies up and
// must not throw: the run would take the file for unsaved and put the other
// one back, leaving half a setup.
void PutInPlace(Platform& os, const NewFile& file, const std::string& name) {
  OsError error;
  if (os.ReplacesInOneStep()) {
    if (!os.Replace(file, error)) {
      Raise<EFCreateError>(OldTextKeptIn(FileMessage(os, "create", name, error), error.kept_in));
    }
    TidyUp([&] { FlushNewName(os, file); });
    return;
  }
  const std::string aside = AsideName(file);
  if (!os.Rename(file.target, aside, error)) {
    Raise<EFCreateError>(FileMessage(os, "create", name, error));
  }
  // Whatever stops the second rename, even an exception, the old file gets
  // its name back.
  bool renamed = false;
  try {
    renamed = os.Rename(file.path, file.target, error);
  } catch (...) {
    TidyUp([&] {
      OsError back;
      os.Rename(aside, file.target, back);
    });
    throw;
  }
  if (!renamed) {
    OsError back;
    const bool moved_back = os.Rename(aside, file.target, back);
    Raise<EFCreateError>(
        OldTextKeptIn(FileMessage(os, "create", name, error), moved_back ? "" : aside));
  }
  TidyUp([&] { FlushNewName(os, file); });
  // As a one-step replace does, the new file takes the old one's attributes
  // (they matter where the mask could not be cleared before), and the old
  // one loses them, so that a read-only one can go too.
  TidyUp([&] {
    if (const std::optional<std::uint32_t> mask = os.GetFileAttributes(aside)) {
      os.SetFileAttributes(file.target, *mask);
      os.SetFileAttributes(aside, kAttributeNormal);
    }
  });
  // A copy of the old text that cannot be deleted is only clutter, not a
  // failure of the save.
  TidyUp([&] { os.Remove(aside); });
}

void SaveInPlace(Platform& os, const SaveContent& content, const std::string& name) {
  const std::string old_text = ReadText(os, name);
  NewFile backup;
  OsError error;
  if (!os.CreateTemporary(name, backup, error)) {
    const std::string what = backup.path.empty() ? "a backup of \"" + os.FullPath(name) + '"'
                                                 : "file \"" + backup.path + '"';
    Raise<EFCreateError>("Cannot create " + what + ". " + SystemReason(error));
  }
  // Deleted at the end, and on any way out while the file is as it was.
  RemoveUnlessReleased backup_goes(os, backup);
  // Whole, on the disk and under its name on the disk before the first
  // byte of the file changes: a power cut from then on leaves it to copy.
  if (!WriteText(os, backup, old_text) || !os.Flush(backup)) WriteFailed();
  if (!os.Close(backup) || !os.FlushFolder(backup.path)) WriteFailed();
  // From here on the backup holds the whole old text.
  NewFile file;
  if (!os.OpenInPlace(name, file, error)) {
    Raise<EFCreateError>(FileMessage(os, "create", name, error));
  }
  bool rewritten = false;
  try {
    rewritten = WriteContent(os, file, content) && os.Truncate(file) && os.Flush(file);
    rewritten = Closed(os, file, rewritten);
  } catch (...) {
    PutBackOldText(os, file, name, old_text, backup, backup_goes);
    throw;
  }
  if (!rewritten) {
    PutBackOldText(os, file, name, old_text, backup, backup_goes);
    WriteFailed();
  }
}

void Save(Platform& os, const SaveContent& content, const std::string& name) {
  NewFile file;
  OsError error;
  switch (os.CreateBeside(name, file, error)) {
    case CreateResult::kCreated:
      break;
    case CreateResult::kFolderRefuses:
    case CreateResult::kOtherLinks:
    case CreateResult::kCannotCarry:
      SaveInPlace(os, content, name);
      return;
    case CreateResult::kFailed:
      // The report names the file that could not be made.
      if (file.path.empty()) Raise<EFCreateError>(FileMessage(os, "create", name, error));
      Raise<EFCreateError>("Cannot create file \"" + file.path + "\". " + SystemReason(error));
  }
  RemoveUnlessReleased unfinished(os, file);
  if (!WriteContent(os, file, content) || !os.Flush(file)) WriteFailed();
  if (!os.Close(file)) WriteFailed();
  PutInPlace(os, file, name);
  unfinished.Release();
}

}  // namespace zelvor
