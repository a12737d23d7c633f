#!/usr/bin/env bash
# The real program on a real FAT file system: a Linux kernel booted under
# QEMU with FAT images as disks, mounted vfat, msdos, and vfat with folders
# its user may not write (the in-place road, with files of every mask, read-
# only ones too). Every mask of read-only, hidden, system and archive, on
# CONFIG.SYS and AUTOEXEC.BAT, is switched on, off and with -S; mtools then
# reads back each file's text and mask, which must be as they were, and
# whether anything was left beside them. On a vfat mount with sys_immutable,
# where a file with System cannot be changed, root switches every mask; a
# user, who may not take the bit away, is refused with both files as they
# were and nothing left, a backup neither. A folder with no CONFIG.SYS but
# its .OLD and .NEW files, as a power cut between Windows 98's two renames
# leaves them (the .OLD with the file's mask), gets the name back on the
# .OLD, the .NEW deleted, and is then switched: vfat, msdos (whose rename
# clears Hidden) and sys_immutable. While another run holds a drive
# folder's lock (as root, and on a folder the user may not write), a run
# stops with its report and changes nothing. One boot for all the cases.
# Where no QEMU or kernel can be had, it says why and reports itself skipped.
# Usage: fat_disk.sh ZELVOR_STATIC SCRATCH_PARENT
set -u
source "$(dirname "$0")/../check.sh"
source "$(dirname "$0")/fat_vm.sh"
vm_tools

