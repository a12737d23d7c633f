# Shared by the shell tests: source it, call check for each expectation, end
# with finish.
failures=0 passes=0

check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

crlf() { printf '%s\r\n' "$@"; }
hex() { od -An -tx1 -v "$@" | tr -d ' \n'; }
unhex() { printf '%b' "$(sed 's/../\\x&/g')"; }
# The lines switching on adds for the given windir, each followed by CR LF.
setup_config() {
  crlf "Country=007,866,$1\\COMMAND\\country.sys" "DeviceHigh=$1\\COMMAND\\display.sys con=(ega,,1)"
}
setup_batch() {
  crlf "lh mode con codepage prepare=((866) $1\\COMMAND\\ega3.cpi)" 'lh mode con codepage select=866' \
    "lh keyb ru,,$1\\COMMAND\\keybrd3.sys"
}
cp1251_hex() { printf '%s' "$1" | iconv -f UTF-8 -t CP1251 | hex; }

finish() {  # name of the suite
  echo "$1: $passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
