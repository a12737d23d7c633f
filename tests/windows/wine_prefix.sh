#!/usr/bin/env bash
# Sets up the Wine prefix that the Wine tests of this build copy, anew on
# every test run: Wine's own set-up costs seconds, a copy a fraction of one.
# Usage: wine_prefix.sh ZELVOR_EXE PREFIX   (Wine of the program's kind)
set -u
here=$(dirname "$0")
source "$here/wine_env.sh"
arch=$(pe_arch "$1") || { echo "FAILED: $1 is no Windows program"; exit 1; }
if [ "$arch" = win32 ]; then
  source "$here/native32.sh"
  run_32bit_natively "$0" "$@"
fi
wine_env_vars "$2" "$arch"
started=$SECONDS
wine_prefix_make
[ -e "$WINEPREFIX/zelvor-ready" ] || { echo "FAILED: Wine could not set up $WINEPREFIX"; exit 1; }
echo "wine prefix ($arch): $((SECONDS - started)) s"
