# Shared by the tests on a real FAT (source it): a Linux kernel booted under
# QEMU from an initramfs of busybox, the programs a test puts in and the
# modules for virtio disks, loop devices and FAT. Where QEMU, a kernel or its
# modules cannot be had, the test says why and reports itself skipped.
#
#   vm_tools                 finds QEMU, the kernel and its modules, or skips
#   vm_root FOLDER           starts the initramfs's tree there
#   vm_add FILE AT           puts a program (with its libraries) at AT
#   vm_add_alone FILE AT     puts a static program at AT, no library with it
#   vm_pack INIT             writes the init (after the common start) and packs
#   vm_accel                 KVM where a probe boot comes up, else software
#   vm_run SECONDS ARGS...   boots it with QEMU's further arguments
#   vm_no_failures WORDS...  checks that the guest wrote none of them
skip() { echo "SKIPPED: $*"; exit 77; }

vm_tools() {
  qemu=$(command -v qemu-system-x86_64) || skip "no qemu-system-x86_64 (Debian's qemu-system-x86)"
  kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
  [ -n "$kernel" ] || skip "no kernel in /boot (Debian's linux-image-amd64)"
  [ -r "$kernel" ] || skip "cannot read $kernel"
  version=${kernel#/boot/vmlinuz-}
  modules=/lib/modules/$version
  [ -r "$modules/modules.dep" ] || skip "no modules for kernel $version in $modules"
  for tool in mkfs.vfat fsck.fat mattrib mcopy busybox cpio setpriv; do
    command -v "$tool" >/dev/null || skip "no $tool (dosfstools, mtools, busybox-static, cpio, util-linux)"
  done
  busybox=$(command -v busybox)
  ldd "$busybox" >/dev/null 2>&1 && skip "$busybox is not linked statically (busybox-static)"
  export MTOOLS_SKIP_CHECK=1
}

vm_root() {
  vm_tree=$1
  mkdir -p "$vm_tree"/{bin,dev,proc,sys,mnt,modules,tmp}
  cp "$busybox" "$vm_tree/bin/busybox"
  local order=() n=0 path name module
  # Each module after the ones it needs, as modules.dep lists them.
  want() {
    local path deps dep
    path=$(grep -E "(^|/)$1\.ko(\.[a-z]+)?:" "$modules/modules.dep" | head -n 1) ||
      skip "kernel $version has no module $1"
    deps=${path#*:}
    path=${path%%:*}
    for dep in $deps; do want "$(basename "${dep%%.ko*}")"; done
    [[ " ${order[*]} " == *" $path "* ]] || order+=("$path")
  }
  for module in virtio_pci virtio_blk loop vfat msdos nls_cp437 nls_ascii nls_utf8; do
    # A module the kernel has built in is not in modules.dep, nor needed.
    grep -qE "/$module\.ko" "$modules/modules.builtin" 2>/dev/null || want "$module"
  done
  for path in "${order[@]}"; do
    n=$((n + 1))
    name=$(printf '%02d' "$n").ko
    case $path in
      *.ko) cp "$modules/$path" "$vm_tree/modules/$name" ;;
      *.ko.xz) xz -dc "$modules/$path" >"$vm_tree/modules/$name" ;;
      *.ko.zst) zstd -qdc "$modules/$path" >"$vm_tree/modules/$name" ;;
      *.ko.gz) gzip -dc "$modules/$path" >"$vm_tree/modules/$name" ;;
      *) skip "cannot load module $path" ;;
    esac || skip "cannot unpack module $path"
  done
}

vm_add() {  # file, where in the machine
  local library
  mkdir -p "$vm_tree$(dirname "$2")"
  cp "$1" "$vm_tree$2"
  for library in $(ldd "$1" | grep -oE '/[^ ]+'); do
    mkdir -p "$vm_tree$(dirname "$library")"
    cp -L "$library" "$vm_tree$library"
  done
}

