#!/usr/bin/env bash
# Where the real program keeps the backup of a file it rewrites in place:
# never on a file system that a power cut empties, and on the disk, under its
# name on the disk, before the first byte of the file changes. As root in a
# mount namespace of its own: a tmpfs on /tmp, a folder of the build tree's
# disk on /var/tmp, and CONFIG.SYS with a second hard link (so it is
# rewritten in place). Where no folder will do, the run stops before either
# file changes and says why.
# Usage: backup_folder.sh ZELVOR SCRATCH_PARENT
set -u
[ "$(id -u)" = 0 ] || { echo "SKIPPED: needs root to mount file systems"; exit 77; }
# Mounting and deleting below is safe only in a mount namespace this script
# made: one that the process that started it does not share, nor PID 1 where
# its namespace can be read. The third argument only stops a second try when
# unshare gave no namespace.
mount_namespace() { readlink "/proc/$1/ns/mnt" 2>/dev/null | grep .; }
own=$(mount_namespace self) && parent=$(mount_namespace "$PPID") ||
  { echo "SKIPPED: cannot read the mount namespaces"; exit 77; }
init=$(mount_namespace 1) || init=$parent
if [ "$own" = "$parent" ] || [ "$own" = "$init" ]; then
  [ "${3:-}" != unshared ] || { echo "SKIPPED: unshare gave no mount namespace of its own"; exit 77; }
  unshare --mount --propagation private true 2>/dev/null ||
    { echo "SKIPPED: cannot make a mount namespace"; exit 77; }
  exec unshare --mount --propagation private bash "$0" "$1" "$2" unshared
fi
source "$(dirname "$0")/../check.sh"
# The scratch folder must be on a disk: in the build tree, or where that is
# kept in memory, in /var/tmp.
parent=$2
case $(stat -f -c %T "$parent") in tmpfs | ramfs) parent=/var/tmp ;; esac
made=$(mktemp -d "$parent/backup_folder.XXXXXX")
tmp_mounted=
# Everything mounted here goes with this namespace; the scratch folder is
# deleted once nothing hides it.
trap 'umount /var/tmp 2>/dev/null; umount /var/tmp 2>/dev/null; [ -z "$tmp_mounted" ] || umount /tmp
  rm -rf "$made"' EXIT
case $(stat -f -c %T "$made") in
  tmpfs | ramfs) echo "FAILED: no folder on a disk for the scratch files ($made is in memory)"; exit 1 ;;
esac
# Seen from a place that neither the tmpfs on /tmp nor the folder on
# /var/tmp hides, wherever the build tree lies (a clone under /tmp, say).
mount -t tmpfs tmpfs /mnt && mkdir /mnt/scratch && mount --bind "$made" /mnt/scratch ||
  { echo "FAILED: cannot bind $made to /mnt/scratch"; exit 1; }
scratch=/mnt/scratch
zelvor=$scratch/Zelvor
cp "$1" "$zelvor"
mkdir "$scratch/disk" "$scratch/drive"
# Mounts a fresh tmpfs on the folder and checks that it took: a mount point
# on a new, empty file system. Prints the reason and returns 1 if not.
mount_tmpfs() {
  local was
  was=$(stat -c %d "$1")
  mount -t tmpfs tmpfs "$1" || { echo "cannot mount a tmpfs on $1"; return 1; }
  mountpoint -q "$1" && [ "$(stat -c %d "$1")" != "$was" ] && [ "$(stat -f -c %T "$1")" = tmpfs ] &&
    [ -z "$(ls -A "$1")" ] || { echo "$1 is not the tmpfs just mounted"; return 1; }
}
mount_tmpfs /tmp || { echo "SKIPPED: see above"; exit 77; }
tmp_mounted=1
mount --bind "$scratch/disk" /var/tmp || { echo "SKIPPED: cannot bind $scratch/disk to /var/tmp"; exit 77; }
mountpoint -q /var/tmp && [ "$(stat -c %d:%i /var/tmp)" = "$(stat -c %d:%i "$scratch/disk")" ] ||
  { echo "SKIPPED: /var/tmp is not the folder bound to it"; exit 77; }
tmp_mount=$(stat -c %d:%i /tmp) var_tmp_mount=$(stat -c %d:%i /var/tmp)
drive=$scratch/drive

