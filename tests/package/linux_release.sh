#!/usr/bin/env bash
# The Linux release as the README makes it: built twice, from two copies of
# the sources in folders of different lengths, by the one documented command,
# the same bytes both times, and as it says: a static program that names no
# folder of the build, needs no library and no conversion module, and a
# Debian package holding it, its gzipped manual page, the licence, the
# changelog and lintian's overrides, every entry root's, with its mode, and
# dated from the commit, in which lintian finds no error and no warning.
# Where we are root, the program also runs in an empty root folder, the
# program alone in it.
# Usage: linux_release.sh SOURCE_DIR CMAKE WORK_DIR
#   WORK_DIR/a/build/static/release is kept for deb_install.sh.
set -u
source "$(dirname "$0")/../check.sh"
source_dir=$1 cmake=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
version=$(sed -n 's/^project(Zelvor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
deb=zelvor_${version}_amd64.deb

# The sources as they stand, without the build folders, so that a change not
# yet committed is built too. The first copy is committed in a repository of
# its own, dated as the sources' commit, and the release script reads that
# date from git; the second is given it in SOURCE_DATE_EPOCH.
epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 1700000000)
commit_copy() {
  git -C "$1" init -q &&
    git -C "$1" add -A &&
    GIT_AUTHOR_DATE=@$epoch GIT_COMMITTER_DATE=@$epoch git -C "$1" -c user.name=test -c user.email=test@invalid \
      -c commit.gpgsign=false commit -q -m copy
}
# Builds in the copies find no repository above them, where the build
# folder lies inside the sources' own.
export GIT_CEILING_DIRECTORIES=$work
unset SOURCE_DATE_EPOCH
for copy in a a-longer-folder-name; do
  mkdir "$work/$copy"
  if git -C "$source_dir" rev-parse 2>/dev/null; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf -)
  else
    tar -cf - -C "$source_dir" --exclude=./build .
  fi | tar -xf - -C "$work/$copy"
  if [ "$copy" = a ] && command -v git >/dev/null; then
    check "the first copy committed" commit_copy "$work/$copy"
  else
    export SOURCE_DATE_EPOCH=$epoch
  fi
  # The documented command, as the README gives it; the second time in
  # another time zone and under another umask.
  if ! (cd "$work/$copy" && if [ "$copy" != a ]; then umask 077 && export TZ=Asia/Vladivostok; fi &&
    "$cmake" --preset static >"$work/$copy.log" 2>&1 &&
    "$cmake" --build --preset static --target package -j 4 >>"$work/$copy.log" 2>&1); then
    cat "$work/$copy.log"
    echo "FAILED: the release could not be made in $copy"
    exit 1
  fi
  # A second later, so that a time of the build itself would show.
  sleep 1
done
a=$work/a/build/static/release b=$work/a-longer-folder-name/build/static/release
check "the release holds the program, the package and SHA256SUMS ($(ls "$a" | xargs))" \
  [ "$(ls "$a" | xargs)" = "SHA256SUMS Zelvor $deb" ]
for file in SHA256SUMS Zelvor "$deb"; do
  check "$file: the same bytes from both copies" cmp -s "$a/$file" "$b/$file"
done
check "SHA256SUMS checks both files" bash -c "cd '$a' && sha256sum --quiet -c SHA256SUMS"
check "SHA256SUMS names both" [ "$(awk '{ print $2 }' "$a/SHA256SUMS" | xargs)" = "Zelvor $deb" ]

# The program: static, x86-64, stripped, with no folder of the build in it.
zelvor=$a/Zelvor
description=$(file -b "$zelvor")
check "static x86-64 program ($description)" grep -q 'ELF 64-bit LSB executable, x86-64.*statically linked' <<<"$description"
check "ldd: not dynamic" bash -c "! ldd '$zelvor' >/dev/null 2>&1 && ldd '$zelvor' 2>&1 | grep -q 'not a dynamic executable'"
check "no folder of the build in it" bash -c "! grep -qaF -e '$work' -e '$source_dir' '$zelvor'"
check "answers --version" [ "$("$zelvor" --version)" = "Zelvor $version" ]
check "dated from the commit" [ "$(stat -c %Y "$zelvor")" = "$epoch" ]

