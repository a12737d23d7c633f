#!/usr/bin/env bash
# The README's install lines on a machine without GoogleTest and Google
# Benchmark: the host preset, with both libraries made impossible to find,
# configures, builds and installs a working program and its manual page, and
# builds no unit test and no micro benchmark.
# Usage: install_plain.sh SOURCE_DIR CMAKE SCRATCH
set -u
source "$(dirname "$0")/../check.sh"
source_dir=$1 cmake=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
build=$scratch/build

(cd "$source_dir" && "$cmake" --preset host -B "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON) >"$scratch/configure.log" 2>&1
status=$?
check "configures without the test libraries ($(tail -3 "$scratch/configure.log" | tr '\n' ' '))" [ "$status" = 0 ]
check "says the unit tests are not built" grep -q 'GoogleTest not found: the unit tests are not built' "$scratch/configure.log"
check "says the micro benchmarks are not built" \
  grep -q 'Google Benchmark not found: the micro benchmarks are not built' "$scratch/configure.log"
"$cmake" --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >"$scratch/build.log" 2>&1
status=$?
check "builds ($(tail -3 "$scratch/build.log" | tr '\n' ' '))" [ "$status" = 0 ]
check "no unit tests built" [ ! -e "$build/tests/zelvor_tests" -a ! -e "$build/tests/zelvor_posix_tests" ]
check "no micro benchmarks built" [ ! -e "$build/bench/zelvor_bench" ]
"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1
status=$?
check "installs" [ "$status" = 0 ]
project_version=$(sed -n 's/^project(Zelvor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
check "installed: bin/Zelvor answers" [ "$("$scratch/prefix/bin/Zelvor" --version)" = "Zelvor $project_version" ]
check "installed: share/man/man1/Zelvor.1" [ -s "$scratch/prefix/share/man/man1/Zelvor.1" ]
drive=$scratch/drive
mkdir "$drive"
crlf 'echo off' >"$drive/AUTOEXEC.BAT"
crlf 'files=30' >"$drive/CONFIG.SYS"
(cd "$drive" && ZELVOR_DRIVE_C= windir='C:\WINDOWS' "$scratch/prefix/bin/Zelvor" >/dev/null)
check "installed: switches on" [ "$(hex "$drive/CONFIG.SYS")" = "$( { crlf 'files=30'; setup_config 'C:\WINDOWS'; } | hex)" ]
rm -rf "$scratch"
finish "install without the test libraries"
