#!/usr/bin/env bash
# The disk model's rules of FAT against a real kernel's FAT: each probe of
# fat_rules.txt is played on the model (fat_rule_model) and, in a Linux
# booted under QEMU with background write-back put off, on a fresh FAT image
# attached to a loop device and mounted vfat, then msdos (fat_rule_guest),
# which copies the loop device's backing file after each call: what had
# reached the disk. mtools and fsck.fat -n read each copy on the host into
# the same canonical text the model's player writes, and the two must agree
# step by step, or, where a step says what the kernel shows instead, the
# kernel must show that, and it must differ from the model.
# Usage: fat_rules.sh SEQUENCES GUEST_PLAYER MODEL_PLAYER SCRATCH_PARENT
set -u
source "$(dirname "$0")/../check.sh"
source "$(dirname "$0")/fat_vm.sh"
sequences=$1 guest=$2 model=$3
vm_tools

scratch=$(mktemp -d "$4/fat_rules.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/model" "$scratch/disk"
"$model" "$sequences" "$scratch/model" || { echo "FAILED: the model's player"; exit 1; }
probes=$(awk '$1 == "probe" { print $2 }' "$sequences")
vm_root "$scratch/root"
vm_add "$guest" /bin/fat_rule_guest
cp "$sequences" "$scratch/root/rules.txt"
size_kb=256  # each image; a cluster is one 512-byte sector
mkfs.vfat -s 1 -C "$scratch/root/blank.img" "$size_kb" >/dev/null || { echo "FAILED: mkfs.vfat"; exit 1; }
slots=$((2 * ($(grep -c . "$scratch/model/steps") + $(grep -c . <<<"$probes"))))
truncate -s $((slots * size_kb * 1024)) "$scratch/snapshots.raw"

vm_pack "$(
  echo "size=$((size_kb * 1024)) probes='$(tr '\n' ' ' <<<"$probes")'"
  cat <<'EOF'
# Only what a call makes durable reaches the disk: background write-back put
# off by a day.
echo 8640000 >/proc/sys/vm/dirty_writeback_centisecs
echo 8640000 >/proc/sys/vm/dirty_expire_centisecs
mkdir -p /mnt/c
slot=0
for fs in vfat msdos; do
  for probe in $probes; do
    cp /blank.img /img
    losetup /dev/loop0 /img || echo "LOSETUP FAILED"
    mount -t "$fs" /dev/loop0 /mnt/c || echo "MOUNT FAILED $fs"
    echo "RUN $fs $probe"
    /bin/fat_rule_guest /rules.txt "$probe" /mnt/c /img /dev/vda "$slot" "$size" >/tmp/out
    cat /tmp/out
    slot=$((slot + $(grep -c '^SNAP' /tmp/out)))
    umount /mnt/c && losetup -d /dev/loop0 || echo "UMOUNT FAILED"
  done
done
echo DONE
EOF
)"

vm_accel
vm_run 300 -drive "file=$scratch/snapshots.raw,format=raw,if=virtio,cache=unsafe"
console=$vm_console
check "the machine ran every probe" grep -q '^DONE' <<<"$console"
vm_no_failures 'INSMOD FAILED' 'MOUNT FAILED' 'UMOUNT FAILED' 'LOSETUP FAILED' 'PROBE FAILED'

