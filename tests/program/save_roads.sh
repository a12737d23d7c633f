#!/usr/bin/env bash
# How the real program saves on the drive folders a user may have: whatever
# the old file had (owner, group, mode, ACL, user attributes, other hard
# links) it still has afterwards; a folder that refuses new files gets its
# files rewritten in place; a failure names the file and the reason and
# leaves nothing behind. Runs as root, with setpriv for the other users.
# Usage: save_roads.sh ZELVOR
set -u
source "$(dirname "$0")/../check.sh"
[ "$(id -u)" = 0 ] || { echo "SKIPPED: needs root to act as other users"; exit 77; }
scratch=$(mktemp -d)
trap 'chattr -R -i "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
zelvor=$scratch/Zelvor
cp "$1" "$zelvor"
chmod 755 "$zelvor"
export TMPDIR=$scratch/tmp
mkdir -m 1777 "$TMPDIR"

new_drive() {  # folder mode
  drive=$(mktemp -d "$scratch/drive.XXXXXX")
  crlf 'echo off' 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
  chmod "$1" "$drive"
}
run() {  # command ...
  out=$(ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' "$@" 2>"$scratch/err")
  rc=$?
  err=$(cat "$scratch/err")
}
switched_on() { holds_setup "$drive"; }
owners() { stat -c '%n %U:%G %a %h %i' "$drive"/AUTOEXEC.BAT "$drive"/CONFIG.SYS | sed "s|$drive/||"; }
modes() { stat -c '%n %U:%G %a' "$drive"/AUTOEXEC.BAT "$drive"/CONFIG.SYS | sed "s|$drive/||"; }
# Runs the command; the files must be switched on with owner, group, mode,
# link count and inode as they were, and nothing left.
switched_in_place() {  # label, command ...
  local label=$1 before
  shift
  before=$(owners)
  run "$@"
  check "$label: switched" [ "$rc" = 0 ]
  check "$label: switched on" switched_on
  check "$label: owner, group and mode kept (got: $(owners | tr '\n' ' '))" [ "$(owners)" = "$before" ]
  check "$label: nothing left" nothing_left
}
nothing_left() { [ "$(ls -A "$drive" | tr '\n' ' ')" = "AUTOEXEC.BAT CONFIG.SYS " ] && [ -z "$(ls -A "$TMPDIR")" ]; }

# A shared drive folder: files root:1234 664, run by a member of group 1234
# who does not own them. A new file could not be given to root, so the files
# are rewritten in place and keep their owner and group.
new_drive 2775
chgrp 1234 "$drive" "$drive"/*
chmod 664 "$drive"/*
switched_in_place "group member" setpriv --reuid=1000 --regid=1234 --clear-groups "$zelvor"

# Files the user owns but may not write, as read-only files on Windows: made
# writable only for the rewrite and given their mode back, on the road in one step
# (a folder the user may write) and on the in-place road (a folder of root's,
# and a file with a second hard link).
for road in beside 'in place' 'hard link'; do
  new_drive 755
  chown 1000:1000 "$drive"/*
  [ "$road" != beside ] || chown 1000:1000 "$drive"
  [ "$road" != 'hard link' ] || { chown 1000:1000 "$drive"; ln "$drive/CONFIG.SYS" "$scratch/config-link"; }
  chmod 444 "$drive/CONFIG.SYS"
  chmod 544 "$drive/AUTOEXEC.BAT"
  before=$(modes)
  run setpriv --reuid=1000 --regid=1000 --clear-groups "$zelvor"
  check "read-only, $road: switched (got: $err)" [ "$rc" = 0 ]
  check "read-only, $road: switched on" switched_on
  check "read-only, $road: owner and mode kept (got: $(modes | tr '\n' ' '))" [ "$(modes)" = "$before" ]
  check "read-only, $road: nothing left" nothing_left
  [ "$road" != 'hard link' ] || check "read-only, hard link: still one file" cmp -s "$drive/CONFIG.SYS" "$scratch/config-link"
  rm -f "$scratch/config-link"
done

# An ACL and a user attribute: carried over to the new file.
new_drive 755
setfacl -m u:1000:rw,g:1234:r "$drive/CONFIG.SYS"
setfattr -n user.origin -v 'dos disk' "$drive/CONFIG.SYS" 2>/dev/null
acl_before=$(getfacl -cp "$drive/CONFIG.SYS")
attribute_before=$(getfattr -d --only-values -n user.origin "$drive/CONFIG.SYS" 2>/dev/null)
before=$(owners)
run "$zelvor"
check "ACL: switched" [ "$rc" = 0 ]
check "ACL: switched on" switched_on
check "ACL: kept" [ "$(getfacl -cp "$drive/CONFIG.SYS")" = "$acl_before" ]
check "ACL: user attribute kept" [ "$(getfattr -d --only-values -n user.origin "$drive/CONFIG.SYS" 2>/dev/null)" = "$attribute_before" ]
check "ACL: owner and mode kept" [ "$(owners | cut -d' ' -f1-3)" = "$(cut -d' ' -f1-3 <<<"$before")" ]
check "ACL: nothing left" nothing_left

# A second hard link: rewritten in place, so both names still show one file.
new_drive 755
ln "$drive/CONFIG.SYS" "$scratch/config-link"
run "$zelvor"
check "hard link: switched" [ "$rc" = 0 ]
check "hard link: the other name sees the new text" cmp -s "$drive/CONFIG.SYS" "$scratch/config-link"
check "hard link: still one file" [ "$(stat -c %i "$drive/CONFIG.SYS")" = "$(stat -c %i "$scratch/config-link")" ]
check "hard link: nothing left" nothing_left
rm -f "$scratch/config-link"

# A sticky folder open to all, files 0666 owned by root, run as nobody: a new
# file could be made but not given to root, and could not replace root's
# file; rewritten in place instead.
new_drive 1777
chmod 666 "$drive"/*
switched_in_place "sticky folder" setpriv --reuid=65534 --regid=65534 --clear-groups "$zelvor"

# A folder that takes no new files at all (immutable), files writable.
new_drive 755
if chattr +i "$drive" 2>/dev/null; then
  run "$zelvor"
  chattr -i "$drive"
  check "immutable folder: switched in place" [ "$rc" = 0 ]
  check "immutable folder: switched on" switched_on
  check "immutable folder: nothing left" nothing_left
fi

# CONFIG.SYS may be written but AUTOEXEC.BAT not (immutable, or another
# user's): the run fails on AUTOEXEC.BAT and puts CONFIG.SYS back, so both
# files are byte for byte as they were, with their owners and modes.
for how in immutable "another owner"; do
  new_drive 755
  if [ "$how" = immutable ]; then
    chattr +i "$drive/AUTOEXEC.BAT" 2>/dev/null || continue
    as=()
  else
    chown 1000:1000 "$drive" "$drive/CONFIG.SYS"
    as=(setpriv --reuid=1000 --regid=1000 --clear-groups)
  fi
  before=$(hex "$drive/CONFIG.SYS" "$drive/AUTOEXEC.BAT") modes_before=$(modes)
  run "${as[@]}" "$zelvor"
  chattr -i "$drive/AUTOEXEC.BAT"
  check "$how AUTOEXEC.BAT: exit 1" [ "$rc" = 1 ]
  check "$how AUTOEXEC.BAT: the report names it (got: $err)" grep -qF "Cannot create file \"$drive/AUTOEXEC.BAT\"" <<<"$err"
  check "$how AUTOEXEC.BAT: CONFIG.SYS not left switched" bash -c "! grep -q 'stays switched' <<<'$err'"
  check "$how AUTOEXEC.BAT: both files byte for byte as before" [ "$(hex "$drive/CONFIG.SYS" "$drive/AUTOEXEC.BAT")" = "$before" ]
  check "$how AUTOEXEC.BAT: owners and modes kept" [ "$(modes)" = "$modes_before" ]
  check "$how AUTOEXEC.BAT: nothing left" nothing_left
done

# The old file's stat fails when the new file is to be made: every stat of
# CONFIG.SYS failing in turn. Where the save depends on it, it stops with a
# create error naming the file, CONFIG.SYS as it was; never a new file with
# other permissions.
new_drive 755
chmod 640 "$drive"/*
old_config=$(hex "$drive/CONFIG.SYS")
old_or_new() { [ "$config" = "$old_config" ] || switched_on; }
stopped=0
for n in $(seq 1 12); do
  rm -rf "$drive"
  new_drive 755
  chmod 640 "$drive"/*
  before=$(modes)
  run strace -qq -o /dev/null -P "$drive/CONFIG.SYS" -e trace=newfstatat,statx,stat \
    -e inject=newfstatat,statx,stat:error=EIO:when=$n "$zelvor"
  config=$(hex "$drive/CONFIG.SYS")
  check "failed stat $n: owner and mode kept" [ "$(modes)" = "$before" ]
  check "failed stat $n: CONFIG.SYS old or new" old_or_new
  check "failed stat $n: nothing left" nothing_left
  if [ "$rc" = 1 ] && grep -qF "Cannot create file \"$drive/CONFIG.SYS\". Input/output error." <<<"$err"; then
    stopped=$((stopped + 1))
    check "failed stat $n: CONFIG.SYS unchanged" [ "$config" = "$old_config" ]
  fi
done
check "a failed stat stops a save (in $stopped of 12 places)" [ "$stopped" -ge 1 ]

# A failed rename: the report names the file and the system's reason.
new_drive 755
before=$(hex "$drive/CONFIG.SYS" "$drive/AUTOEXEC.BAT")
run strace -qq -o /dev/null -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:error=EBUSY:when=1 "$zelvor"
check "failed rename: exit 1" [ "$rc" = 1 ]
check "failed rename: names the file and the reason" grep -qxF "Zelvor: Cannot create file \"$drive/CONFIG.SYS\". Device or resource busy." <<<"$err"
check "failed rename: files unchanged" [ "$(hex "$drive/CONFIG.SYS" "$drive/AUTOEXEC.BAT")" = "$before" ]
check "failed rename: nothing left" nothing_left

# Out of memory while the new text is written: a line longer than the write
# buffer makes it grow, under address-space limits from too small to start
# up to enough. Wherever the limit falls, nothing is left behind; at some,
# the new file was made and is removed again, and the run says why.
out_of_memory=0
for kb in $(seq 4000 64 16000); do
  rm -rf "$drive"
  new_drive 755
  { printf 'rem %0300000d\r\n' 0; crlf 'files=30'; } >"$drive/CONFIG.SYS"
  before=$(hex "$drive/CONFIG.SYS" "$drive/AUTOEXEC.BAT")
  run strace -f -qq -o "$scratch/trace" -e trace=openat,unlink \
    bash -c "ulimit -v $kb && exec \"\$0\"" "$zelvor"
  check "limit $kb KB: nothing left" nothing_left
  if [ "$rc" = 1 ] && grep -qF 'Zelvor: Out of memory' <<<"$err" &&
    grep -qE 'unlink\(".*/CONF[0-9A-F]{4}\.NEW"\) = 0' "$scratch/trace"; then
    out_of_memory=$((out_of_memory + 1))
    check "limit $kb KB: files unchanged" [ "$(hex "$drive/CONFIG.SYS" "$drive/AUTOEXEC.BAT")" = "$before" ]
  fi
done
check "out of memory met while saving (under $out_of_memory limits)" [ "$out_of_memory" -ge 1 ]

# The root folder as drive C: names carry one slash. Only where / holds no
# such file, so that nothing of this machine is switched.
if ! ls / | grep -qix -e autoexec.bat -e config.sys; then
  check "drive / names /AUTOEXEC.BAT" bash -c "ZELVOR_DRIVE_C=/ '$zelvor' 2>&1 | grep -qF 'Cannot open file \"/AUTOEXEC.BAT\"'"
fi

finish "save roads"
