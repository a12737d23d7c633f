#!/usr/bin/env bash
# Builds everything (Linux, 32-bit and 64-bit Windows) and runs every test:
# the Linux ones natively, the Windows ones under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh all
presets=(host host-asan fuzz win64 win32)
for preset in "${presets[@]}"; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
done
status=0
for preset in "${presets[@]}"; do
  ctest --preset "$preset" || status=1
done
exit "$status"
