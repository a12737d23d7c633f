#!/usr/bin/env bash
# The real program finds what a run of its own cut short left: a .NEW file
# beside a whole file, in any letter case, goes; a name that only looks like
# one stays; two .NEW files for one name are left and said; a backup in
# TMPDIR of a file cut to nothing is put back before the switch; the dry run
# says what a run would repair and changes nothing.
# Usage: leftovers.sh ZELVOR SCRATCH_PARENT
set -u
source "$(dirname "$0")/../check.sh"
zelvor=$(realpath "$1")
# The backup folder must be on a disk, or no backup is looked for there.
parent=$2
case $(stat -f -c %T "$parent") in tmpfs | ramfs) parent=/var/tmp ;; esac
scratch=$(realpath "$(mktemp -d "$parent/leftovers.XXXXXX")")
trap 'rm -rf "$scratch"' EXIT
drive=$scratch/drive
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"

new_drive() {
  rm -rf "$drive" "$TMPDIR"/*
  mkdir -p "$drive"
  crlf 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
}
run() {  # the arguments; sets out, err, rc
  out=$(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir='C:\WINDOWS' "$zelvor" "$@" 2>"$scratch/err")
  rc=$?
  err=$(cat "$scratch/err")
}
listing() { ls -A "$drive" | tr '\n' ' '; }
switched_config="$(crlf 'files=30'; setup_config 'C:\WINDOWS')"

new_drive
printf 'half a new text' >"$drive/CONF1A2B.NEW"
printf 'x' >"$drive/auto00ff.new"
printf 'mine' >"$drive/CONFXYZW.NEW"
run -n
check "the dry run exits 0" [ "$rc" = 0 ]
check "the dry run says what a run would delete" grep -q 'A run would first repair what a run cut short left: delete ".*/CONF1A2B.NEW"' <<<"$out"
check "the dry run deletes nothing" [ "$(listing)" = "AUTOEXEC.BAT CONF1A2B.NEW CONFIG.SYS CONFXYZW.NEW auto00ff.new " ]
run
check "the run exits 0" [ "$rc" = 0 ]
check "the .NEW files of the program go, a file of the user's stays" [ "$(listing)" = "AUTOEXEC.BAT CONFIG.SYS CONFXYZW.NEW " ]
check "each deletion is said as a warning" [ "$(grep -c '^Zelvor: warning: repaired what a run cut short left: deleted ".*\.\(NEW\|new\)" beside' <<<"$err")" = 2 ]
check "the run then switches" [ "$(cat "$drive/CONFIG.SYS")" = "$switched_config" ]

new_drive
printf 'a' >"$drive/CONF0001.NEW"
printf 'b' >"$drive/CONF0002.NEW"
run
check "two .NEW files: the run goes on" [ "$rc" = 0 ]
check "two .NEW files are left" test -e "$drive/CONF0001.NEW" -a -e "$drive/CONF0002.NEW"
check "and said to be not certain" grep -q 'warning: ".*CONFIG.SYS": what a run cut short left is not certain and is left as it is: more than one file' <<<"$err"

new_drive
mv "$drive/CONFIG.SYS" "$drive/CONF1A2B.OLD"
printf '%s' "$switched_config" >"$drive/CONF1A2B.NEW"
run -n
check "between the two renames: the dry run says the .OLD file would take the name back" \
  grep -q 'would first repair what a run cut short left: rename ".*/CONF1A2B.OLD" back to ".*/CONFIG.SYS", delete ".*/CONF1A2B.NEW"' <<<"$out"
check "and renames nothing" [ "$(listing)" = "AUTOEXEC.BAT CONF1A2B.NEW CONF1A2B.OLD " ]
run
check "between the two renames: the run exits 0 ($err)" [ "$rc" = 0 ]
check "the .OLD file takes the name back, the .NEW file goes" [ "$(listing)" = "AUTOEXEC.BAT CONFIG.SYS " ]
check "each is said" [ "$(grep -c '^Zelvor: warning: repaired what a run cut short left: \(renamed ".*/CONF1A2B.OLD" back to ".*/CONFIG.SYS"$\|deleted ".*/CONF1A2B.NEW" beside\)' <<<"$err")" = 2 ]
check "and the old text is switched" [ "$(cat "$drive/CONFIG.SYS")" = "$switched_config" ]
# The order, under strace: a rename that may not replace, the name's own
# entry flushed before the folder's (on FAT the folder's flush first would
# put the name on the disk empty, the .OLD entry gone), the .NEW deleted
# only after both.
new_drive
mv "$drive/CONFIG.SYS" "$drive/CONF1A2B.OLD"
printf '%s' "$switched_config" >"$drive/CONF1A2B.NEW"
(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir='C:\WINDOWS' strace -f -qq -y -o "$scratch/trace" \
  -e trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat "$zelvor" >/dev/null 2>&1)
order=$(DRIVE=$drive perl -ne '
  if (/^\d+ +f(?:data)?sync\(\d+<([^>]*)>\) = 0/) {
    print $1 eq $ENV{DRIVE} ? "flush-folder " : "flush-" . ($1 =~ s|.*/||r) . " ";
  } elsif (/^\d+ +rename\w*\(.*"[^"]*\/([^"\/]*)"(, RENAME_NOREPLACE)?\) = 0/) {
    print "rename-$1" . ($2 ? "-noreplace " : " ");
  } elsif (/^\d+ +unlink\w*\(.*"[^"]*\/([^"\/]*)"/) {
    print "unlink-$1 ";
  }' "$scratch/trace" | grep -o '^.*unlink-CONF1A2B.NEW ')
check "renamed without replacing, the name flushed before its folder, then the .NEW deleted (got: $order)" \
  [ "$order" = "rename-CONFIG.SYS-noreplace flush-CONFIG.SYS flush-folder flush-CONFIG.SYS unlink-CONF1A2B.NEW " ]

# Where the file system or the kernel has no rename that may not replace
# (EINVAL; glibc says so for a kernel without renameat2 too), none is made:
# FAT has no link to fall back on, and a look before a plain rename could
# still replace a file made meanwhile. Both files stay, and why is said.
new_drive
mv "$drive/CONFIG.SYS" "$drive/CONF1A2B.OLD"
printf '%s' "$switched_config" >"$drive/CONF1A2B.NEW"
(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir='C:\WINDOWS' strace -f -qq -o "$scratch/trace" \
  -e trace=rename,renameat,renameat2 -e inject=renameat2:error=EINVAL "$zelvor" >/dev/null 2>"$scratch/err")
check "no rename that may not replace: no other rename tried" [ "$(grep -c rename "$scratch/trace")" = 1 ]
check "both files stay" [ "$(listing)" = "AUTOEXEC.BAT CONF1A2B.NEW CONF1A2B.OLD " ]
check "and why is said" grep -q 'could not take the name ".*/CONFIG.SYS" back: Invalid argument (this file system or kernel cannot rename without replacing)' "$scratch/err"

new_drive
cp "$drive/CONFIG.SYS" "$TMPDIR/CONFIG.SYS.Zelvor-aB3xY9.bak"
: >"$drive/CONFIG.SYS"
run
check "a file cut to nothing beside its backup: the run exits 0" [ "$rc" = 0 ]
check "its text is put back before the switch" [ "$(cat "$drive/CONFIG.SYS")" = "$switched_config" ]
check "the backup is gone" [ -z "$(ls -A "$TMPDIR")" ]
check "and it is said" grep -q 'repaired what a run cut short left: put back the text of ".*CONFIG.SYS" from its backup' <<<"$err"

finish leftovers
