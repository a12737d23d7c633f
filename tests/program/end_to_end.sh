#!/usr/bin/env bash
# The real program on temporary drive folders.
set -u
zelvor=$1
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
source "$(dirname "$0")/../check.sh"

new_drive() {
  drive=$(mktemp -d "$scratch/drive.XXXXXX")
  crlf '@ECHO OFF' 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  printf 'files=30\nbuffers=20' >"$drive/CONFIG.SYS"
}

run() {  # runs Zelvor on $drive with the given arguments; sets out, err, rc
  out=$(ZELVOR_DRIVE_C=$drive LC_ALL=C.UTF-8 windir='C:\WINDOWS' "$zelvor" "$@" 2>"$scratch/err")
  rc=$?
  err=$(cat "$scratch/err")
}

on_batch=$( { crlf '@echo off' 'path c:\dos'; setup_batch 'C:\WINDOWS'; } | hex)
on_config=$( { crlf 'files=30' 'buffers=20'; setup_config 'C:\WINDOWS'; } | hex)
only_two() { [ "$(ls -A "$drive" | wc -l)" -eq 2 ]; }

# Switch on, then off.
new_drive
run
check "switch on exits 0" [ "$rc" -eq 0 ]
check "switch on reports on" [ "$out" = "Зеловирпанта включена" ]
check "switch on writes AUTOEXEC.BAT" [ "$(hex "$drive/AUTOEXEC.BAT")" = "$on_batch" ]
check "switch on writes CONFIG.SYS" [ "$(hex "$drive/CONFIG.SYS")" = "$on_config" ]
check "switch on leaves no other file" only_two
run
check "switch off reports off" [ "$out" = "Зеловирпанта отключена" ]
check "switch off empties the setup" [ "$(cat "$drive/CONFIG.SYS")" = "$(crlf files=30 buffers=20)" ]

# A pair closed by the end-of-file mark, once without a break after it and
# once with one: switching on puts its lines before the mark, where DOS reads
# them, and switching off takes them out again.
mark=$'\032'
new_drive
printf '@ECHO OFF\r\npath c:\\dos\r\n%s' "$mark" >"$drive/AUTOEXEC.BAT"
crlf 'files=30' "$mark" >"$drive/CONFIG.SYS"
run
check "closing mark: switch on reports on" [ "$out" = "Зеловирпанта включена" ]
check "closing mark: AUTOEXEC.BAT ends in it after switching on" [ "$(hex "$drive/AUTOEXEC.BAT")" = \
  "$( { crlf '@echo off' 'path c:\dos'; setup_batch 'C:\WINDOWS'; crlf "$mark"; } | hex)" ]
check "closing mark: CONFIG.SYS ends in it after switching on" [ "$(hex "$drive/CONFIG.SYS")" = \
  "$( { crlf 'files=30'; setup_config 'C:\WINDOWS'; crlf "$mark"; } | hex)" ]
run
check "closing mark: switch off reports off" [ "$out" = "Зеловирпанта отключена" ]
check "closing mark: switch off leaves AUTOEXEC.BAT" \
  [ "$(hex "$drive/AUTOEXEC.BAT")" = "$(crlf '@echo off' 'path c:\dos' "$mark" | hex)" ]
check "closing mark: switch off leaves CONFIG.SYS" \
  [ "$(hex "$drive/CONFIG.SYS")" = "$(crlf 'files=30' "$mark" | hex)" ]

# End-of-file marks wherever they stand: switching on puts the setup before
# the first one, switching off takes it out again.
source "$(dirname "$0")/end_of_file_marks.sh"
for entry in "${mark_cases[@]}"; do
  new_drive
  write_mark_case "$entry" "$drive/AUTOEXEC.BAT" "$drive/CONFIG.SYS"
  run
  check_mark_case "$entry" on "$drive/AUTOEXEC.BAT" "$drive/CONFIG.SYS"
  run
  check "$(mark_field "$entry" 1): switched off" [ "$out" = "Зеловирпанта отключена" ]
  check_mark_case "$entry" off "$drive/AUTOEXEC.BAT" "$drive/CONFIG.SYS"
done

# A CONFIG.SYS of boot-menu blocks whose last block is a menu choice: the
# setup goes into a common block of its own, which switching off leaves, and
# switching on again finds it and adds no second one.
menu=('[menu]' 'menuitem=NET, Network' 'menuitem=BARE, Bare' '[common]' 'files=30' '[NET]'
  'device=c:\net\net.sys' '[BARE]')
new_drive
crlf "${menu[@]}" >"$drive/CONFIG.SYS"
menu_on=$( { crlf "${menu[@]}" '[COMMON]'; setup_config 'C:\WINDOWS'; } | hex)
run
check "menu blocks: switch on adds a common block" [ "$(hex "$drive/CONFIG.SYS")" = "$menu_on" ]
run
check "menu blocks: switch off leaves the common header" \
  [ "$(hex "$drive/CONFIG.SYS")" = "$(crlf "${menu[@]}" '[COMMON]' | hex)" ]
