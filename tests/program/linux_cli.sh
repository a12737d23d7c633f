#!/usr/bin/env bash
# The Linux program as a Linux tool: --help and --version answer and touch no
# file; any other argument, or a second one, is a usage error that touches
# nothing; switching on needs windir; a state that cannot be printed is an
# error. Its manual page renders without a warning and lists the options and
# exit codes --help lists, and an install gives a working program and the page.
# Usage: linux_cli.sh ZELVOR BUILD_DIR CMAKE
set -u
source "$(dirname "$0")/../check.sh"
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
# A drive folder with the setup on, switched on by the program itself.
new_drive_on() {
  new_drive
  (cd "$drive" && windir='C:\WINDOWS' "$zelvor" >/dev/null)
  touch -d '2001-02-03 04:05:06' "$drive"/*
}
snapshot() { (cd "$drive" && stat -c '%n %s %Y' * && cat *) | hex; }
run() {
  out=$(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir='C:\WINDOWS' "$zelvor" "$@" 2>"$scratch/err")
  rc=$?
}
on_config=$( { crlf 'files=30'; setup_config 'C:\WINDOWS'; } | hex)
off_config=$(crlf 'files=30' | hex)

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
check "--help: that switching on needs windir" grep -q "windir='C:.WINDOWS'" <<<"$help"
check "--help: exit codes" grep -q 'Exit status' <<<"$help"
project_version=$(sed -n 's/^project(Zelvor VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
check "--version: name and the project's version" [ "$version" = "Zelvor $project_version" ]

# The arguments that run: none, -S and -s. The setup is off, so each
# switches it on.
for argument in '' -S -s; do
  new_drive
  # shellcheck disable=SC2086
  run $argument
  check "[$argument]: exit 0" [ "$rc" = 0 ]
  check "[$argument]: switched on" [ "$(hex "$drive/CONFIG.SYS")" = "$on_config" ]
  check "[$argument]: prints the state" [ "$out" = "Зеловирпанта включена" ]
done

# Usage errors: exit 2, one line on standard error naming the argument and
# pointing at --help, nothing on standard output, both files as they were,
# bytes and modification times. The setup is off, so a run would switch it.
refused() {  # what the message calls it, the argument as shown, the arguments
  local what=$1 shown=$2
  shift 2
  local name="refused [$*]"
  new_drive
  local before
  before=$(snapshot)
  run "$@"
  check "$name: exit 2" [ "$rc" = 2 ]
  check "$name: prints nothing" [ -z "$out" ]
  check "$name: one line naming it ($(cat "$scratch/err"))" \
    [ "$(cat "$scratch/err")" = "Zelvor: $what '$shown'; Zelvor --help shows the usage" ]
  check "$name: no file touched" [ "$(snapshot)" = "$before" ]
}
refused 'unknown argument' -h -h
refused 'unknown argument' --S --S
refused 'unknown argument' /S /S
refused 'unknown argument' S S
refused 'unknown argument' -Sx -Sx
refused 'unknown argument' -SS -SS
refused 'unknown argument' ' -S' ' -S'
refused 'unknown argument' '-S ' '-S '
refused 'unknown argument' x x
refused 'unknown argument' --HELP --HELP
refused 'unknown argument' -help -help
refused 'unknown argument' --help= --help=
refused 'unknown argument' --Version --Version
refused 'unknown argument' '' ''
refused 'unknown argument' x x --help
refused 'unknown argument' x x --version
refused 'unknown argument' x x -S
refused 'unknown argument' 'a\x0Ab\x09c' "$(printf 'a\nb\tc')"
refused 'extra argument' x -S x
refused 'extra argument' -S -s -S
refused 'extra argument' '' -S ''
refused 'extra argument' x --help x
refused 'extra argument' --help --version --help
refused 'extra argument' y -S y z

# windir unset or empty: switching on, with or without -S, stops before
# anything is written and says what to set; switching off, and -S finding
# the setup on, need no windir.
windir_message="Zelvor: The environment variable \"windir\" is not set or empty; set it to the Windows folder as DOS sees it, for example windir='C:\\WINDOWS'; nothing was changed."
run_windir() {  # unset or empty, then the arguments
  local how=$1
  shift
  if [ "$how" = unset ]; then
    out=$(cd "$drive" && env -u windir ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 "$zelvor" "$@" 2>"$scratch/err")
  else
    out=$(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir= "$zelvor" "$@" 2>"$scratch/err")
  fi
  rc=$?
}
for how in unset empty; do
  for argument in '' -S; do
    name="windir $how, switching on [$argument]"
    new_drive
    before=$(snapshot)
    # shellcheck disable=SC2086
    run_windir "$how" $argument
    check "$name: exit 1" [ "$rc" = 1 ]
    check "$name: prints no state" [ -z "$out" ]
    check "$name: reported" \
      reported "$scratch/err"
    check "$name: says what to set" grep -qxF "$windir_message" "$scratch/err"
    check "$name: no file touched" [ "$(snapshot)" = "$before" ]
  done
  name="windir $how, switching off"
  new_drive_on
  run_windir "$how"
  check "$name: exit 0" [ "$rc" = 0 ]
  check "$name: prints the state" [ "$out" = "Зеловирпанта отключена" ]
  check "$name: nothing on standard error" [ ! -s "$scratch/err" ]
  check "$name: switched off" [ "$(hex "$drive/CONFIG.SYS")" = "$off_config" ]
  name="windir $how, -S with the setup on"
  new_drive_on
  before=$(snapshot)
  run_windir "$how" -S
  check "$name: exit 0" [ "$rc" = 0 ]
  check "$name: silent" [ -z "$out" ]
  check "$name: nothing on standard error" [ ! -s "$scratch/err" ]
  check "$name: no file touched" [ "$(snapshot)" = "$before" ]
done

# windir set by hand must be a DOS path: a folder of this machine is refused
# before anything is written, and the message says what it must look like.
for value in /home/user/dos/c/WINDOWS 'C:WINDOWS' 'WINDOWS' 'C:/WINDOWS' 'C:\MY WIN' 'C:\WIN;C:\DOS'; do
  name="windir '$value'"
  new_drive
  before=$(snapshot)
  out=$(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir=$value "$zelvor" 2>"$scratch/err")
  rc=$?
  check "$name: exit 1" [ "$rc" = 1 ]
  check "$name: says what windir must look like" grep -qxF "Zelvor: The environment variable \"windir\" is \"$value\", not a DOS path; set it to the Windows folder as DOS sees it, a drive letter, a colon and a backslash first, then names without spaces or any of \"*+,/:;<=>?[]|%, for example windir='C:\\WINDOWS'; nothing was changed." "$scratch/err"
  check "$name: no file touched" [ "$(snapshot)" = "$before" ]
done

# A backslash at its end is not doubled. Each file the lines name that the
# Windows folder of drive C: lacks, in any letter case, is named on standard
# error, and the switch goes on.
new_drive
mkdir -p "$drive/windows/Command"
# Every second driver there, the others missing; the names in other cases.
present=() absent=()
for n in "${!setup_drivers[@]}"; do
  if ((n % 2)); then present+=("${setup_drivers[n]}"); else absent+=("${setup_drivers[n]}"); fi
done
for driver in "${present[@]}"; do touch "$drive/windows/Command/${driver^^}"; done
out=$(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir='C:\WINDOWS\' "$zelvor" 2>"$scratch/err")
rc=$?
check "windir with a backslash at its end: switched" [ "$rc:$out" = "0:Зеловирпанта включена" ]
check "windir with a backslash at its end: not doubled" [ "$(hex "$drive/CONFIG.SYS")" = "$on_config" ]
missing() {
  printf 'Zelvor: warning: "C:\\WINDOWS\\COMMAND\\%s", which a line added names, is missing (looked for as "%s"); DOS will fail on that line\n' "$1" "$drive/windows/Command/$1"
}
check "windir's folder lacks some files: each named, nothing else (got: $(cat "$scratch/err"))" \
  [ "$(cat "$scratch/err")" = "$(for driver in "${absent[@]}"; do missing "$driver"; done)" ]
for driver in "${absent[@]}"; do touch "$drive/windows/Command/${driver^}"; done
new_drive_files() { crlf 'echo off' >"$drive/AUTOEXEC.BAT"; crlf 'files=30' >"$drive/CONFIG.SYS"; }
new_drive_files
out=$(cd "$drive" && ZELVOR_DRIVE_C= LC_ALL=C.UTF-8 windir='c:\windows' "$zelvor" 2>"$scratch/err")
rc=$?
check "windir's folder holds every file: switched" [ "$rc" = 0 ]
check "windir's folder holds every file: no warning" [ ! -s "$scratch/err" ]

# The state line's charset: the locale's where it has the Cyrillic letters,
# UTF-8 where it has none, by the program's own table, so that a system
# without the C library's conversion modules shows it too. Locales made here
# for the run, as a user without root can.
check "no charset conversion of the C library is used" \
  [ -z "$(nm -D --undefined-only "$zelvor" | grep -i iconv)" ]
locales=$scratch/locales
mkdir "$locales"
state_in() {  # the locale, named by LANG alone
  new_drive
  (cd "$drive" && env -u LC_ALL -u LC_CTYPE LOCPATH="$locales" LANG="$1" windir='C:\WINDOWS' "$zelvor" | hex)
}
utf8_on=$(printf 'Зеловирпанта включена\n' | hex)
check "LANG=C.UTF-8: UTF-8" [ "$(state_in C.UTF-8)" = "$utf8_on" ]
check "LANG=C: UTF-8, since ASCII has no Cyrillic letters" [ "$(state_in C)" = "$utf8_on" ]
for made in en_US.ISO-8859-1 ru_RU.KOI8-R ru_RU.ISO-8859-5 uk_UA.KOI8-U; do
  language=${made%%.*} charset=${made#*.}
  if ! localedef -i "$language" -f "$charset" "$locales/$made" 2>/dev/null; then
    echo "skipped: the locale $made cannot be made here (no locale sources)"
    continue
  fi
  if [ "$charset" = ISO-8859-1 ]; then
    check "LANG=$made: UTF-8, since Latin-1 has no Cyrillic letters" [ "$(state_in "$made")" = "$utf8_on" ]
  else
    check "LANG=$made: in $charset" \
      [ "$(state_in "$made")" = "$(printf 'Зеловирпанта включена\n' | iconv -f UTF-8 -t "$charset" | hex)" ]
  fi
done

# The state cannot be printed: the files are switched all the same, and the
# report says so. A full device, and a pipe whose reader is gone.
to_gone_reader() {  # runs the command with standard output a pipe nobody reads
  local fifo=$scratch/fifo status
  rm -f "$fifo"
  mkfifo "$fifo"
  exec 7<>"$fifo" 8>"$fifo"
  exec 7<&-
  "$@" >&8
  status=$?
  exec 8>&-
  return "$status"
}
for output in full pipe; do
  for state in on off; do
    name="state not printed ($output), switching $state"
    if [ "$state" = on ]; then new_drive; else new_drive_on; fi
    if [ "$output" = full ]; then
      reason='No space left on device'
      (cd "$drive" && windir='C:\WINDOWS' "$zelvor" >/dev/full 2>"$scratch/err")
    else
      reason='Broken pipe'
      (cd "$drive" && to_gone_reader env windir='C:\WINDOWS' "$zelvor" 2>"$scratch/err")
    fi
    rc=$?
    check "$name: exit 1" [ "$rc" = 1 ]
    check "$name: reported" \
      reported "$scratch/err"
    check "$name: says the files were switched ($(cat "$scratch/err"))" grep -qxF \
      "Zelvor: The setup was switched $state in both files, but the new state could not be shown. Writing to standard output failed: $reason." \
      "$scratch/err"
    expected=$([ "$state" = on ] && echo "$on_config" || echo "$off_config")
    check "$name: switched" [ "$(hex "$drive/CONFIG.SYS")" = "$expected" ]
  done
done
for option in --help --version; do
  new_drive
  before=$(snapshot)
  (cd "$drive" && "$zelvor" "$option" >/dev/full 2>"$scratch/err")
  rc=$?
  check "$option to a full device: exit 1" [ "$rc" = 1 ]
  check "$option to a full device: said" \
    grep -qxF 'Zelvor: cannot write to standard output: No space left on device' "$scratch/err"
  check "$option to a full device: no file touched" [ "$(snapshot)" = "$before" ]
done

# The manual page: groff warns of nothing.
page=$build/Zelvor.1
check "man page made" [ -s "$page" ]
warnings=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)
check "man page renders without warnings ($warnings)" [ -z "$warnings" ]
check "man page names the version" grep -q "Zelvor $project_version" "$page"
rendered=$(groff -man -Tutf8 -P-c -P-b -P-u "$page" 2>/dev/null)
for section in SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES 'EXIT STATUS' 'WHAT IS WRITTEN' 'WHEN A WRITE FAILS'; do
  check "man page: $section" grep -q "^$section" <<<"$rendered"
done
environment=$(sed -n '/^ENVIRONMENT$/,/^FILES$/p' <<<"$rendered")
for variable in ZELVOR_DRIVE_C windir LC_ALL LC_CTYPE LANG TMPDIR; do
  check "man page: ENVIRONMENT names $variable" grep -qw -- "$variable" <<<"$environment"
done

# The man page and --help list the same options and exit codes. In the page
# the tags of a section's list stand seven columns in; in --help the options
# and the codes under "Exit status:" stand two columns in.
section_tags() {  # the section, then the heading after it
  sed -n "/^$1\$/,/^$2\$/p" <<<"$rendered" | grep -E '^ {7}[^ ]'
}
options_of() { grep -oE '^ *-[-A-Za-z]+(, -[-A-Za-z]+)*' | grep -oE -- '-[-A-Za-z]+' | sort | xargs; }
codes_of() { grep -oE '^ *[0-9]+ ' | tr -d ' ' | sort | xargs; }
man_options=$(section_tags OPTIONS ENVIRONMENT | options_of)
help_options=$(grep -E '^  -' <<<"$help" | options_of)
check "the same options in the man page ($man_options) and --help ($help_options)" \
  [ "$man_options" = "$help_options" ]
check "the options are -S, -s, -n, --dry-run, --help and --version ($help_options)" \
  [ "$help_options" = "$(printf '%s\n' -S -s -n --dry-run --help --version | sort | xargs)" ]
man_codes=$(section_tags 'EXIT STATUS' EXAMPLE | codes_of)
help_codes=$(sed -n '/^Exit status:$/,$p' <<<"$help" | grep -E '^  [0-9]' | codes_of)
check "the same exit codes in the man page ($man_codes) and --help ($help_codes)" \
  [ "$man_codes" = "$help_codes" ]
check "the exit codes are 0, 1 and 2 ($help_codes)" [ "$help_codes" = "0 1 2" ]

# An install into a prefix of its own.
"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
check "installed: bin/Zelvor answers" [ "$("$scratch/prefix/bin/Zelvor" --version)" = "Zelvor $project_version" ]
check "installed: share/man/man1/Zelvor.1" cmp -s "$page" "$scratch/prefix/share/man/man1/Zelvor.1"
new_drive
(cd "$drive" && windir='C:\WINDOWS' "$scratch/prefix/bin/Zelvor" >/dev/null)
check "installed: switches" holds_setup_config "$drive/CONFIG.SYS"
# As the README says: man finds the page beside a bin/ on PATH, or through
# MANPATH.
if command -v man >/dev/null; then
  installed_page=$scratch/prefix/share/man/man1/Zelvor.1
  check "installed: man finds the page through PATH" \
    [ "$(env -u MANPATH PATH="$scratch/prefix/bin:$PATH" man -w Zelvor)" = "$installed_page" ]
  check "installed: man finds the page through MANPATH" \
    [ "$(MANPATH="$scratch/prefix/share/man:" man -w Zelvor)" = "$installed_page" ]
else
  echo "skipped: no man here, so how man finds the installed page is not checked"
fi

finish "linux command line"