start=$(date +%s)
# What fsck.fat -n finds, by file ("NAME CHAIN"), and "lost N"; anything
# else it says as "fsck WHAT".
findings() {  # image
  fsck.fat -n "$1" 2>&1 | awk '
    /^fsck\.fat |files, .* clusters$|^Leaving filesystem unchanged|^$/ { next }
    /Dirty bit is set|Automatically removing dirty bit|^ *Fs was not properly unmounted/ { next }
    /^\/.*  and$/ { sub(/  and$/, ""); pair = substr($0, 2); next }
    /^\// { file = substr($0, 2); next }
    /^  share clusters\.$/ { set(pair, "shared"); set(file, "shared"); next }
    /^  Truncating second to 0 bytes\.$|^  Truncating file to [0-9]+ bytes\.$|^  Assuming EOF\.$/ { next }
    /^  Contains a free cluster/ { set(file, "free"); next }
    /cluster chain length is > / { set(file, "long"); next }
    /cluster chain length is / { set(file, "short"); next }
    /^Reclaimed [0-9]+ unused clusters?/ { print "lost " $2; next }
    { print "fsck " $0 }
    function rank(chain) {
      return chain == "free" ? 4 : chain == "shared" ? 3 : chain == "long" ? 2 : chain == "short" ? 1 : 0
    }
    function set(name, chain) { if (rank(chain) > rank(found[name])) found[name] = chain }
    END { for (name in found) print "FILE " name " " found[name] }'
}
# One copy as the model's player writes its disk (see fat_rule_model.cpp).
canonical() {  # image
  local img=$1 name ext size mask letters chain text line
  local -A chain_of=() mask_of=()
  while read -r kind name chain; do
    if [ "$kind" = FILE ]; then chain_of[$name]=$chain; else echo "$kind $name $chain" | sed 's/ *$//'; fi
  done < <(findings "$img")
  while IFS= read -r line; do
    name=${line:13}
    mask=''
    for letters in R H S A; do [[ ${line:0:13} == *$letters* ]] && mask+=$letters; done
    mask_of[${name#::/}]=${mask:--}
  done < <(mattrib -i "$img" '::/*' 2>/dev/null)
  declare -A seen=()
  while read -r name ext size _; do
    name=$name.$ext
    chain=${chain_of[$name]:-ok}
    [[ $name =~ ^F[0-9][0-9]\.TXT$ ]] && [ "$chain" = ok ] && continue
    if [ -n "${seen[$name]+set}" ] || { [ "$chain" != ok ] && [ "$chain" != long ]; }; then
      text='*'
    elif [ "$size" = 0 ]; then
      text=-
    else
      # A text of one letter names its write.
      text=$(mcopy -n -i "$img" "::/$name" - 2>/dev/null | head -c "$size" | od -An -v -tx1 |
        tr -s ' ' '\n' | grep . | sort -u)
      if [[ $text =~ ^(6[1-9a-f]|7[0-9a])$ ]]; then text=$(printf "\\x$text"); else text='?'; fi
    fi
    seen[$name]=1
    echo "$name $size ${mask_of[$name]:--} $text $chain"
  done < <(mdir -a -i "$img" ::/ 2>/dev/null | awk '$3 ~ /^[0-9]+$/ && $4 ~ /^[0-9]+-[0-9]+-[0-9]+$/')
}
image() {  # slot -> the copy in it, as a file of its own
  local file=$scratch/disk/$1.img
  dd if="$scratch/snapshots.raw" of="$file" bs=$((size_kb * 1024)) skip="$1" count=1 2>/dev/null
  echo "$file"
}
# The console may run the first line on from the firmware's.
fs='' probe=''
grep -aoE '(RUN (vfat|msdos)|SNAP) .*' <<<"$console" | while read -r kind a b; do
  if [ "$kind" = RUN ]; then
    fs=$a probe=$b
  else
    echo "$a $fs $probe $b"
  fi
done >"$scratch/snaps"
for part in 0 1 2 3; do
  awk -v part=$part 'NR % 4 == part' "$scratch/snaps" | while read -r slot fs probe step; do
    canonical "$(image "$slot")" | LC_ALL=C sort >"$scratch/disk/$probe.$fs.$step.disk"
  done &
done
wait

agree=0 differ=0
while read -r slot fs probe step; do
  base=$probe.$fs.$step
  call=$(awk -v p="$probe" -v n="$step" '$1 == p && $2 == n { $1 = $2 = ""; print substr($0, 3) }' \
    "$scratch/model/steps")
  what="$probe on $fs, step $step${call:+ ($call)}"
  if [ -e "$scratch/model/$base.kernel" ]; then
    differ=$((differ + 1))
    check "$what: the kernel shows what the sequence says" \
      cmp -s "$scratch/model/$base.kernel" "$scratch/disk/$base.disk"
    check "$what: which is not what the model shows" \
      bash -c '! cmp -s "$0" "$1"' "$scratch/model/$base.kernel" "$scratch/model/$base.model"
    cmp -s "$scratch/model/$base.kernel" "$scratch/disk/$base.disk" ||
      diff "$scratch/model/$base.kernel" "$scratch/disk/$base.disk" | sed 's/^/    kernel: /'
  else
    agree=$((agree + 1))
    check "$what: the kernel shows what the model does" \
      cmp -s "$scratch/model/$base.model" "$scratch/disk/$base.disk"
    cmp -s "$scratch/model/$base.model" "$scratch/disk/$base.disk" ||
      diff "$scratch/model/$base.model" "$scratch/disk/$base.disk" | sed 's/^/    model: /'
  fi
done <"$scratch/snaps"
check "every step of every probe was copied" \
  [ "$(grep -c . "$scratch/snaps")" = "$slots" ]
echo "$(grep -c . "$scratch/snaps") copies read in $(($(date +%s) - start)) s: $agree where the model" \
  "and the kernel agree, $differ where the kernel differs as the sequences say"
finish "FAT rules"
