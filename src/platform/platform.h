// What the two halves of the operating-system interface share: the files
// (platform/file_system.h) and the rest of the system a run calls
// (platform/host.h) report a failed call alike.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zelvor {

// What the system said about a call that failed.
struct OsError {
  OsError(std::uint32_t code_ = 0, std::string text_ = {}) : code(code_), text(std::move(text_)) {}
  std::uint32_t code;
  std::string text;  // the system's own message, untrimmed
};

}  // namespace zelvor