# No conversion module of the C library is opened, in a Cyrillic locale
# either: the state line is converted by the program's own tables.
drive=$work/drive
new_drive() {
  rm -rf "$drive"
  mkdir -p "$drive/WINDOWS/COMMAND"
  put_setup_drivers "$drive/WINDOWS/COMMAND"
  crlf 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
}
new_drive
locales=$work/locales
mkdir "$locales"
# scripts/setup.sh installs strace and the locale sources, so both are here.
check "a KOI8-R locale can be made" localedef -i ru_RU -f KOI8-R "$locales/ru_RU.KOI8-R"
check "strace is here" command -v strace
if [ -e "$locales/ru_RU.KOI8-R" ] && command -v strace >/dev/null; then
  state=$(cd "$drive" && LOCPATH=$locales LANG=ru_RU.KOI8-R windir='C:\WINDOWS' \
    strace -f -o "$work/trace" -e trace=openat,open "$zelvor" | hex)
  check "KOI8-R: the state line in KOI8-R" \
    [ "$state" = "$(printf 'Зеловирпанта включена\n' | iconv -f UTF-8 -t KOI8-R | hex)" ]
  check "KOI8-R: no conversion module opened" bash -c "! grep -q 'gconv/.*\\.so' '$work/trace'"
fi

# The package: what it says of itself and what it holds.
field() { dpkg-deb -f "$a/$deb" "$1"; }
check "package zelvor" [ "$(field Package)" = zelvor ]
check "version $version" [ "$(field Version)" = "$version" ]
check "architecture amd64" [ "$(field Architecture)" = amd64 ]
check "no dependency: the program is static" [ -z "$(field Depends)" ]
check "a description of several lines" [ "$(field Description | wc -l)" -gt 2 ]
check "the summary" [ "$(field Description | head -n 1)" = "switches the Russian console setup of DOS on or off" ]
listing=$(dpkg-deb -c "$a/$deb")
entry() { awk -v p="./$1" '$6 == p { print $1, $2 }' <<<"$listing"; }
check "/usr/bin/Zelvor, 0755 root's" [ "$(entry usr/bin/Zelvor)" = "-rwxr-xr-x root/root" ]
check "/usr/share/man/man1/Zelvor.1.gz" [ "$(entry usr/share/man/man1/Zelvor.1.gz)" = "-rw-r--r-- root/root" ]
check "/usr/share/doc/zelvor/copyright" [ "$(entry usr/share/doc/zelvor/copyright)" = "-rw-r--r-- root/root" ]
check "/usr/share/doc/zelvor/changelog.gz" [ "$(entry usr/share/doc/zelvor/changelog.gz)" = "-rw-r--r-- root/root" ]
check "/usr/share/lintian/overrides/zelvor" [ "$(entry usr/share/lintian/overrides/zelvor)" = "-rw-r--r-- root/root" ]
check "directories 0755 root's" [ -z "$(awk '$6 ~ /\/$/ && $1" "$2 != "drwxr-xr-x root/root"' <<<"$listing")" ]
check "nothing else ($(awk '{ print $6 }' <<<"$listing" | grep -v '/$' | xargs))" \
  [ "$(awk '{ print $6 }' <<<"$listing" | grep -vc '/$')" = 5 ]
listed_times=$(dpkg-deb --fsys-tarfile "$a/$deb" | tar -tv --full-time --utc | awk '{ print $4 " " $5 }' | sort -u)
check "every entry dated from the commit ($listed_times)" \
  [ "$listed_times" = "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" ]
unpacked=$work/unpacked
dpkg-deb -x "$a/$deb" "$unpacked"
check "the packaged program is the released one" cmp -s "$unpacked/usr/bin/Zelvor" "$zelvor"
check "the manual page, gzipped without name or time" \
  [ "$(od -An -tx1 -j3 -N5 "$unpacked/usr/share/man/man1/Zelvor.1.gz" | tr -d ' ')" = 0000000000 ]
check "the manual page is the build's" \
  cmp -s <(zcat "$unpacked/usr/share/man/man1/Zelvor.1.gz") "$work/a/build/static/Zelvor.1"
