#!/usr/bin/env bash
# The Debian package of the Linux release as a Debian user takes it:
# apt install ./zelvor_*.deb installs it in a bare Debian bookworm
# (debootstrap's minbase, made once and kept in the build folder), the
# program is on PATH and answers, a dry run and a switch work there, man
# shows its page once man-db is installed, as the README says (and is
# removed again, so the root stays bare), and apt remove zelvor takes it
# away again, leaving nothing.
# Skipped (77) where we are not root or the mirror cannot be reached when
# the root is to be made; man-db is only tried while the mirror is.
# Usage: deb_install.sh RELEASE_DIR ROOT_CACHE
set -u
source "$(dirname "$0")/../check.sh"
release=$1 root=$2
[ "$(id -u)" = 0 ] || { echo "skipped: not root, so no Debian root can be made and entered"; exit 77; }
deb=$(cd "$release" && ls zelvor_*_amd64.deb 2>/dev/null)
[ -n "$deb" ] || { echo "FAILED: no package in $release (linux_release makes it)"; exit 1; }

# The mirror this machine's apt takes bookworm from.
mirror() {
  local sources=/etc/apt/sources.list.d/debian.sources
  if [ -r "$sources" ]; then
    awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ { print uri; exit }' "$sources"
  elif [ -r /etc/apt/sources.list ]; then
    awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list
  fi
}
url=$(mirror)
url=${url:-http://deb.debian.org/debian}
mirror_up() { curl -fsI --max-time 20 "$url/dists/bookworm/Release" >/dev/null 2>&1; }
if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || { echo "skipped: no debootstrap (scripts/setup.sh installs it)"; exit 77; }
  if ! mirror_up; then
    echo "skipped: the mirror $url cannot be reached, so no Debian root can be made"
    exit 77
  fi
  # Made aside and renamed when whole, so that a broken one is never kept.
  rm -rf "$root.new"
  if ! debootstrap --variant=minbase bookworm "$root.new" "$url" >"$root.log" 2>&1; then
    tail -n 20 "$root.log"
    rm -rf "$root.new"
    echo "FAILED: debootstrap could not make the root"
    exit 1
  fi
  mv "$root.new" "$root"
fi
chroot=$(command -v chroot)
inside() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$chroot" "$root" "$@"; }
installed() { inside dpkg-query -W -f='${Status}' zelvor 2>/dev/null | grep -q 'install ok installed'; }
# Whatever a run that stopped halfway left.
installed && inside dpkg --purge zelvor >/dev/null

cp "$release/$deb" "$root/tmp/$deb"
# As the README says, from the folder holding the package.
log=$(inside sh -c "cd /tmp && apt install -y ./$deb" 2>&1)
check "apt installs it ($(tail -n 1 <<<"$log"))" installed
check "Zelvor on PATH, in /usr/bin" [ "$(inside sh -c 'command -v Zelvor')" = /usr/bin/Zelvor ]
version=$(inside Zelvor --version)
check "Zelvor --version ($version)" [ "$version" = "Zelvor $(dpkg-deb -f "$release/$deb" Version)" ]
check "its manual page" [ -s "$root/usr/share/man/man1/Zelvor.1.gz" ]
check "its copyright" [ -s "$root/usr/share/doc/zelvor/copyright" ]
check "its changelog" [ -s "$root/usr/share/doc/zelvor/changelog.gz" ]
check "its lintian overrides" [ -s "$root/usr/share/lintian/overrides/zelvor" ]
check "the package lists its files" \
  [ "$(inside dpkg -L zelvor | grep -c -e /usr/bin/Zelvor -e Zelvor.1.gz -e /copyright -e /changelog.gz -e /overrides/zelvor)" = 5 ]

# The README: a minimal Debian has no man; apt install man-db, and man
# Zelvor shows the page, whose copyright file is there.
no_man() { ! inside sh -c 'command -v man' >/dev/null; }
check "a minimal Debian has no man" no_man
if ! mirror_up; then
  echo "skipped: the mirror $url cannot be reached, so man-db is not installed and man not tried"
elif log=$(inside sh -c 'apt-get update && apt-get install -y man-db' 2>&1); then
  check "man -w Zelvor" [ "$(inside man -w Zelvor)" = /usr/share/man/man1/Zelvor.1.gz ]
  page=$(inside env MANWIDTH=200 man -P cat Zelvor 2>/dev/null)
  check "man Zelvor shows the page" grep -q "^ *Zelvor - " <<<"$page"
  copyright=$(sed -n '/^COPYRIGHT/,$p' <<<"$page" | grep -o '/usr/share/doc/zelvor/[a-z]*' | head -n 1)
  installed_file() { [ -n "$1" ] && [ -f "$root$1" ] && [ -s "$root$1" ]; }
  check "the page's copyright file ($copyright) is installed" installed_file "$copyright"
  inside sh -c 'apt-get purge -y man-db && apt-get autoremove --purge -y' >/dev/null 2>&1
  check "man-db removed again" no_man
else
  check "apt installs man-db ($(tail -n 3 <<<"$log"))" false
fi

drive=$root/tmp/drive
rm -rf "$drive"
mkdir -p "$drive/WINDOWS/COMMAND"
put_setup_drivers "$drive/WINDOWS/COMMAND"
crlf '@ECHO OFF' 'path c:\dos' >"$drive/AUTOEXEC.BAT"
crlf 'files=30' >"$drive/CONFIG.SYS"
before=$(cat "$drive/AUTOEXEC.BAT" "$drive/CONFIG.SYS" | hex)
out=$(inside env ZELVOR_DRIVE_C=/tmp/drive windir='C:\WINDOWS' Zelvor -n 2>"$root/tmp/err")
check "a dry run: the diff" grep -qxF '+++ CONFIG.SYS' <<<"$out"
check "a dry run: the state" [ "$(tail -n 1 <<<"$out")" = "Nothing was written. A switch would leave: Зеловирпанта включена" ]
check "a dry run: no warning ($(cat "$root/tmp/err"))" [ ! -s "$root/tmp/err" ]
check "a dry run: nothing written" [ "$(cat "$drive/AUTOEXEC.BAT" "$drive/CONFIG.SYS" | hex)" = "$before" ]
out=$(inside env ZELVOR_DRIVE_C=/tmp/drive windir='C:\WINDOWS' Zelvor)
check "a switch ($out)" [ "$out" = "Зеловирпанта включена" ]
check "a switch: the lines added" holds_setup "$drive"
rm -rf "$drive" "$root/tmp/err"

log=$(inside apt remove -y zelvor 2>&1)
not_installed() { ! installed; }
check "apt removes it ($(tail -n 1 <<<"$log"))" not_installed
for file in /usr/bin/Zelvor /usr/share/man/man1/Zelvor.1.gz /usr/share/doc/zelvor /usr/share/lintian/overrides/zelvor; do
  check "$file is gone" [ ! -e "$root$file" ]
done
inside dpkg --purge zelvor >/dev/null 2>&1
rm -f "$root/tmp/$deb"

finish "debian package"
