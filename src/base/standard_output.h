// How the Linux program says that its standard output would not take what
// it printed, with the system's reason.
#pragma once

#include <cstring>
#include <string>

namespace zelvor {

inline std::string StandardOutputFailure(int code) {
  return std::string("Writing to standard output failed: ") + std::strerror(code);
}

}  // namespace zelvor
