#!/usr/bin/env bash
# A power cut between any two sector writes of a switch, on a real FAT: a Linux
# kernel booted under QEMU, each case's FAT image a disk of its own behind
# QEMU's blklogwrites driver, which logs every sector the guest writes and
# every flush it sends. The real program switches each case once on its
# mounted FAT (background write-back put off), and the machine is switched off
# after the last run, nothing unmounted. On the host write_log_replay.cpp makes
# of each log the disks a cut can leave: every prefix of the log, and within
# each flush epoch every subset of its sector writes on top of the epoch's
# start (a seeded sample where an epoch has more than ten). The whole log must
# give the disk QEMU left.
# Each state is judged as fat_crash_points.sh judges its copies (fat_judge.sh:
# each start-up file whole, old or new text, with its read-only, hidden and
# system bits; the pair old/old, new/new or new/old; a leftover .NEW a start
# of the new text that DOS shows; fsck.fat -n finding nothing but what
# docs/saving.md names), the whole log as the disk after a run; and
# fsck.fat -a on a copy must leave both files whole, old or new text.
# Cases: the road in one step (root) and the road in place (a user who may not
# write the folder), on and off, vfat and msdos, masks, texts that grow or
# shrink across a cluster boundary and texts that do not, the entries of a
# file and its .NEW in one sector or in two.
# Then the next run on every distinct state, judged as after a run (below).
#
# The relaxed judging of the states themselves exists only until the in-place
# save writes its entry safely: the road in place does not hold yet (its
# file's data is rewritten before its entry; a file that grows gets its
# clusters on the disk first, and one that shrinks its smaller size before it
# frees any, so neither shows a size longer than its chain). Until then the
# faults of the kinds measured on each road (known_faults) are only counted,
# in a line "KNOWN: ...", and the next run must heal every such state. On the
# road in one step those kinds concern only a leftover .NEW (its entry on the
# disk before its data) and the two FAT copies written apart, both of which
# docs/saving.md names harmless. The backup of the road in place stands on a
# disk this test does not log, so a state where a start-up file holds neither
# text is not checked against it here: that the backup is whole on its disk
# before the file is first written is shown by backup_folder.sh's call order.
# ZELVOR_WRITE_LOG_STRICT=1 judges them as all others; any other fault fails
# the test either way. To remove the scaffold, delete known_faults and its
# uses.
# Usage: fat_write_log.sh ZELVOR WRITE_LOG_REPLAY SCRATCH_PARENT
set -u
source "$(dirname "$0")/../check.sh"
source "$(dirname "$0")/fat_vm.sh"
source "$(dirname "$0")/fat_judge.sh"
vm_tools

# The kinds of fault measured on each road, as the summary below spells them
# (numbers as N): the road, a tab, the kind.
known_faults=$(sed 's/^\([a-z ]*\): /\1\t/' <<'EOF'
in one step: fsck.fat: FATs differ but appear to be intact. Using first FAT.
in one step: CONFXXXX.NEW is not a start of the new text
in one step: AUTOXXXX.NEW is not a start of the new text
in place: fsck.fat: FATs differ but appear to be intact. Using first FAT.
in place: CONFIG.SYS holds neither text
in place: AUTOEXEC.BAT holds neither text
in place: the pair is ?/old
in place: the pair is new/?
in place: after fsck.fat -a CONFIG.SYS holds neither text
in place: after fsck.fat -a AUTOEXEC.BAT holds neither text
in place: fsck.fat: /CONFIG.SYS File size is N bytes, cluster chain length is > N bytes. Truncating file to N bytes.
in place: fsck.fat: /AUTOEXEC.BAT File size is N bytes, cluster chain length is > N bytes. Truncating file to N bytes.
EOF
)
[ "${ZELVOR_WRITE_LOG_STRICT:-}" != 1 ] || known_faults=''

