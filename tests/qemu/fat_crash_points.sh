#!/usr/bin/env bash
# A power cut after every file call of a switch, on a real FAT: a Linux
# kernel booted under QEMU, background write-back put off, each case's FAT image
# a file attached to a loop device and mounted vfat or msdos. A preloaded
# shim (crash_shim.cpp) lets the real program run up to its N-th call that
# may change the disk, copies the loop device's backing file, which then holds
# only what had reached the disk, and kills the program; then N+1 from a
# fresh image, until a run ends before its N-th call, whose disk is copied
# after it exits, still mounted. All in one boot; mtools and fsck.fat -n read
# every copy on the host.
# Each copy must hold each start-up file whole, old or new text, with its
# read-only, hidden and system bits; the pair both old, both new, or
# CONFIG.SYS new beside AUTOEXEC.BAT old; a leftover .NEW a start of the new
# text that DOS shows and may delete, and rm does; a FAT that fsck.fat finds sound but for
# what docs/saving.md names. The copy after the run: the new pair, masks
# exact, nothing beside them, the FAT sound. (fat_judge.sh holds the judging,
# shared with fat_write_log.sh.)
# Cases: the road in one step and the road in place, on and off, vfat and msdos,
# masks, and directory entries of a file and its .NEW in one sector or in
# two; a mount with sys_immutable, as root.
# Usage: fat_crash_points.sh ZELVOR CRASH_SHIM SCRATCH_PARENT
set -u
source "$(dirname "$0")/../check.sh"
source "$(dirname "$0")/fat_vm.sh"
source "$(dirname "$0")/fat_judge.sh"
vm_tools

