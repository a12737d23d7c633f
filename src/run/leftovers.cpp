#include "run/leftovers.h"

#include "base/exceptions.h"
#include "codepage_switch/codepage_switch.h"
#include "config_files/config_files.h"
#include "config_files/line_list.h"

namespace zelvor {
namespace {

// A save switches a file one way or the other: both switches of the text,
// worked out as this run's own Detect and Switch would, beside the other
// file's text. Neither where the texts hold a NUL, nor switching on where
// windir is not usable. What the switch would tell is not told: it is only
// compared with a file.
std::vector<std::string> BothSwitches(Host& host, FileSystem& files, bool is_config,
                                      const std::string& text, const std::string& other_text) {
  std::vector<std::string> switches;
  for (const bool on : {true, false}) {
    SwitchState setup;
    bool nul = false, other_nul = false;
    (is_config ? ConfigLines(setup) : BatchLines(setup)) = SplitLines(text, nul);
    (is_config ? BatchLines(setup) : ConfigLines(setup)) = SplitLines(other_text, other_nul);
    if (nul || other_nul) return switches;
    try {
      Detect(host, setup);
      setup.WasOn = !on;
      Switch(host, files, setup);
    } catch (const Exception&) {
      continue;
    }
    switches.push_back(JoinLines(is_config ? ConfigLines(setup) : BatchLines(setup)));
  }
  return switches;
}

Repairs Repair(Host& host, FileSystem& files, RepairMode mode) {
  const SwitchesOf switches_of = [&](bool is_config, const std::string& text,
                                     const std::string& other_text) {
    return BothSwitches(host, files, is_config, text, other_text);
  };
  Repairs repairs = RepairSaves(files, switches_of, mode);
  const bool act = mode == RepairMode::kRepair;
  if (act) {
    for (const std::string& said : repairs.said) host.ShowWarning(said);
  }
  // Neither file is read for a switch, nor a look shown, where a run could
  // not be certain of what it reads.
  if (!repairs.stop.empty()) {
    Raise<EReadError>(repairs.stop + (act ? "; the run stopped before switching, and "
                                            "nothing else was changed"
                                          : "; a run would stop there; nothing was written"));
  }
  return repairs;
}

}  // namespace

void RepairLeftovers(Host& host, FileSystem& files) { Repair(host, files, RepairMode::kRepair); }

std::vector<std::string> LeftoverRepairs(Host& host, FileSystem& files, RepairedTexts& texts) {
  Repairs repairs = Repair(host, files, RepairMode::kLook);
  texts = std::move(repairs.texts);
  return std::move(repairs.said);
}

}  // namespace zelvor
