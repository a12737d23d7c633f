// Writing the two start-up files back so that nothing is lost when a write
// fails or the power goes, and each keeps its attribute mask.
//
// Its words (the .NEW file, the .OLD file, the backup, the three roads: in
// one step, by two renames, in place; the two phases) are defined once, in
// docs/saving.md under "Words". The two phases exist so that the pair can
// make both new texts sure on the disk before either file changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/report_notes.h"
#include "config_files/line_list.h"
#include "platform/file_system.h"

namespace zelvor {

// About how many bytes a save hands the system at a time.
inline constexpr std::size_t kSavePiece = 64 * 1024;

// What a save writes: the lines of a list, each followed by CR LF, or a
// text as it stands (the old text of a file put back).
struct SaveContent {
  SaveContent(const LineList& list) : lines(&list) {}
  explicit SaveContent(std::string_view bytes) : text(bytes) {}
  const LineList* lines = nullptr;
  std::string_view text;
};

// One file's save between its two phases: what the first made for the
// second to use, the .NEW file or, in place, the backup. Whatever ends
// the save before the second phase used it, it is removed again. It holds
// the file system every step of the save works through.
struct PreparedSave {
  PreparedSave(FileSystem& files_, const std::string& name_, ReportNotes& notes_)
      : files(files_), name(name_), notes(notes_) {}
  PreparedSave(const PreparedSave&) = delete;
  PreparedSave& operator=(const PreparedSave&) = delete;
  ~PreparedSave() { Discard(); }
  // Closes and removes what is left of it. Runs while an error is on its
  // way out, so it must not throw.
  void Discard() noexcept;

  FileSystem& files;
  const std::string& name;
  ReportNotes& notes;
  std::string full_path;  // the name as the user knows it, made before anything changes
  bool in_place = false;
  SaveFile file;         // the .NEW file, or, in place, the file itself
  SaveFile backup;       // in place: the backup of the old text
  std::string old_text;  // in place: the old text, to undo a rewrite that failed
  // The file's attribute mask as read before the save, for what takes its
  // name; nothing when it could not be read.
  std::optional<std::uint32_t> mask;
  bool file_goes = false;  // the .NEW file is removed on the way out
  bool backup_goes = false;
  // In place: a failed rewrite whose old text could not be put back, so
  // that the file may hold neither text and its backup holds the old one.
  bool left_changed = false;
};

// The first phase: writes the new text to the file's .NEW file and
// flushes it, or, in place, the old text to a backup, flushed with its
// folder. Nothing of the file itself changes; a failure removes what was
// made.
void PrepareSave(const SaveContent& content, PreparedSave& save);

// The second phase: the .NEW file takes the file's name, or, in place,
// the file is rewritten. A failure leaves the old text under the name, or
// notes where it waits. Returns whether the new name is sure to be on the
// disk.
bool FinishSave(const SaveContent& content, PreparedSave& save);

// Both phases for one file: on failure the old file stays as it was. What
// the report must add goes to `notes`. Returns whether the new name is sure
// to be on the disk. The mask, where known, is the one the file had before
// the save.
bool Save(FileSystem& files, const SaveContent& content, const std::string& name,
          ReportNotes& notes, std::optional<std::uint32_t> mask);

// The file's attribute mask, read before a save and put back when Restore
// is called or at the latest when it goes, whether the save succeeded or
// not, and made to outlive a power cut where the file's mask changed on the
// way (a failure that left read-only cleared). It is never cleared for the
// save: a power cut at any moment must find each start-up file with its
// mask. What a call needs cleared (a read-only file replaced or opened for
// writing) the platform clears just before and gives back just after. A
// mask that could not be read is never written back.
class KeptMask {
 public:
  KeptMask(FileSystem& files, const std::string& name);
  const std::optional<std::uint32_t>& Mask() const { return mask_; }
  KeptMask(const KeptMask&) = delete;
  KeptMask& operator=(const KeptMask&) = delete;
  ~KeptMask() { Restore(); }
  // Must not throw: it runs while an error is on its way out too.
  void Restore() noexcept;

 private:
  FileSystem& files_;
  const std::string& name_;
  std::optional<std::uint32_t> mask_;
};

// Save with the file's attribute mask kept, and given back after, whether
// the save succeeded or not.
bool SaveKeepingAttributes(FileSystem& files, const SaveContent& content, const std::string& name,
                           ReportNotes& notes);

// CONFIG.SYS and AUTOEXEC.BAT saved as one: first both new texts are made
// sure on the disk, and only then does CONFIG.SYS take its new text, then
// AUTOEXEC.BAT, each name flushed before the next step. A failure before the
// first name changes leaves both files untouched; one after it puts
// CONFIG.SYS's old text back. What the report must add goes to `notes`.
// Returns false when both files hold their new texts but a name could not be
// flushed, so that a power cut may still take it.
bool SavePair(FileSystem& files, const SaveContent& config, const SaveContent& batch,
              std::string_view old_config_text, ReportNotes& notes);

}  // namespace zelvor
