#!/usr/bin/env bash
# The whole run of the Linux Zelvor against the least any program must do
# for the same job: copy both files to new files, flush them, rename them
# over the old ones (cp, sync, mv). Beside them the platform's share of a run
# alone (platform_only: the same reads, writes, flushes and renames, no
# logic). All timed side by side in one hyperfine run, since only ratios
# hold on a noisy machine; peak memory from /usr/bin/time, of the switch and
# of the dry run that shows it, each way. The drive holds the driver files
# the lines name, as a real one does, so that no run warns.
# Usage: run_vs_floor.sh BUILD_DIR [LINES...]   (default 1000 500000)
set -euo pipefail
source "$(dirname "$0")/../tests/setup_lines.sh"
build=$(realpath "$1")
shift
zelvor=$build/Zelvor
platform_only=$build/bench/platform_only
sizes=("$@")
[ $# -gt 0 ] || sizes=(1000 500000)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for lines in "${sizes[@]}"; do
  drive=$scratch/drive-$lines
  mkdir -p "$drive/WINDOWS/COMMAND"
  put_setup_drivers "$drive/WINDOWS/COMMAND"
  awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "lh c:\\dos\\tool%d /x\r\n", i }' >"$drive/AUTOEXEC.BAT"
  awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "device=c:\\dos\\driver%d.sys\r\n", i }' >"$drive/CONFIG.SYS"
  bytes=$(cat "$drive"/*.* | wc -c)
  floor="cd $drive && cp AUTOEXEC.BAT A.new && cp CONFIG.SYS C.new && sync A.new C.new && mv A.new AUTOEXEC.BAT && mv C.new CONFIG.SYS"
  # Each run switches the other way, so the runs take turns at both.
  run="ZELVOR_DRIVE_C=$drive windir='C:\\WINDOWS' $zelvor >/dev/null"
  io="ZELVOR_DRIVE_C=$drive $platform_only"
  # Its warnings about outliers are shown only if it fails.
  if ! hyperfine -N --warmup 3 --min-runs 20 --export-csv "$scratch/times.csv" \
    --command-name floor "bash -c '$floor'" \
    --command-name platform "bash -c \"$io\"" \
    --command-name zelvor "bash -c \"$run\"" >/dev/null 2>"$scratch/hyperfine.log"; then
    cat "$scratch/hyperfine.log" >&2
    exit 1
  fi
  mean() { awk -F, -v c="$1" '$1 == c { print $2 }' "$scratch/times.csv"; }
  # Anything on standard error (a warning) fails the benchmark: a real
  # drive gives none.
  peak_kb() {
    ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' /usr/bin/time -o "$scratch/peak" -f %M "$zelvor" "$@" \
      >/dev/null 2>"$scratch/stderr"
    [ ! -s "$scratch/stderr" ] || { cat "$scratch/stderr" >&2; exit 1; }
    cat "$scratch/peak"
  }
  awk -v l="$lines" -v b="$bytes" -v f="$(mean floor)" -v p="$(mean platform)" -v r="$(mean zelvor)" 'BEGIN {
    printf "%d lines a file (%d bytes in all): floor %.1f ms, platform alone %.1f ms, Zelvor %.1f ms\n", l, b, f * 1000, p * 1000, r * 1000
    printf "  Zelvor / floor %.2f, platform alone / floor %.2f, Zelvor / platform alone %.2f\n", r / f, p / f, r / p }'
  # The dry run first, from the state the switch after it starts from.
  for turn in 1 2; do
    grep -q '^Country=' "$drive/CONFIG.SYS" && way=off || way=on
    dry=$(peak_kb -n)
    switch=$(peak_kb)
    awk -v w="$way" -v b="$bytes" -v s="$switch" -v d="$dry" 'BEGIN {
      printf "  peak memory switching %s: switch %.1f MB = %.2f x the files, dry run %.1f MB = %.2f x the switch\n", w, s / 1024, s * 1024 / b, d / 1024, d / s }'
  done
done