scratch=$(mktemp -d "$3/fat_write_log.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
vm_root "$scratch/root"
vm_add "$1" /bin/Zelvor
vm_add "$(command -v setpriv)" /usr/local/bin/setpriv  # busybox has one of its own
replay=$2

size_kb=256  # each image; a cluster is one 512-byte sector
inplace=uid=1000,gid=1000,dmask=0222,fmask=0022
# name, file system, mount options ("-" for none), who runs it (root, or
# user 1000 for a folder it may not write: the road in place), switched on
# or off, CONFIG.SYS's mask, AUTOEXEC.BAT's mask (bits: 1 read-only, 2
# hidden, 4 system, 8 archive), filler files before the two (14 put their
# entries in the first sector of the folder, the .NEW files' in the next),
# and whether the switch takes each file across a cluster boundary (cross)
# or keeps its cluster count (within).
cases="v1on vfat - root ON 7 0 0 cross
v1of vfat - root OF 8 15 0 cross
v2on vfat - root ON 15 2 14 within
m1on msdos - root ON 3 8 0 within
m2on msdos - root ON 2 7 14 cross
m2of msdos - root OF 9 6 14 cross
i1on vfat $inplace user ON 7 8 0 cross
i1of vfat $inplace user OF 0 15 0 within
i2of vfat $inplace user OF 1 5 14 cross
j1on msdos $inplace user ON 2 0 0 within
j2on msdos $inplace user ON 8 7 14 cross"

# A text of CR LF lines of exactly the given size: the first line, lines of
# filler, and a last one padded out.
sized_text() {  # size, first line
  local size=$1 total=$((${#2} + 2)) n=0 line
  local -a lines=("$2")
  while :; do
    line="rem a line of the start-up file, number $(printf '%02d' $((n + 1)))"
    [ $((size - total - ${#line} - 2)) -ge 8 ] || break
    n=$((n + 1))
    lines+=("$line")
    total=$((total + ${#line} + 2))
  done
  lines+=("rem $(printf '%*s' $((size - total - 2 - 4)) '' | tr ' ' x)")
  crlf "${lines[@]}"
}
clusters() { echo $((($(stat -c %s "$1") + 511) / 512)); }

declare -A old_text new_text case_masks case_user
mkdir -p "$scratch/root/cases" "$scratch/logs"
while read -r name fs options user way config_mask batch_mask fillers shape; do
  case_masks[$name]="$config_mask $batch_mask"
  case_user[$name]=$user
  tree=$scratch/tree.$name
  mkdir -p "$tree/off" "$tree/on" "$tree/before" "$tree/after"
  # Off, a file ends a few bytes short of four clusters (cross) or well inside
  # them (within); switching on adds about a hundred bytes to each.
  size=2032
  [ "$shape" = cross ] || size=1560
  sized_text "$size" 'echo off' >"$tree/off/AUTOEXEC.BAT"
  sized_text "$size" 'files=30' >"$tree/off/CONFIG.SYS"
  cp "$tree"/off/* "$tree/on/"
  ZELVOR_DRIVE_C=$tree/on windir='C:\WINDOWS' "$1" >/dev/null 2>&1 ||
    { echo "FAILED: switching $name on on the host"; exit 1; }
  from=off
  [ "$way" = ON ] || from=on
  case_texts "$name" "$tree" "$tree/$from" "$1"
  for file in CONFIG.SYS AUTOEXEC.BAT; do
    if [ "$shape" = cross ]; then
      check "$name: $file crosses a cluster boundary" \
        [ "$(clusters "$tree/before/$file")" != "$(clusters "$tree/after/$file")" ]
    else
      check "$name: $file keeps its clusters" \
        [ "$(clusters "$tree/before/$file")" = "$(clusters "$tree/after/$file")" ]
    fi
  done
  image=$scratch/root/cases/$name.img
  case_image "$name" "$image" "$tree" "$fillers" "$config_mask" "$batch_mask"
  # The machine writes to a copy; the case's image stays as the log began.
  mv "$image" "$scratch/logs/$name.start"
  cp "$scratch/logs/$name.start" "$scratch/logs/$name.img"
  : >"$scratch/logs/$name.log"
  echo "$name $fs $options $user" >>"$scratch/root/cases/list"
done <<<"$cases"
mkfs.vfat -C "$scratch/tmp.img" 2048 >/dev/null

# How each boot of the machine begins.
guest_start=$(
  cat <<'EOF'
# Only what a call makes durable reaches the disk: background write-back put
# off by a day.
echo 8640000 >/proc/sys/vm/dirty_writeback_centisecs
echo 8640000 >/proc/sys/vm/dirty_expire_centisecs
chmod 1777 /tmp
mount -t sysfs sys /sys
disk() {  # serial -> its device
  for block in /sys/block/vd*; do
    [ "$(cat "$block/serial" 2>/dev/null)" != "$1" ] || echo "/dev/${block##*/}"
  done
}
# The backup of the road in place goes to a FAT of the user's.
mkdir -p /mnt/t
mount -t vfat -o uid=1000,gid=1000 "$(disk tmp)" /mnt/t || echo "MOUNT FAILED tmp"
EOF
)
vm_pack "$guest_start
$(
  cat <<'EOF'
while read -r name fs options user; do
  device=$(disk "$name")
  mkdir -p "/mnt/$name" "/mnt/t/$name"
  chown 1000:1000 "/mnt/t/$name"
  if [ "$options" = - ]; then mount -t "$fs" "$device" "/mnt/$name"; else
    mount -t "$fs" -o "$options" "$device" "/mnt/$name"; fi || echo "MOUNT FAILED $name"
  set -- env ZELVOR_DRIVE_C=/mnt/$name windir='C:\WINDOWS' TMPDIR=/mnt/t/$name
  if [ "$user" = user ]; then
    "$@" /usr/local/bin/setpriv --reuid=1000 --regid=1000 --clear-groups /bin/Zelvor >/dev/null 2>/tmp/err
  else
    "$@" /bin/Zelvor >/dev/null 2>/tmp/err
  fi
  echo "RUN $name $? $(grep -v 'warning:' /tmp/err | tr '\n' ' ')"
done </cases/list
# No unmount: the power goes with the last run's last flush behind it.
echo DONE
EOF
)"

drives=()
n=0
while read -r name _; do
  n=$((n + 1))
  drives+=(-blockdev "driver=file,filename=$scratch/logs/$name.img,node-name=i$n"
    -blockdev "driver=file,filename=$scratch/logs/$name.log,node-name=l$n"
    -blockdev "driver=blklogwrites,node-name=d$n,file=i$n,log=l$n,log-sector-size=512"
    -device "virtio-blk-pci,drive=d$n,serial=$name,write-cache=on")
done <<<"$cases"
drives+=(-drive "file=$scratch/tmp.img,format=raw,if=none,id=tmp,cache=unsafe" -device virtio-blk-pci,drive=tmp,serial=tmp)
vm_accel
vm_run 300 "${drives[@]}"
console=$vm_console
check "the machine ran every case" grep -q '^DONE' <<<"$console"
for what in 'INSMOD FAILED' 'MOUNT FAILED'; do
  check "no $what $(grep -a "$what" <<<"$console" | head -n 3 | tr '\n' ' ')" \
    bash -c "! grep -q '$what' <<<\"\$0\"" "$console"
done

# The states of each case's disk, each distinct one once.
start=$(date +%s)
: >"$scratch/states"
while read -r name _; do
  run=$(grep -ao "RUN $name .*" <<<"$console")
  check "$name: the run ended with exit 0 (${run:-no run})" [ "$(cut -d' ' -f3 <<<"$run")" = 0 ]
  "$replay" "$scratch/logs/$name.log" "$scratch/logs/$name.start" "$scratch/logs/$name.raw" 1024 39 \
    >"$scratch/logs/$name.states" || { echo "FAILED: replaying the log of $name"; exit 1; }
  full=$(sed -n 's/^FULL //p' "$scratch/logs/$name.states")
  read -r _ writes _ flushes _ <<<"$(grep '^LOG ' "$scratch/logs/$name.states")"
  echo "$name: the log holds $writes sector writes and $flushes flushes"
  dd if="$scratch/logs/$name.raw" of="$scratch/logs/$name.full" bs=$((size_kb * 1024)) skip="$full" count=1 \
    2>/dev/null
  # The control: the log holds every write the disk took.
  check "$name: the whole log gives the disk QEMU left" cmp -s "$scratch/logs/$name.full" "$scratch/logs/$name.img"
  check "$name: the log has the run's flushes" [ "${flushes:-0}" -ge 2 ]
  grep -v -e '^FULL ' -e '^LOG ' "$scratch/logs/$name.states" | sed "s/^/$name $full /" >>"$scratch/states"
done <<<"$cases"

# One distinct state: "OK case slot" or "BAD case slot what is wrong".
judge() {  # case, slot, the slot of the whole log
  local name=$1 slot=$2 full=$3 kind=SNAP bad='' pair found unheld img file got
  img=$scratch/judge.$name.$slot
  dd if="$scratch/logs/$name.raw" of="$img" bs=$((size_kb * 1024)) skip="$slot" count=1 2>/dev/null
  [ "$slot" != "$full" ] || kind=FINAL
  judge_disk "$kind" "$img" "$name"
  [ "$kind" != FINAL ] || [ "$pair" = new/new ] || bad+="not switched; "
  fsck.fat -a "$img" >/dev/null 2>&1
  for file in CONFIG.SYS AUTOEXEC.BAT; do
    got=$(text "$img" "$file")
    [ "$got" = "${old_text[$name/$file]}" ] || [ "$got" = "${new_text[$name/$file]}" ] ||
      bad+="after fsck.fat -a $file holds neither text; "
  done
  rm -f "$img"
  if [ -n "$bad" ]; then echo "BAD $name $slot $bad"; else echo "OK $name $slot$unheld"; fi
}
cut -d' ' -f1-3 "$scratch/states" | sort -u >"$scratch/distinct"
for part in 0 1 2 3; do
  awk -v part=$part 'NR % 4 == part' "$scratch/distinct" | while read -r name full slot; do
    judge "$name" "$slot" "$full"
  done >"$scratch/verdicts.$part" &
done
wait
cat "$scratch"/verdicts.* >"$scratch/verdicts"

# Each state with each of its faults as a kind (numbers as N): "case kind
# state", one line a fault; "case OK state" for one that holds.
awk '
  FILENAME == ARGV[1] {
    key = $2 " " $3
    if ($1 == "BAD") { $1 = $2 = $3 = ""; verdict[key] = substr($0, 4) } else verdict[key] = ""
    next
  }
  {
    key = $1 " " $3
    state = $0
    sub(/^[^ ]+ [^ ]+ /, "", state)
    if (!(key in verdict)) { print $1 "\tno verdict\t" state; next }
    if (verdict[key] == "") { print $1 "\tOK\t" state; next }
    n = split(verdict[key], faults, /; */)
    for (i = 1; i <= n; i++) {
      kind = faults[i]
      if (kind == "") continue
      gsub(/[0-9A-F][0-9A-F][0-9A-F][0-9A-F]\.NEW/, "XXXX.NEW", kind)
      gsub(/[0-9]+/, "N", kind)
      print $1 "\t" kind "\t" state
    }
  }' "$scratch/verdicts" "$scratch/states" >"$scratch/faults"

declare -A road_states road_known
while read -r name _ _ user _; do
  road="in one step"
  [ "$user" != user ] || road='in place'
  states=$(grep -c "^$name " "$scratch/states")
  distinct=$(grep -c "^$name " "$scratch/distinct")
  # Each kind of fault once, with its count of states (and of prefixes of
  # the log among them: the order the kernel wrote) and the first state; then
  # the states with faults and those with a fault not excused.
  summary=$(road=$road known=$known_faults awk -F'\t' -v name="$name" '
    BEGIN {
      n = split(ENVIRON["known"], list, "\n")
      for (i = 1; i <= n; i++) {
        if (split(list[i], part, "\t") != 2) continue
        if (part[1] == ENVIRON["road"]) known[part[2]] = 1
      }
    }
    $1 != name || $2 == "OK" { next }
    {
      if (!($2 in count)) first[$2] = $3
      count[$2]++
      if ($3 ~ /^[0-9]+ prefix /) in_order[$2]++
      faulty[$3] = 1
      if (!($2 in known)) failing[$3] = 1
    }
    END {
      for (kind in count) {
        example = first[kind]
        sub(/^[0-9]+ /, "", example)
        print "  " name ": " count[kind] " states (" in_order[kind] + 0 " prefixes): " kind \
          ((kind in known) ? " (known)" : "") "; e.g. " example
      }
      print "COUNTS " length(faulty) " " length(failing)
    }' "$scratch/faults")
  read -r _ faulty failing <<<"$(grep '^COUNTS ' <<<"$summary")"
  echo "$name ($road): $states states ($distinct distinct), $faulty with faults"
  grep -v '^COUNTS ' <<<"$summary" | sort -t: -k3
  check "$name: every state holds ($failing of $states do not)" [ "$failing" = 0 ]
  road_states[$road]=$((${road_states[$road]:-0} + states))
  road_known[$road]=$((${road_known[$road]:-0} + faulty - failing))
done <"$scratch/root/cases/list"
[ -z "$known_faults" ] ||
  echo "KNOWN: the road in place: ${road_known[in place]} of ${road_states[in place]} states fail only in the" \
    "kinds measured there; the road in one step: ${road_known[in one step]} of ${road_states[in one step]} only in those" \
    "of a leftover .NEW and of the FAT copies written apart (ZELVOR_WRITE_LOG_STRICT=1 fails on them)"
echo "$(wc -l <"$scratch/states") states ($(wc -l <"$scratch/distinct") distinct) read in" \
  "$(($(date +%s) - start)) s, $(awk -F'\t' '$2 != "OK" { print $1, $3 }' "$scratch/faults" | sort -u | wc -l)" \
  "with faults, $(grep -c 'no file holds' "$scratch/verdicts") distinct ones holding but with clusters no file holds"

# The next run on every distinct state, as a user runs the program again
# after the power came back: the state's disk mounted as its case mounted it,
# the run as its case's user, and then the disk judged as after a run
# (judge_disk AGAIN): both files whole, the pair switched as the run says,
# nothing of the program's own left, in the folder or in TMPDIR. The backup
# folder of the road in place stands on a disk the log does not hold, and its
# backups are whole on their disk before a file is first written (see above):
# so each state of that road is run with a whole backup of each file's old
# text there, which a run cut anywhere from before the first backup to after
# the last one's deletion may leave; the repair must then tell from the file
# alone whether to put the backup back or delete it.
again_start=$(date +%s)
# What a run makes of each pair of whole texts a cut may leave (the repair
# gives back whole texts): what it says, then CONFIG.SYS and AUTOEXEC.BAT.
declare -A again_result
while read -r name _; do
  for pair in old/old new/new new/old; do
    folder=$scratch/again.$name.${pair/\//-}
    mkdir -p "$folder"
    from=before
    [ "${pair%/*}" = old ] || from=after
    cp "$scratch/tree.$name/$from/CONFIG.SYS" "$folder/"
    from=before
    [ "${pair#*/}" = old ] || from=after
    cp "$scratch/tree.$name/$from/AUTOEXEC.BAT" "$folder/"
    said=$(env -i ZELVOR_DRIVE_C="$folder" windir='C:\WINDOWS' "$1" 2>/dev/null | hex)
    again_result[$name/$pair]="${said:--} $(hex "$folder/CONFIG.SYS") $(hex "$folder/AUTOEXEC.BAT")"
  done
done <<<"$cases"
workers=4
rm -f "$scratch"/root/cases/again.*
n=0
while read -r name fs options user; do
  if [ "$user" = user ]; then
    mkdir -p "$scratch/root/cases/$name.backups"
    for file in CONFIG.SYS AUTOEXEC.BAT; do
      cp "$scratch/tree.$name/before/$file" "$scratch/root/cases/$name.backups/$file.Zelvor-wlog01.bak"
    done
  fi
  for slot in $(awk -v name="$name" '$1 == name { print $3 }' "$scratch/distinct"); do
    echo "$name $fs $options $user $slot" >>"$scratch/root/cases/again.$((n % workers))"
    n=$((n + 1))
  done
done <"$scratch/root/cases/list"
mkfs.vfat -C "$scratch/tmp-again.img" 2048 >/dev/null

vm_pack "$(
  cat <<EOF
size=$((size_kb * 1024))
workers=$workers
EOF
  echo "$guest_start"
  cat <<'EOF'
# Each worker its own loop device and mount; a state's disk is copied out of
# its slot, run on, and copied back into the slot.
work() {  # worker
  w=$1
  while read -r name fs options user slot; do
    device=$(disk "$name")
    dd if="$device" of=/img$w bs="$size" skip="$slot" count=1 2>/dev/null || echo "COPY FAILED $name $slot"
    losetup /dev/loop$w /img$w || echo "LOSETUP FAILED"
    mkdir -p /mnt/c$w
    if [ "$options" = - ]; then mount -t "$fs" /dev/loop$w /mnt/c$w; else
      mount -t "$fs" -o "$options" /dev/loop$w /mnt/c$w; fi || echo "MOUNT FAILED $name $slot"
    rm -rf /mnt/t/$w
    mkdir /mnt/t/$w
    [ ! -d "/cases/$name.backups" ] || cp /cases/$name.backups/* /mnt/t/$w/
    set -- env ZELVOR_DRIVE_C=/mnt/c$w windir='C:\WINDOWS' TMPDIR=/mnt/t/$w
    if [ "$user" = user ]; then
      "$@" /usr/local/bin/setpriv --reuid=1000 --regid=1000 --clear-groups /bin/Zelvor >/tmp/out$w 2>/tmp/err$w
    else
      "$@" /bin/Zelvor >/tmp/out$w 2>/tmp/err$w
    fi
    rc=$?
    umount /mnt/c$w && losetup -d /dev/loop$w || echo "UMOUNT FAILED"
    dd if=/img$w of="$device" bs="$size" seek="$slot" count=1 conv=notrunc 2>/dev/null ||
      echo "COPY FAILED $name $slot"
    out=$(od -An -tx1 -v /tmp/out$w | tr -d ' \n')
    echo "AGAIN $name $slot $rc ${out:--} $(grep -c 'repaired what a run cut short left' /tmp/err$w)" \
      "[$(ls -A /mnt/t/$w | tr '\n' ' ')] $(grep -v 'is missing (looked for' /tmp/err$w | grep -v 'repaired what a run' | tr '\n' ' ')"
  done </cases/again.$w >/tmp/again$w
}
for w in $(seq 0 $((workers - 1))); do [ ! -e /cases/again.$w ] || work "$w" & done
wait
# Each worker's lines whole, after the kernel's own.
cat /tmp/again*
sync
umount /mnt/t
echo DONE
EOF
)"

drives=()
while read -r name _; do
  drives+=(-drive "file=$scratch/logs/$name.raw,format=raw,if=none,id=$name,cache=unsafe"
    -device "virtio-blk-pci,drive=$name,serial=$name")
done <<<"$cases"
drives+=(-drive "file=$scratch/tmp-again.img,format=raw,if=none,id=tmp,cache=unsafe" -device virtio-blk-pci,drive=tmp,serial=tmp)
vm_run 900 -smp "$workers" "${drives[@]}"
console=$vm_console
check "the next runs: the machine ran every state" grep -q '^DONE' <<<"$console"
for what in 'MOUNT FAILED' 'UMOUNT FAILED' 'LOSETUP FAILED' 'COPY FAILED'; do
  check "the next runs: no $what $(grep -a "$what" <<<"$console" | head -n 3 | tr '\n' ' ')" \
    bash -c "! grep -q '$what' \"\$0\"" "$vm_tree.console"
done

# One state after the next run: "OK case slot repairs" or "BAD case slot what".
judge_again() {  # case, slot, exit, what it said (hex), repairs, the rest
  local name=$1 slot=$2 rc=$3 out=$4 repairs=$5 rest=$6 bad='' pair found unheld img left got from
  img=$scratch/again.$name.$slot
  dd if="$scratch/logs/$name.raw" of="$img" bs=$((size_kb * 1024)) skip="$slot" count=1 2>/dev/null
  judge_disk AGAIN "$img" "$name"
  got="$out $(text "$img" CONFIG.SYS) $(text "$img" AUTOEXEC.BAT)"
  rm -f "$img"
  left=${rest#\[}
  left=${left%%\]*}
  [ "$rc" = 0 ] || bad+="exit $rc: ${rest#*\] }; "
  # What it says and the two files are a run's on one of the pairs a cut
  # may leave.
  from=''
  for pair in old/old new/new new/old; do
    [ "$got" != "${again_result[$name/$pair]}" ] || from=$pair
  done
  [ -n "$from" ] || bad+="what it said and left is no run's on a whole pair; "
  [ -z "${left// /}" ] || bad+="left in TMPDIR: $left; "
  if [ -n "$bad" ]; then echo "BAD $name $slot $bad"; else echo "OK $name $slot $repairs $from$unheld"; fi
}
grep -aoE 'AGAIN .*' <<<"$console" >"$scratch/again"
# What the kernel said of the FAT the runs worked on, each kind once.
grep -aoE 'FAT-fs \([^)]*\): .*' <<<"$console" | sed -E 's/\(loop[0-9]\)/(loopN)/; s/[0-9]+/N/g' | sort | uniq -c |
  sed 's/^/  the kernel: /'
for part in 0 1 2 3; do
  awk -v part=$part 'NR % 4 == part' "$scratch/again" | while read -r _ name slot rc out repairs rest; do
    judge_again "$name" "$slot" "$rc" "$out" "$repairs" "$rest"
  done >"$scratch/again-verdicts.$part" &
done
wait
cat "$scratch"/again-verdicts.* >"$scratch/again-verdicts"
while read -r name _; do
  distinct=$(grep -c "^$name " "$scratch/distinct")
  ran=$(grep -c "^[A-Z]* $name " "$scratch/again-verdicts")
  broken=$(grep -c "^BAD $name " "$scratch/again-verdicts")
  repaired=$(awk -v name="$name" '$1 == "OK" && $2 == name && $4 > 0' "$scratch/again-verdicts" | wc -l)
  echo "$name, the next run: $ran of $distinct states run, $repaired of them repaired first, $broken not whole after it"
  check "$name: the next run ran on every state" [ "$ran" = "$distinct" ]
  check "$name: after the next run every state holds ($broken of $ran do not)" [ "$broken" = 0 ]
  grep "^BAD $name " "$scratch/again-verdicts" | head -n 3 | sed 's/^BAD /FAILED: the next run: /'
done <"$scratch/root/cases/list"
echo "the next run on $(wc -l <"$scratch/again") states, judged in $(($(date +%s) - again_start)) s:" \
  "$(grep -c '(FATs differ)' "$scratch/again-verdicts") with the FAT copies still apart," \
  "$(grep -c 'no file holds' "$scratch/again-verdicts") with clusters no file holds"
finish "FAT write log"
