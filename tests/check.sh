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
source "$(dirname "${BASH_SOURCE[0]}")/setup_lines.sh"
# Whether standard error holds the program's error report: a line "Zelvor: "
# and the message, a warning's line aside.
reported() { grep -v '^Zelvor: warning: ' "$@" | grep -q '^Zelvor: '; }
cp1251_hex() { printf '%s' "$1" | iconv -f UTF-8 -t CP1251 | hex; }

finish() {  # name of the suite
  echo "$1: $passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}
