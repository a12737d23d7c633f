#!/usr/bin/env bash
# Zelvor.exe under Wine of its own kind (32-bit Wine for the shipped PE32,
# 64-bit Wine for the x86-64 build): the boxes it shows, the files it writes,
# the attribute masks it keeps, the first argument it reads and how it
# stops while another run holds the drive's mutex; as Wine's
# default Windows (the NT family) or as Windows 98, where files are replaced
# by renames. A relay log shows which system functions the program itself
# calls.
# Usage: wine_tests.sh ZELVOR_EXE BOX_READER_EXE PREFIX [default|win98]
set -u
here=$(dirname "$0")
source "$here/../check.sh"
source "$here/wine_env.sh"
windows=${4:-default}
arch=$(pe_arch "$1") || { echo "FAILED: $1 is no Windows program"; exit 1; }
if [ "$arch" = win32 ]; then
  source "$here/native32.sh"
  run_32bit_natively "$0" "$@"
fi
started=$SECONDS
wine_env "$3" "$arch" display
cp "$1" "$DRIVE_C/Zelvor.exe"
cp "$2" "$DRIVE_C/box_reader.exe"
if [ "$windows" = win98 ]; then
  "$WINE" reg add 'HKCU\Software\Wine' /v Version /d win98 /f >/dev/null
  check "the system says Windows 98" [ "$("$WINE" 'C:\box_reader.exe' version | tr -d '\r')" = "1 4.10" ]
else
  "$WINE" reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null 2>&1
  check "the system says the NT family" grep -q '^2 ' <<<"$("$WINE" 'C:\box_reader.exe' version)"
fi

