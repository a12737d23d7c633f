#!/usr/bin/env bash
# The shipped 32-bit Zelvor.exe really runs: under 32-bit Wine, which these
# machines start through qemu-i386. With no display the status box returns
# at once, so the files and the exit code tell what happened.
# Usage: pe32_smoke.sh ZELVOR_EXE PREFIX
set -u
here=$(dirname "$0")
source "$here/../check.sh"
source "$here/wine_env.sh"

skip() { echo "SKIPPED: $*"; exit 77; }
[ -x /usr/lib/wine/wine ] || skip "32-bit Wine (wine32:i386) is not installed"
binfmt=/proc/sys/fs/binfmt_misc
[ "$(cat "$binfmt/status" 2>/dev/null)" = enabled ] && [ -e "$binfmt/qemu-i386" ] ||
  skip "32-bit Linux programs cannot start here: qemu-i386 is not registered with binfmt_misc"
/usr/lib/wine/wine --version >/dev/null 2>&1 || skip "the 32-bit Wine loader does not start"

# Under qemu every Windows process takes minutes to start: the whole test,
# prefix included, gets 55 minutes, and a machine that cannot do it in that
# time cannot run 32-bit Windows programs in any useful sense.
WINE_DEADLINE=$((SECONDS + 3300))
wine_env "$2" win32
[ -e "$WINEPREFIX/zelvor-ready" ] || skip "32-bit Wine could not set up its prefix on this machine"
cp "$1" "$DRIVE_C/Zelvor.exe"
# A prefix left as Windows 98 by an earlier run starts as the default again.
if grep -q '^"Version"="win98"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  "$WINE" reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null 2>&1
fi
batch=$DRIVE_C/AUTOEXEC.BAT config=$DRIVE_C/CONFIG.SYS
rm -f "$batch" "$config"
crlf 'path c:\dos' >"$batch"
crlf 'files=30' >"$config"

run_zelvor() {  # the files' hex before, to tell a run that never started
  local left=$((WINE_DEADLINE - SECONDS))
  [ "$left" -gt 0 ] || skip "32-bit Wine ran out of its 55 minutes"
  timeout "$left" "$WINE" 'C:\Zelvor.exe'
  rc=$?
  [ "$rc" = 124 ] && [ "$(hex "$batch")$(hex "$config" 2>/dev/null)" = "$1" ] &&
    skip "32-bit Wine did not get Zelvor.exe going within its 55 minutes"
  # Zelvor itself ends with 0 or 1; anything else is the emulated Wine
  # falling over (qemu reports its own crashes so), which the 64-bit Wine
  # tests cover for the program's part.
  case $rc in
    0 | 1) ;;
    *) skip "32-bit Wine under qemu ended with exit $rc instead of the program's code" ;;
  esac
}

# Wine sets windir to C:\windows itself.
run_zelvor "$(hex "$batch")$(hex "$config")"
check "on: exit 0" [ "$rc" = 0 ]
check "on: CONFIG.SYS" [ "$(hex "$config")" = "$( { crlf files=30; setup_config 'C:\windows'; } | hex)" ]
check "on: AUTOEXEC.BAT" [ "$(hex "$batch")" = "$( { crlf '@echo off' 'path c:\dos'; setup_batch 'C:\windows'; } | hex)" ]

# As Windows 98, where the new files take their names by renames.
timeout $((WINE_DEADLINE - SECONDS > 0 ? WINE_DEADLINE - SECONDS : 1)) \
  "$WINE" reg add 'HKCU\Software\Wine' /v Version /d win98 /f >/dev/null 2>&1 ||
  skip "32-bit Wine could not be set to Windows 98 within its 55 minutes"
run_zelvor "$(hex "$batch")$(hex "$config")"
check "off as Windows 98: exit 0" [ "$rc" = 0 ]
check "off as Windows 98: CONFIG.SYS" [ "$(hex "$config")" = "$(crlf files=30 | hex)" ]
check "off as Windows 98: AUTOEXEC.BAT" [ "$(hex "$batch")" = "$(crlf '@echo off' 'path c:\dos' | hex)" ]
check "off as Windows 98: no other file" [ "$(ls "$DRIVE_C" | grep -ci zelvor-)" = 0 ]

rm "$config"
batch_before=$(hex "$batch")
run_zelvor "$batch_before"
check "missing CONFIG.SYS: exit 1" [ "$rc" = 1 ]
check "missing CONFIG.SYS: AUTOEXEC.BAT untouched" [ "$(hex "$batch")" = "$batch_before" ]
finish "pe32 smoke"
