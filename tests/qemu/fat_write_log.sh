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
# each start-up file whole, old or new text, or on the road in place its
# backup, on the same disk and in the same log, the old text whole; with its
# read-only, hidden and system bits; the pair old/old, new/new or new/old; a
# leftover .NEW a start of the new text that DOS shows; fsck.fat -n finding
# nothing but what docs/saving.md names), the whole log as the disk after a
# run; and fsck.fat -a on a copy must leave both files whole, old or new text
# (or the old one in the backup).
# Cases: the road in one step (root) and the road in place (a user who may not
# write the folder), on and off, vfat and msdos, masks, texts that grow or
# shrink across a cluster boundary and texts that do not, the entries of a
# file and its .NEW in one sector or in two.
# Then the next run on every distinct state, judged as after a run (below).
#
# Beyond what fat_judge.sh allows, a cut between two sector writes leaves
# findings docs/saving.md names harmless ("What fsck.fat or ScanDisk may
# find"): the two FAT copies written apart, a leftover .NEW whose entry
# reached the disk before its data, and a start-up file whose chain is longer
# than its size (cut after its room was flushed, or shrunk before its tail
# was freed). Each is counted by kind (harmless); the next run must then heal
# every such state. Any other finding fails the test.
# Usage: fat_write_log.sh ZELVOR WRITE_LOG_REPLAY SCRATCH_PARENT
set -u
source "$(dirname "$0")/../check.sh"
source "$(dirname "$0")/fat_vm.sh"
source "$(dirname "$0")/fat_judge.sh"
vm_tools

# Those kinds, as the summary below spells them (numbers as N).
harmless='fsck.fat: FATs differ but appear to be intact. Using first FAT.
CONFXXXX.NEW is not a start of the new text
AUTOXXXX.NEW is not a start of the new text
fsck.fat: /CONFIG.SYS File size is N bytes, cluster chain length is > N bytes. Truncating file to N bytes.
fsck.fat: /AUTOEXEC.BAT File size is N bytes, cluster chain length is > N bytes. Truncating file to N bytes.'

