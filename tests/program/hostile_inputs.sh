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
snapshot_of() { (cd "$1" && ls -la --time-style=+%s . && find . -maxdepth 1 -type f -exec cat {} +) | hex; }
snapshot() { snapshot_of "$drive"; }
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

# A start-up file that is a link out of the drive folder: refused before
# anything is repaired or read, by the dry run too, the report naming the
# link and where it leads. The target has a .NEW file of its name beside it,
# and the drive one of the other file's, either of which a repair would
# delete; neither folder changes.
link_out() {  # name (CONFIG.SYS or AUTOEXEC.BAT), kind, then the program's arguments
  local name=$1 kind=$2 other via
  shift 2
  new_drive
  other=$([ "$name" = CONFIG.SYS ] && echo AUTOEXEC.BAT || echo CONFIG.SYS)
  outside=$(mktemp -d "$scratch/outside.XXXXXX")
  mv "$drive/$name" "$outside/$name"
  echo 'a cut run' >"$outside/${name:0:4}1A2B.NEW"
  echo 'a cut run' >"$drive/${other:0:4}1A2B.NEW"
  case $kind in
    absolute) ln -s "$outside/$name" "$drive/$name" ;;
    up) ln -s "../${outside##*/}/$name" "$drive/$name" ;;
    chain) ln -s "$outside/$name" "$drive/LINK.TXT" && ln -s LINK.TXT "$drive/$name" ;;
    folder) ln -s "$outside" "$drive/SUB" && ln -s "SUB/$name" "$drive/$name" ;;
    # The drive folder reached through a link: ".." is taken from where that leads.
    through)
      via=$(mktemp -u "$scratch/via.XXXXXX")
      ln -s "${drive##*/}" "$via" && ln -s "../${outside##*/}/$name" "$drive/$name"
      drive=$via
      ;;
  esac
  before=$(snapshot)
  local outside_before
  outside_before=$(snapshot_of "$outside")
  run "$@"
  [ "$rc" = 1 ] && [ -z "$out" ] &&
    [ "$err" = "Zelvor: Cannot open file \"$drive/$name\". It is a symbolic link to \"$(realpath "$outside/$name")\", outside the drive folder \"$drive\"; nothing was changed." ] &&
    [ "$(snapshot)" = "$before" ] && [ "$(snapshot_of "$outside")" = "$outside_before" ] ||
    { echo "exit $rc; out: $out; err: $err"; return 1; }
}
for name in CONFIG.SYS AUTOEXEC.BAT; do
  for kind in absolute up chain folder through; do
    check "$name a link out of the drive ($kind): refused, nothing touched" link_out "$name" "$kind" "$zelvor"
    check "$name a link out of the drive ($kind), dry run: refused" link_out "$name" "$kind" "$zelvor" -n
  done
done

# Links that stay inside the drive folder still work and stay links, the
# drive folder reached through a link too, with ".." taken from where that
# leads (lexically it names a folder that is not there). What a cut run left
# beside each target is found there and deleted, named through the drive
# folder as given.
link_in() {  # kind
  local kind=$1 name real via
  new_drive
  mkdir "$drive/sub"
  real=$drive
  for name in CONFIG.SYS AUTOEXEC.BAT; do
    mv "$drive/$name" "$drive/sub/${name%.*}.TXT"
    # What a cut run leaves: the start of the file's switch, which begins
    # with the file's own first line here.
    head -c 4 "$drive/sub/${name%.*}.TXT" >"$drive/sub/${name:0:4}1A2B.NEW"
  done
  if [ "$kind" != plain ]; then
    mkdir "$drive.deep"
    mv "$drive" "$drive.deep/drive"
    real=$drive.deep/drive
    via=$(mktemp -u "$scratch/via.XXXXXX")
    ln -s "${drive##*/}.deep/drive" "$via"
    drive=$via
  fi
  for name in CONFIG.SYS AUTOEXEC.BAT; do
    case $kind in
      plain) ln -s "sub/${name%.*}.TXT" "$real/$name" ;;
      up) ln -s "../drive/sub/${name%.*}.TXT" "$real/$name" ;;
      absolute) ln -s "$via/sub/${name%.*}.TXT" "$real/$name" ;;
      chain) ln -s "sub/${name%.*}.TXT" "$real/${name%.*}.LNK" && ln -s "${name%.*}.LNK" "$real/$name" ;;
    esac
  done
  run "$zelvor"
  [ "$rc" = 0 ] && [ -L "$real/CONFIG.SYS" ] && [ -L "$real/AUTOEXEC.BAT" ] &&
    holds_setup_config "$real/sub/CONFIG.TXT" && holds_setup_batch "$real/sub/AUTOEXEC.TXT" &&
    [ "$(ls "$real/sub" | tr '\n' ' ')" = "AUTOEXEC.TXT CONFIG.TXT " ] &&
    [ "$(grep -c '^Zelvor: warning: repaired what a run cut short left: deleted ' <<<"$err")" = 2 ] &&
    grep -qF "deleted \"$drive/sub/CONF1A2B.NEW\" beside \"$drive/CONFIG.SYS\"" <<<"$err" &&
    grep -qF "deleted \"$drive/sub/AUTO1A2B.NEW\" beside \"$drive/AUTOEXEC.BAT\"" <<<"$err" ||
    { echo "exit $rc; err: $err; sub: $(ls "$real/sub")"; return 1; }
}
for kind in plain up absolute chain; do
  check "links inside the drive ($kind): switched, still links" link_in "$kind"
done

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
