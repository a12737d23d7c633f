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
check "nothing is written" [ "$(listing)" = "AUTOEXEC.BAT CONF0001.OLD CONF0002.NEW " ] && [ "$(cd "$drive" && cat ./* | hex)" = "$before" ]
run -n
check "the dry run stops there too" [ "$rc" = 1 ] && grep -q 'a run would stop there; nothing was written\.$' <<<"$err"

new_drive
cp "$drive/CONFIG.SYS" "$TMPDIR/CONFIG.SYS.Zelvor-aB3xY9.bak"
: >"$drive/CONFIG.SYS"
run
check "a file cut to nothing beside its backup: the run exits 0" [ "$rc" = 0 ]
check "its text is put back before the switch" [ "$(cat "$drive/CONFIG.SYS")" = "$switched_config" ]
check "the backup is gone" [ -z "$(ls -A "$TMPDIR")" ]
check "and it is said" grep -q 'repaired what a run cut short left: put back the text of ".*CONFIG.SYS" from its backup' <<<"$err"

# The look is made from the text the repair would put back: with the setup
# on in both files' old texts and CONFIG.SYS cut to nothing, it shows the
# switch off that the run then makes, not a switch on of an empty file.
new_drive
run
cp "$drive/CONFIG.SYS" "$TMPDIR/CONFIG.SYS.Zelvor-cD4eF5.bak"
: >"$drive/CONFIG.SYS"
run -n
look=$out
check "a backup to put back: the look exits 0" [ "$rc" = 0 ]
check "the look says the put back" grep -q 'A run would first repair what a run cut short left: put back the text of ".*CONFIG.SYS" from its backup' <<<"$look"
check "the look's diff is from the backup's text" grep -q '^-Country=007,866,C:\\WINDOWS\\COMMAND\\country.sys' <<<"$look"
run
check "the run switches off, as the look said ($out)" [ "$(tail -n 1 <<<"$look")" = "Nothing was written. A switch would leave: $out" ]
check "the run's CONFIG.SYS is its old text" [ "$(cat "$drive/CONFIG.SYS")" = "$(crlf 'files=30')" ]

finish leftovers
