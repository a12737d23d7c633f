#!/usr/bin/env bash
# Faults injected into the real program's system calls with strace: every
# file call it makes, at every occurrence, fails with each fitting error or
# is met by SIGKILL. Whatever happens, each file holds exactly its old or its
# new text with its permission bits, AUTOEXEC.BAT is new only when CONFIG.SYS
# is, nothing is left beside them but the new file of a killed run, and a run
# that reports an error exits 1 with both files as they were.
set -u
source "$(dirname "$0")/../check.sh"
zelvor=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prepare() {
  rm -rf "$scratch/drive"
  mkdir "$scratch/drive"
  crlf 'echo off' 'path c:\dos' >"$scratch/drive/AUTOEXEC.BAT"
  crlf 'files=30' 'buffers=20' >"$scratch/drive/CONFIG.SYS"
  chmod 0444 "$scratch/drive/CONFIG.SYS"
  chmod 0640 "$scratch/drive/AUTOEXEC.BAT"
}
state() { hex "$scratch/drive/$1"; }
run() {  # extra strace options
  ZELVOR_DRIVE_C=$scratch/drive windir='C:\WINDOWS' strace -f -qq -o "$scratch/trace" "$@" \
    "$zelvor" >"$scratch/out" 2>"$scratch/err"
}

