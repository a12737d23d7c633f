#!/usr/bin/env bash
# The README's demo on the built program: it runs through, switches the
# sample on and off, and prints no warning (the sample drive holds every
# file the lines name).
# Usage: demo_output.sh ZELVOR
set -u
source "$(dirname "$0")/../check.sh"
not_any() { ! "$@"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ZELVOR=$1 LC_ALL=C.UTF-8 bash "$(dirname "$0")/../../scripts/demo.sh" >"$scratch/out" 2>"$scratch/err"
rc=$?
check "the demo runs through" [ "$rc" = 0 ]
check "no warning ($(grep -i warning "$scratch/out" "$scratch/err" | head -n 1))" \
  not_any grep -qi warning "$scratch/out" "$scratch/err"
check "nothing on standard error ($(head -c 300 "$scratch/err"))" [ ! -s "$scratch/err" ]
check "the dry run names the state" grep -qx 'Nothing was written. A switch would leave: Зеловирпанта включена' "$scratch/out"
check "switched on" grep -qx 'Зеловирпанта включена' "$scratch/out"
check "switched off" grep -qx 'Зеловирпанта отключена' "$scratch/out"
finish "demo"
