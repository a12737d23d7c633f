// The first argument of a Windows command line, split the way the program's
// run-time library splits it, not the C run-time's way.
#pragma once

#include <string>
#include <string_view>

namespace zelvor {

// Arguments are separated by blanks and control characters; double quotes
// group text and are dropped; backslashes are plain characters. The program's
// name comes first and is skipped.
std::string FirstArgumentOf(std::string_view command_line);

}  // namespace zelvor
