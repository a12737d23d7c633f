#!/usr/bin/env bash
# Installs from Debian's archive whatever the build and the tests need and
# this machine lacks, and prepares what Wine needs. Run as root.
# Usage: setup.sh host   the Linux build and its tests
#        setup.sh all    also the Windows builds and their tests under Wine
set -euo pipefail
what=${1:-all}

packages=(cmake ninja-build g++ libgtest-dev strace acl attr groff-base libbenchmark-dev hyperfine time)
if [ "$what" = all ]; then
  # wine32 runs the shipped 32-bit program through qemu-user, since these
  # machines' kernels cannot start 32-bit Linux programs themselves.
  packages+=(clang libclang-rt-14-dev g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine64 wine32:i386
             qemu-user xvfb locales)
  # What Wine's X11 driver loads at run time and its fonts, which Debian only
  # recommends: the message boxes need them.
  packages+=(fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxfixes3 libxinerama1
             libxxf86vm1 libgnutls30 libdbus-1-3)
  # What scripts/screenshots.sh takes and checks the pictures of the boxes with.
  packages+=(x11-apps x11-utils netpbm)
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

# 32-bit Linux programs (the 32-bit Wine) run under qemu-i386.
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
# Where the kernel runs them itself, qemu is never put in the way.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  :
elif [ -e "$binfmt/register" ] && [ ! -e "$binfmt/qemu-i386" ]; then
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
    >"$binfmt/register" 2>/dev/null || echo "note: cannot register qemu-i386; the 32-bit Wine test will be skipped"
fi
