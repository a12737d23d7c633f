#!/usr/bin/env bash
# A flush that fails, and then out of memory: the real program with a shim
# preloaded that makes the k-th fsync fail with EIO and then the j-th
# allocation after it (or every one from there on), on the road in one step and
# on the road in place. Whatever happens the run ends with exit 0, or exit 1
# and the report; never an abort. Each file holds its old text unless the
# report says otherwise, and every file left beside them is named in it.
# Usage: failure_then_no_memory.sh ZELVOR SHIM
set -u
source "$(dirname "$0")/../check.sh"
zelvor=$1 shim=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
drive=$scratch/drive
export TMPDIR=$scratch/tmp

prepare() {  # road
  rm -rf "$drive" "$TMPDIR" "$scratch/links"
  mkdir "$drive" "$TMPDIR" "$scratch/links"
  crlf 'echo off' 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' 'buffers=20' >"$drive/CONFIG.SYS"
  # A file with another hard link is rewritten in place behind a backup.
  if [ "$1" = "in place" ]; then
    ln "$drive/AUTOEXEC.BAT" "$scratch/links/AUTOEXEC.BAT"
    ln "$drive/CONFIG.SYS" "$scratch/links/CONFIG.SYS"
  fi
}
state() { hex "$drive/$1"; }
run() {  # fsync, allocation, all from there on
  ZELVOR_SHIM_COUNT=${ZELVOR_SHIM_COUNT-} ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' LD_PRELOAD=$shim ZELVOR_FAIL_FSYNC=$1 \
    ZELVOR_FAIL_ALLOCATION=$2 ZELVOR_FAIL_ALL_FROM=$3 "$zelvor" >"$scratch/out" 2>"$scratch/err"
}

promise() {  # rc
  local rc=$1 batch config left
  batch=$(state AUTOEXEC.BAT) config=$(state CONFIG.SYS)
  left=$(cd "$scratch" && find drive tmp -type f ! -name AUTOEXEC.BAT ! -name CONFIG.SYS)
  case $rc in
    0)
      [ "$config" = "$new_config" ] && [ "$batch" = "$new_batch" ] || { echo "exit 0 but not switched"; return 1; }
      [ -z "$left" ] || { echo "left: $left"; return 1; }
      return 0
      ;;
    1) reported "$scratch/err" || { echo "exit 1 without a report"; return 1; } ;;
    *) echo "exit $rc: $(head -c 300 "$scratch/err")"; return 1 ;;
  esac
  local file
  for file in $left; do
    grep -qF "${file##*/}\"" "$scratch/err" || { echo "$file left unnamed: $(cat "$scratch/err")"; return 1; }
  done
  # A file whose old text is kept elsewhere: the report names that file.
  grep -q 'is kept in' "$scratch/err" && return 0
  if grep -q 'in both files' "$scratch/err"; then
    [ "$config" = "$new_config" ] && [ "$batch" = "$new_batch" ] || { echo "said switched, but not"; return 1; }
  elif grep -q 'stays switched' "$scratch/err"; then
    [ "$config" = "$new_config" ] && [ "$batch" = "$old_batch" ] || { echo "said CONFIG.SYS switched, but not"; return 1; }
  else
    [ "$config" = "$old_config" ] && [ "$batch" = "$old_batch" ] || { echo "exit 1 with a file switched: $(cat "$scratch/err")"; return 1; }
  fi
}

prepare beside
old_batch=$(state AUTOEXEC.BAT) old_config=$(state CONFIG.SYS)
run 0 0 0
new_batch=$(state AUTOEXEC.BAT) new_config=$(state CONFIG.SYS)
check "a run without failures switches" [ "$new_config" != "$old_config" ]
# How many fsyncs a clean run makes, and how many allocations follow a failed
# one: so far the sweep goes.
fsyncs() {  # road
  prepare "$1"
  ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' strace -f -qq -o "$scratch/trace" -e trace=fsync "$zelvor" >/dev/null 2>&1
  grep -c 'fsync(' "$scratch/trace"
}
allocations() {  # road, fsync
  prepare "$1"
  rm -f "$scratch/count"
  ZELVOR_SHIM_COUNT=$scratch/count run "$2" 0 0
  cat "$scratch/count" 2>/dev/null || echo 0
}
total=0 reports=0
for road in beside "in place"; do
  for fsync in $(seq 1 "$(fsyncs "$road")"); do
    for allocation in $(seq 1 "$(allocations "$road" "$fsync")"); do
      for all in 0 1; do
        prepare "$road"
        run "$fsync" "$allocation" "$all"
        rc=$?
        check "$road: fsync $fsync fails, then allocation $allocation (all from there: $all)" promise "$rc"
        total=$((total + 1))
        [ "$rc" = 1 ] && reports=$((reports + 1))
      done
    done
  done
done
check "failures met (in $reports of $total runs)" [ "$reports" -gt 100 ]
echo "failure then no memory: $total runs, $reports ended with a report"
finish "failure then no memory"