vm_add_alone() {  # file, where in the machine
  if ldd "$1" >/dev/null 2>&1; then
    echo "FAILED: $1 is not linked statically, so it cannot run alone in the machine"
    exit 1
  fi
  mkdir -p "$vm_tree$(dirname "$2")"
  cp "$1" "$vm_tree$2"
}

vm_pack() {  # the init's own part, after the common start
  {
    cat <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
# The probe whether KVM works: up and down again.
if grep -q zelvor_probe /proc/cmdline; then echo PROBE-OK; poweroff -f; fi
mount -t devtmpfs dev /dev
for module in /modules/*.ko; do insmod "$module" || echo "INSMOD FAILED $module"; done
EOF
    printf '%s\n' "$1"
    echo 'poweroff -f'
  } >"$vm_tree/init"
  chmod 755 "$vm_tree/init"
  vm_initramfs=$vm_tree.initramfs.gz
  (cd "$vm_tree" && find . | cpio -o -H newc --quiet) | gzip -1 >"$vm_initramfs"
}

vm_machine() {  # seconds, accelerator, kernel arguments, QEMU's further arguments
  local seconds=$1 accel=$2 append=$3
  shift 3
  timeout "$seconds" "$qemu" -accel "$accel" -m 512 -nographic -no-reboot -kernel "$kernel" \
    -initrd "$vm_initramfs" -append "console=ttyS0 quiet panic=-1 rdinit=/init $append" "$@" \
    </dev/null 2>&1
}

# KVM where it works: a machine under it that does not come up within a few
# seconds (a nested or refused KVM) leaves the work to software emulation.
vm_accel() {
  accel=tcg
  if [ -r /dev/kvm ] && [ -w /dev/kvm ] && vm_machine 6 kvm zelvor_probe | grep -aq PROBE-OK; then
    accel=kvm
  fi
}

# Boots the machine; its console, carriage returns taken out, goes to
# $vm_console. A QEMU that could not even start the kernel is one that cannot
# be had.
vm_run() {  # seconds, QEMU's further arguments
  local seconds=$1 start qemu_rc
  shift
  start=$(date +%s)
  vm_machine "$seconds" "$accel" '' "$@" | tr -d '\r' >"$vm_tree.console"
  qemu_rc=${PIPESTATUS[0]}
  echo "QEMU ($accel) ran $(($(date +%s) - start)) s"
  vm_console=$(cat "$vm_tree.console")
  if ! grep -q '^DONE' <<<"$vm_console"; then
    grep -q 'RC \|SNAP \|Linux version\|Run /init' <<<"$vm_console" ||
      skip "QEMU could not start the kernel (exit $qemu_rc): $(head -c 500 <<<"$vm_console")"
    echo "the machine stopped early (QEMU exit $qemu_rc); its console ends:"
    tail -n 20 <<<"$vm_console"
  fi
}

# The words a guest writes on its console where something failed: none may
# be there.
vm_no_failures() {  # the words, each a check
  local what
  for what in "$@"; do
    check "no $what $(grep -a "$what" "$vm_tree.console" | head -n 3 | tr '\n' ' ')" \
      bash -c "! grep -aq '$what' \"\$0\"" "$vm_tree.console"
  done
}

# A FAT attribute mask (1 read-only, 2 hidden, 4 system, 8 archive) as mtools
# spells it.
letters() {  # mask -> its letters as mattrib shows them, sorted
  local mask=$1 out=''
  ((mask & 8)) && out+=A
  ((mask & 2)) && out+=H
  ((mask & 1)) && out+=R
  ((mask & 4)) && out+=S
  echo "$out"
}
flags() {  # mask -> mattrib's arguments that give a file exactly that mask
  local mask=$1
  printf '%s ' "$( ((mask & 1)) && echo +r || echo -r)" "$( ((mask & 2)) && echo +h || echo -h)" \
    "$( ((mask & 4)) && echo +s || echo -s)" "$( ((mask & 8)) && echo +a || echo -a)"
}
