// The repair of what a run cut short left, as a run and a look take it: the
// setup's switch given to it, what it did told, and its reason to stop made
// the run's error.
#pragma once

#include <string>
#include <vector>

#include "config_files/repair.h"
#include "platform/file_system.h"
#include "platform/host.h"

namespace zelvor {

// Repairs what a save cut short left of both start-up files, and tells each
// repair, and each file of a leftover's shape it leaves as the user's, as a
// warning. Where a start-up file's state is not certain, or a repair fails,
// it throws EReadError naming the file and what lies beside it, so that the
// run stops before it reads either file.
void RepairLeftovers(Host& host, FileSystem& files);

// What RepairLeftovers would do and leave, one line each, with nothing
// written, and the texts it would put under the names; it throws where
// RepairLeftovers would.
std::vector<std::string> LeftoverRepairs(Host& host, FileSystem& files, RepairedTexts& texts);

}  // namespace zelvor
