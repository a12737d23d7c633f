#!/usr/bin/env bash
# Takes the README's pictures of Zelvor.exe's message boxes, from the shipped
# PE32 under 32-bit Wine on a virtual X display: the status box after
# switching on, after switching off, and the error box when C:\AUTOEXEC.BAT is
# missing. Each picture is of the box's own window, checked to be the right
# box and no blank, and replaces the old one only when all three came out.
# Usage: screenshots.sh [OUTPUT_DIR]   (default docs/ of this repository)
# ZELVOR_EXE and BOX_READER_EXE, when set, name the built programs to take
# instead of building the win32 preset; SCREENSHOTS_PREFIX the Wine prefix
# (default build/win32/screenshots-prefix, made on the first run; a copy of
# WINE_TEMPLATE when that is set).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs}")
zelvor=${ZELVOR_EXE:+$(realpath -m "$ZELVOR_EXE")} reader=${BOX_READER_EXE:+$(realpath -m "$BOX_READER_EXE")}
prefix=$(realpath -m "${SCREENSHOTS_PREFIX:-$root/build/win32/screenshots-prefix}")
cd "$root" || exit 1
started=$SECONDS

if [ -z "$zelvor" ] || [ -z "$reader" ]; then
  bash scripts/setup.sh all || exit 1
  [ -e build/win32/build.ninja ] || cmake --preset win32 >/dev/null || exit 1
  cmake --build --preset win32 --target Zelvor box_reader >/dev/null || exit 1
  zelvor=$root/build/win32/Zelvor.exe reader=$root/build/win32/tests/windows/box_reader.exe
fi

source tests/check.sh
source tests/windows/wine_env.sh
source tests/windows/native32.sh
# Once built, the same programs again, natively.
export ZELVOR_EXE=$zelvor BOX_READER_EXE=$reader SCREENSHOTS_PREFIX=$prefix
run_32bit_natively "$0" "$out"
wine_env "$prefix" win32 display
work=$(mktemp -d)
trap 'wine_env_stop; rm -rf "$work"' EXIT
cp "$zelvor" "$DRIVE_C/Zelvor.exe"
cp "$reader" "$DRIVE_C/box_reader.exe"
# Without a window manager only Wine itself can draw the caption and frame.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
# Debian's Wine 8 looks for its own fonts in /usr/share/fonts, not where
# fonts-wine puts them; without Tahoma and Marlett it draws the boxes with
# DejaVu and an "r" for the close button's cross.
"$WINE" reg add 'HKCU\Software\Wine\Fonts' /v Path /d 'Z:\usr\share\wine\fonts' /f >/dev/null

batch=$DRIVE_C/AUTOEXEC.BAT config=$DRIVE_C/CONFIG.SYS
field() { sed -n "s/^$1: //p" "$work/$name.report" | tr -d '\r'; }

# The X window of the box with this caption, once it is on the screen.
box_window() {
  local window
  window=$(xwininfo -root -tree 2>/dev/null |
    awk -v title="\"$1\": (\"zelvor.exe\"" 'index($0, title) { print $1; exit }')
  [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$window"
}

shoot() {  # picture name, the box's caption; leaves $work/NAME.ppm and NAME.report
  name=$1
  local caption=$2 window='' pid deadline
  # The box stays up this long once found: time enough to find and take it.
  BOX_PAUSE=4 BOX_COMMAND_LINE='C:\Zelvor.exe' "$WINE" 'C:\box_reader.exe' 30 'C:\WINDOWS' \
    >"$work/$name.report" 2>&1 &
  pid=$!
  deadline=$((SECONDS + 30))
  while [ -z "$window" ] && kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    window=$(box_window "$caption") || sleep 0.1
  done
  check "$name: the box's window found on the screen" [ -n "$window" ]
  if [ -n "$window" ]; then
    # Taken until two takes agree: the box has painted itself by then.
    : >"$work/take"
    for _ in $(seq 10); do
      sleep 0.3
      mv "$work/take" "$work/$name.ppm"
      xwd -id "$window" -silent 2>/dev/null | xwdtopnm 2>/dev/null >"$work/take"
      [ -s "$work/take" ] && cmp -s "$work/take" "$work/$name.ppm" && break
    done
    check "$name: the box stayed up while it was taken" kill -0 "$pid"
    check "$name: two takes agree" cmp -s "$work/take" "$work/$name.ppm"
  fi
  wait "$pid"
  check "$name: box_reader ran" [ "$?" = 0 ]
  check "$name: the box's caption" [ "$(field caption)" = "$(cp1251_hex "$caption")" ]
  check "$name: one OK button" [ "$(field buttons)" = OK ]
}

# Neither a blank nor the whole screen: the box's size and more than a few colours.
picture_ok() {
  local size colours
  size=$(pamfile -size "$work/$1.ppm" 2>/dev/null)
  colours=$(ppmhist -noheader "$work/$1.ppm" 2>/dev/null | wc -l)
  check "$1: a box's size (got ${size:-none})" \
    awk -v s="$size" 'BEGIN { split(s, d, " "); exit !(d[1] >= 120 && d[1] <= 800 && d[2] >= 60 && d[2] <= 400) }'
  check "$1: not blank (got $colours colours)" [ "$colours" -ge 8 ]
}

# Switched on: files without the setup.
rm -f "$batch" "$config"
crlf 'path c:\dos' >"$batch"
crlf 'files=30' >"$config"
shoot status_on "Зеловирпанта Windows"
check "status_on: the text" [ "$(field text)" = "$(cp1251_hex "Зеловирпанта включена")" ]
check "status_on: no icon" [ "$(field icon)" = no ]
check "status_on: exit 0" [ "$(field exit)" = 0 ]
picture_ok status_on

# Switched off: again, on what the first run left.
shoot status_off "Зеловирпанта Windows"
check "status_off: the text" [ "$(field text)" = "$(cp1251_hex "Зеловирпанта отключена")" ]
check "status_off: no icon" [ "$(field icon)" = no ]
check "status_off: exit 0" [ "$(field exit)" = 0 ]
picture_ok status_off
differ() { ! cmp -s "$1" "$2"; }
check "status_off: another picture than status_on" differ "$work/status_on.ppm" "$work/status_off.ppm"

# The error box: no C:\AUTOEXEC.BAT.
rm -f "$batch"
shoot error "Application Error"
check "error: names the file" grep -qaF 'Cannot open file "C:\AUTOEXEC.BAT". ' <<<"$(field text | unhex)"
check "error: the stop icon" [ "$(field icon)" = yes ]
check "error: exit 1" [ "$(field exit)" = 1 ]
picture_ok error

to_png() { pnmtopng "$work/$1.ppm" >"$work/$1.png" 2>/dev/null; }
save() {
  mkdir -p "$out" || return
  for name in "$@"; do mv "$work/$name.png" "$out/" || return; done
}
names=(status_on status_off error)
for name in "${names[@]}"; do check "$name: made a PNG" to_png "$name"; done
[ "$failures" -eq 0 ] && check "saved in $out" save "${names[@]}"
echo "screenshots: $((SECONDS - started)) s"
finish screenshots
