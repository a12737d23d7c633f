# Sourced by the Wine tests: a Wine prefix with code page 1251, a persistent
# wineserver and, when asked, an X display; all stopped on exit.
# Usage: wine_env PREFIX win32|win64 [display]
# With WINE_TEMPLATE set, PREFIX is made a fresh copy of that prefix (made by
# wine_prefix.sh); otherwise PREFIX is set up by Wine once and kept.

# win32 or win64: what a Windows program is built for, from its PE header.
pe_arch() {
  local pe magic
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  magic=$(od -An -tx2 -j$((pe + 24)) -N2 "$1" | tr -d ' ')
  case $magic in
    010b) echo win32 ;;
    020b) echo win64 ;;
    *) return 1 ;;
  esac
}

wine_env_vars() {  # PREFIX win32|win64
  WINEPREFIX=$(realpath -m "$1")
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LANG=ru_RU.UTF-8
  unset LC_ALL LANGUAGE DISPLAY
  export WINEARCH=$2
  if [ "$2" = win64 ]; then WINE=/usr/lib/wine/wine64; else WINE=/usr/lib/wine/wine; fi
}

# Sets up $WINEPREFIX anew and stops its wineserver, which saves the registry.
# A prefix is used only once it was made whole.
wine_prefix_make() {
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 300 "$WINE" wineboot -i >/dev/null 2>&1
  # No window manager runs on the test display: a window it manages would
  # wait two seconds for one to take it down each time a box closes.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  timeout 60 wineserver -w
  local dlls=$WINEPREFIX/drive_c/windows/system32
  [ -e "$dlls/kernel32.dll" ] && [ -e "$dlls/user32.dll" ] && [ -e "$dlls/msvcrt.dll" ] &&
    touch "$WINEPREFIX/zelvor-ready"
}

wine_env() {
  local want_display=${3:-}
  wine_env_vars "$1" "$2"
  if [ -n "$want_display" ]; then
    local fd_file
    fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
    export DISPLAY=":$(cat "$fd_file")"
    rm -f "$fd_file"
  fi
  trap wine_env_stop EXIT
  # A persistent wineserver outlives a killed test unless stopped.
  trap 'exit 1' TERM INT HUP
  if [ -n "${WINE_TEMPLATE:-}" ]; then
    # Each test its own copy: they run side by side, and none sees what
    # another left.
    rm -rf "$WINEPREFIX"
    if [ -e "$WINEPREFIX" ]; then
      echo "FAILED: the old copy $WINEPREFIX cannot be removed"
      exit 1
    fi
    [ -e "$WINE_TEMPLATE/zelvor-ready" ] && mkdir -p "$(dirname "$WINEPREFIX")" &&
      cp -a "$WINE_TEMPLATE" "$WINEPREFIX"
  elif [ ! -e "$WINEPREFIX/zelvor-ready" ]; then
    wine_prefix_make
  fi
  if [ ! -e "$WINEPREFIX/zelvor-ready" ]; then
    echo "FAILED: no Wine prefix in $WINEPREFIX"
    exit 1
  fi
  # One wineserver for the whole test, not one a process.
  wineserver -p >/dev/null 2>&1
  DRIVE_C=$WINEPREFIX/drive_c
}

wine_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  # A copy is half a gigabyte: kept only where a check failed in it.
  if [ -n "${WINE_TEMPLATE:-}" ] && [ "${failures:-0}" = 0 ]; then
    wineserver -w >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
  fi
  true
}
