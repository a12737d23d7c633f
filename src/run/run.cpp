#include "run/run.h"

#include <memory>
#include <new>

#include "base/ascii.h"
#include "config_files/config_files.h"
#include "config_files/file_calls.h"
#include "config_files/save.h"
#include "run/leftovers.h"

namespace zelvor {

bool IsSwitchOnOnly(std::string_view argument) { return AsciiUpperCase(argument) == "-S"; }

bool LoadAndDetect(Host& host, FileSystem& files, RunState& state, const RepairedTexts& repaired) {
  SwitchState& setup = state.Setup;
  for (const auto& [lines, name] : {std::pair(&BatchLines(setup), &BatchFileName),
                                    std::pair(&ConfigLines(setup), &ConfigFileName)}) {
    const auto text = repaired.find(*name);
    if (text == repaired.end()) {
      Load(files, *lines, *name);
    } else {
      LoadText(files, *lines, *name, text->second);
    }
  }
  // The option matters only when the setup is on, so it is read only then:
  // a missing file is reported whatever the option says.
  return !(Detect(host, setup) && IsSwitchOnOnly(host.FirstArgument()));
}

DriveLock::DriveLock(FileSystem& files) : files_(files) {
  OsError error;
  const LockResult result = files.LockDrive(kDriveLockWaitMs, error);
  if (result == LockResult::kLocked) {
    held_ = true;
    return;
  }
  // Off Windows the drive is a folder, which the user must be told.
  const std::string folder = files.FullPath("C:\\");
  const std::string drive = folder == "C:\\" ? "drive C:" : "drive C: (\"" + folder + "\")";
  if (result == LockResult::kBusy) {
    Raise<EFOpenError>("Another run of Zelvor is switching " + drive + "; nothing was changed");
  }
  Raise<EFOpenError>("Cannot lock " + drive + " against other runs of Zelvor. " +
                     SystemReason(error) + "; nothing was changed");
}

std::string StatusMessage(const SwitchState& setup) {
  std::string message = kStatusFormat;
  message.replace(message.find("%s"), 2, setup.WasOn ? kStatusOff : kStatusOn);
  return message;
}

void SwitchAndWarn(Host& host, FileSystem& files, SwitchState& setup) {
  Switch(host, files, setup);
  for (const std::string& warning : setup.Warnings) host.ShowWarning(warning);
}

void RunSequence(Host& host, FileSystem& files, RunState& state) {
  // Another run between this one's repair and its save would take this
  // run's live .NEW file for a leftover, or save its switch in between, and
  // the pair would end up mixed: one run at a time, from the repair to the
  // save.
  DriveLock lock(files);
  // What a run cut short left is put right before anything is read, so that
  // this run reads whole texts and leaves nothing of the other one's.
  RepairLeftovers(host, files);
  if (!LoadAndDetect(host, files, state)) return;
  SwitchState& setup = state.Setup;
  // CONFIG.SYS as it was read, to be put back when AUTOEXEC.BAT cannot take
  // its new text after it. The list's own copy of the text: held, not copied.
  std::shared_ptr<const std::string> old_config_text = ConfigLines(setup).LoadedText();
  SwitchAndWarn(host, files, setup);
  // Made before the first save, so that what the run must say afterwards
  // needs no memory it may no longer get.
  const char* const state_word = setup.WasOn ? "off" : "on";
  std::string message = StatusMessage(setup);
  std::string not_sure = std::string("The setup was switched ") + state_word +
                         " in both files, but the new state may not survive a power cut: the disk "
                         "did not confirm that it holds it";
  std::string not_shown = std::string("The setup was switched ") + state_word +
                          " in both files, but the new state could not be shown. ";
  OsError error;
  const bool sure =
      SavePair(files, ConfigLines(setup), BatchLines(setup), *old_config_text, state.Notes);
  ConfigLines(setup).Clear();
  BatchLines(setup).Clear();
  old_config_text.reset();
  // The box waits for the user on Windows; another run need not.
  lock.Release();
  if (!sure) Raise<EWriteError>(std::move(not_sure));
  // A file of the save's own it could not delete (a backup) is named, as no
  // file is left in a folder without a word; the next run deletes it.
  if (!state.Notes.Text().empty()) {
    TidyUp([&] { host.ShowWarning(std::string("both files were switched") + state.Notes.Text()); });
  }
  // Both files are switched by now: out of memory while the state is shown
  // must not leave a report that says only that.
  bool shown = false;
  try {
    shown = host.ShowStatus(kTitle, message, error);
  } catch (const std::bad_alloc&) {
  }
  if (!shown) {
    // Without memory for the system's reason the report still says the rest.
    TidyUp([&] { not_shown += TrimSystemText(error.text); });
    Raise<EWriteError>(std::move(not_shown));
  }
}

}  // namespace zelvor
