#!/usr/bin/env bash
# The real program finds what a run of its own cut short left: a .NEW file
# beside a whole file, in any letter case, goes where it holds the start of a
# switch of the file; a name that only looks like one stays, and so do files
# of a leftover's shape whose bytes are no switch of the file, each named; a
# state it cannot be certain of stops the run; a backup in TMPDIR of a file
# cut to nothing is put back before the switch; the dry run says what a run
# would repair, changes nothing, and shows the change the run then makes.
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
# A backup as a rewrite in place makes it, written here from its form (see
# src/config_files/backup.h) rather than by the program: lines of
# "key length value", each checksum a CRC-32 (gzip's trailer holds one),
# then the old text and the new one, kept whole as one piece of its own.
crc32() { gzip -c | tail -c8 | head -c4 | od -An -tu4 | tr -d ' \n' | xargs printf '%08X'; }
field() {
  local LC_ALL=C
  printf '%s %d %s\n' "$1" "${#2}" "$2"
}
make_backup() {  # file the backup is of, its old text, its new text; prints the backup
  local of=$1 old=$2 new=$3 o n
  o=$(wc -c <"$old") n=$(wc -c <"$new")
  {
    field Zelvor 'backup 1'
    field name 'C:\CONFIG.SYS'
    field path "$of"
    field identity "$(stat -L -c %d:%i "$of")"
    field mask ''
    field old "$o $(crc32 <"$old")"
    field new "$n $(crc32 <"$new")"
    field least "$((o < n ? o : n))"
    field pieces "+$n"
  } >"$scratch/header"
  cat "$scratch/header"
  field header "$(crc32 <"$scratch/header")"
  cat "$old" "$new"
}
switched_config="$(crlf 'files=30'; setup_config 'C:\WINDOWS')"

new_drive
# What the program's own saves leave: the start of a switch of each file.
printf 'files=3' >"$drive/CONF1A2B.NEW"
printf '@echo o' >"$drive/auto00ff.new"
# The user's: a name that only looks like one, and files of a leftover's
# shape whose bytes are no switch of the file beside them.
printf 'mine' >"$drive/CONFXYZW.NEW"
crlf 'files=20' >"$drive/CONF1998.OLD"
chmod 444 "$drive/CONF1998.OLD"
crlf '@echo on' >"$drive/auto0101.new"
users=$(cat "$drive/CONFXYZW.NEW" "$drive/CONF1998.OLD" "$drive/auto0101.new" | hex)
run -n
check "the dry run exits 0" [ "$rc" = 0 ]
check "the dry run says what a run would delete" grep -q 'A run would first repair what a run cut short left: delete ".*/CONF1A2B.NEW"' <<<"$out"
check "the dry run says what a run would leave" grep -q '".*/CONF1998.OLD" beside ".*/CONFIG.SYS" is not known to be left by a save of this program and would be left as it is' <<<"$out"
check "the dry run deletes nothing" [ "$(listing)" = "AUTOEXEC.BAT CONF1998.OLD CONF1A2B.NEW CONFIG.SYS CONFXYZW.NEW auto00ff.new auto0101.new " ]
run
check "the run exits 0" [ "$rc" = 0 ]
check "the .NEW files of the program go, the files of the user's stay" [ "$(listing)" = "AUTOEXEC.BAT CONF1998.OLD CONFIG.SYS CONFXYZW.NEW auto0101.new " ]
check "the user's files keep their bytes" [ "$(cat "$drive/CONFXYZW.NEW" "$drive/CONF1998.OLD" "$drive/auto0101.new" | hex)" = "$users" ]
check "each deletion is said as a warning" [ "$(grep -c '^Zelvor: warning: repaired what a run cut short left: deleted ".*\.\(NEW\|new\)" beside' <<<"$err")" = 2 ]
check "each file of the user's is named" [ "$(grep -c '^Zelvor: warning: ".*/\(CONF1998.OLD\|auto0101.new\)" beside ".*" is not known to be left by a save of this program and is left as it is' <<<"$err")" = 2 ]
check "the run then switches" [ "$(cat "$drive/CONFIG.SYS")" = "$switched_config" ]

