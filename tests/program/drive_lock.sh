#!/usr/bin/env bash
# One run at a time on a drive folder: while another holds the folder's lock
# (flock, as the program takes it), a run, a run on a link to the folder and
# a dry run each wait a few seconds and then stop with the report, exit 1,
# having written, deleted and printed nothing: a .NEW file of the run that
# holds the lock stays. Once it is let go, the run repairs and switches.
# Usage: drive_lock.sh ZELVOR
set -u
source "$(dirname "$0")/../check.sh"
zelvor=$(realpath "$1")
scratch=$(realpath "$(mktemp -d)")
trap 'rm -rf "$scratch"' EXIT
drive=$scratch/drive
link=$scratch/link
ln -s drive "$link"

new_drive() {
  rm -rf "$drive"
  mkdir -p "$drive"
  crlf 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
  # The live new file of the run that holds the lock, halfway through its save.
  printf 'files=30\r\n' >"$drive/CONF1A2B.NEW"
  touch -d '2001-02-03 04:05:06' "$drive"/* "$drive"
}
snapshot() { (cd "$drive" && find . -printf '%p %s %T@ %C@ %m\n' | sort && cat ./*) | hex; }
run() {  # drive folder, the arguments; sets out, err, rc, took (seconds)
  local folder=$1 start
  shift
  start=$(date +%s%N)
  out=$(ZELVOR_DRIVE_C=$folder LC_ALL=C.UTF-8 windir='C:\WINDOWS' "${prefix[@]}" "$zelvor" "$@" 2>"$scratch/err")
  rc=$?
  took=$((($(date +%s%N) - start) / 1000000000))
  err=$(cat "$scratch/err")
}

# Each case: the folder whose lock another run holds, the drive folder the
# run is given, its arguments.
cases=(
  "$drive|$drive|"
  "$drive|$link|"
  "$drive|$drive|-n"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r held folder argument <<<"$entry"
  name="held $held, run on $folder ${argument:-(switch)}"
  new_drive
  before=$(snapshot)
  prefix=(flock "$held")
  # shellcheck disable=SC2086
  run "$folder" $argument
  check "$name: exit 1 (got $rc)" [ "$rc" = 1 ]
  check "$name: it waited for the other run ($took s)" [ "$took" -ge 4 ]
  check "$name: the report ($err)" \
    [ "$err" = "Zelvor: Another run of Zelvor is switching drive C: (\"$folder\"); nothing was changed." ]
  check "$name: nothing printed ($out)" [ -z "$out" ]
  check "$name: nothing changed, the other run's .NEW file kept" [ "$(snapshot)" = "$before" ]
done

# Let go: the same run repairs and switches at once.
new_drive
prefix=()
run "$link"
check "released: exit 0 ($err)" [ "$rc" = 0 ]
check "released: no wait ($took s)" [ "$took" -lt 4 ]
check "released: switched" [ "$(cat "$drive/CONFIG.SYS")" = "$(crlf 'files=30'; setup_config 'C:\WINDOWS')" ]
check "released: the leftover repaired" [ ! -e "$drive/CONF1A2B.NEW" ]

finish drive_lock
