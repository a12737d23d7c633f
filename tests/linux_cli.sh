#!/usr/bin/env bash
# The Linux program as a Linux tool: --help and --version as the exact first
# argument answer and touch no file; anything else is read as the Windows
# program reads its first argument. Its manual page renders without a
# warning, and an install gives a working program and the page.
# Usage: linux_cli.sh ZELVOR BUILD_DIR CMAKE
set -u
source "$(dirname "$0")/check.sh"
zelvor=$1 build=$2 cmake=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

new_drive() {
  drive=$scratch/drive
  rm -rf "$drive"
  mkdir "$drive"
  crlf 'echo off' 'path c:\dos' >"$drive/AUTOEXEC.BAT"
  crlf 'files=30' >"$drive/CONFIG.SYS"
  touch -d '2001-02-03 04:05:06' "$drive"/*
}
snapshot() { (cd "$drive" && stat -c '%n %s %Y' * && cat *) | hex; }
run() {
  out=$(cd "$drive" && ZELVOR_DRIVE_C= windir='C:\WINDOWS' "$zelvor" "$@" 2>"$scratch/err")
  rc=$?
}

# The answers: on standard output, exit 0, and the drive folder (here the
# current one) exactly as it was, bytes and modification times.
for option in --help --version; do
  new_drive
  before=$(snapshot)
  run "$option"
  check "$option: exit 0" [ "$rc" = 0 ]
  check "$option: nothing on standard error" [ ! -s "$scratch/err" ]
  check "$option: no file touched" [ "$(snapshot)" = "$before" ]
  answer_of_option=$out
  [ "$option" = --help ] && help=$answer_of_option || version=$answer_of_option
done
check "--help: usage" grep -q '^Usage: Zelvor \[-S\]' <<<"$help"
check "--help: how drive C: is found" grep -q 'ZELVOR_DRIVE_C' <<<"$help"
check "--help: exit codes" grep -q 'Exit status' <<<"$help"
project_version=$(sed -n 's/^project(Zelvor VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
check "--version: name and the project's version" [ "$version" = "Zelvor $project_version" ]

# Near misses and a second argument: an ordinary run, which switches.
for arguments in --HELP -h -help --help= 'x --help' 'x --version'; do
  new_drive
  before=$(snapshot)
  # shellcheck disable=SC2086
  run $arguments
  check "[$arguments]: switched like any other argument" grep -q '^Country=' "$drive/CONFIG.SYS"
  check "[$arguments]: exit 0" [ "$rc" = 0 ]
done

# The manual page: groff warns of nothing.
page=$build/Zelvor.1
check "man page made" [ -s "$page" ]
warnings=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)
check "man page renders without warnings ($warnings)" [ -z "$warnings" ]
check "man page names the version" grep -q "Zelvor $project_version" "$page"
rendered=$(groff -man -Tutf8 -P-c -P-b -P-u "$page" 2>/dev/null)
for section in SYNOPSIS DESCRIPTION ENVIRONMENT FILES 'EXIT STATUS' 'WHAT IS WRITTEN' 'WHEN A WRITE FAILS'; do
  check "man page: $section" grep -q "^$section" <<<"$rendered"
done

# An install into a prefix of its own.
"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
check "installed: bin/Zelvor answers" [ "$("$scratch/prefix/bin/Zelvor" --version)" = "Zelvor $project_version" ]
check "installed: share/man/man1/Zelvor.1" cmp -s "$page" "$scratch/prefix/share/man/man1/Zelvor.1"
new_drive
(cd "$drive" && windir='C:\WINDOWS' "$scratch/prefix/bin/Zelvor" >/dev/null)
check "installed: switches" grep -q '^Country=' "$drive/CONFIG.SYS"

finish "linux command line"
