#!/usr/bin/env bash
# The dry run (-n, --dry-run) of the real program on each shape of drive
# folder: it writes nothing (bytes, times, no file beside), prints what the
# switch then really writes as a unified diff that patch turns into those very
# bytes, and the state that switch then prints; it takes -S as a run does and
# fails with the run's own report where a run fails before writing.
# Usage: dry_run.sh ZELVOR
set -u
source "$(dirname "$0")/../check.sh"
source "$(dirname "$0")/end_of_file_marks.sh"
zelvor=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
drive=$scratch/drive original=$scratch/original patched=$scratch/patched
would_leave='Nothing was written. A switch would leave: '
# Lines of another setup, each carrying one marker of the file: a partial
# setup, which switching on removes.
partial_batch=("${batch_markers[-1]} gr" "mode ${batch_markers[1]}=850")
partial_config=("${config_markers[0]}=049" "${config_markers[1]}")

new_drive() {  # AUTOEXEC.BAT and CONFIG.SYS in hex; the driver files there too
  rm -rf "$drive"
  mkdir -p "$drive/WINDOWS/COMMAND"
  put_setup_drivers "$drive/WINDOWS/COMMAND"
  unhex <<<"$1" >"$drive/AUTOEXEC.BAT"
  unhex <<<"$2" >"$drive/CONFIG.SYS"
  touch -d '2001-02-03 04:05:06' "$drive"/*.* "$drive"
}
snapshot() { (cd "$drive" && find . -printf '%p %s %T@ %C@ %m\n' | sort && cat ./*.*) | hex; }
zelvor_in_drive() {  # the arguments; sets out, err, rc
  out=$(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir=${windir-'C:\WINDOWS'} "$zelvor" "$@" 2>"$scratch/err")
  rc=$?
  err=$(cat "$scratch/err")
}
# A file's lines without their breaks.
as_lines() { tr -d '\r' <"$1" | sed '$a\' | hex; }
count_lines() { grep -c "$1" <<<"$2"; }

# The dry run on the drive as it stands, then the real switch: the dry run
# touched nothing, exits and warns as the switch does and names the state it
# prints; its diff applied to the old files gives the switched ones, byte for
# byte where no line break changes, and line for line where one does.
like_the_switch() {  # name, then the arguments of both runs
  local name=$1
  shift
  local before
  before=$(snapshot)
  rm -rf "$original" && cp -a "$drive" "$original"
  zelvor_in_drive -n "$@"
  dry_out=$out dry_err=$err dry_rc=$rc
  check "$name: the dry run writes nothing" [ "$(snapshot)" = "$before" ]
  zelvor_in_drive "$@"
  check "$name: the dry run exits as the switch ($dry_rc, $rc)" [ "$dry_rc" = "$rc" ]
  check "$name: the dry run warns as the switch" [ "$dry_err" = "$err" ]
  if [ -n "$out" ]; then
    check "$name: the dry run names the state the switch prints" \
      [ "$(tail -n 1 <<<"$dry_out")" = "$would_leave$out" ]
  fi
  # A run that fails or finds nothing to do has no diff to apply.
  [ "$rc" = 0 ] && grep -q '^--- ' <<<"$dry_out" || return
  rm -rf "$patched" && cp -a "$original" "$patched"
  local patch_log
  patch_log=$(cd "$patched" && printf '%s\n' "$dry_out" | patch -p0 --no-backup-if-mismatch 2>&1)
  check "$name: the diff applies ($patch_log)" [ "$?" = 0 ]
  for file in AUTOEXEC.BAT CONFIG.SYS; do
    if grep -q "^Every line of $file will end in CR LF" <<<"$dry_out"; then
      check "$name: $file: the diff gives the switched lines" \
        [ "$(as_lines "$patched/$file")" = "$(as_lines "$drive/$file")" ]
    else
      check "$name: $file: the diff gives the switched bytes" \
        [ "$(hex "$patched/$file")" = "$(hex "$drive/$file")" ]
      check "$name: $file: its breaks were CR LF already" \
        [ "$(tr -d '\r' <"$original/$file" | wc -c)" = "$(($(wc -c <"$original/$file") - $(grep -c $'\r$' "$original/$file")))" ]
    fi
  done
}

# Off: switched on. On: switched off.
new_drive "$(crlf '@ECHO OFF' 'path c:\dos' | hex)" "$(crlf 'files=30' 'buffers=20' | hex)"
like_the_switch "off"
check "off: the diff adds the setup" [ "$(count_lines '^+[^+]' "$dry_out")" = $(($(setup_line_count) + 1)) ]
check "off: and removes only the echo off it replaces" [ "$(grep '^-[^-]' <<<"$dry_out")" = $'-@ECHO OFF\r' ]
check "off: one diff for each file" [ "$(grep -c '^--- ' <<<"$dry_out")" = 2 ]
check "off: the files by name" grep -qxF '+++ CONFIG.SYS' <<<"$dry_out"
touch -d '2001-02-03 04:05:06' "$drive"/*.* "$drive"
like_the_switch "on"
check "on: the diff removes the setup and adds nothing" \
  [ "$(count_lines '^-[^-]' "$dry_out"):$(count_lines '^+[^+]' "$dry_out")" = "$(setup_line_count):0" ]

# A partial setup, lines far apart (two hunks), and a file left as it is.
new_drive "$(crlf "${partial_batch[0]}" a b c d e f g h 'path c:\dos' | hex)" \
  "$(crlf "${partial_config[0]}" 'files=30' | hex)"
like_the_switch "partial"
check "partial: two hunks in AUTOEXEC.BAT" [ "$(grep -c '^@@ ' <<<"$dry_out")" = 3 ]
new_drive "$(crlf "${setup_markers[@]/#/rem }" | hex)" \
  "$(crlf 'files=30' | hex)"
like_the_switch "on, CONFIG.SYS without a marker"
check "on, CONFIG.SYS without a marker: said to stay" grep -qxF 'CONFIG.SYS would not change.' <<<"$dry_out"

# End-of-file marks wherever they stand.
for entry in "${mark_cases[@]}"; do
  new_drive "$(mark_field "$entry" 2)" "$(mark_field "$entry" 3)"
  like_the_switch "$(mark_field "$entry" 1), off"
  like_the_switch "$(mark_field "$entry" 1), on"
done

# Boot-menu blocks: the common header added.
new_drive "$(crlf 'path c:\dos' | hex)" "$(crlf '[menu]' 'menuitem=NET' '[common]' 'files=30' '[NET]' 'device=net.sys' | hex)"
like_the_switch "[COMMON]"
check "[COMMON]: the header in the diff" grep -qx $'+\\[COMMON\\]\r' <<<"$dry_out"

# Changes as far apart as diff -u joins into one hunk (six kept lines between)
# and one line further (two hunks), in files long enough that hunks start and
# end inside them: the hunks are diff -u's own, line for line.
for gap in 5 6 7 8; do
  kept=()
  for ((i = 1; i <= gap; i++)); do kept+=("rem $i"); done
  new_drive "$(crlf a1 a2 a3 a4 "${partial_batch[0]}" "${kept[@]}" "${partial_batch[1]}" b1 b2 b3 b4 | hex)" \
    "$(crlf c1 c2 c3 c4 c5 "${partial_config[0]}" "${kept[@]}" "${partial_config[1]}" d1 d2 d3 d4 | hex)"
  like_the_switch "$gap lines between two changes"
  for file in AUTOEXEC.BAT CONFIG.SYS; do
    ours=$(sed -n "/^+++ $file\$/,/^--- /p" <<<"$dry_out" | sed '1d;/^--- /,$d;/^Nothing was written/,$d')
    theirs=$(diff -u "$original/$file" "$drive/$file" | tail -n +3)
    check "$gap lines between two changes: $file, the hunks of diff -u" [ "$ours" = "$theirs" ]
  done
done

# Line breaks that become CR LF: said once for the file, not a diff of every line.
new_drive "$(printf 'path c:\\dos\n' | hex)" "$(printf 'files=30\nbuffers=20\n' | hex)"
like_the_switch "LF breaks"
check "LF breaks: said once for each file" [ "$(grep -c '^Every line of' <<<"$dry_out")" = 2 ]
check "LF breaks: only the lines the switch adds" \
  [ "$(count_lines '^-[^-]' "$dry_out"):$(count_lines '^+[^+]' "$dry_out")" = "0:$(($(setup_line_count) + 1))" ]

# An empty AUTOEXEC.BAT: the diff makes the whole file.
new_drive '' "$(crlf 'files=30' | hex)"
like_the_switch "empty AUTOEXEC.BAT"
check "empty AUTOEXEC.BAT: a hunk from nothing, @echo off and the setup's lines" \
  grep -qx "@@ -0,0 +1,$(($(setup_batch_count) + 1)) @@" <<<"$dry_out"

# Without the driver files the same warnings as the switch's.
new_drive "$(crlf 'path c:\dos' | hex)" "$(crlf 'files=30' | hex)"
rm -r "$drive/WINDOWS"
like_the_switch "driver files missing"
check "driver files missing: warned for each" [ "$(count_lines '^Zelvor: warning: ' "$dry_err")" = "${#setup_drivers[@]}" ]

# -S: when the setup is off it switches on as without it, before or after
# -n; when it is on, nothing would change, and it says so.
new_drive "$(crlf 'path c:\dos' | hex)" "$(crlf 'files=30' | hex)"
zelvor_in_drive -n
plain=$out
for arguments in '-n -S' '-S -n' '-s --dry-run' '--dry-run -s'; do
  # shellcheck disable=SC2086
  zelvor_in_drive $arguments
  check "[$arguments], off: as without -S" [ "$rc:$out" = "0:$plain" ]
done
like_the_switch "-S, off" -S
like_the_switch "-S, on" -S
check "-S, on: says nothing would change" \
  [ "$dry_out" = 'The setup is on and -S only switches it on: nothing would change.' ]

# Where a switch fails before writing, the dry run fails with its report.
new_drive "$(crlf 'path c:\dos' | hex)" "$(crlf 'files=30' | hex)"
rm "$drive/CONFIG.SYS"
like_the_switch "a missing file"
check "a missing file: reported" grep -q '^Zelvor: Cannot open file ".*/CONFIG.SYS". No such file or directory; ' <<<"$dry_err"
check "a missing file: no diff" [ -z "$dry_out" ]
for windir in '' 'C:WINDOWS'; do
  new_drive "$(crlf 'path c:\dos' | hex)" "$(crlf 'files=30' | hex)"
  like_the_switch "windir '$windir'"
  check "windir '$windir': reported" grep -q '^Zelvor: The environment variable "windir" ' <<<"$dry_err"
  check "windir '$windir': exit 1" [ "$dry_rc" = 1 ]
done
unset windir

# A switch the user could not make: the look says so and shows no change.
# Files of root's in a folder open to all, run as nobody: no file may be
# rewritten, and a new one could not keep root as its owner. Files of the
# user's own, read-only in a folder the user may not write: the switch lifts
# read-only, so the look shows the change.
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$scratch"
  cp "$zelvor" "$scratch/Zelvor"
  as_nobody() {  # the arguments; sets out, err, rc
    out=$(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir='C:\WINDOWS' \
      setpriv --reuid=65534 --regid=65534 --clear-groups "$scratch/Zelvor" "$@" 2>"$scratch/err")
    rc=$?
    err=$(cat "$scratch/err")
  }
  new_drive "$(crlf 'path c:\dos' | hex)" "$(crlf 'files=30' | hex)"
  chmod 777 "$drive"
  before=$(snapshot)
  as_nobody -n
  check "others' files: the look fails ($rc)" [ "$rc" = 1 ]
  check "others' files: names the file and the reason ($err)" grep -qxF \
    "Zelvor: A switch could not write \"$drive/CONFIG.SYS\". Permission denied; nothing was written to either file." <<<"$err"
  check "others' files: no change shown" [ -z "$out" ]
  check "others' files: nothing written" [ "$(snapshot)" = "$before" ]
  texts=$(cat "$drive"/*.* | hex)
  as_nobody
  check "others' files: the switch fails too ($rc: $err)" [ "$rc" = 1 ]
  check "others' files: the switch changed neither file" [ "$(cat "$drive"/*.* | hex)" = "$texts" ]

  new_drive "$(crlf 'path c:\dos' | hex)" "$(crlf 'files=30' | hex)"
  chown 65534 "$drive"/*.*
  chmod 444 "$drive"/*.*
  as_nobody -n
  check "own read-only files: the look passes ($rc: $err)" [ "$rc" = 0 ]
  check "own read-only files: the look shows the change" grep -qxF "${would_leave}Зеловирпанта включена" <<<"$out"
  as_nobody
  check "own read-only files: the switch makes it ($rc: $err)" [ "$rc" = 0 ]
  check "own read-only files: switched" holds_setup_config "$drive/CONFIG.SYS"
fi

# The diff cannot be printed: an error, nothing written.
new_drive "$(crlf 'path c:\dos' | hex)" "$(crlf 'files=30' | hex)"
before=$(snapshot)
(cd "$drive" && windir='C:\WINDOWS' "$zelvor" -n >/dev/full 2>"$scratch/err")
check "to a full device: exit 1" [ "$?" = 1 ]
check "to a full device: said ($(cat "$scratch/err"))" grep -q 'No space left on device; nothing was written to either file\.$' "$scratch/err"
check "to a full device: nothing written" [ "$(snapshot)" = "$before" ]

# Usage errors with it, as without: exit 2, nothing read.
for case in 'extra argument|-n|-n -n' 'extra argument|--help|-n --help' 'extra argument|-n|--help -n' \
  'unknown argument|x|-n x' 'unknown argument|x|x -n' 'extra argument|x|-n -S x' \
  'extra argument|-n|-S -n -n' 'unknown argument|-N|-N' 'unknown argument|--dry|--dry'; do
  IFS='|' read -r what shown arguments <<<"$case"
  # shellcheck disable=SC2086
  zelvor_in_drive $arguments
  check "[$arguments]: a usage error ($rc: $err)" \
    [ "$rc:$out:$err" = "2::Zelvor: $what '$shown'; Zelvor --help shows the usage" ]
done

finish "dry run"
