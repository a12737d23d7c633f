#!/usr/bin/env bash
# Installs from Debian's archive whatever the build and the tests need and
# this machine lacks, and prepares what Wine needs. Run as root.
# Usage: setup.sh host   the Linux build and its tests
#        setup.sh all    also the Windows builds and their tests under Wine
set -euo pipefail
what=${1:-all}

packages=(cmake ninja-build g++ libgtest-dev strace acl attr groff-base man-db libbenchmark-dev hyperfine time)
# The Linux release's test makes a KOI8-R locale from these sources.
packages+=(locales)
# What the dry run's test applies its diff with.
packages+=(patch)
# The fat test: a Linux kernel under QEMU with FAT images, busybox for its
# shell, mtools to read the images back; the mtools route's test makes its
# images with dosfstools and goes through mtools alone.
packages+=(qemu-system-x86 linux-image-amd64 dosfstools mtools busybox-static cpio)
# The Linux release's tests: file and ldd look at the static program,
# lintian at the package, which is installed in a bare Debian made by
# debootstrap.
packages+=(file debootstrap curl lintian)
if [ "$what" = all ]; then
  # wine32 runs the shipped 32-bit program, wine64 the x86-64 build.
  packages+=(clang libclang-rt-14-dev g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine64 wine32:i386
             xvfb)
  # What Wine's X11 driver loads at run time and its fonts, which Debian only
  # recommends: the message boxes need them.
  packages+=(fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxfixes3 libxinerama1
             libxxf86vm1 libgnutls30 libdbus-1-3)
  # What scripts/screenshots.sh takes and checks the pictures of the boxes with.
  packages+=(x11-apps x11-utils netpbm)
  # What the release zip is made and checked with.
  packages+=(zip unzip)
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
[ "$what" = all ] || exit 0

# Wine takes its ANSI code page from the locale: 1251 needs a Russian one.
locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' || localedef -i ru_RU -f UTF-8 ru_RU.UTF-8

# 32-bit Linux programs (the 32-bit Wine) run as the kernel runs them: nothing
# is registered with binfmt_misc, where an interpreter such as qemu-i386 would
# take over every 32-bit program of the machine. Where they cannot start, the
# PE32's Wine tests run in a binfmt_misc of their own or report themselves
# skipped with the reason.
source "$(dirname "$0")/../tests/windows/native32.sh"
if ! why=$(starts_natively); then
  echo "note: $why; the PE32's Wine tests get round a registration in a binfmt_misc of their own where the" \
    "kernel allows it, and are otherwise skipped"
fi