scratch=$(mktemp -d "$3/fat_crash.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
vm_root "$scratch/root"
vm_add "$1" /bin/Zelvor
vm_add "$2" /lib/crash_shim.so
vm_add "$(command -v setpriv)" /usr/local/bin/setpriv  # busybox has one of its own

size_kb=256  # each image; a cluster is one 512-byte sector
# name, file system, mount options ("-" for none), who runs it (root, or
# user 1000 for a folder it may not write: the road in place), switched on
# or off, CONFIG.SYS's mask, AUTOEXEC.BAT's mask (bits: 1 read-only, 2
# hidden, 4 system, 8 archive), and filler files before the two (14 put
# their entries in the first sector of the folder, the .NEW files' in the
# next).
cases='v1on vfat - root ON 7 0 0
v1of vfat - root OF 8 15 0
v2on vfat - root ON 15 2 14
v2of vfat - root OF 0 5 14
m1on msdos - root ON 3 8 0
m1of msdos - root OF 14 1 0
m2on msdos - root ON 2 7 14
m2of msdos - root OF 9 6 14
i1on vfat uid=1000,gid=1000,dmask=0222,fmask=0022 user ON 7 8 0
i2of vfat uid=1000,gid=1000,dmask=0222,fmask=0022 user OF 0 15 14
j1on msdos uid=1000,gid=1000,dmask=0222,fmask=0022 user ON 2 0 0
j2of msdos uid=1000,gid=1000,dmask=0222,fmask=0022 user OF 8 7 14
s2on vfat sys_immutable root ON 7 13 14'

# Texts of a few clusters each, so that a switch grows or shrinks chains.
filler=()
for n in $(seq -w 1 40); do filler+=("rem a line of the start-up file, number $n"); done
mkdir -p "$scratch/off" "$scratch/on"
crlf 'echo off' 'path c:\dos' "${filler[@]}" >"$scratch/off/AUTOEXEC.BAT"
crlf 'files=30' "${filler[@]}" >"$scratch/off/CONFIG.SYS"
cp "$scratch"/off/* "$scratch/on/"
ZELVOR_DRIVE_C=$scratch/on windir='C:\WINDOWS' "$1" >/dev/null 2>&1 ||
  { echo "FAILED: switching on the host"; exit 1; }
declare -A old_text new_text case_masks
mkdir -p "$scratch/root/cases"
while read -r name fs options user way config_mask batch_mask fillers; do
  tree=$scratch/tree.$name
  from=off
  [ "$way" = ON ] || from=on
  case_masks[$name]="$config_mask $batch_mask"
  case_texts "$name" "$tree" "$scratch/$from" "$1"
  image=$scratch/root/cases/$name.img
  case_image "$name" "$image" "$tree" "$fillers" "$config_mask" "$batch_mask"
  echo "$name $fs $options $user"
done <<<"$cases" >"$scratch/root/cases/list"
mkfs.vfat -s 1 -C "$scratch/root/cases/control.img" "$size_kb" >/dev/null
echo 'before' >"$scratch/control.txt"
mcopy -i "$scratch/root/cases/control.img" "$scratch/control.txt" ::/CONTROL.TXT
mkfs.vfat -C "$scratch/tmp.img" 2048 >/dev/null
# The machine's processors share the cases, each a worker of its own with
# room for up to $per copies a worker.
workers=4 per=400
n=0
while read -r line; do
  echo "$line" >>"$scratch/root/cases/list$((n % workers))"
  n=$((n + 1))
done <"$scratch/root/cases/list"
truncate -s $(((2 + workers * per) * size_kb * 1024)) "$scratch/snapshots.raw"

vm_pack "$(
  cat <<EOF
size=$((size_kb * 1024))
workers=$workers per=$per
EOF
  cat <<'EOF'
# Only what a call makes durable reaches the disk: background write-back put
# off by a day (0 would turn the periodic write-back off but wake the
# flusher at once whenever something becomes dirty).
echo 8640000 >/proc/sys/vm/dirty_writeback_centisecs
echo 8640000 >/proc/sys/vm/dirty_expire_centisecs
chmod 1777 /tmp
chmod 666 /dev/vda
mkdir -p /mnt/t
# The backup of the road in place goes to a FAT of the user's.
mount -t vfat -o uid=1000,gid=1000 /dev/vdb /mnt/t || echo "MOUNT FAILED tmp"
snapshot() { dd if=/img$1 of=/dev/vda bs=4096 seek=$(($2 * size / 4096)) conv=notrunc 2>/dev/null; }
attach() {  # case's image, file system, options, worker
  cp "/cases/$1.img" /img$4
  mkdir -p /mnt/c$4
  losetup /dev/loop$4 /img$4 || echo "LOSETUP FAILED"
  if [ "$3" = - ]; then mount -t "$2" /dev/loop$4 /mnt/c$4; else mount -t "$2" -o "$3" /dev/loop$4 /mnt/c$4; fi ||
    echo "MOUNT FAILED $1"
}
detach() { umount /mnt/c$1 && losetup -d /dev/loop$1 || echo "UMOUNT FAILED"; }
# The control: a write not flushed has not reached the copy, one flushed has.
attach control vfat - 0
echo 'not flushed' >>/mnt/c0/CONTROL.TXT
echo 'not flushed' >/mnt/c0/NEW.TXT
snapshot 0 0
sync /mnt/c0/CONTROL.TXT /mnt/c0/NEW.TXT
snapshot 0 1
detach 0
echo "CONTROL"
# Each worker its own loop device, mount and slots for its cases.
work() {  # worker
  w=$1
  slot=$((2 + w * per))
  mkdir -p /mnt/t/$w
  chown 1000:1000 /mnt/t/$w
  while read -r name fs options user; do
    n=1
    while [ "$slot" -lt "$((2 + (w + 1) * per))" ]; do
      attach "$name" "$fs" "$options" "$w"
      set -- env ZELVOR_DRIVE_C=/mnt/c$w windir='C:\WINDOWS' TMPDIR=/mnt/t/$w LD_PRELOAD=/lib/crash_shim.so \
        ZELVOR_CRASH_PREFIX=/mnt/ ZELVOR_CRASH_AT=$n ZELVOR_CRASH_IMAGE=/img$w ZELVOR_CRASH_OUT=/dev/vda \
        ZELVOR_CRASH_OFFSET=$((slot * size)) ZELVOR_CRASH_WHAT=/tmp/what$w
      rm -f /tmp/what$w
      if [ "$user" = user ]; then
        "$@" /usr/local/bin/setpriv --reuid=1000 --regid=1000 --clear-groups /bin/Zelvor >/dev/null 2>/tmp/err$w
      else
        "$@" /bin/Zelvor >/dev/null 2>/tmp/err$w
      fi
      rc=$?
      if [ "$rc" = 137 ]; then
        echo "SNAP $slot $name $n $(cat /tmp/what$w 2>/dev/null)"
        # What the cut leaves, rm deletes (on an msdos mount in small letters).
        for file in /mnt/c$w/*.NEW /mnt/c$w/*.new; do
          [ ! -e "$file" ] || rm -f "$file" || echo "RM FAILED $name $n $file"
        done
      else
        snapshot "$w" "$slot"
        echo "FINAL $slot $name $n $rc $(grep -v 'warning:' /tmp/err$w | tr '\n' ' ')"
      fi
      detach "$w"
      rm -f /mnt/t/$w/*
      slot=$((slot + 1))
      n=$((n + 1))
      [ "$rc" = 137 ] || break
    done
  done </cases/list$w
}
for w in $(seq 0 $((workers - 1))); do work "$w" & done
wait
umount /mnt/t
echo DONE
EOF
)"

vm_accel
vm_run 600 -smp "$workers" -drive "file=$scratch/snapshots.raw,format=raw,if=virtio,cache=unsafe" \
  -drive "file=$scratch/tmp.img,format=raw,if=virtio,cache=unsafe"
console=$vm_console
check "the machine ran every case" grep -q '^DONE' <<<"$console"
vm_no_failures 'INSMOD FAILED' 'MOUNT FAILED' 'UMOUNT FAILED' 'LOSETUP FAILED' 'SNAPSHOT FAILED' 'RM FAILED'

start=$(date +%s)
mkdir "$scratch/snap"
image() {  # slot -> the copy in it, as a file of its own
  local file=$scratch/snap/$1
  [ -e "$file" ] ||
    dd if="$scratch/snapshots.raw" of="$file" bs=$((size_kb * 1024)) skip="$1" count=1 2>/dev/null
  echo "$file"
}
# The control.
check "control: a write not flushed is not in the copy" [ "$(text "$(image 0)" CONTROL.TXT)" = "$(echo before | hex)" ]
check "control: nor a new file not flushed" bash -c "! mdir -b -i '$(image 0)' ::/ | grep -q NEW.TXT"
check "control: a flushed write is" [ "$(text "$(image 1)" CONTROL.TXT)" = "$(printf 'before\nnot flushed\n' | hex)" ]
check "control: and a flushed new file" [ "$(text "$(image 1)" NEW.TXT)" = "$(echo 'not flushed' | hex)" ]

# One copy: "OK case" or "BAD case what is wrong".
judge() {  # SNAP or FINAL, slot, case, call number, the rest of the line
  local kind=$1 slot=$2 name=$3 n=$4 rest=$5 bad='' pair unheld rc report
  judge_disk "$kind" "$(image "$slot")" "$name"
  kind+=$unheld
  if [ "$kind" = FINAL ]; then
    [ "$n" -gt 1 ] || bad+="it ran no call; "
    read -r rc report <<<"$rest"
    [ "$rc" = 0 ] || bad+="exit $rc: $report; "
  fi
  if [ -n "$bad" ]; then echo "BAD $name $kind after call $n ($rest): $bad"; else echo "OK $name $kind"; fi
}

# Four at a time.
grep -aoE '^(SNAP|FINAL) .*' <<<"$console" >"$scratch/copies"
for part in 0 1 2 3; do
  awk -v part=$part 'NR % 4 == part' "$scratch/copies" | while read -r kind slot name n rest; do
    judge "$kind" "$slot" "$name" "$n" "$rest"
  done >"$scratch/verdicts.$part" &
done
wait
cat "$scratch"/verdicts.* >"$scratch/verdicts"
while read -r name _; do
  total=$(grep -c "^[A-Z]* $name " "$scratch/verdicts")
  broken=$(grep -c "^BAD $name " "$scratch/verdicts")
  check "$name: ran to the end ($total copies)" grep -q "^[A-Z]* $name FINAL" "$scratch/verdicts"
  check "$name: every copy holds ($broken of $total do not)" [ "$broken" = 0 ]
  # The first few say what went wrong, then each kind of fault once.
  grep "^BAD $name " "$scratch/verdicts" | sort -t' ' -k6n | head -n 3 | sed 's/^BAD /FAILED: /'
  grep "^BAD $name " "$scratch/verdicts" | sed -E -e 's/^[^:]*: //' -e 's/[0-9A-F]{4}\.NEW/XXXX.NEW/g' \
    -e 's/[0-9]+/N/g' | tr ';' '\n' | sed 's/^ *//' | grep . | sort | uniq -c | sed "s/^/  $name: /"
done <<<"$cases"
echo "$(grep -c . "$scratch/verdicts") copies read in $(($(date +%s) - start)) s," \
  "$(grep -c '^BAD' "$scratch/verdicts") do not hold, $(grep -c 'no file holds' "$scratch/verdicts") hold but" \
  "with clusters that no file holds"
finish "FAT crash points"
