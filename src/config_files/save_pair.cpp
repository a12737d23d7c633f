// CONFIG.SYS and AUTOEXEC.BAT saved as one: both new texts sure on the disk
// before either file takes its new text, so that a failure or a power cut
// leaves DOS with half a setup only between the two names changing.
#include "base/exceptions.h"
#include "config_files/config_files.h"
#include "config_files/save.h"

namespace zelvor {
namespace {

// Puts CONFIG.SYS's old text back, by the same save and with its attributes
// kept, so that a run that could not give AUTOEXEC.BAT its new text leaves
// both files as they were rather than DOS with half a setup. Where even that
// fails, the notes say that CONFIG.SYS stays switched. The put-back's own
// notes have their room made before the first name changed.
void PutConfigBack(FileSystem& files, std::string_view old_text, const std::string& full_path,
                   ReportNotes& own, ReportNotes& notes) noexcept {
  constexpr std::string_view kStays = "\" stays switched, since putting its old text back failed: ";
  try {
    if (!SaveKeepingAttributes(files, SaveContent(old_text), ConfigFileName, own)) {
      notes.Add({"; the old text of \"", full_path, "\" is back, but may not survive a power cut"});
    }
    notes.Add({own.Text()});
  } catch (const Exception& error) {
    notes.Add({"; \"", full_path, kStays, error.Message(), own.Text()});
  } catch (...) {
    notes.Add({"; \"", full_path, kStays, "Out of memory", own.Text()});
  }
}

}  // namespace

bool SavePair(FileSystem& files, const SaveContent& config, const SaveContent& batch,
              std::string_view old_config_text, ReportNotes& notes) {
  ReportNotes put_back_notes(1024);
  // The first phase: both new texts (or both backups) whole on the disk.
  KeptMask config_mask(files, ConfigFileName);
  PreparedSave config_save(files, ConfigFileName, notes);
  config_save.mask = config_mask.Mask();
  PrepareSave(config, config_save);
  KeptMask batch_mask(files, BatchFileName);
  PreparedSave batch_save(files, BatchFileName, notes);
  batch_save.mask = batch_mask.Mask();
  PrepareSave(batch, batch_save);
  // The second: CONFIG.SYS first, so that a new AUTOEXEC.BAT never stands
  // with an old CONFIG.SYS; each name flushed before the next step.
  const bool config_sure = FinishSave(config, config_save);
  config_mask.Restore();
  bool batch_sure = false;
  try {
    batch_sure = FinishSave(batch, batch_save);
  } catch (...) {
    // AUTOEXEC.BAT's new file goes first: it is no use any more.
    batch_save.Discard();
    if (batch_save.left_changed) {
      // Its rewrite could not be undone, so it may hold the new setup: an
      // old CONFIG.SYS with it is what must never be.
      notes.Add({"; \"", config_save.full_path, "\" stays switched too, since \"",
                 batch_save.full_path, "\" could not take its old text back"});
    } else {
      PutConfigBack(files, old_config_text, config_save.full_path, put_back_notes, notes);
    }
    throw;
  }
  batch_mask.Restore();
  return config_sure && batch_sure;
}

}  // namespace zelvor
