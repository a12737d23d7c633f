// What a run of this program that was cut short (a power cut, a kill) left
// of its saves, repaired by the next run before it reads the files, as a
// database rolls back a journal it finds: only the files the save itself
// makes (the .NEW and .OLD files in a start-up file's folder, its backups), and
// only where what they hold leaves no doubt.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace zelvor {

// The texts a save of a start-up file holding `text` could have been giving
// it (its switch on and its switch off, each worked out beside the other
// start-up file's text); none where that cannot be worked out. The switch is
// the caller's: the files and their saves know nothing of the setup.
using SwitchesOf = std::function<std::vector<std::string>(bool is_config, const std::string& text,
                                                          const std::string& other_text)>;

// A repair made, or a look at what it would make with nothing written.
enum class RepairMode { kRepair, kLook };

// What a repair would leave under a start-up file's name where it would put a
// text there (a backup's, a .OLD file's), by the file's name.
using RepairedTexts = std::map<std::string, std::string>;

struct Repairs {
  // Each repair made (or, in a look, that a run would make), and each file of
  // a leftover's shape left as the user's, one line each, for the user.
  std::vector<std::string> said;
  // Why the run must stop before it reads either file, naming the file and
  // what lies beside it: a state not certain, or a repair that failed; empty
  // where it may go on.
  std::string stop;
  // A look: the texts the repair would put under the names.
  RepairedTexts texts;
};

// Repairs what a save cut short left of both start-up files, with the save's
// own calls and flushes, or in a look only says what it would do. Out of
// memory leaves it as an exception.
Repairs RepairSaves(FileSystem& files, const SwitchesOf& switches_of, RepairMode mode);

}  // namespace zelvor