scratch=$(mktemp -d "$2/fat_disk.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The initramfs: the program linked statically, as the Linux release ships
# it, alone; setpriv with the libraries it loads.
vm_root "$scratch/root"
vm_add_alone "$1" /bin/Zelvor
vm_add "$(command -v setpriv)" /usr/local/bin/setpriv  # busybox has one of its own
command -v flock >/dev/null || skip "no flock (util-linux)"
vm_add "$(command -v flock)" /usr/local/bin/flock  # busybox has none

# The cases: one folder per mask and way of switching, on each disk. Mask
# bits: 1 read-only, 2 hidden, 4 system, 8 archive; AUTOEXEC.BAT gets the
# opposite mask of CONFIG.SYS in the same folder. ON: switched on; OF:
# switched off; SO: -S with the setup off; SN: -S with it on; BR: between
# the two renames (CONFIG.SYS's mask on its .OLD), switched on once repaired.
cases=0
off_batch=$(crlf 'echo off' 'path c:\dos' | hex)
off_config=$(crlf 'files=30' | hex)
on_batch=$({ crlf '@echo off' 'path c:\dos'; setup_batch 'C:\WINDOWS'; } | hex)
on_config=$({ crlf 'files=30'; setup_config 'C:\WINDOWS'; } | hex)
off_batch_after=$(crlf '@echo off' 'path c:\dos' | hex)
disks=(vfat msdos inplace immutable refused)
# What a case of the refused disk must leave: either file has System.
refused_text="Operation not permitted"
declare -A expect_text expect_mask
for disk in "${disks[@]}"; do
  tree=$scratch/tree.$disk
  mkdir -p "$tree"
  ways=(ON OF SO SN BR)
  [ "$disk" != inplace ] || ways=(ON OF)
  [ "$disk" != immutable ] || ways=(ON OF BR)
  [ "$disk" != refused ] || ways=(ON)
  declare -A by_mask=()
  for way in "${ways[@]}"; do
    masks=$(seq 0 15)
    # -S finding the setup on writes nothing: a few masks will do.
    [ "$way" != SN ] || masks='0 7 8 15'
    [ "$way" != BR ] || masks='0 2 7 15'
    [ "$disk" != refused ] || masks='0 4 7 10'
    for mask in $masks; do
      folder=$way$(printf '%02d' "$mask")
      mkdir "$tree/$folder"
      case $way in
        ON | SO) crlf 'echo off' 'path c:\dos' >"$tree/$folder/AUTOEXEC.BAT"; crlf 'files=30' >"$tree/$folder/CONFIG.SYS"
          expect_text[$disk/$folder/AUTOEXEC.BAT]=$on_batch expect_text[$disk/$folder/CONFIG.SYS]=$on_config ;;
        OF) unhex <<<"$on_batch" >"$tree/$folder/AUTOEXEC.BAT"; unhex <<<"$on_config" >"$tree/$folder/CONFIG.SYS"
          expect_text[$disk/$folder/AUTOEXEC.BAT]=$off_batch_after expect_text[$disk/$folder/CONFIG.SYS]=$off_config ;;
        BR) crlf 'echo off' 'path c:\dos' >"$tree/$folder/AUTOEXEC.BAT"; crlf 'files=30' >"$tree/$folder/CONF1A2B.OLD"
          unhex <<<"$on_config" >"$tree/$folder/CONF1A2B.NEW"
          expect_text[$disk/$folder/AUTOEXEC.BAT]=$on_batch expect_text[$disk/$folder/CONFIG.SYS]=$on_config ;;
        SN) unhex <<<"$on_batch" >"$tree/$folder/AUTOEXEC.BAT"; unhex <<<"$on_config" >"$tree/$folder/CONFIG.SYS"
          expect_text[$disk/$folder/AUTOEXEC.BAT]=$on_batch expect_text[$disk/$folder/CONFIG.SYS]=$on_config ;;
      esac
      if [ "$disk" = refused ]; then
        expect_text[$disk/$folder/AUTOEXEC.BAT]=$off_batch expect_text[$disk/$folder/CONFIG.SYS]=$off_config
      fi
      cases=$((cases + 1))
      config=CONFIG.SYS
      [ "$way" != BR ] || config=CONF1A2B.OLD
      by_mask[$mask]+=" ::/$folder/$config"
      by_mask[$((15 - mask))]+=" ::/$folder/AUTOEXEC.BAT"
      expect_mask[$disk/$folder/CONFIG.SYS]=$(letters "$mask")
      expect_mask[$disk/$folder/AUTOEXEC.BAT]=$(letters $((15 - mask)))
    done
  done
  mkfs.vfat -C "$scratch/$disk.img" 8192 >/dev/null || { echo "FAILED: mkfs.vfat"; exit 1; }
  mcopy -s -Q -i "$scratch/$disk.img" "$tree"/* ::/ || { echo "FAILED: mcopy to the image"; exit 1; }
  for mask in "${!by_mask[@]}"; do
    # shellcheck disable=SC2046,SC2086
    mattrib -i "$scratch/$disk.img" $(flags "$mask") ${by_mask[$mask]} ||
      { echo "FAILED: mattrib on the image"; exit 1; }
  done
  unset by_mask
done
mkfs.vfat -C "$scratch/tmp.img" 1024 >/dev/null

# In there: the in-place disk's folders are not the user's to write in, its
# files are; the backup goes to a FAT of the user's.
vm_pack "$(cat <<'EOF'
mkdir -p /mnt/vfat /mnt/msdos /mnt/inplace /mnt/immutable /mnt/refused /mnt/tmp /tmp
mount -t vfat /dev/vda /mnt/vfat && mount -t msdos /dev/vdb /mnt/msdos &&
  mount -t vfat -o uid=1000,gid=1000,dmask=0222,fmask=0022 /dev/vdc /mnt/inplace &&
  mount -t vfat -o sys_immutable /dev/vdd /mnt/immutable &&
  mount -t vfat -o sys_immutable,uid=1000,gid=1000 /dev/vde /mnt/refused &&
  mount -t vfat -o uid=1000,gid=1000 /dev/vdf /mnt/tmp || echo "MOUNT FAILED"
for disk in vfat msdos inplace immutable refused; do
  for drive in /mnt/$disk/*; do
    # msdos shows names in small letters.
    case ${drive##*/} in [Ss]?*) argument=-S ;; *) argument= ;; esac
    if [ "$disk" = inplace ] || [ "$disk" = refused ]; then
      TMPDIR=/mnt/tmp ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' \
        /usr/local/bin/setpriv --reuid=1000 --regid=1000 --clear-groups /bin/Zelvor $argument >/dev/null 2>/tmp/err
    else
      ZELVOR_DRIVE_C=$drive windir='C:\WINDOWS' /bin/Zelvor $argument >/dev/null 2>/tmp/err
    fi
    rc=$?
    echo "RC $disk/${drive##*/} $rc $(grep -v 'warning:' /tmp/err | tr '\n' ' ')"
  done
