#!/usr/bin/env bash
# Reruns the figures in docs/benchmarks.md: the micro benchmarks at every
# size, then the whole run against the copy, flush and rename floor. Sets up
# what is missing first (as root on Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh host
cmake --preset host >/dev/null
cmake --build --preset host
# The allocator keeps what a finished iteration frees, so that no size pays
# the kernel for fresh pages again and again; a real run pays that once, and
# the whole-run comparison has it.
GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967295 \
  build/host/bench/zelvor_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true --benchmark_filter="${BENCH_FILTER:-.}" |
  grep -v '_mean\|_stddev\|_cv'
bash bench/run_vs_floor.sh build/host "$@"
