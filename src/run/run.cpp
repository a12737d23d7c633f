#include "run/run.h"

#include <new>

#include "config_files/config_files.h"

namespace zelvor {

bool IsSwitchOnOnly(std::string_view argument) {
  std::string upper(argument);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "-S";
}

bool LoadAndDetect(Platform& os, RunState& state) {
  state.Title = kTitle;
  SwitchState& lists = state.Switch;
  Load(os, BatchLines(lists), BatchFileName);
  Load(os, ConfigLines(lists), ConfigFileName);
  state.OldConfigText = ConfigLines(lists).LoadedText();
  // The option matters only when the setup is on, so it is read only then:
  // a missing file is reported whatever the option says.
  return !(Detect(os, lists) && IsSwitchOnOnly(os.FirstArgument()));
}

std::string StatusMessage(const SwitchState& lists) {
  std::string message = kStatusFormat;
  message.replace(message.find("%s"), 2, lists.WasOn ? kStatusOff : kStatusOn);
  return message;
}

void RunSequence(Platform& os, RunState& state) {
  if (!LoadAndDetect(os, state)) return;
  SwitchState& lists = state.Switch;
  Switch(os, lists);
  // Made before the first save, so that what the run must say afterwards
  // needs no memory it may no longer get.
  const char* const state_word = lists.WasOn ? "off" : "on";
  std::string message = StatusMessage(lists);
  std::string not_sure = std::string("The setup was switched ") + state_word +
                         " in both files, but the new state may not survive a power cut: the disk "
                         "did not confirm that it holds it";
  std::string not_shown = std::string("The setup was switched ") + state_word +
                          " in both files, but the new state could not be shown. ";
  OsError error;
  const bool sure =
      SavePair(os, ConfigLines(lists), BatchLines(lists), *state.OldConfigText, state.Notes);
  ConfigLines(lists).Clear();
  BatchLines(lists).Clear();
  state.OldConfigText.reset();
  if (!sure) Raise<EWriteError>(std::move(not_sure));
  // Both files are switched by now: out of memory while the state is shown
  // must not leave a report that says only that.
  bool shown = false;
  try {
    shown = os.ShowStatus(state.Title, message, error);
  } catch (const std::bad_alloc&) {
  }
  if (!shown) {
    // Without memory for the system's reason the report still says the rest.
    TidyUp([&] { not_shown += TrimSystemText(error.text); });
    Raise<EWriteError>(std::move(not_shown));
  }
}

}  // namespace zelvor
