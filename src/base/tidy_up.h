// Clean-up that must not throw.
#pragma once

namespace zelvor {

// Runs clean-up steps that may fail but must not throw, such as those on the
// way out of an error (out of memory there would end the process).
template <typename Steps>
void TidyUp(Steps steps) noexcept {
  try {
    steps();
  } catch (...) {
  }
}

}  // namespace zelvor
