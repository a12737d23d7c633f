#include "run/run.h"

#include "config_files/config_files.h"

namespace zelvor {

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
  // The option matters only when the setup is on, so it is read only then:
  // a missing file is reported whatever the option says.
  if (Detect(os, lists) && IsSwitchOnOnly(os.FirstArgument())) return;
  Switch(os, lists);
  SaveKeepingAttributes(os, ConfigLines(lists), ConfigFileName);
  ConfigLines(lists).Clear();
  SaveKeepingAttributes(os, BatchLines(lists), BatchFileName);
  BatchLines(lists).Clear();
  std::string message = kStatusFormat;
  message.replace(message.find("%s"), 2, lists.WasOn ? kStatusOff : kStatusOn);
  OsError error;
  if (!os.ShowStatus(state.Title, message, error)) {
    Raise<EWriteError>(std::string("The setup was switched ") + (lists.WasOn ? "off" : "on") +
                       " in both files, but the new state could not be shown. " +
                       TrimSystemText(error.text));
  }
}

}  // namespace zelvor
