// Every error is caught and reported by the run itself, so the run-time's
// verbose handler for an uncaught one would only bring its name demangler
// (a sixth of the program's size) along. This one ends the process plainly.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
