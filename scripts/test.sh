#!/usr/bin/env bash
# Builds everything (Linux, 32-bit and 64-bit Windows) and runs every test:
# the Linux ones natively, the Windows ones under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh all
presets=(host host-asan fuzz win64 win32)
for preset in "${presets[@]}"; do
  # Here every test counts: a test library that cannot be found is an error,
  # not a smaller suite.
  case $preset in
    host) required=(-DCMAKE_REQUIRE_FIND_PACKAGE_GTest=ON -DCMAKE_REQUIRE_FIND_PACKAGE_benchmark=ON) ;;
    host-asan) required=(-DCMAKE_REQUIRE_FIND_PACKAGE_GTest=ON) ;;
    *) required=() ;;
  esac
  cmake --preset "$preset" "${required[@]}"
  cmake --build --preset "$preset"
done
status=0
for preset in "${presets[@]}"; do
  # CTEST_PARALLEL_LEVEL, when set, says how many tests run at once, and
  # CMAKE_BUILD_PARALLEL_LEVEL how many compilers; otherwise the host tests
  # run eight at a time, the Wine ones four (each starts a Wine of its own)
  # and the sanitizer and fuzz ones one after the other.
  jobs=()
  if [ -z "${CTEST_PARALLEL_LEVEL:-}" ]; then
    case $preset in
      host) jobs=(-j 8) ;;
      win32 | win64) jobs=(-j 4) ;;
    esac
  fi
  ctest --preset "$preset" "${jobs[@]}" || status=1
done
exit "$status"
