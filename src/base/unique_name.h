// The numbers a file name no other file has is tried with.
#pragma once

#include <cstdint>

namespace zelvor {

// Calls try_number with up to a hundred numbers drawn from the seed (one that
// differs by time and process, so that two runs rarely draw alike), until it
// says the name made from one was free and taken; false where none was.
template <typename TryNumber>
bool TryUniqueNumbers(std::uint32_t seed, TryNumber try_number) {
  for (int attempt = 0; attempt < 100; ++attempt, seed = seed * 1103515245u + 12345u) {
    if (try_number(seed)) return true;
  }
  return false;
}

}  // namespace zelvor
