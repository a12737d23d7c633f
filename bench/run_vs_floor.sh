#!/usr/bin/env bash
# The whole run of the Linux Zelvor against the least any program must do
# for the same job: copy both files to new files, flush them, rename them
# over the old ones. Both timed side by side in one hyperfine run, since
# only the ratio holds on a noisy machine; peak memory from /usr/bin/time.
# Usage: run_vs_floor.sh ZELVOR [LINES...]   (default 1000 500000)
set -euo pipefail
zelvor=$(realpath "$1")
shift
sizes=("${@:-1000}")
[ $# -gt 0 ] || sizes=(1000 500000)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for lines in "${sizes[@]}"; do
  drive=$scratch/drive-$lines
  mkdir -p "$drive"
  awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "lh c:\\dos\\tool%d /x\r\n", i }' >"$drive/AUTOEXEC.BAT"
  awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "device=c:\\dos\\driver%d.sys\r\n", i }' >"$drive/CONFIG.SYS"
  bytes=$(cat "$drive"/* | wc -c)
  floor="cd $drive && cp AUTOEXEC.BAT A.new && cp CONFIG.SYS C.new && sync A.new C.new && mv A.new AUTOEXEC.BAT && mv C.new CONFIG.SYS"
  run="ZELVOR_DRIVE_C=$drive windir='C:\\WINDOWS' $zelvor >/dev/null"
  hyperfine -N --warmup 3 --min-runs 10 --export-csv "$scratch/times.csv" \
    --command-name floor "bash -c '$floor'" --command-name zelvor "bash -c \"$run\"" >/dev/null
  floor_mean=$(awk -F, '$1 == "floor" { print $2 }' "$scratch/times.csv")
  run_mean=$(awk -F, '$1 == "zelvor" { print $2 }' "$scratch/times.csv")
  peak_kb=$( { ZELVOR_DRIVE_C=$drive /usr/bin/time -f %M "$zelvor" >/dev/null; } 2>&1 | tail -1)
  awk -v l="$lines" -v b="$bytes" -v f="$floor_mean" -v r="$run_mean" -v m="$peak_kb" 'BEGIN {
    printf "%d lines a file (%d bytes in all): floor %.2f ms, Zelvor %.2f ms, ratio %.2f; peak memory %.1f MB = %.2f x the files\n",
      l, b, f * 1000, r * 1000, r / f, m / 1024, m * 1024 / b }'
done
