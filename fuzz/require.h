// The fuzzer's one way to fail: an abort, which libFuzzer reports with the
// input that made it.
#pragma once

#include <cstdlib>

namespace zelvor::fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace zelvor::fuzz