check "the copyright is the licence" cmp -s "$unpacked/usr/share/doc/zelvor/copyright" "$source_dir/LICENSE"
copyright_section=$(zcat "$unpacked/usr/share/man/man1/Zelvor.1.gz" | sed -n '/^\.SH COPYRIGHT/,$p')
check "the manual page points to the copyright" grep -qxF '.I /usr/share/doc/zelvor/copyright' <<<"$copyright_section"
changelog=$unpacked/usr/share/doc/zelvor/changelog.gz
check "the changelog, gzipped -9 without name or time" \
  [ "$(od -An -tx1 -j3 -N6 "$changelog" | tr -d ' ')" = 000000000002 ]
check "the changelog is the sources'" cmp -s <(zcat "$changelog") "$source_dir/cmake/deb/changelog"
# dpkg-parsechangelog comes with lintian (dpkg-dev).
check "the changelog's latest entry is this version ($(zcat "$changelog" | head -n 1))" \
  [ "$(zcat "$changelog" | dpkg-parsechangelog -l - -S Version)" = "$version" ]
check "the overrides are the sources'" \
  cmp -s "$unpacked/usr/share/lintian/overrides/zelvor" "$source_dir/cmake/deb/lintian-overrides"

# lintian, as Debian has it: no error and no warning, and no override that
# is no longer needed.
lint_clean() { lintian --fail-on error,warning "$1" >/dev/null 2>&1; }
overrides_used() { ! grep -q -e unused-override -e mismatched-override <<<"$2"; }
check "lintian is here" command -v lintian
if command -v lintian >/dev/null; then
  report=$(lintian -I --show-overrides "$a/$deb" 2>&1 | grep -v '^running with root privileges')
  check "lintian: no error or warning ($report)" lint_clean "$a/$deb"
  check "lintian: every override used" overrides_used "$a/$deb" "$report"
fi

# With neither SOURCE_DATE_EPOCH nor a commit to take the date from, the
# second copy's package dated 1980-01-01, which lintian takes, and not the
# 1970 of time zero, which it refuses.
if (cd "$work/a-longer-folder-name" && env -u SOURCE_DATE_EPOCH "$cmake" --build --preset static --target package \
  >"$work/undated.log" 2>&1); then
  undated_times=$(dpkg-deb --fsys-tarfile "$b/$deb" | tar -tv --full-time --utc | awk '{ print $4 " " $5 }' | sort -u)
  check "undated: every entry dated 1980-01-01 ($undated_times)" [ "$undated_times" = "1980-01-01 00:00:00" ]
  command -v lintian >/dev/null && check "undated: lintian finds no error or warning" lint_clean "$b/$deb"
else
  cat "$work/undated.log"
  check "undated: the release made" false
fi

# Alone in an empty root folder: no library, no locale, no /proc.
if [ "$(id -u)" = 0 ]; then
  bare=$work/bare
  mkdir -p "$bare/drive"
  cp "$zelvor" "$bare/Zelvor"
  drive=$bare/drive
  new_drive
  check "alone: --version" [ "$(chroot "$bare" /Zelvor --version)" = "Zelvor $version" ]
  chroot=$(command -v chroot)
  out=$(env -i ZELVOR_DRIVE_C=/drive windir='C:\WINDOWS' "$chroot" "$bare" /Zelvor -n 2>"$work/err")
  check "alone: a dry run shows the change" \
    [ "$(grep -xF -f <({ setup_config 'C:\WINDOWS'; setup_batch 'C:\WINDOWS'; } | sed 's/^/+/') <<<"$out" | wc -l)" = "$(setup_line_count)" ]
  check "alone: and the state, in UTF-8 without a locale" \
    [ "$(tail -n 1 <<<"$out")" = "Nothing was written. A switch would leave: Зеловирпанта включена" ]
  check "alone: no warning ($(cat "$work/err"))" [ ! -s "$work/err" ]
  out=$(env -i ZELVOR_DRIVE_C=/drive windir='C:\WINDOWS' "$chroot" "$bare" /Zelvor)
  check "alone: switches ($out)" [ "$(hex "$drive/CONFIG.SYS")" = "$( { crlf 'files=30'; setup_config 'C:\WINDOWS'; } | hex)" ]
else
  echo "skipped: not root, so the program is not run alone in an empty root folder"
fi

finish "linux release"
