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
# CTEST_PARALLEL_LEVEL, when set, says how many tests run at once, and
# CMAKE_BUILD_PARALLEL_LEVEL how many compilers; otherwise the host tests
# run eight at a time, the sanitizer ones six and the Wine ones four (each
# starts a Wine of its own), the fuzzer alone.
jobs_of() {  # preset
  [ -z "${CTEST_PARALLEL_LEVEL:-}" ] || return 0
  case $1 in
    host) echo -j 8 ;;
    host-asan) echo -j 6 ;;
    win32 | win64) echo -j 4 ;;
  esac
}
# The host tests, the longest of them a real FAT under QEMU, run beside the
# others; their output follows once all have ended.
# shellcheck disable=SC2046
ctest --preset host $(jobs_of host) >build/host/ctest.log 2>&1 &
host_tests=$!
for preset in "${presets[@]:1}"; do
  # A Wine test that reads a box off the virtual display once missed the
  # box altogether, on a machine busy with the host tests beside it: such a
  # test gets one more try; one that fails twice fails.
  again=()
  case $preset in win32 | win64) again=(--repeat until-pass:2) ;; esac
  # shellcheck disable=SC2046
  ctest --preset "$preset" $(jobs_of "$preset") "${again[@]}" || status=1
done
wait "$host_tests" || status=1
cat build/host/ctest.log
exit "$status"