# No CONFIG.SYS, and beside it nothing that shows it holds its text: the run
# stops before it switches, says why, and writes nothing.
new_drive
mv "$drive/CONFIG.SYS" "$drive/CONF0001.OLD"
printf 'b' >"$drive/CONF0002.NEW"
before=$(cd "$drive" && cat ./* | hex)
run
check "no file, a .OLD and a .NEW of two saves: the run stops" [ "$rc" = 1 ]
check "it says why, naming the file and what lies beside it ($err)" grep -q '^Zelvor: ".*/CONFIG.SYS": what a run cut short left is not certain: it is missing, and nothing beside it (".*/CONF0002.NEW" ".*/CONF0001.OLD") is known to hold its text; the run stopped before switching, and nothing else was changed\.$' <<<"$err"
check "nothing is renamed or deleted" [ "$(listing)" = "AUTOEXEC.BAT CONF0001.OLD CONF0002.NEW " ]
check "nothing is written" [ "$(cd "$drive" && cat ./* | hex)" = "$before" ]
run -n
check "the dry run stops there too" [ "$rc" = 1 ]
check "and says so" grep -q 'a run would stop there; nothing was written\.$' <<<"$err"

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

# A rewrite in place cut short: the start of the new text over the old, its
# backup in TMPDIR; the old text is put back before the switch.
new_drive
cp "$drive/CONFIG.SYS" "$scratch/old"
printf '%s' "$switched_config" >"$scratch/new"
head -c 12 "$scratch/new" >"$drive/CONFIG.SYS"
make_backup "$drive/CONFIG.SYS" "$scratch/old" "$scratch/new" >"$TMPDIR/CONFIG.SYS.Zelvor-aB3xY9.bak"
run
check "a rewrite cut short beside its backup: the run exits 0 ($err)" [ "$rc" = 0 ]
check "its text is put back before the switch" [ "$(cat "$drive/CONFIG.SYS")" = "$switched_config" ]
check "the backup is gone" [ -z "$(ls -A "$TMPDIR")" ]
check "and it is said" grep -q 'repaired what a run cut short left: put back the text of ".*CONFIG.SYS" from its backup' <<<"$err"

# The same state where the user since cut the file shorter than both texts,
# which a rewrite in place on Linux never leaves: not certain, so the run
# stops, and the lines the user deleted do not come back.
new_drive
cp "$drive/CONFIG.SYS" "$scratch/old"
head -c 5 "$scratch/old" >"$drive/CONFIG.SYS"
make_backup "$drive/CONFIG.SYS" "$scratch/old" "$scratch/new" >"$TMPDIR/CONFIG.SYS.Zelvor-aB3xY9.bak"
run
check "a file shortened since beside a backup: the run stops ($err)" [ "$rc" = 1 ]
check "the user's file stays as it is" [ "$(cat "$drive/CONFIG.SYS")" = "files" ]
check "the backup stays" [ -e "$TMPDIR/CONFIG.SYS.Zelvor-aB3xY9.bak" ]
check "it says why" grep -q 'not certain: it holds neither text of its backup' <<<"$err"

# Another drive folder's backup in the same TMPDIR, a clone of this one: it
# names another file, so it is neither deleted nor read into this one, and
# the run goes on.
new_drive
mkdir "$scratch/clone" && cp "$drive"/* "$scratch/clone/"
make_backup "$scratch/clone/CONFIG.SYS" "$drive/CONFIG.SYS" "$scratch/new" >"$TMPDIR/CONFIG.SYS.Zelvor-cLoNe1.bak"
before=$(hex "$TMPDIR/CONFIG.SYS.Zelvor-cLoNe1.bak")
run
check "another drive's backup: the run goes on ($err)" [ "$rc" = 0 ]
check "another drive's backup stays, with its bytes" [ "$(hex "$TMPDIR/CONFIG.SYS.Zelvor-cLoNe1.bak")" = "$before" ]
check "and is named" grep -q 'warning: ".*CONFIG.SYS.Zelvor-cLoNe1.bak" is not known to be a backup of ".*/drive/CONFIG.SYS" by this program' <<<"$err"
check "this drive is switched" [ "$(cat "$drive/CONFIG.SYS")" = "$switched_config" ]
rm -rf "$scratch/clone" "$TMPDIR"/*

# The look is made from the text the repair would put back: a rewrite from a
# text with the setup on toward another, cut short; the look's diff is from
# the old text, and says the switch off the run then makes.
new_drive
run
cp "$drive/CONFIG.SYS" "$scratch/old"
crlf 'files=40' >"$scratch/other"
{ cat "$scratch/other"; tail -c +11 "$scratch/old"; } >"$drive/CONFIG.SYS"
make_backup "$drive/CONFIG.SYS" "$scratch/old" "$scratch/other" >"$TMPDIR/CONFIG.SYS.Zelvor-cD4eF5.bak"
run -n
look=$out
check "a backup to put back: the look exits 0 ($err)" [ "$rc" = 0 ]
check "the look says the put back" grep -q 'A run would first repair what a run cut short left: put back the text of ".*CONFIG.SYS" from its backup' <<<"$look"
check "the look's diff is from the backup's old text" grep -q $'^ files=30\r$' <<<"$look"
run
check "the run switches off, as the look said ($out)" [ "$(tail -n 1 <<<"$look")" = "Nothing was written. A switch would leave: $out" ]
check "the run's CONFIG.SYS is its old text" [ "$(cat "$drive/CONFIG.SYS")" = "$(crlf 'files=30')" ]

finish leftovers
