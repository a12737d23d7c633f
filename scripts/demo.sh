#!/usr/bin/env bash
# Builds Zelvor and runs it on a copy of the sample drive folder: a dry run
# first, then switching the setup on, then off. With ZELVOR set to a built
# program, runs that one and sets up and builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
zelvor=${ZELVOR:-}
if [ -z "$zelvor" ]; then
  bash scripts/setup.sh host
  cmake --preset host >/dev/null
  cmake --build --preset host --target Zelvor
  zelvor=build/host/Zelvor
fi
zelvor=$(realpath "$zelvor")

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
# Its WINDOWS\COMMAND holds empty files in place of the driver files the
# lines name, so that the switch finds each one and warns of none.
cp -R samples/drive_c/. "$drive"

show() {
  for file in AUTOEXEC.BAT CONFIG.SYS; do
    echo "--- $file"
    tr -d '\r' <"$drive/$file"
  done
}

echo "=== Sample drive folder before"
show
echo "=== Zelvor --dry-run (what switching on would write)"
(cd "$drive" && windir='C:\WINDOWS' "$zelvor" --dry-run) | tr -d '\r'
for pass in on off; do
  echo "=== Running Zelvor (switching $pass)"
  ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' "$zelvor"
  show
done
