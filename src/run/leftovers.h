// What a run of this program that was cut short (a power cut, a kill) left
// of its saves, repaired by the next run before it reads the files, as a
// database rolls back a journal it finds: only the files the save itself
// makes (the .NEW and .OLD files in a start-up file's folder, its backups), and
// only where what they hold leaves no doubt.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"

namespace zelvor {

// Repairs what a save cut short left of both start-up files, and tells each
// repair and each state it leaves as it is (not certain) as a warning. A
// repair is made with the save's own calls and flushes; one that fails is
// told and leaves what it worked on. Out of memory leaves it as an exception.
void RepairLeftovers(Host& host, FileSystem& files);

// What RepairLeftovers would do and leave, one line each, with nothing
// written.
std::vector<std::string> LeftoverRepairs(Host& host, FileSystem& files);

}  // namespace zelvor