scratch=$(mktemp -d "$3/fat_write_log.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
vm_root "$scratch/root"
vm_add "$1" /bin/Zelvor
vm_add "$(command -v setpriv)" /usr/local/bin/setpriv  # busybox has one of its own
replay=$2

size_kb=256  # each FAT; a cluster is one 512-byte sector
# Each case's disk holds two FATs, so that one log holds what the road in
# place writes to both: partition 1 is the drive (from sector 1), partition 2
# the backup folder, TMPDIR (a FAT of the user's).
part_sectors=$((size_kb * 2))
drive_at=1
backups_at=$((1 + part_sectors))
disk_bytes=$(((1 + 2 * part_sectors) * 512))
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

le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# A disk of the drive's FAT and the backup folder's, each a primary
# partition of type 6 (FAT16) in an MBR of the disk's first sector.
case_disk() {  # drive's FAT, backups' FAT, disk
  local entry n=0 at
  truncate -s 0 "$3"
  truncate -s "$disk_bytes" "$3"
  for at in "$drive_at" "$backups_at"; do
    entry='\x00\x00\x00\x00\x06\x00\x00\x00'"$(le32 "$at")$(le32 "$part_sectors")"
    printf "$entry" | dd of="$3" bs=1 seek=$((446 + 16 * n)) conv=notrunc 2>/dev/null
    n=$((n + 1))
  done
  printf '\x55\xaa' | dd of="$3" bs=1 seek=510 conv=notrunc 2>/dev/null
  dd if="$1" of="$3" bs=512 seek="$drive_at" conv=notrunc 2>/dev/null &&
    dd if="$2" of="$3" bs=512 seek="$backups_at" conv=notrunc 2>/dev/null ||
    { echo "FAILED: making the disk $3"; exit 1; }
}
# The two partitions of a state of a case's disk, each in a file of its own:
# the drive in IMAGE, the backup folder in IMAGE.backups.
state_partitions() {  # case, slot, image
  local at part=$3
  for at in "$drive_at" "$backups_at"; do
    dd if="$scratch/logs/$1.raw" of="$part" bs=512 skip=$(($2 * disk_bytes / 512 + at)) \
      count="$part_sectors" 2>/dev/null
    part=$3.backups
  done
}

declare -A old_text new_text case_masks
mkdir -p "$scratch/root/cases" "$scratch/logs"
while read -r name fs options user way config_mask batch_mask fillers shape; do
  case_masks[$name]="$config_mask $batch_mask"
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
  image=$scratch/drive.$name.img
  case_image "$name" "$image" "$tree" "$fillers" "$config_mask" "$batch_mask"
  mkfs.vfat -s 1 -C "$scratch/backups.$name.img" "$size_kb" >/dev/null
  case_disk "$image" "$scratch/backups.$name.img" "$scratch/logs/$name.start"
  # The machine writes to a copy; the case's disk stays as the log began.
  cp "$scratch/logs/$name.start" "$scratch/logs/$name.img"
  : >"$scratch/logs/$name.log"
  echo "$name $fs $options $user" >>"$scratch/root/cases/list"
done <<<"$cases"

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
EOF
)
vm_pack "$guest_start
$(
  cat <<'EOF'
while read -r name fs options user; do
  device=$(disk "$name")
  mkdir -p "/mnt/$name" "/mnt/b/$name"
  if [ "$options" = - ]; then mount -t "$fs" "${device}1" "/mnt/$name"; else
    mount -t "$fs" -o "$options" "${device}1" "/mnt/$name"; fi || echo "MOUNT FAILED $name"
  # The backup of the road in place goes to the disk's other FAT, the user's.
  mount -t vfat -o uid=1000,gid=1000 "${device}2" "/mnt/b/$name" || echo "MOUNT FAILED $name backups"
  set -- env ZELVOR_DRIVE_C=/mnt/$name windir='C:\WINDOWS' TMPDIR=/mnt/b/$name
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
vm_accel
vm_run 300 "${drives[@]}"
console=$vm_console
check "the machine ran every case" grep -q '^DONE' <<<"$console"
vm_no_failures 'INSMOD FAILED' 'MOUNT FAILED'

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
  dd if="$scratch/logs/$name.raw" of="$scratch/logs/$name.full" bs="$disk_bytes" skip="$full" count=1 \
    2>/dev/null
  # The control: the log holds every write the disk took.
  check "$name: the whole log gives the disk QEMU left" cmp -s "$scratch/logs/$name.full" "$scratch/logs/$name.img"
  check "$name: the log has the run's flushes" [ "${flushes:-0}" -ge 2 ]
  grep -v -e '^FULL ' -e '^LOG ' "$scratch/logs/$name.states" | sed "s/^/$name $full /" >>"$scratch/states"
done <<<"$cases"

# One distinct state: "OK case slot" or "BAD case slot what is wrong".
judge() {  # case, slot, the slot of the whole log
  local name=$1 slot=$2 full=$3 kind=SNAP bad='' pair unheld img file got backups_img
  img=$scratch/judge.$name.$slot
  backups_img=$img.backups
  state_partitions "$name" "$slot" "$img"
  [ "$slot" != "$full" ] || kind=FINAL
  judge_disk "$kind" "$img" "$name"
  fsck.fat -a "$img" >/dev/null 2>&1
  for file in CONFIG.SYS AUTOEXEC.BAT; do
    got=$(text "$img" "$file")
    [ "$got" = "${old_text[$name/$file]}" ] || [ "$got" = "${new_text[$name/$file]}" ] ||
      holds_old_in_backup "$backups_img" "$file" "$name" ||
      bad+="after fsck.fat -a $file holds neither text, nor its backup the old one; "
  done
  rm -f "$img" "$backups_img"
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

declare -A road_states road_harmless
while read -r name _ _ user _; do
  road="in one step"
  [ "$user" != user ] || road='in place'
  states=$(grep -c "^$name " "$scratch/states")
  distinct=$(grep -c "^$name " "$scratch/distinct")
  # Each kind of fault once, with its count of states (and of prefixes of
  # the log among them: the order the kernel wrote) and the first state; then
  # the states with faults and those with a fault not harmless.
  summary=$(harmless=$harmless awk -F'\t' -v name="$name" '
    BEGIN {
      n = split(ENVIRON["harmless"], list, "\n")
      for (i = 1; i <= n; i++) known[list[i]] = 1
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
          ((kind in known) ? " (harmless)" : "") "; e.g. " example
      }
      print "COUNTS " length(faulty) " " length(failing)
    }' "$scratch/faults")
  read -r _ faulty failing <<<"$(grep '^COUNTS ' <<<"$summary")"
  echo "$name ($road): $states states ($distinct distinct), $faulty with faults"
  grep -v '^COUNTS ' <<<"$summary" | sort -t: -k3
  check "$name: every state holds ($failing of $states do not)" [ "$failing" = 0 ]
  road_states[$road]=$((${road_states[$road]:-0} + states))
  road_harmless[$road]=$((${road_harmless[$road]:-0} + faulty - failing))
done <"$scratch/root/cases/list"
echo "harmless findings: on the road in place in ${road_harmless[in place]} of ${road_states[in place]} states," \
  "on the road in one step in ${road_harmless[in one step]} of ${road_states[in one step]}"
echo "$(wc -l <"$scratch/states") states ($(wc -l <"$scratch/distinct") distinct) read in" \
  "$(($(date +%s) - start)) s, $(awk -F'\t' '$2 != "OK" { print $1, $3 }' "$scratch/faults" | sort -u | wc -l)" \
  "with faults, $(grep -c 'no file holds' "$scratch/verdicts") distinct ones holding but with clusters no file holds"

# The next run on every distinct state, as a user runs the program again
# after the power came back: the state's disk mounted as its case mounted it,
# the run as its case's user, and then the disk judged as after a run
# (judge_disk AGAIN): both files whole, the pair switched as the run says,
# nothing of the program's own left, in the folder or in TMPDIR (the state's
# own backup folder, as the cut left it).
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
# Each case's states to one worker, the biggest cases first to the worker
# with the fewest so far: a state is run with its drive mounted where the
# cut run had it, since a backup names its file by its full name where FAT
# keeps no identity that lasts, so no two workers may mount one case at once.
workers=4
rm -f "$scratch"/root/cases/again.*
declare -A load=()
for w in $(seq 0 $((workers - 1))); do load[$w]=0; done
while read -r states name fs options user; do
  least=0
  for w in "${!load[@]}"; do [ "${load[$w]}" -ge "${load[$least]}" ] || least=$w; done
  load[$least]=$((load[$least] + states))
  for slot in $(awk -v name="$name" '$1 == name { print $3 }' "$scratch/distinct"); do
    echo "$name $fs $options $user $slot" >>"$scratch/root/cases/again.$least"
  done
done < <(while read -r name rest; do
  echo "$(awk -v name="$name" '$1 == name' "$scratch/distinct" | wc -l) $name $rest"
done <"$scratch/root/cases/list" | sort -rn)

vm_pack "$(
  cat <<EOF
size=$disk_bytes
drive_at=$((drive_at * 512)) backups_at=$((backups_at * 512))
workers=$workers
EOF
  echo "$guest_start"
  cat <<'EOF'
# Each worker two loop devices (the drive and the backup folder) and their
# mounts; a state's disk is copied out of its slot, run on, and copied back
# into the slot.
work() {  # worker
  w=$1 c=$((2 * $1)) b=$((2 * $1 + 1))
  mkdir -p /mnt/b$w
  while read -r name fs options user slot; do
    mkdir -p "/mnt/$name"
    device=$(disk "$name")
    dd if="$device" of=/img$w bs="$size" skip="$slot" count=1 2>/dev/null || echo "COPY FAILED $name $slot"
    losetup -o "$drive_at" /dev/loop$c /img$w && losetup -o "$backups_at" /dev/loop$b /img$w ||
      echo "LOSETUP FAILED"
    if [ "$options" = - ]; then mount -t "$fs" /dev/loop$c "/mnt/$name"; else
      mount -t "$fs" -o "$options" /dev/loop$c "/mnt/$name"; fi || echo "MOUNT FAILED $name $slot"
    mount -t vfat -o uid=1000,gid=1000 /dev/loop$b /mnt/b$w || echo "MOUNT FAILED $name $slot backups"
    set -- env ZELVOR_DRIVE_C="/mnt/$name" windir='C:\WINDOWS' TMPDIR=/mnt/b$w
    if [ "$user" = user ]; then
      "$@" /usr/local/bin/setpriv --reuid=1000 --regid=1000 --clear-groups /bin/Zelvor >/tmp/out$w 2>/tmp/err$w
    else
      "$@" /bin/Zelvor >/tmp/out$w 2>/tmp/err$w
    fi
    rc=$?
    left=$(ls -A /mnt/b$w | tr '\n' ' ')
    umount "/mnt/$name" && umount /mnt/b$w && losetup -d /dev/loop$c && losetup -d /dev/loop$b ||
      echo "UMOUNT FAILED"
    dd if=/img$w of="$device" bs="$size" seek="$slot" count=1 conv=notrunc 2>/dev/null ||
      echo "COPY FAILED $name $slot"
    out=$(od -An -tx1 -v /tmp/out$w | tr -d ' \n')
    echo "AGAIN $name $slot $rc ${out:--} $(grep -c 'repaired what a run cut short left' /tmp/err$w)" \
      "[$left] $(grep -v 'is missing (looked for' /tmp/err$w | grep -v 'repaired what a run' | tr '\n' ' ')"
  done </cases/again.$w >/tmp/again$w
}
for w in $(seq 0 $((workers - 1))); do [ ! -e /cases/again.$w ] || work "$w" & done
wait
# Each worker's lines whole, after the kernel's own.
cat /tmp/again*
sync
echo DONE
EOF
)"

drives=()
while read -r name _; do
  drives+=(-drive "file=$scratch/logs/$name.raw,format=raw,if=none,id=$name,cache=unsafe"
    -device "virtio-blk-pci,drive=$name,serial=$name")
done <<<"$cases"
vm_run 900 -smp "$workers" "${drives[@]}"
console=$vm_console
check "the next runs: the machine ran every state" grep -q '^DONE' <<<"$console"
vm_no_failures 'MOUNT FAILED' 'UMOUNT FAILED' 'LOSETUP FAILED' 'COPY FAILED'

# One state after the next run: "OK case slot repairs" or "BAD case slot what".
judge_again() {  # case, slot, exit, what it said (hex), repairs, the rest
  local name=$1 slot=$2 rc=$3 out=$4 repairs=$5 rest=$6 bad='' pair unheld img left got from
  local backups_img
  img=$scratch/again.$name.$slot
  backups_img=$img.backups
  state_partitions "$name" "$slot" "$img"
  again_said=$rest
  judge_disk AGAIN "$img" "$name"
  got="$out $(text "$img" CONFIG.SYS) $(text "$img" AUTOEXEC.BAT)"
  rm -f "$img" "$backups_img"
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
  local file
  for file in $left; do
    named_in_again "$file" 'is not known to be a backup of' || bad+="left in TMPDIR: $file; "
  done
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