done
# Another run holding the drive folder's lock, on FAT too, as root and on a
# folder the user may not write: the run waits, then stops; the readback
# below finds these drives as the runs above left them.
ZELVOR_DRIVE_C=/mnt/vfat/ON00 windir='C:\WINDOWS' /usr/local/bin/flock /mnt/vfat/ON00 /bin/Zelvor >/dev/null 2>/tmp/err
echo "LOCKED vfat/ON00 $? $(tr '\n' ' ' </tmp/err)"
TMPDIR=/mnt/tmp ZELVOR_DRIVE_C=/mnt/inplace/ON00 windir='C:\WINDOWS' /usr/local/bin/flock /mnt/inplace/ON00 \
  /usr/local/bin/setpriv --reuid=1000 --regid=1000 --clear-groups /bin/Zelvor >/dev/null 2>/tmp/err
echo "LOCKED inplace/ON00 $? $(tr '\n' ' ' </tmp/err)"
umount /mnt/vfat /mnt/msdos /mnt/inplace /mnt/immutable /mnt/refused /mnt/tmp && echo UNMOUNTED
echo DONE
EOF
)"

vm_accel
drives=()
for disk in "${disks[@]}" tmp; do drives+=(-drive "file=$scratch/$disk.img,format=raw,if=virtio,cache=unsafe"); done
vm_run 300 "${drives[@]}"
console=$vm_console
check "the machine ran every case" grep -q '^DONE' <<<"$console"
check "modules loaded" bash -c "! grep -q 'INSMOD FAILED' <<<\"\$0\"" "$console"
check "disks mounted" bash -c "! grep -q 'MOUNT FAILED' <<<\"\$0\"" "$console"
check "disks unmounted" grep -q '^UNMOUNTED' <<<"$console"
# The first line may follow the firmware's screen codes.
results=$(grep -aoE 'RC [a-z]+/[A-Za-z0-9]+ .*' <<<"$console")
runs=$(grep -c . <<<"$results")
check "every case ran (got $runs of $cases)" [ "$runs" = "$cases" ]
while read -r _ case rc report; do
  if [ "${case%%/*}" = refused ]; then
    check "$case: refused (got $rc: $report)" [ "$rc" = 1 ]
    check "$case: the report says why ($report)" \
      grep -qE "^Zelvor: Cannot create file \"/mnt/$case/(CONFIG\.SYS|AUTOEXEC\.BAT)\"\. $refused_text" <<<"$report"
    check "$case: the report names nothing left over ($report)" bash -c "! grep -q 'left over' <<<\"\$0\"" "$report"
  else
    check "$case: exit 0 (got $rc: $report)" [ "$rc" = 0 ]
  fi
done <<<"$results"
for drive in vfat/ON00 inplace/ON00; do
  locked=$(grep -aoE "LOCKED $drive .*" <<<"$console" | tr -d '\r')
  check "$drive held by another run: refused ($locked)" \
    [ "$locked" = "LOCKED $drive 1 Zelvor: Another run of Zelvor is switching drive C: (\"/mnt/$drive\"); nothing was changed. " ]
done
check "no backup left in the temporary folder" [ -z "$(mdir -b -i "$scratch/tmp.img" ::/ 2>/dev/null)" ]

# Read back with mtools: each file's mask and text as expected, and nothing
# else in any folder.
for disk in "${disks[@]}"; do
  out=$scratch/out.$disk
  mkdir "$out"
  mcopy -s -n -Q -i "$scratch/$disk.img" '::/*' "$out/" || echo "FAILED: mcopy from the $disk image"
  declare -A seen=()
  while IFS= read -r line; do
    path=${line:13}
    path=${path#::/}
    case $path in */*) ;; *) continue ;; esac
    mask=$(printf '%s' "${line:0:13}" | tr -d ' ' | fold -w1 | sort | tr -d '\n')
    key=$disk/$path
    seen[$key]=1
    if [ -z "${expect_mask[$key]+set}" ]; then
      check "$key: no file beside the two" false
      continue
    fi
    check "$key: mask kept (${expect_mask[$key]:-none}, got ${mask:-none})" [ "$mask" = "${expect_mask[$key]}" ]
    check "$key: text switched" [ "$(hex "$out/$path")" = "${expect_text[$key]}" ]
  done < <(mattrib -i "$scratch/$disk.img" -/ ::/ | grep -E '::/[^/]+/')
  for key in "${!expect_mask[@]}"; do
    [ "${key%%/*}" = "$disk" ] || continue
    [ -n "${seen[$key]+set}" ] || check "$key: still there" false
  done
  unset seen
done

finish "FAT disk"
