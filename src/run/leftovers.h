// What a run of this program that was cut short (a power cut, a kill) left
// of its saves, repaired by the next run before it reads the files, as a
// database rolls back a journal it finds: only the files the save itself
// makes (the .NEW and .OLD files in a start-up file's folder, its backups), and
// only where what they hold leaves no doubt.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"

namespace zelvor {

// Repairs what a save cut short left of both start-up files, and tells each
// repair, and each file of a leftover's shape it leaves as the user's, as a
// warning. A repair is made with the save's own calls and flushes. Where a
// start-up file's state is not certain, or a repair fails, it throws
// EReadError naming the file and what lies beside it, so that the run stops
// before it reads either file. Out of memory leaves it as an exception.
void RepairLeftovers(Host& host, FileSystem& files);

// What a repair would leave under a start-up file's name where it would put a
// text there (a backup's, a .OLD file's), by the file's name.
using RepairedTexts = std::map<std::string, std::string>;

// What RepairLeftovers would do and leave, one line each, with nothing
// written, and the texts it would put under the names; it throws where
// RepairLeftovers would.
std::vector<std::string> LeftoverRepairs(Host& host, FileSystem& files, RepairedTexts& texts);

}  // namespace zelvor
