#!/usr/bin/env bash
# The README's way round a kernel without vfat, or a user without root: both
# files copied out of a FAT image with mtools, switched in a folder, copied
# back and given their attribute masks again. The commands are taken from the
# README's one block that uses mattrib, and README.ru.md must hold the same
# block, so neither guide can drift from what is tried here.
# Usage: mtools_route.sh ZELVOR SOURCE_DIR
set -u
source "$(dirname "$0")/../check.sh"
zelvor=$(realpath "$1") source_dir=$2
PATH=$PATH:/usr/sbin:/sbin
for tool in mkfs.fat mcopy mattrib mdir partx; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool (setup.sh installs mtools and dosfstools)"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The block's Zelvor is the one built.
mkdir "$scratch/bin"
ln -s "$zelvor" "$scratch/bin/Zelvor"

route_block() {  # the guide: prints its one fenced block holding mattrib
  awk '/^```/ { if (inside && block ~ /mattrib/) { printf "%s", block; found++ }
               inside = !inside; block = ""; next }
       inside { block = block $0 "\n" }
       END { exit found != 1 }' "$1"
}
block=$(route_block "$source_dir/README.md")
check "README.md has one block using mattrib" [ $? = 0 -a -n "$block" ]
check "README.ru.md has the same block" [ "$(route_block "$source_dir/README.ru.md")" = "$block" ]
check "the block copies back with mcopy -o" grep -q 'mcopy -o' <<<"$block"
check "the block's first line sets img" grep -q '^img=' <<<"$(head -1 <<<"$block")"
# The partition alone takes the block with its first line as the README gives
# it for that case.
partition_line=img=win98.img
check "the README gives $partition_line for a partition image" grep -qF "\`$partition_line\`" "$source_dir/README.md"
check "so does README.ru.md" grep -qF "\`$partition_line\`" "$source_dir/README.ru.md"

le32() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/' | unhex; }
sectors=16384
# A disk as DOS's fdisk leaves it (one active FAT16 partition from sector 63)
# or the partition alone; then the files and their masks, and MSDOS.SYS beside
# them, which the route must leave alone.
new_image() {  # image, disk or partition, CONFIG.SYS mask, AUTOEXEC.BAT mask
  local dir image=$1
  if [ "$2" = disk ]; then
    truncate -s $((sectors * 512)) "$1"
    { printf '\x80\x01\x01\x00\x06\xfe\x3f\x7f'; le32 63; le32 $((sectors - 63)); } |
      dd of="$1" bs=1 seek=446 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$1" bs=1 seek=510 conv=notrunc status=none
    mkfs.fat --offset=63 -h 63 "$1" $(((sectors - 63) / 2)) >/dev/null
    image=$1@@$((63 * 512))
  else
    mkfs.fat -C "$1" $((sectors / 2)) >/dev/null
  fi
  dir=$(dirname "$1")/files
  mkdir "$dir"
  crlf 'files=30' 'buffers=20' >"$dir/CONFIG.SYS"
  crlf '@ECHO OFF' 'path c:\dos' >"$dir/AUTOEXEC.BAT"
  crlf '[Options]' 'BootGUI=0' >"$dir/MSDOS.SYS"
  mcopy -i "$image" "$dir/CONFIG.SYS" "$dir/AUTOEXEC.BAT" "$dir/MSDOS.SYS" :: &&
    mattrib -i "$image" -ahsr $3 ::CONFIG.SYS && mattrib -i "$image" -ahsr $4 ::AUTOEXEC.BAT &&
    mattrib -i "$image" -a +hsr ::MSDOS.SYS || { echo "FAILED: making $1"; exit 1; }
  rm -r "$dir"
}
text() { mcopy -n -i "$1" "::$2" - | hex; }
mask() { local letters; letters=$(mattrib -X -i "$1" "::$2" | grep -o '[AHRS]' | sort | tr -d '\n'); echo "${letters:-none}"; }
names() { mdir -a -b -i "$1" :: | sed 's|^::/||' | sort | tr '\n' ' '; }

off_config=$(crlf 'files=30' 'buffers=20' | hex)
on_config=$( { crlf 'files=30' 'buffers=20'; setup_config 'C:\WINDOWS'; } | hex)
off_batch=$(crlf '@echo off' 'path c:\dos' | hex)
on_batch=$( { crlf '@echo off' 'path c:\dos'; setup_batch 'C:\WINDOWS'; } | hex)
msdos=$(crlf '[Options]' 'BootGUI=0' | hex)

run_block() {  # folder, commands: as a user would, in the folder of the image
  out=$(cd "$1" && PATH=$scratch/bin:$PATH LC_ALL=C.UTF-8 sh -e -c "$2" 2>"$scratch/err")
  rc=$?
}

# Each case: the image, the form of img, the masks to start from (as mattrib
# sets them, and as mask prints them).
for entry in 'disk|+hsr|HRS|+a|A' 'partition||none|+ahr|AHR'; do
  IFS='|' read -r form config_set config_mask batch_set batch_mask <<<"$entry"
  dir=$scratch/$form
  mkdir "$dir"
  new_image "$dir/win98.img" "$form" "$config_set" "$batch_set"
  img=$dir/win98.img commands=$block
  if [ "$form" = disk ]; then
    img=$img@@$((63 * 512))
  else
    commands=$(printf '%s\n' "$partition_line"; sed 1d <<<"$block")
  fi
  name="$form, CONFIG.SYS $config_mask, AUTOEXEC.BAT $batch_mask"
  check "$name: masks set up" [ "$(mask "$img" CONFIG.SYS) $(mask "$img" AUTOEXEC.BAT)" = \
    "$config_mask $batch_mask" ]
  for state in on off; do
    run_block "$dir" "$commands"
    check "$name, switch $state: the commands run through ($(tr '\n' ' ' <"$scratch/err"))" [ "$rc" = 0 ]
    [ "$state" = on ] && said=включена || said=отключена
    check "$name, switch $state: the state said" [ "$out" = "Зеловирпанта $said" ]
    if [ "$state" = on ]; then config=$on_config batch=$on_batch; else config=$off_config batch=$off_batch; fi
    check "$name, switch $state: CONFIG.SYS on the image" [ "$(text "$img" CONFIG.SYS)" = "$config" ]
    check "$name, switch $state: AUTOEXEC.BAT on the image" [ "$(text "$img" AUTOEXEC.BAT)" = "$batch" ]
    check "$name, switch $state: CONFIG.SYS keeps its mask" [ "$(mask "$img" CONFIG.SYS)" = "$config_mask" ]
    check "$name, switch $state: AUTOEXEC.BAT keeps its mask" [ "$(mask "$img" AUTOEXEC.BAT)" = "$batch_mask" ]
    check "$name, switch $state: MSDOS.SYS as it was" \
      [ "$(text "$img" MSDOS.SYS) $(mask "$img" MSDOS.SYS)" = "$msdos HRS" ]
    check "$name, switch $state: no other file on the image" [ "$(names "$img")" = 'AUTOEXEC.BAT CONFIG.SYS MSDOS.SYS ' ]
    # As the README says: the folder goes before the lines switch back.
    rm -rf "$dir/c"
  done
done
finish "the mtools route"
