#include "run/run.h"

#include <exception>
#include <new>

#include "config_files/config_files.h"

namespace zelvor {
namespace {

// Puts CONFIG.SYS's old text back, by the same save and with its attributes
// kept, so that a run that could not save AUTOEXEC.BAT leaves both files as
// they were rather than DOS with half a setup. What the report must add
// when even that fails; nothing when it is back.
std::string PutConfigBack(Platform& os, const RunState& state) {
  std::string failure;
  try {
    SaveKeepingAttributes(os, SaveContent(*state.OldConfigText), ConfigFileName);
    return "";
  } catch (const Exception& error) {
    failure = error.Message();
  } catch (const std::bad_alloc&) {
    failure = "Out of memory";
  }
  return "; \"" + os.FullPath(ConfigFileName) +
         "\" stays switched, since putting its old text back failed: " + failure;
}

// AUTOEXEC.BAT is saved after CONFIG.SYS; whatever stops its save puts
// CONFIG.SYS back before the error goes on.
void SaveBatchOrPutConfigBack(Platform& os, RunState& state) {
  try {
    SaveKeepingAttributes(os, BatchLines(state.Switch), BatchFileName);
  } catch (Exception& error) {
    error.AddToMessage(PutConfigBack(os, state));
    throw;
  } catch (const std::bad_alloc&) {
    Raise<EOutOfMemory>("Out of memory" + PutConfigBack(os, state));
  } catch (const std::exception& fault) {
    Raise<Exception>(fault.what() + PutConfigBack(os, state));
  }
}

}  // namespace

bool IsSwitchOnOnly(std::string_view argument) {
  std::string upper(argument);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "-S";
}

void RunSequence(Platform& os, RunState& state) {
  state.Title = kTitle;
  SwitchState& lists = state.Switch;
  Load(os, BatchLines(lists), BatchFileName);
  Load(os, ConfigLines(lists), ConfigFileName);
  state.OldConfigText = ConfigLines(lists).LoadedText();
  // The option matters only when the setup is on, so it is read only then:
  // a missing file is reported whatever the option says.
  if (Detect(os, lists) && IsSwitchOnOnly(os.FirstArgument())) return;
  Switch(os, lists);
  // Made before the first save: from there on only the saves may fail, so
  // that a failure is always one the put-back answers.
  std::string message = kStatusFormat;
  message.replace(message.find("%s"), 2, lists.WasOn ? kStatusOff : kStatusOn);
  OsError error;
  SaveKeepingAttributes(os, ConfigLines(lists), ConfigFileName);
  ConfigLines(lists).Clear();
  SaveBatchOrPutConfigBack(os, state);
  BatchLines(lists).Clear();
  state.OldConfigText.reset();
  if (!os.ShowStatus(state.Title, message, error)) {
    Raise<EWriteError>(std::string("The setup was switched ") + (lists.WasOn ? "off" : "on") +
                       " in both files, but the new state could not be shown. " +
                       TrimSystemText(error.text));
  }
}

}  // namespace zelvor