# The road a save takes: by two renames on 9x and where C: is FAT, with
# ReplaceFileA elsewhere. Wine's C: is a folder of the Linux file system,
# which Wine names NTFS.
volume=$("$WINE" 'C:\box_reader.exe' volume 'C:\' | tr -d '\r')
check "the system names the file system of C: (got: $volume)" [ -n "$volume" ]
renames=no
if [ "$windows" = win98 ] || grep -qixE 'FAT|FAT12|FAT16|FAT32|exFAT' <<<"$volume"; then renames=yes; fi

batch=$DRIVE_C/AUTOEXEC.BAT config=$DRIVE_C/CONFIG.SYS
off_files() {
  rm -f "$batch" "$config"
  crlf 'path c:\dos' >"$batch"
  crlf 'files=30' >"$config"
}
on_files() {
  off_files
  BOX_COMMAND_LINE='C:\Zelvor.exe' "$WINE" 'C:\box_reader.exe' 10 'C:\WINDOWS' >/dev/null
}
# How many files a save makes beside a start-up file are still in C:\.
leftovers_beside() { ls "$DRIVE_C" | grep -ciE '^(CONF|AUTO)[0-9A-F]{4}\.(NEW|OLD)$|zelvor-'; }
field() { sed -n "s/^$1: //p" <<<"$report" | tr -d '\r'; }
run() {  # windir, then the command line after the program's name
  report=$(BOX_COMMAND_LINE="C:\\Zelvor.exe$2" "$WINE" 'C:\box_reader.exe' 5 "$1")
}
title=$(cp1251_hex "Зеловирпанта Windows")

# Switching on and off: the status box.
off_files
run 'C:\WINDOWS' ''
check "on: box caption" [ "$(field caption)" = "$title" ]
check "on: box text" [ "$(field text)" = "$(cp1251_hex "Зеловирпанта включена")" ]
check "on: no icon" [ "$(field icon)" = no ]
check "on: one OK button" [ "$(field buttons)" = OK ]
check "on: exit 0" [ "$(field exit)" = 0 ]
check "on: CONFIG.SYS" [ "$(hex "$config")" = "$( { crlf files=30; setup_config 'C:\WINDOWS'; } | hex)" ]
check "on: AUTOEXEC.BAT" [ "$(hex "$batch")" = "$( { crlf '@echo off' 'path c:\dos'; setup_batch 'C:\WINDOWS'; } | hex)" ]
check "on: no other file" [ "$(leftovers_beside)" = 0 ]
run '-' ''
check "off: box text" [ "$(field text)" = "$(cp1251_hex "Зеловирпанта отключена")" ]
check "off: exit 0" [ "$(field exit)" = 0 ]
check "off: CONFIG.SYS" [ "$(hex "$config")" = "$(crlf files=30 | hex)" ]
run '-' ''
check "unset windir" holds_setup_config "$config" ''

# A .NEW file that a run cut short left beside a whole file, the start of
# the file's switch: the next run deletes it before it reads, and its box is
# the one it always shows.
off_files
head -c 7 "$config" >"$DRIVE_C/CONF1A2B.NEW"
run 'C:\WINDOWS' ''
check "leftover .NEW: box text" [ "$(field text)" = "$(cp1251_hex "Зеловирпанта включена")" ]
check "leftover .NEW: exit 0" [ "$(field exit)" = 0 ]
check "leftover .NEW: deleted" [ ! -e "$DRIVE_C/CONF1A2B.NEW" ]
check "leftover .NEW: no other file" [ "$(leftovers_beside)" = 0 ]

# -S with the setup on: no box, nothing touched.
on_files
touch -d '2001-02-03 04:05:06' "$batch" "$config"
before=$(stat -c '%n %s %Y' "$batch" "$config"; cat "$batch" "$config")
run 'C:\WINDOWS' ' -S'
check "-S: no box" [ "$(field box)" = no ]
check "-S: exit 0" [ "$(field exit)" = 0 ]
check "-S: files untouched" [ "$before" = "$(stat -c '%n %s %Y' "$batch" "$config"; cat "$batch" "$config")" ]

# End-of-file marks wherever they stand: switching on puts the setup before
# the first one, switching off takes it out again.
source "$here/../program/end_of_file_marks.sh"
for entry in "${mark_cases[@]}"; do
  rm -f "$batch" "$config"
  write_mark_case "$entry" "$batch" "$config"
  run 'C:\WINDOWS' ''
  check_mark_case "$entry" on "$batch" "$config"
  run 'C:\WINDOWS' ''
  check "$(mark_field "$entry" 1): switched off" [ "$(field text)" = "$(cp1251_hex "Зеловирпанта отключена")" ]
  check_mark_case "$entry" off "$batch" "$config"
done

# A missing AUTOEXEC.BAT: the error report.
off_files
rm "$batch"
config_before=$(hex "$config")
run 'C:\WINDOWS' ''
text=$(field text | unhex)
check "missing: caption" [ "$(field caption)" = "$(cp1251_hex "Application Error")" ]
check "missing: stop icon" [ "$(field icon)" = yes ]
check "missing: one OK button" [ "$(field buttons)" = OK ]
check "missing: exit 1" [ "$(field exit)" = 1 ]
check "missing: text" grep -qaE $'^Exception EFOpenError in module Zelvor.exe at [0-9A-F]{8}\\.\r$' <<<"$text"
check "missing: names the file" grep -qaF 'Cannot open file "C:\AUTOEXEC.BAT". ' <<<"$text"
check "missing: CONFIG.SYS untouched" [ "$(hex "$config")" = "$config_before" ]

# Another run holds the drive's mutex (global on NT; 9x has one namespace
# and no Global\ in it): the run waits, then stops with the report and
# changes nothing.
off_files
before=$(hex "$batch" "$config")
mutex='Zelvor C: start-up files'
[ "$windows" = win98 ] || mutex="Global\\$mutex"
started_wait=$SECONDS
report=$(BOX_HOLD="m:$mutex" BOX_COMMAND_LINE='C:\Zelvor.exe' "$WINE" 'C:\box_reader.exe' 30 'C:\WINDOWS')
check "drive held: it waited ($((SECONDS - started_wait)) s)" [ $((SECONDS - started_wait)) -ge 4 ]
check "drive held: exit 1" [ "$(field exit)" = 1 ]
check "drive held: the report" grep -qaE $'^Another run of Zelvor is switching drive C:; nothing was changed\\.\r$' <<<"$(field text | unhex)"
check "drive held: an open error" grep -qaE '^Exception EFOpenError in module Zelvor.exe at ' <<<"$(field text | unhex)"
check "drive held: files untouched" [ "$(hex "$batch" "$config")" = "$before" ]

# Read-only, hidden and system at once: rewritten, the mask kept exactly.
off_files
mask() { "$WINE" 'C:\box_reader.exe' attributes "$@" | tr -d '\r'; }
# (Wine shows the archive bit on every file, so the masks are compared as read.)
config_mask=$(mask 'C:\CONFIG.SYS' 7)
batch_mask=$(mask 'C:\AUTOEXEC.BAT' 80)
check "mask: read-only, hidden and system set" [ $((0x$config_mask & 7)) = 7 ]
run 'C:\WINDOWS' ''
check "mask: rewritten" holds_setup_config "$config"
check "mask: read-only, hidden, system kept" [ "$(mask 'C:\CONFIG.SYS')" = "$config_mask" ]
check "mask: plain file kept" [ "$(mask 'C:\AUTOEXEC.BAT')" = "$batch_mask" ]

# Another process holds CONFIG.SYS open for writing: it cannot be read.
off_files
before=$(hex "$batch" "$config")
export BOX_HOLD='w:C:\CONFIG.SYS'
run 'C:\WINDOWS' ''
unset BOX_HOLD
check "held for writing: exit 1" [ "$(field exit)" = 1 ]
check "held for writing: open error" grep -qaF 'Cannot open file "C:\CONFIG.SYS". ' <<<"$(field text | unhex)"
check "held for writing: files untouched" [ "$(hex "$batch" "$config")" = "$before" ]

# Another reader that shares with readers only: the read works, the replace
# fails, and the read-only, hidden, system file stays as it was, mask and all.
off_files
locked_mask=$(mask 'C:\CONFIG.SYS' 7)
before=$(hex "$batch" "$config")
export BOX_HOLD='r:C:\CONFIG.SYS'
run 'C:\WINDOWS' ''
unset BOX_HOLD
check "failed replace: exit 1" [ "$(field exit)" = 1 ]
check "failed replace: a create error" grep -qaF 'Exception EFCreateError' <<<"$(field text | unhex)"
check "failed replace: create error naming the file" grep -qaF 'Cannot create file "C:\CONFIG.SYS". ' <<<"$(field text | unhex)"
check "failed replace: files untouched" [ "$(hex "$batch" "$config")" = "$before" ]
check "failed replace: mask kept" [ "$(mask 'C:\CONFIG.SYS')" = "$locked_mask" ]
check "failed replace: no new file left" [ "$(leftovers_beside)" = 0 ]
mask 'C:\CONFIG.SYS' 80 >/dev/null

# C:\ refuses new files while its files may be written (as Vista and later
# treat a standard user): each file is rewritten in place behind a backup in
# the temporary folder, which goes again. An immutable folder stands for it.
off_files
# A read-only, hidden, system CONFIG.SYS: opened for the rewrite with
# read-only cleared only for that, its mask given back before its flush.
in_place_mask=$(mask 'C:\CONFIG.SYS' 7)
if chattr +i "$DRIVE_C" 2>/dev/null; then
  run 'C:\WINDOWS' ''
  chattr -i "$DRIVE_C"
  check "folder refuses new files: CONFIG.SYS mask kept" [ "$(mask 'C:\CONFIG.SYS')" = "$in_place_mask" ]
  check "folder refuses new files: exit 0" [ "$(field exit)" = 0 ]
  check "folder refuses new files: CONFIG.SYS in place" [ "$(hex "$config")" = "$( { crlf files=30; setup_config 'C:\WINDOWS'; } | hex)" ]
  check "folder refuses new files: AUTOEXEC.BAT in place" holds_setup_batch "$batch"
  check "folder refuses new files: no backup left" [ -z "$(find "$DRIVE_C" -iname '*.Zelvor-*')" ]
  check "folder refuses new files: nothing left beside" [ "$(leftovers_beside)" = 0 ]
else
  echo "note: C:\ cannot be made immutable here; the in-place case is left out"
fi
mask 'C:\CONFIG.SYS' 80 >/dev/null

# The first argument, as the program's run-time splits the command line.
for case in '-s:no' '"-S":no' '-S x:no' 'x -S:yes' '/S:yes' '"-S x":yes'; do
  arguments=${case%:*} box=${case##*:}
  on_files
  run 'C:\WINDOWS' " $arguments"
  check "argument [$arguments]: box $box" [ "$(field box)" = "$box" ]
done

# The functions the program's own image calls (calls returning into it), one
# "DLL.Function" a line, from a run under Wine's relay log. The PE32 lies at
# 0x400000, the x86-64 build higher up; box_reader apart from either.
if [ "$arch" = win32 ]; then objdump=i686-w64-mingw32-objdump; else objdump=x86_64-w64-mingw32-objdump; fi
headers=$($objdump -p "$1")
image_base=$((16#$(sed -n 's/^ImageBase[[:space:]]*//p' <<<"$headers")))
image_end=$((image_base + 16#$(sed -n 's/^SizeOfImage[[:space:]]*//p' <<<"$headers")))
# Only the calls of Zelvor.exe's own process and thread count: Wine's
# explorer.exe (the desktop, started for the first window) lies at 0x400000
# too. With +pid each line of the log begins with its process and thread,
# and the loader names the thread that loaded Zelvor.exe.
own_calls() {  # relay log: the lines of the program's own calls
  LO=$image_base HI=$image_end perl -ne '
    if (!defined $id && /^([0-9a-f]+:[0-9a-f]+):trace:loaddll:\S+ Loaded L"C:\\\\Zelvor\.exe"/i) { $id = $1; next }
    print if defined $id && /^\Q$id\E:Call [\w.]+\(.*\) ret=([0-9a-f]+)$/ && hex($1) >= $ENV{LO} && hex($1) < $ENV{HI}' "$1"
}
relay_log() {  # log file, windir, then the command line after the program's name
  report=$(WINEDEBUG=+relay,+pid,+loaddll BOX_COMMAND_LINE="C:\\Zelvor.exe$3" "$WINE" 'C:\box_reader.exe' 20 "$2" 2>"$1")
}
relay_run() {  # windir, then the command line after the program's name
  local log
  log=$(mktemp)
  relay_log "$log" "$@"
  calls=$(own_calls "$log" | sed -E 's/^[0-9a-f:]+:Call ([A-Za-z0-9_.]+)\(.*/\1/' | sort -u)
  rm -f "$log"
}
# What 9x has only as stubs that fail; of the Unicode functions it implements
# a few, and the compiler's start-up code takes three more as absent.
stubs() {
  grep -E '\.(MoveFileEx[AW]|ReplaceFile[AW]?|[GS]etHandleInformation|[A-Za-z0-9_]*[a-z0-9]W)$' |
    grep -vE '\.(lstrlenW|GetCommandLineW|MessageBoxW|GetModuleHandleW|LoadLibraryW|CreateSemaphoreW)$'
}
off_files
relay_run 'C:\WINDOWS' ''
on_calls=$calls
check "relay, on: switched" [ "$(field exit)" = 0 ]
check "relay, on: the program's calls were read" grep -q '^KERNEL32\.CreateFileA$' <<<"$on_calls"
relay_run 'C:\WINDOWS' ''
off_calls=$calls
check "relay, off: switched" [ "$(field text)" = "$(cp1251_hex "Зеловирпанта отключена")" ]
off_files
export BOX_HOLD='r:C:\CONFIG.SYS'
relay_run 'C:\WINDOWS' ''
unset BOX_HOLD
failing_calls=$calls
check "relay, failing: failed" [ "$(field exit)" = 1 ]
if [ "$windows" = win98 ]; then
  for run in on off failing; do
    calls_of_run=${run}_calls
    found=$(stubs <<<"${!calls_of_run}" | tr '\n' ' ')
    check "relay as Windows 98, $run: no 9x stub called (got: $found)" [ -z "$found" ]
  done
else
  check "relay: the file system of C: read" grep -q '^KERNEL32\.GetVolumeInformationA$' <<<"$on_calls"
fi
if [ "$renames" = yes ]; then
  check "relay ($windows, $volume): files moved by renames" grep -q '^KERNEL32\.MoveFileA$' <<<"$on_calls"
  check "relay ($windows, $volume): no ReplaceFileA" [ -z "$(grep ReplaceFile <<<"$on_calls$off_calls")" ]
else
  check "relay ($volume): the new file put in place by ReplaceFileA" grep -q '^KERNEL32\.ReplaceFileA$' <<<"$on_calls"
  check "relay: no MoveFileExA where ReplaceFileA exists" [ -z "$(grep MoveFileEx <<<"$on_calls$off_calls")" ]
fi

# AUTOEXEC.BAT held open by another process once CONFIG.SYS was saved: the
# run fails on AUTOEXEC.BAT and puts CONFIG.SYS back, mask and all.
off_files
held_mask=$(mask 'C:\CONFIG.SYS' 7)
before=$(hex "$batch" "$config")
export BOX_HOLD='r:C:\AUTOEXEC.BAT'
run 'C:\WINDOWS' ''
unset BOX_HOLD
text=$(field text | unhex)
check "AUTOEXEC.BAT held: exit 1" [ "$(field exit)" = 1 ]
check "AUTOEXEC.BAT held: the report names it" grep -qaF 'Cannot create file "C:\AUTOEXEC.BAT". ' <<<"$text"
check "AUTOEXEC.BAT held: CONFIG.SYS not left switched" [ -z "$(grep -a 'stays switched' <<<"$text")" ]
check "AUTOEXEC.BAT held: both files byte for byte as before" [ "$(hex "$batch" "$config")" = "$before" ]
check "AUTOEXEC.BAT held: CONFIG.SYS mask kept" [ "$(mask 'C:\CONFIG.SYS')" = "$held_mask" ]
check "AUTOEXEC.BAT held: no new file left" [ "$(leftovers_beside)" = 0 ]
mask 'C:\CONFIG.SYS' 80 >/dev/null

# Both new files are flushed before the first name changes, and each name,
# once changed, is flushed under it (the file opened under its final name)
# before the next name changes and before the box; the old file moved aside
# is cut to nothing, the cut closed at once (CreateFileA(aside) with no flush),
# and then opened again and flushed before it is deleted, once the new name is
# flushed: the program's own calls, in their order, from the relay log. A
# start-up file is shown by its name, a file ending in .new as "new", any
# other (the old file moved aside) as "aside".
off_files
config_as_read=$(printf %x $((0x$(mask 'C:\CONFIG.SYS'))))
batch_as_read=$(printf %x $((0x$(mask 'C:\AUTOEXEC.BAT'))))
log=$(mktemp)
relay_log "$log" 'C:\WINDOWS' ''
order=$(own_calls "$log" | perl -ne '
  sub short { my $n = shift; $n =~ s/^C:\\\\//i; $n =~ /^(CONFIG\.SYS|AUTOEXEC\.BAT)$/i ? uc $n : $n =~ /\.new$/i ? "new" : "aside" }
  if (/:Call KERNEL32\.(CreateFileA|ReplaceFileA)\([0-9a-f]+ "([^"]*)"/) { print "$1(", short($2), ") " }
  elsif (/:Call KERNEL32\.MoveFileA\([0-9a-f]+ "([^"]*)",[0-9a-f]+ "([^"]*)"/) { print "MoveFileA(", short($1), ">", short($2), ") " }
  elsif (/:Call (?:KERNEL32|user32)\.(WriteFile|FlushFileBuffers|MessageBoxA)\(/) { print "$1 " }')
# The attribute calls: a start-up file's mask is never cleared for the run,
# only given back once it has its new text; on 9x the new file takes the
# mask just before its name.
attributes=$(own_calls "$log" | perl -ne '
  sub short { my $n = shift; $n =~ s/^C:\\\\//i; $n =~ /^(CONFIG\.SYS|AUTOEXEC\.BAT)$/i ? uc $n : $n =~ /\.new$/i ? "new" : "aside" }
  if (/:Call KERNEL32\.SetFileAttributesA\([0-9a-f]+ "([^"]*)",([0-9a-f]+)\)/) { printf "SetFileAttributesA(%s,%x) ", short($1), hex($2) }
  elsif (/:Call KERNEL32\.(MoveFileA|ReplaceFileA)\(/) { print "$1 " }')
rm -f "$log"
read_both='CreateFileA(AUTOEXEC.BAT) CreateFileA(CONFIG.SYS) '
both_new='CreateFileA(new) WriteFile FlushFileBuffers CreateFileA(new) WriteFile FlushFileBuffers '
# A name is flushed with its file's first byte written again (WriteFile),
# so that the flush writes the directory entry.
names=
for file in CONFIG.SYS AUTOEXEC.BAT; do
  if [ "$renames" = yes ]; then
    # Each rename flushed before the next.
    names+="MoveFileA($file>aside) CreateFileA(aside) WriteFile FlushFileBuffers "
    names+="MoveFileA(new>$file) CreateFileA($file) WriteFile FlushFileBuffers "
    names+="CreateFileA(aside) CreateFileA(aside) FlushFileBuffers "
  else
    # Inside the replace, the old file's new name first, then the new one's,
    # then the old file emptied; the name, sure already, is not flushed again.
    names+="ReplaceFileA($file) CreateFileA(aside) WriteFile FlushFileBuffers CreateFileA($file) WriteFile "
    names+="FlushFileBuffers CreateFileA(aside) CreateFileA(aside) FlushFileBuffers "
  fi
done
check "relay: switched" [ "$(field exit)" = 0 ]
if [ "$renames" = yes ]; then
  masks="MoveFileA SetFileAttributesA(new,$config_as_read) MoveFileA SetFileAttributesA(CONFIG.SYS,$config_as_read) "
  masks+="MoveFileA SetFileAttributesA(new,$batch_as_read) MoveFileA SetFileAttributesA(AUTOEXEC.BAT,$batch_as_read) "
else
  masks="ReplaceFileA SetFileAttributesA(CONFIG.SYS,$config_as_read) ReplaceFileA SetFileAttributesA(AUTOEXEC.BAT,$batch_as_read) "
fi
check "relay: no mask cleared before a file has its new text (got: $attributes)" [ "$attributes" = "$masks" ]
check "relay: both new files flushed first, then each name flushed before the next step (got: $order)" \
  [ "$order" = "${read_both}${both_new}${names}MessageBoxA " ]

# A hidden, system CONFIG.SYS (and one read-only too) replaced in one step
# has hidden and system at every call of the run: Wine's ReplaceFileA gives
# the file under the name the new file's own mask, so the new file takes
# the old one's whole mask but read-only before the replace; read-only
# comes after it, before the name is flushed; and the file has its whole
# mask after the run. The masks are followed through the relay log, one
# call at a time, by what each call does (ReplaceFileA as Wine's: the name
# gets the new file's mask, the backup name the old file's), and checked
# against every mask GetFileAttributesA returns for CONFIG.SYS meanwhile.
own_lines() {  # relay log: the program's own calls and their returns
  LO=$image_base HI=$image_end perl -ne '
    if (!defined $id && /^([0-9a-f]+:[0-9a-f]+):trace:loaddll:\S+ Loaded L"C:\\\\Zelvor\.exe"/i) { $id = $1; next }
    print if defined $id && /^\Q$id\E:(?:Call|Ret) +[\w.]+\(.*\) (?:retval=[0-9a-f]+ )?ret=([0-9a-f]+)$/ && hex($1) >= $ENV{LO} && hex($1) < $ENV{HI}' "$1"
}
# Prints "without N of M", the file calls that began or ended with
# CONFIG.SYS lacking hidden or system; "flushed MASK", its mask as its name
# was first flushed after the replace; and "differs ..." for each mask read
# back that the following got wrong.
follow_masks() {  # mask CONFIG.SYS starts with, as read; relay lines on standard input
  START=$1 perl -ne '
    BEGIN { %mask = ("CONFIG.SYS" => hex($ENV{START})); ($without, $calls, $flushed) = (0, 0, "none") }
    sub short { my $n = shift; $n =~ s/^C:\\\\//i; uc $n }
    sub lacks { exists $mask{"CONFIG.SYS"} && ($mask{"CONFIG.SYS"} & 6) != 6 }
    if (/:Call KERNEL32\.(\w+)\((.*)\) ret=/) {
      ($call, $args) = ($1, $2);
      next unless $call =~ /^(CreateFileA|ReadFile|WriteFile|FlushFileBuffers|CloseHandle|SetEndOfFile|SetFilePointer|GetFileAttributesA|SetFileAttributesA|MoveFileA|ReplaceFileA|DeleteFileA|FindFirstFileA|FindNextFileA|FindClose)$/;
      @names = map { short($_) } $args =~ /"((?:[^"\\]|\\.)*)"/g;
      $before = lacks();
      ++$calls;
      $open = $names[0] if $call eq "CreateFileA";
      $flushed = sprintf "%x", $mask{"CONFIG.SYS"}
        if $call eq "FlushFileBuffers" && $replaced && $open eq "CONFIG.SYS" && $flushed eq "none";
      $pending = 1;
      next;
    }
    next unless $pending && /:Ret +KERNEL32\.(\w+)\(\) retval=([0-9a-f]+) /;
    $pending = 0;
    $value = hex($2);
    if ($call eq "SetFileAttributesA" && $value) { $mask{$names[0]} = hex(($args =~ /,([0-9a-f]+)$/)[0]) }
    elsif ($call eq "ReplaceFileA" && $value) {
      $mask{$names[2]} = $mask{$names[0]};
      $mask{$names[0]} = exists $mask{$names[1]} ? $mask{$names[1]} : 0x20;
      delete $mask{$names[1]};
      $replaced = 1 if $names[0] eq "CONFIG.SYS";
    } elsif ($call eq "MoveFileA" && $value) {
      $mask{$names[1]} = exists $mask{$names[0]} ? $mask{$names[0]} : 0x20;
      delete $mask{$names[0]};
    } elsif ($call eq "DeleteFileA" && $value) { delete $mask{$names[0]} }
    elsif ($call eq "GetFileAttributesA" && $names[0] eq "CONFIG.SYS" && $value != 0xffffffff &&
           $value != $mask{"CONFIG.SYS"}) {
      printf "differs %x, followed %x\n", $value, $mask{"CONFIG.SYS"};
    }
    ++$without if $before || lacks();
    END { print "without $without of $calls\nflushed $flushed\n" }'
}
if [ "$renames" = no ]; then
  for kept in 6 7; do
    off_files
    as_read=$(printf %x $((0x$(mask 'C:\CONFIG.SYS' $kept))))
    check "relay, mask $kept: set before the run" [ $((0x$as_read & 7)) = "$kept" ]
    log=$(mktemp)
    relay_log "$log" 'C:\WINDOWS' ''
    followed=$(own_lines "$log" | follow_masks "$as_read")
    # CONFIG.SYS's attribute calls, up to its name's flush after the replace.
    attributes=$(own_calls "$log" | perl -ne '
      sub short { my $n = shift; $n =~ s/^C:\\\\//i; $n =~ /^(CONFIG\.SYS|AUTOEXEC\.BAT)$/i ? uc $n : $n =~ /\.new$/i ? "new" : "aside" }
      next if $done;
      if (/:Call KERNEL32\.SetFileAttributesA\([0-9a-f]+ "([^"]*)",([0-9a-f]+)\)/) { printf "SetFileAttributesA(%s,%x) ", short($1), hex($2) }
      elsif (/:Call KERNEL32\.ReplaceFileA\([0-9a-f]+ "([^"]*)"/) { print "ReplaceFileA(", short($1), ") "; $on = short($1) eq "CONFIG.SYS" }
      elsif (/:Call KERNEL32\.CreateFileA\([0-9a-f]+ "([^"]*)"/) { $named = $on && short($1) eq "CONFIG.SYS" }
      elsif (/:Call KERNEL32\.FlushFileBuffers\(/ && $named) { print "FlushFileBuffers(CONFIG.SYS)"; $done = 1 }')
    rm -f "$log"
    new_mask=$(printf %x $((0x$as_read & ~1)))
    want="SetFileAttributesA(new,$new_mask) "
    if [ "$kept" = 7 ]; then
      # Read-only cleared for the replace, given back after it; cleared
      # again only for the open under the name that flushes it.
      want+="SetFileAttributesA(CONFIG.SYS,$new_mask) ReplaceFileA(CONFIG.SYS) SetFileAttributesA(CONFIG.SYS,$as_read) "
      want+="SetFileAttributesA(CONFIG.SYS,$new_mask) SetFileAttributesA(CONFIG.SYS,$as_read) "
    else
      want+="ReplaceFileA(CONFIG.SYS) "
    fi
    want+="FlushFileBuffers(CONFIG.SYS)"
    check "relay, mask $kept: switched" [ "$(field exit)" = 0 ]
    check "relay, mask $kept: the new file takes hidden and system before the replace, read-only after it (got: $attributes)" \
      [ "$attributes" = "$want" ]
    check "relay, mask $kept: every mask read back as followed (got: $(grep differs <<<"$followed" | tr '\n' ';'))" \
      [ -z "$(grep differs <<<"$followed")" ]
    check "relay, mask $kept: no file call sees CONFIG.SYS without hidden and system (got: $(head -1 <<<"$followed"))" \
      grep -qE '^without 0 of [1-9][0-9]+$' <<<"$followed"
    check "relay, mask $kept: CONFIG.SYS has its whole mask as its name is flushed (got: $followed)" \
      grep -qx "flushed $as_read" <<<"$followed"
    after=$(printf %x $((0x$(mask 'C:\CONFIG.SYS'))))
    check "relay, mask $kept: CONFIG.SYS has it after the run (got: $after, had: $as_read)" [ "$after" = "$as_read" ]
    mask 'C:\CONFIG.SYS' 80 >/dev/null
  done
fi

echo "wine ($arch, $windows): $((SECONDS - started)) s"
finish "wine ($arch, $windows)"
