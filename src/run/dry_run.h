// A look before the switch: what a run would write, with nothing written.
#pragma once

#include <string>

#include "config_files/line_list.h"
#include "platform/file_system.h"
#include "platform/host.h"
#include "run/run.h"

namespace zelvor {

// The change a switch made to the lines of a file, from the text they were
// loaded from, as a unified diff under the given name, with a note instead
// of a diff of every line where the line breaks become CR LF; empty when the
// file would stay byte for byte as it is.
std::string ChangeOf(const LineList& lines, const std::string& name);

// The steps of a run up to the switch, then the change of each file and the
// state the switch would leave on standard output; nothing is written to
// either file. Errors leave it as exceptions, as those of a run do.
void DryRunSequence(Host& host, FileSystem& files, RunState& state);

}  // namespace zelvor