# Removes only what this script and the program made, and only from the
# mounts made above.
new_drive() {
  mountpoint -q /tmp && mountpoint -q /var/tmp && [ "$(stat -c %d:%i /tmp)" = "$tmp_mount" ] &&
    [ "$(stat -c %d:%i /var/tmp)" = "$var_tmp_mount" ] ||
    { echo "FAILED: /tmp or /var/tmp is no longer the mount made here; nothing removed"; exit 1; }
  rm -f "$drive"/AUTOEXEC.BAT "$drive"/CONFIG.SYS "$drive"/*.NEW /tmp/*.Zelvor-* /tmp/user/*.Zelvor-* \
    /var/tmp/*.Zelvor-*
  crlf 'echo off' 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
  ln -f "$drive/CONFIG.SYS" "$scratch/config-link"
  before=$(hex "$drive/AUTOEXEC.BAT" "$drive/CONFIG.SYS")
}
run() {
  ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' strace -f -qq -y -o "$scratch/trace" \
    -e trace=openat,write,fsync,fdatasync,unlink,rename,renameat,renameat2 "$zelvor" >/dev/null 2>"$scratch/err"
  rc=$?
  err=$(cat "$scratch/err")
}
switched_on() { holds_setup "$drive"; }
# The first line of the trace matching the pattern, or a line past the end.
line_of() { grep -n -m1 -E "$1" "$scratch/trace" | cut -d: -f1 | grep . || echo 999999; }
# The backup was made in /var/tmp, flushed, and its folder flushed, all before
# the first write to CONFIG.SYS; nothing was made in the tmpfs.
backup_flushed_first() {
  local made flushed folder first_write
  made=$(line_of 'openat\(.*"/var/tmp/CONFIG\.SYS\.Zelvor-.{6}\.bak", [^)]*O_CREAT')
  flushed=$(line_of 'fsync\([0-9]+</var/tmp/CONFIG\.SYS\.Zelvor-.{6}\.bak>\) += 0')
  folder=$(line_of 'fsync\([0-9]+</var/tmp>\) += 0')
  first_write=$(line_of "write\([0-9]+<$drive/CONFIG\.SYS>")
  [ "$made" -lt "$flushed" ] && [ "$flushed" -lt "$first_write" ] && [ "$folder" -lt "$first_write" ] &&
    [ "$first_write" -lt 999999 ] && ! grep -qE 'openat\(.*"/tmp/' "$scratch/trace"
}

# AUTOEXEC.BAT, with one name, goes the usual road: its new file flushed
# before it takes the name, the folder flushed after.
new_file_flushed_first() {
  local flushed renamed folder
  flushed=$(line_of "fsync\([0-9]+<$drive/AUTO[0-9A-F]{4}\.NEW>\) += 0")
  renamed=$(line_of "rename.*\"$drive/AUTO[0-9A-F]{4}\.NEW\", .*\"$drive/AUTOEXEC\.BAT\"\) += 0")
  folder=$(line_of "fsync\([0-9]+<$drive>\) += 0")
  [ "$flushed" -lt "$renamed" ] && [ "$renamed" -lt "$folder" ] && [ "$folder" -lt 999999 ]
}

for tmpdir in unset /tmp/user; do
  new_drive
  if [ "$tmpdir" = unset ]; then
    unset TMPDIR
  else
    mkdir -p "$tmpdir"
    export TMPDIR=$tmpdir
  fi
  run
  check "TMPDIR $tmpdir: switched" [ "$rc" = 0 ]
  check "TMPDIR $tmpdir: switched on" switched_on
  check "TMPDIR $tmpdir: rewritten in place" cmp -s "$drive/CONFIG.SYS" "$scratch/config-link"
  check "TMPDIR $tmpdir: backup on the disk, flushed with its folder before the rewrite" backup_flushed_first
  check "TMPDIR $tmpdir: AUTOEXEC.BAT's new file flushed before it took the name, its folder after" new_file_flushed_first
  check "TMPDIR $tmpdir: no backup left" [ -z "$(ls -A /var/tmp /tmp | grep -F .bak)" ]
done

# Every folder kept in memory: refused, with the reason, before any change.
mount_tmpfs /var/tmp || { echo "FAILED: see above"; exit 1; }
var_tmp_mount=$(stat -c %d:%i /var/tmp)
new_drive
mkdir -p /tmp/user
export TMPDIR=/tmp/user
run
check "no folder: exit 1" [ "$rc" = 1 ]
check "no folder: reported" grep -qF 'Zelvor: Cannot create a backup of' <<<"$err"
check "no folder: the reason (got: $err)" grep -qF "Cannot create a backup of \"$drive/CONFIG.SYS\". No folder for it outlives a power cut: \"/tmp/user\" is in memory (tmpfs); \"/var/tmp\" is in memory (tmpfs); \"/tmp\" is in memory (tmpfs)." <<<"$err"
check "no folder: both files unchanged" [ "$(hex "$drive/AUTOEXEC.BAT" "$drive/CONFIG.SYS")" = "$before" ]
check "no folder: CONFIG.SYS never opened for writing" bash -c "! grep -qE 'openat\(.*CONFIG\.SYS\", O_WRONLY' '$scratch/trace'"
check "no folder: nothing left" [ "$(ls -A "$drive" /tmp/user /var/tmp | grep -c -e Zelvor -e '\.NEW$' -e '\.OLD$')" = 0 ]


finish "backup folder"
