# Sourced by the Wine tests: a scratch Wine prefix with code page 1251, a
# persistent wineserver and, when asked, an X display; all stopped on exit.
# Usage: wine_env PREFIX win64|win32 [display]
# Setting up a new prefix may take until WINE_DEADLINE (in $SECONDS) at most.

wine_env() {
  local prefix arch=$2 want_display=${3:-}
  prefix=$(realpath -m "$1")
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LANG=ru_RU.UTF-8
  unset LC_ALL LANGUAGE DISPLAY
  if [ "$arch" = win64 ]; then
    WINE=/usr/lib/wine/wine64
    export WINEARCH=win64
  else
    WINE=/usr/lib/wine/wine
    export WINEARCH=win32
    # qemu-i386 otherwise hands out the whole 4 GiB, and 32-bit Wine then
    # finds the place of its shared user data taken and cannot start.
    export QEMU_RESERVED_VA=0xf7000000
  fi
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
  # A prefix is used only once it was made whole; a broken one is made anew.
  [ -e "$WINEPREFIX/zelvor-ready" ] || rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # One persistent wineserver for the whole test: under qemu every new
  # session boots Wine's services anew, at minutes a process.
  wineserver -p >/dev/null 2>&1
  if [ ! -e "$WINEPREFIX/zelvor-ready" ]; then
    local deadline=${WINE_DEADLINE:-$((SECONDS + 900))}
    timeout $((deadline - SECONDS)) "$WINE" wineboot -i >/dev/null 2>&1
    # Under qemu wineboot may give up waiting while the set-up it started
    # goes on installing: wait for the DLLs a program needs.
    local dlls=$WINEPREFIX/drive_c/windows/system32
    until [ -e "$dlls/kernel32.dll" ] && [ -e "$dlls/user32.dll" ] && [ -e "$dlls/msvcrt.dll" ]; do
      [ $((deadline - SECONDS)) -gt 0 ] || return 0
      sleep 10
    done
    touch "$WINEPREFIX/zelvor-ready"
  fi
  DRIVE_C=$WINEPREFIX/drive_c
}

wine_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  true
}