prepare
old_batch=$(state AUTOEXEC.BAT) old_config=$(state CONFIG.SYS)
modes=$(stat -c '%n %a' "$scratch/drive"/* | sed "s|$scratch/drive/||")
syscalls=openat,read,write,fsync,fdatasync,rename,renameat,renameat2,fchmod,chmod,fchmodat,unlink,unlinkat
run -e trace=$syscalls
cp "$scratch/trace" "$scratch/clean-trace"
new_batch=$(state AUTOEXEC.BAT) new_config=$(state CONFIG.SYS)
check "clean run switches on" [ "$new_config" != "$old_config" ]

# The order of a switch: both new files flushed before the first rename, and
# the folder and then the file under its new name flushed after each rename
# (again once the old file is let go), before the next one and before the
# new state is printed.
prepare
run -y -e trace=fsync,fdatasync,rename,renameat,renameat2,write
order=$(DRIVE=$scratch/drive perl -ne '
  if (/^\d+ +f(?:data)?sync\(\d+<([^>]*)>\) = 0/) {
    my $path = $1;
    my $name = $path =~ s|^\Q$ENV{DRIVE}/\E||r;
    print $path =~ /\.NEW$/ ? "flush-new " : $path eq $ENV{DRIVE} ? "flush-folder " :
      $name =~ m|^[^/]+$| ? "flush-$name " : "flush-other ";
  } elsif (/^\d+ +rename\w*\(.*"[^"]*\/([^"\/]*)"[^"]*\) = 0/) {
    print "rename-$1 ";
  } elsif (/^\d+ +write\(1</) {
    print "print ";
  }' "$scratch/trace")
expected="flush-new flush-new rename-CONFIG.SYS flush-folder flush-CONFIG.SYS flush-CONFIG.SYS"
expected+=" rename-AUTOEXEC.BAT flush-folder flush-AUTOEXEC.BAT flush-AUTOEXEC.BAT print "
check "both new files flushed first, each name flushed before the next step (got: $order)" [ "$order" = "$expected" ]

# The old file, held open after a rename over it, is let go only after the
# file under its new name was flushed: before that the entry on the disk may
# still give the old clusters, which closing it frees. A failed flush of the
# folder (the third fsync) or of the file under its name (the fourth) keeps it
# held until the process ends.
for nth in 3 4; do
  prepare
  run -y -e trace=fsync,close,rename,renameat,renameat2 -e inject=fsync:error=EIO:when=$nth
  early=$(perl -ne '
    $renamed{$1} = 1, $sure{$1} = 0 if /^\d+ +rename\w*\(.*"[^"]*\/([^"\/]*)"[^"]*\) = 0/;
    $sure{$1} = 1 if /^\d+ +fsync\(\d+<[^>]*\/([^\/>]*)>\) = 0/;
    print "$1 " if /^\d+ +close\(\d+<[^>]*\/([^\/>]*)>\(deleted\)\)/ && !$sure{$1};' "$scratch/trace")
  check "fsync $nth failing: no old file let go before its name's flush (got: $early)" [ -z "$early" ]
done

errors_for() {
  case $1 in
    openat) echo EACCES ENOSPC EDQUOT ;;
    read) echo EIO ;;
    write | fsync | fdatasync) echo ENOSPC EIO EDQUOT ;;
    rename*) echo EACCES ENOSPC EDQUOT EIO ;;
    *) echo EACCES EIO ;;
  esac
}

# A failed run leaves no file switched: CONFIG.SYS goes back when
# AUTOEXEC.BAT cannot follow it. Only a run whose files were both saved and
# whose state then could not be printed, or whose new names the disk did not
# confirm, says so and leaves both switched.
both_old() {
  if grep -qE 'but the new state (could not be shown|may not survive a power cut)' "$scratch/err"; then
    [ "$(state CONFIG.SYS)" = "$new_config" ] && [ "$(state AUTOEXEC.BAT)" = "$new_batch" ] ||
      { echo "the state could not be shown, but a file is not switched"; return 1; }
    return 0
  fi
  [ "$(state CONFIG.SYS)" = "$old_config" ] && [ "$(state AUTOEXEC.BAT)" = "$old_batch" ] ||
    { echo "exit 1 with a file switched"; return 1; }
}

promise() {  # how, rc
  local how=$1 rc=$2 batch config extra
  batch=$(state AUTOEXEC.BAT) config=$(state CONFIG.SYS)
  [ "$config" = "$old_config" ] || [ "$config" = "$new_config" ] || { echo "CONFIG.SYS mixed"; return 1; }
  [ "$batch" = "$old_batch" ] || [ "$batch" = "$new_batch" ] || { echo "AUTOEXEC.BAT mixed"; return 1; }
  if [ "$batch" != "$old_batch" ] && [ "$config" != "$new_config" ]; then
    echo "AUTOEXEC.BAT new before CONFIG.SYS"
    return 1
  fi
  [ "$(stat -c '%n %a' "$scratch/drive"/AUTOEXEC.BAT "$scratch/drive"/CONFIG.SYS | sed "s|$scratch/drive/||")" = "$modes" ] ||
    { echo "permissions changed"; return 1; }
  extra=$(ls "$scratch/drive" | grep -v -x -e AUTOEXEC.BAT -e CONFIG.SYS)
  if [ "$how" = kill ] || [ "$how" = leftover ]; then
    [ -z "$extra" ] || ! grep -vqxE '(AUTO|CONF)[0-9A-F]{4}\.NEW' <<<"$extra" ||
      { echo "stray file: $extra"; return 1; }
    if [ "$how" = leftover ] && [ "$rc" != 0 ]; then
      [ "$rc" = 1 ] && reported "$scratch/err" || { echo "exit $rc without a report"; return 1; }
      both_old || return 1
    fi
  else
    [ -z "$extra" ] || { echo "stray file: $extra"; return 1; }
    case $rc in
      0) [ "$config" = "$new_config" ] && [ "$batch" = "$new_batch" ] || { echo "exit 0 but not switched"; return 1; } ;;
      1)
        reported "$scratch/err" || { echo "exit 1 without a report"; return 1; }
        both_old || return 1
        ;;
      # The loader itself failed to start the program: nothing was touched.
      127) [ "$config" = "$old_config" ] && [ "$batch" = "$old_batch" ] || return 1 ;;
      *) echo "exit $rc"; return 1 ;;
    esac
    if [ "$rc" != 0 ] && [ -s "$scratch/out" ]; then echo "status shown after a failure"; return 1; fi
  fi
}

summary=""
total=0
for syscall in ${syscalls//,/ }; do
  count=$(grep -cE "^[0-9]+ +$syscall\(" "$scratch/clean-trace")
  [ "$count" -gt 0 ] || continue
  runs=0
  for n in $(seq 1 "$count"); do
    for how in $(errors_for "$syscall") kill; do
      prepare
      if [ "$how" = kill ]; then
        inject="$syscall:signal=KILL:when=$n"
      else
        inject="$syscall:error=$how:when=$n"
      fi
      # In a subshell, so that the shell's word on a killed run stays quiet.
      (run -e trace="$syscall" -e inject="$inject") 2>/dev/null
      rc=$?
      check "$syscall #$n $how" promise "$how" "$rc"
      runs=$((runs + 1))
    done
  done
  summary+=" $syscall:$count/$runs"
  total=$((total + runs))
done
# The new file cannot be removed after a failure, or the run dies right
# there: the report still comes, or the leftover says whose it is.
for syscall in write fsync rename; do
  count=$(grep -cE "^[0-9]+ +$syscall\(" "$scratch/clean-trace")
  for n in $(seq 1 "$count"); do
    for unlink in error=EACCES signal=KILL; do
      prepare
      (run -e trace="$syscall,unlink" -e inject="$syscall:error=EIO:when=$n" \
        -e inject="unlink:$unlink") 2>/dev/null
      rc=$?
      how=leftover
      [ "$unlink" = signal=KILL ] && grep -q '^[0-9]* *unlink(' "$scratch/trace" && how=kill
      check "$syscall #$n EIO, then unlink $unlink" promise "$how" "$rc"
      total=$((total + 1))
    done
  done
done
summary+=" (+ failed or killed removals after write, fsync, rename)"

# In place (each file has a second hard link), texts that grow past the
# blocks they have: each file gets its room (fallocate, keeping the size) and
# flushes it before the first byte that grows it. The room refused, the save
# goes on all the same; that flush failing fails the save, since it may be
# the one to find that what came before it did not reach the disk.
grown_text() {  # first line: a text that ends 40 bytes short of 4 KiB
  local total=$((${#1} + 2)) n=0 line
  local -a lines=("$1")
  while [ $((4056 - total)) -ge 80 ]; do
    line="rem filler line $(printf %03d $n) of the start-up file, here to make it long"
    lines+=("$line")
    total=$((total + ${#line} + 2))
    n=$((n + 1))
  done
  crlf "${lines[@]}" "rem $(printf '%*s' $((4056 - total - 6)) '' | tr ' ' x)"
}
prepare_in_place() {  # the folder of the texts to start from, or none for the short ones
  rm -rf "$scratch/drive" "$scratch/links" "$scratch/tmp"
  mkdir "$scratch/drive" "$scratch/links" "$scratch/tmp"
  if [ -n "${1:-}" ]; then
    cp "$1"/* "$scratch/drive/"
  else
    grown_text 'echo off' >"$scratch/drive/AUTOEXEC.BAT"
    grown_text 'files=30' >"$scratch/drive/CONFIG.SYS"
  fi
  ln "$scratch/drive/AUTOEXEC.BAT" "$scratch/links/AUTOEXEC.BAT"
  ln "$scratch/drive/CONFIG.SYS" "$scratch/links/CONFIG.SYS"
}
run_in_place() {  # extra strace options
  TMPDIR=$scratch/tmp run -y "$@"
}
# The texts a run in place starts from (old_*) and switches to (new_*).
in_place_promise() {  # rc, expected: new or old
  local rc=$1 want=$2 file
  for file in CONFIG.SYS AUTOEXEC.BAT; do
    cmp -s "$scratch/drive/$file" "$scratch/links/$file" || { echo "$file lost its other link"; return 1; }
  done
  [ -z "$(ls "$scratch/tmp")" ] || { echo "backup left: $(ls "$scratch/tmp")"; return 1; }
  if [ "$want" = new ]; then
    [ "$rc" = 0 ] || { echo "exit $rc: $(head -c 300 "$scratch/err")"; return 1; }
    [ "$(state CONFIG.SYS)" = "$new_config" ] && [ "$(state AUTOEXEC.BAT)" = "$new_batch" ] ||
      { echo "exit 0 but not switched"; return 1; }
  else
    [ "$rc" = 1 ] && reported "$scratch/err" || { echo "exit $rc without a report"; return 1; }
    [ "$(state CONFIG.SYS)" = "$old_config" ] && [ "$(state AUTOEXEC.BAT)" = "$old_batch" ] ||
      { echo "exit 1 with a file switched"; return 1; }
  fi
}
# The calls of the trace on the start-up files, with the length that a
# fallocate asks for and a cut cuts to.
in_place_order() {
  DRIVE=$scratch/drive perl -ne '
    next unless m|^\d+ +(\w+)\(\d+<\Q$ENV{DRIVE}\E/([^>/]*)>(.*)\) += \d+$|;
    my ($call, $file, $rest) = ($1, $2, $3);
    my $length = $call =~ /^f(?:allocate|truncate)$/ && $rest =~ /, (\d+)$/ ? "-$1" : "";
    print "$call-$file$length ";' "$scratch/trace"
}
# The fsyncs of the whole run that follow a fallocate, by their number.
flushes_after_room() {
  perl -ne '$n++ if /^\d+ +fsync\(/; $room = 1, next if /^\d+ +fallocate\(/;
    print "$n " if $room && /^\d+ +fsync\(/; $room = 0;' "$scratch/trace"
}
prepare_in_place
old_config=$(state CONFIG.SYS) old_batch=$(state AUTOEXEC.BAT)
run_in_place -e trace=fallocate,fsync,write
rc=$?
new_config=$(state CONFIG.SYS) new_batch=$(state AUTOEXEC.BAT)
mkdir "$scratch/grown"
cp "$scratch/drive"/* "$scratch/grown/"
check "in place, clean run" in_place_promise "$rc" new
check "in place, clean run: both texts grow" \
  [ "$new_config" != "$old_config" ] && [ "$new_batch" != "$old_batch" ]
order=$(in_place_order)
expected="fallocate-CONFIG.SYS-$(stat -c %s "$scratch/drive/CONFIG.SYS") fsync-CONFIG.SYS write-CONFIG.SYS"
expected+=" fsync-CONFIG.SYS fallocate-AUTOEXEC.BAT-$(stat -c %s "$scratch/drive/AUTOEXEC.BAT")"
expected+=" fsync-AUTOEXEC.BAT write-AUTOEXEC.BAT fsync-AUTOEXEC.BAT "
check "in place: the room to the new size flushed before the text grows (got: $order)" [ "$order" = "$expected" ]
after_room=$(flushes_after_room)
check "in place: a flush after each fallocate (got: $after_room)" [ "$(wc -w <<<"$after_room")" = 2 ]
for n in 1 2; do
  for how in EOPNOTSUPP ENOSPC EIO; do
    prepare_in_place
    run_in_place -e trace=fallocate -e inject=fallocate:error=$how:when=$n
    check "in place, fallocate #$n $how: saved all the same" in_place_promise $? new
    total=$((total + 1))
  done
done
for n in $after_room; do
  prepare_in_place
  run_in_place -e trace=fsync -e inject=fsync:error=EIO:when=$n
  check "in place, the flush of the room (fsync #$n) failing: nothing switched" in_place_promise $? old
  total=$((total + 1))
done

# In place, the grown texts switched back, each cut short of the blocks it
# had: the cut, its room asked for again to the old length and flushed, so
# that its smaller size is on the disk before the blocks go, then the same
# cut again, whose freeing the save's own flush writes. The room refused as
# on a file system without it, the cut alone saves as before; any other
# failure of these calls fails the save, and the old texts come back.
prepare_in_place "$scratch/grown"
old_config=$(state CONFIG.SYS) old_batch=$(state AUTOEXEC.BAT)
run_in_place -e trace=fallocate,fsync,write,ftruncate
rc=$?
new_config=$(state CONFIG.SYS) new_batch=$(state AUTOEXEC.BAT)
check "in place, shrinking: clean run" in_place_promise "$rc" new
expected=""
for file in CONFIG.SYS AUTOEXEC.BAT; do
  check "in place, shrinking: $file gives back a block" \
    [ $(($(stat -c %s "$scratch/grown/$file") / 4096)) -gt $(($(stat -c %s "$scratch/drive/$file") / 4096)) ]
  cut=$(stat -c %s "$scratch/drive/$file") room=$(stat -c %s "$scratch/grown/$file")
  expected+="write-$file ftruncate-$file-$cut fallocate-$file-$room fsync-$file ftruncate-$file-$cut fsync-$file "
done
order=$(in_place_order)
check "in place, shrinking: the smaller size flushed over the old room before the cut frees it (got: $order)" \
  [ "$order" = "$expected" ]
cp "$scratch/trace" "$scratch/shrink-trace"
after_room=$(flushes_after_room)
check "in place, shrinking: a flush after each fallocate (got: $after_room)" [ "$(wc -w <<<"$after_room")" = 2 ]
for n in 1 2; do
  for how in EOPNOTSUPP ENOSPC EIO; do
    want=old
    [ "$how" != EOPNOTSUPP ] || want=new
    prepare_in_place "$scratch/grown"
    run_in_place -e trace=fallocate -e inject=fallocate:error=$how:when=$n
    check "in place, shrinking, fallocate #$n $how: $want texts" in_place_promise $? $want
    total=$((total + 1))
  done
done
for n in $after_room; do
  prepare_in_place "$scratch/grown"
  run_in_place -e trace=fsync -e inject=fsync:error=EIO:when=$n
  check "in place, shrinking, the flush of the smaller size (fsync #$n) failing: nothing switched" \
    in_place_promise $? old
  total=$((total + 1))
done
cuts=$(grep -cE '^[0-9]+ +ftruncate\(' "$scratch/shrink-trace")
for n in $(seq 1 "$cuts"); do
  prepare_in_place "$scratch/grown"
  run_in_place -e trace=ftruncate -e inject=ftruncate:error=EIO:when=$n
  check "in place, shrinking, ftruncate #$n of $cuts failing: nothing switched" in_place_promise $? old
  total=$((total + 1))
done
summary+=" (+ in place: fallocate refused, its flush failing; shrinking: each new call failing)"

echo "injected (syscall:occurrences/runs):$summary; $total runs"
finish "syscall faults"
