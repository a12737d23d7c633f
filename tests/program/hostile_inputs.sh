#!/usr/bin/env bash
# The real program against odd and hostile drive folders: each gets a clear
# error report and exit 1 with nothing lost, or works as a user would expect.
set -u
source "$(dirname "$0")/../check.sh"
scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch"; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
zelvor=$scratch/Zelvor
cp "$1" "$zelvor"

# Runs as an ordinary user where we are root, so that permissions count.
as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi
}
new_drive() {
  drive=$(mktemp -d "$scratch/drive.XXXXXX")
  chmod 777 "$drive"
  crlf '@echo off' 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
  chmod 666 "$drive"/*
}
run() {
  out=$(ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' "$@" 2>"$scratch/err")
  rc=$?
  err=$(cat "$scratch/err")
}
snapshot() { (cd "$drive" && ls -la --time-style=+%s . && find . -maxdepth 1 -type f -exec cat {} +) | hex; }
fails_cleanly() {  # what, expected message pattern
  [ "$rc" = 1 ] && [ -z "$out" ] && grep -qE "$1" <<<"$err" && [ "$(snapshot)" = "$before" ]
}

new_drive
drive=$scratch/no-such-folder
run "$zelvor"
check "missing drive folder" [ "$rc" = 1 ]
check "missing drive folder names the file" grep -q "\"$drive/AUTOEXEC.BAT\". No such file or directory" <<<"$err"

new_drive
rm "$drive/AUTOEXEC.BAT"
mkdir "$drive/AUTOEXEC.BAT"
before=$(snapshot)
run "$zelvor"
check "AUTOEXEC.BAT a folder" fails_cleanly 'Cannot open file ".*/AUTOEXEC.BAT". Is a directory\.'

new_drive
mkfifo "$drive/CONFIG.SYS.fifo" && rm "$drive/CONFIG.SYS" && mv "$drive/CONFIG.SYS.fifo" "$drive/CONFIG.SYS"
before=$(snapshot)
run timeout 10 "$zelvor"
check "CONFIG.SYS a FIFO: no hang, refused" fails_cleanly 'Cannot open file ".*/CONFIG.SYS"'

new_drive
chmod 000 "$drive/CONFIG.SYS"
before=$(snapshot)
run as_user "$zelvor"
check "unreadable CONFIG.SYS" fails_cleanly 'EFOpenError.*|Cannot open file ".*/CONFIG.SYS". Permission denied\.'

# A folder that refuses new files while its files may be written: each file
# is rewritten in place, behind a backup in the temporary folder that goes
# again; nothing is left in either folder.
new_drive
chmod 755 "$drive"
temporary=$(mktemp -d "$scratch/tmp.XXXXXX")
chmod 777 "$temporary"
export TMPDIR=$temporary
run as_user "$zelvor"
check "folder refuses new files: switched in place" [ "$rc" = 0 ]
check "folder refuses new files: CONFIG.SYS switched" holds_setup_config "$drive/CONFIG.SYS"
check "folder refuses new files: nothing else in the folder" [ "$(ls "$drive" | tr '\n' ' ')" = "AUTOEXEC.BAT CONFIG.SYS " ]
check "folder refuses new files: no backup left" [ -z "$(ls "$temporary")" ]
chmod 444 "$drive/CONFIG.SYS"
before=$(snapshot)
run as_user "$zelvor"
unset TMPDIR
check "folder refuses new files, file read-only: refused" fails_cleanly 'Cannot create file ".*/CONFIG.SYS". Permission denied\.'
check "folder refuses new files, file read-only: no backup left" [ -z "$(ls "$temporary")" ]

new_drive
mkdir "$drive/real"
mv "$drive/CONFIG.SYS" "$drive/real/config.txt"
ln -s real/config.txt "$drive/CONFIG.SYS"
run "$zelvor"
check "symlinked CONFIG.SYS: run succeeds" [ "$rc" = 0 ]
check "symlinked CONFIG.SYS: still a link" [ -L "$drive/CONFIG.SYS" ]
check "symlinked CONFIG.SYS: target updated" holds_setup_config "$drive/real/config.txt"
check "symlinked CONFIG.SYS: nothing left beside" [ "$(ls "$drive/real")" = config.txt ]

new_drive
mv "$drive/AUTOEXEC.BAT" "$drive/AutoExec.Bat"
mv "$drive/CONFIG.SYS" "$drive/config.sys"
run "$zelvor"
check "mixed-case names: exit 0" [ "$rc" = 0 ]
check "mixed-case names: kept" [ "$(ls "$drive" | tr '\n' ' ')" = "AutoExec.Bat config.sys " ]
check "mixed-case names: written" holds_setup_batch "$drive/AutoExec.Bat"

new_drive
long_windir="D:\\$(head -c 100000 /dev/zero | tr '\0' W)"
out=$(ZELVOR_DRIVE_C=$drive windir=$long_windir "$zelvor" 2>&1)
check "100 kB windir: works" holds_setup_config "$drive/CONFIG.SYS" "$long_windir"

new_drive
head -c 200000000 /dev/zero | tr '\0' 'x' | fold -w 100 >"$drive/CONFIG.SYS"
size_before=$(stat -c %s "$drive/CONFIG.SYS")
run "$zelvor"
works_or_reports() { [ "$rc" = 0 ] || { [ "$rc" = 1 ] && grep -q '^Exception ' <<<"$err"; }; }
check "200 MB CONFIG.SYS: works or reports" works_or_reports
check "200 MB CONFIG.SYS: whole" [ "$(stat -c %s "$drive/CONFIG.SYS")" -ge "$size_before" ]
check "200 MB CONFIG.SYS: nothing left beside" [ "$(ls "$drive" | wc -l)" = 2 ]

finish "hostile inputs"
