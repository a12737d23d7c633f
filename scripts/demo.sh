#!/usr/bin/env bash
# Builds Zelvor and runs it twice on a copy of the sample drive folder:
# once switching the setup on, once switching it off.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh host
cmake --preset host >/dev/null
cmake --build --preset host --target Zelvor

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
cp samples/drive_c/* "$drive"

show() {
  for file in AUTOEXEC.BAT CONFIG.SYS; do
    echo "--- $file"
    tr -d '\r' <"$drive/$file"
  done
}

echo "=== Sample drive folder before"
show
for pass in on off; do
  echo "=== Running Zelvor (switching $pass)"
  ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' build/host/Zelvor
  show
done
