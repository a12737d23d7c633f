#!/usr/bin/env bash
# Runs the fuzzer as the test does and says in a few lines what it did: how
# many runs in how long, how much the corpus grew, and the outcome. The
# fuzzer's own progress goes to a log beside; on a failure its end, which
# holds the crash and the input that made it, is shown too.
# Usage: fuzz_test.sh FUZZER LOG FUZZER_ARGUMENTS...
set -u
fuzzer=$1 log=$2
shift 2
started=$SECONDS
"$fuzzer" "$@" >"$log" 2>&1
status=$?
stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
if [ -n "$(stat number_of_executed_units)" ]; then
  echo "fuzz: $(stat number_of_executed_units) runs in $((SECONDS - started)) s" \
    "($(stat average_exec_per_sec) a second), $(stat new_units_added) new inputs," \
    "peak memory $(stat peak_rss_mb) MB"
else
  echo "fuzz: ran $((SECONDS - started)) s; the log holds no final statistics"
fi
if [ "$status" -eq 0 ]; then
  echo "fuzz: passed, no crash, leak or failed check (the whole log: $log)"
else
  echo "fuzz: FAILED with exit status $status; the end of $log:"
  tail -n 60 "$log"
fi
exit "$status"