run
check "menu blocks: switch on again adds no second header" [ "$(hex "$drive/CONFIG.SYS")" = "$menu_on" ]

# -S with the setup on: silent, nothing touched.
new_drive
run
touch -d '2001-02-03 04:05:06' "$drive/AUTOEXEC.BAT" "$drive/CONFIG.SYS"
before=$(stat -c '%n %s %Y %a' "$drive"/* | sort; cat "$drive"/*)
run -s
check "-S when on exits 0" [ "$rc" -eq 0 ]
check "-S when on prints nothing" [ -z "$out$err" ]
check "-S when on touches nothing" [ "$before" = "$(stat -c '%n %s %Y %a' "$drive"/* | sort; cat "$drive"/*)" ]

# A missing file.
new_drive
rm "$drive/CONFIG.SYS"
batch_before=$(hex "$drive/AUTOEXEC.BAT")
run -S
check "missing file exits 1" [ "$rc" -eq 1 ]
check "missing file prints no status" [ -z "$out" ]
check "missing file is named" grep -qx "Zelvor: Cannot open file \"$drive/CONFIG.SYS\". No such file or directory." <<<"$err"
check "the report is that one line" [ "$(wc -l <<<"$err")" = 1 ]
check "missing file leaves the other" [ "$(hex "$drive/AUTOEXEC.BAT")" = "$batch_before" ]

# Names in another letter case keep their names.
new_drive
mv "$drive/AUTOEXEC.BAT" "$drive/autoexec.bat"
run
check "lower-case name is used" [ "$(hex "$drive/autoexec.bat")" = "$on_batch" ]
check "lower-case name is kept" only_two

# A read-only file keeps its mode.
new_drive
chmod 0444 "$drive/CONFIG.SYS"
chmod 0640 "$drive/AUTOEXEC.BAT"
run
check "read-only file is rewritten" [ "$(hex "$drive/CONFIG.SYS")" = "$on_config" ]
check "read-only file keeps its mode" [ "$(stat -c %a "$drive/CONFIG.SYS")" = 444 ]
check "other file keeps its mode" [ "$(stat -c %a "$drive/AUTOEXEC.BAT")" = 640 ]

# A write that fails part-way leaves the file whole: a 1 KiB file size limit
# and a CONFIG.SYS of 90 lines, already larger than that.
new_drive
for i in $(seq 1 90); do printf 'rem line %02d\r\n' "$i"; done >"$drive/CONFIG.SYS"
config_before=$(hex "$drive/CONFIG.SYS")
batch_before=$(hex "$drive/AUTOEXEC.BAT")
# The report goes through a pipe, which the limit does not cut, however long
# the drive folder's path makes it.
err=$( (ulimit -f 1; ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' "$zelvor" >"$scratch/out") 2>&1)
rc=$?
out=$(cat "$scratch/out")
check "failed write exits 1" [ "$rc" -eq 1 ]
check "failed write is reported" grep -qx 'Zelvor: Stream write error\.' <<<"$err"
check "failed write prints no status" [ -z "$out" ]
check "failed write leaves CONFIG.SYS whole" [ "$(hex "$drive/CONFIG.SYS")" = "$config_before" ]
check "failed write leaves AUTOEXEC.BAT untouched" [ "$(hex "$drive/AUTOEXEC.BAT")" = "$batch_before" ]
check "failed write leaves no new file" only_two

# A file too big for the memory the run may have is reported, not crashed
# on, and nothing changes. The address sanitizer needs more address space
# than the limit leaves, so its build skips this.
if ! ldd "$zelvor" 2>/dev/null | grep -q libasan; then
  new_drive
  truncate -s 512M "$drive/CONFIG.SYS"
  batch_before=$(hex "$drive/AUTOEXEC.BAT")
  out=$(ulimit -v 262144; ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' "$zelvor" 2>"$scratch/err")
  rc=$?
  err=$(cat "$scratch/err")
  check "file too big for memory exits 1" [ "$rc" -eq 1 ]
  check "file too big for memory is reported" grep -qx 'Zelvor: Out of memory\.' <<<"$err"
  check "file too big for memory prints no status" [ -z "$out" ]
  check "file too big for memory stays as it was" [ "$(stat -c %s "$drive/CONFIG.SYS")" = 536870912 ]
  check "file too big for memory leaves AUTOEXEC.BAT untouched" [ "$(hex "$drive/AUTOEXEC.BAT")" = "$batch_before" ]
  check "file too big for memory leaves no new file" only_two
fi

finish "end to end"
