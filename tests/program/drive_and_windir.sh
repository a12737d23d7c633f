#!/usr/bin/env bash
# Where the user points the Linux program wrong: a drive folder that is not
# there is reported as such, naming ZELVOR_DRIVE_C, and so is the current
# folder taken as drive C: without the files, with nothing written; a windir
# on another drive than C: is said once, since the driver files it names
# cannot be looked for, and the switch goes on.
# Usage: drive_and_windir.sh ZELVOR
set -u
source "$(dirname "$0")/../check.sh"
zelvor=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run() {  # the drive folder, windir, then the arguments; sets out, err, rc
  local folder=$1 dir=$2
  shift 2
  out=$(ZELVOR_DRIVE_C=$folder LC_ALL=C.UTF-8 windir=$dir "$zelvor" "$@" 2>"$scratch/err")
  rc=$?
  err=$(cat "$scratch/err")
}
space=$scratch/space
mkdir "$space"
tree() { (cd "$space" && find . -printf '%p %s %T@\n' | sort); }

# The folder missing, or a folder above it: the report names the file, the
# system's reason, then the folder and the variable.
for named in "$space/none" "$space/none/" "$space/no/such/drive"; do
  folder=${named%/}
  for arguments in '' -S -n '-S -n'; do
    name="drive folder $named missing [$arguments]"
    before=$(tree)
    # shellcheck disable=SC2086
    run "$named" 'C:\WINDOWS' $arguments
    check "$name: exit 1" [ "$rc" = 1 ]
    check "$name: prints nothing" [ -z "$out" ]
    check "$name: says the folder is missing and names ZELVOR_DRIVE_C ($err)" \
      [ "$err" = "Zelvor: Cannot open file \"$folder/AUTOEXEC.BAT\". No such file or directory; the folder \"$folder\" that ZELVOR_DRIVE_C names as drive C: does not exist." ]
    check "$name: nothing written" [ "$(tree)" = "$before" ]
  done
done

# The folder there and a file missing from it: the report as ever, with no
# word of the folder.
drive=$scratch/drive
mkdir "$drive"
crlf 'files=30' >"$drive/CONFIG.SYS"
run "$drive" 'C:\WINDOWS'
check "a file missing from the folder: exit 1" [ "$rc" = 1 ]
check "a file missing from the folder: only the file named ($err)" \
  [ "$err" = "Zelvor: Cannot open file \"$drive/AUTOEXEC.BAT\". No such file or directory." ]
# A file where the folder should be: the system's reason says it.
run "$drive/CONFIG.SYS" 'C:\WINDOWS'
check "a file as the drive folder: exit 1" [ "$rc" = 1 ]
check "a file as the drive folder: not a directory ($err)" \
  [ "$err" = "Zelvor: Cannot open file \"$drive/CONFIG.SYS/AUTOEXEC.BAT\". Not a directory." ]

# No folder named and the files not in the current one: the report says that
# the current folder was taken as drive C:, and how to name another, with the
# variable unset or empty, in the look as in the switch.
empty=$scratch/empty
mkdir "$empty"
for how in unset empty; do
  for arguments in '' -n; do
    name="ZELVOR_DRIVE_C $how, no files in the current folder [$arguments]"
    if [ "$how" = unset ]; then
      # shellcheck disable=SC2086
      out=$(cd "$empty" && env -u ZELVOR_DRIVE_C windir='C:\WINDOWS' "$zelvor" $arguments 2>"$scratch/err")
    else
      # shellcheck disable=SC2086
      out=$(cd "$empty" && ZELVOR_DRIVE_C= windir='C:\WINDOWS' "$zelvor" $arguments 2>"$scratch/err")
    fi
    rc=$?
    err=$(cat "$scratch/err")
    check "$name: exit 1" [ "$rc" = 1 ]
    check "$name: names the current folder and the variable ($err)" \
      [ "$err" = "Zelvor: Cannot open file \"$empty/AUTOEXEC.BAT\". No such file or directory; the current folder \"$empty\" was taken as drive C: (ZELVOR_DRIVE_C names another)." ]
    check "$name: nothing written" [ -z "$(ls -A "$empty")" ]
  done
done

# windir on another drive: one warning, on standard error in the program's
# warning form, for all the driver files; the lines name that folder, and
# the dry run warns as the switch does.
off_drive_warning() {  # windir without a backslash at its end
  printf 'Zelvor: warning: windir is "%s", on drive %s, and only drive C: is known here, so the driver files the lines added name are not checked' "$1" "${1:0:2}"
}
for dir in 'D:\WIN98' 'd:\win98\' 'E:\'; do
  shown=${dir%\\}
  name="windir '$dir'"
  rm -f "$drive"/*
  crlf 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
  run "$drive" "$dir" -n
  check "$name, dry run: exit 0" [ "$rc" = 0 ]
  check "$name, dry run: warned once ($err)" [ "$err" = "$(off_drive_warning "$shown")" ]
  run "$drive" "$dir"
  check "$name: switched on" [ "$rc:$out" = "0:Зеловирпанта включена" ]
  check "$name: warned once ($err)" [ "$err" = "$(off_drive_warning "$shown")" ]
  check "$name: the lines name it" [ "$(hex "$drive/CONFIG.SYS")" = "$( { crlf 'files=30'; setup_config "$shown"; } | hex)" ]
  check "$name: in AUTOEXEC.BAT too" holds_setup_batch "$drive/AUTOEXEC.BAT" "$shown"
  # Switching off reads no windir and says nothing of it.
  run "$drive" "$dir"
  check "$name, switching off: no warning ($err)" [ "$rc:$out:$err" = "0:Зеловирпанта отключена:" ]
done
# On drive C: the files are looked for instead, and this warning is not given.
rm -f "$drive"/*
crlf 'path c:\dos' >"$drive/AUTOEXEC.BAT"
crlf 'files=30' >"$drive/CONFIG.SYS"
run "$drive" 'c:\win98'
check "windir on c: exit 0" [ "$rc" = 0 ]
check "windir on c: each missing file named instead ($err)" \
  [ "$(grep -c '^Zelvor: warning: "c:\\win98\\COMMAND\\.*", which a line added names, is missing' <<<"$err"):$(grep -c 'only drive C: is known' <<<"$err")" = "${#setup_drivers[@]}:0" ]

finish "drive folder and windir"
