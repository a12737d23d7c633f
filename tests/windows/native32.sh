# Sourced by the tests of the PE32: 32-bit Wine runs as the kernel itself
# runs 32-bit x86 programs, never through an interpreter that binfmt_misc
# hands them to (such as a qemu-i386 registered by an earlier setup), under
# which every Windows process takes minutes, or which may not start at all.
#
# Usage: run_32bit_natively SCRIPT [ARGUMENTS...]   first thing in SCRIPT
# Returns where the kernel starts 32-bit programs itself. Where a registration
# stands in the way, runs SCRIPT anew in a user and mount namespace with a
# binfmt_misc of its own, which is empty (kernels from 6.7 on give each user
# namespace its own). Where neither works, reports the test skipped (exit 77)
# and why.

# The 32-bit loader of the 32-bit Wine (libc6:i386).
loader32=/lib/ld-linux.so.2

# Prints the program the kernel really runs when asked to start a 32-bit x86
# program: the loader itself, or the interpreter it was handed to. Fails,
# printing the reason, when no program started.
started_as() {
  local dir pid self exe='' error
  dir=$(mktemp -d) || return 1
  mkfifo "$dir/fifo"
  self=$(readlink /proc/$$/exe)
  # The loader waits in opening the FIFO as its program: time to look at it.
  "$loader32" "$dir/fifo" 2>"$dir/error" &
  pid=$!
  for _ in $(seq 200); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || exe=''
    [ -n "$exe" ] && [ "$exe" != "$self" ] && break
    kill -0 "$pid" 2>/dev/null || break
    exe=''
    sleep 0.05
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  error=$(sed "s/^.*line [0-9]*: //" "$dir/error" | tr -s "\n" " " | head -c 300)
  error=${error% }
  rm -rf "$dir"
  if [ -n "$exe" ]; then echo "$exe"; else echo "${error:-it ended at once}"; return 1; fi
}

# The registrations with binfmt_misc seen here: "NAME (INTERPRETER)" each.
registrations() {
  local entry
  for entry in /proc/sys/fs/binfmt_misc/*; do
    case ${entry##*/} in register | status) continue ;; esac
    [ -f "$entry" ] && grep -qx enabled "$entry" &&
      printf ' %s (%s)' "${entry##*/}" "$(sed -n 's/^interpreter //p' "$entry")"
  done
}

# Whether a 32-bit program starts as itself; the reason when not.
starts_natively() {
  local what seen
  if what=$(started_as); then
    [ "$what" = "$(realpath "$loader32")" ] && return 0
    echo -n "binfmt_misc hands 32-bit programs to $what"
  else
    echo -n "a 32-bit program does not start ($what)"
  fi
  seen=$(registrations)
  [ -z "$seen" ] || echo -n "; registered with binfmt_misc:$seen"
  echo
  return 1
}

# A command run in a user and mount namespace with a binfmt_misc of its own.
with_own_binfmt() {
  unshare --user --map-root-user --mount bash -c \
    'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && exec "$@"' bash "$@"
}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

run_32bit_natively() {
  local why inside
  [ -x /usr/lib/wine/wine ] && [ -e "$loader32" ] || skip "32-bit Wine (wine32:i386) is not installed"
  why=$(starts_natively) && return 0
  # Within a namespace of our own there is no registration: what fails there
  # is the kernel itself.
  [ -z "${ZELVOR_OWN_BINFMT:-}" ] || skip "$why, even in a binfmt_misc of its own"
  if ! inside=$(with_own_binfmt true 2>&1); then
    skip "$why; no binfmt_misc of its own can be had here (${inside:-no reason given}): a user" \
      "namespace needs to be allowed and the kernel at least 6.7"
  fi
  if ! inside=$(with_own_binfmt bash -c "source '${BASH_SOURCE[0]}'; starts_natively"); then
    skip "$why; and in a binfmt_misc of its own: $inside, so this kernel cannot run 32-bit programs"
  fi
  echo "note: $why; this test runs in a binfmt_misc of its own, where they start natively"
  # No CAP_LINUX_IMMUTABLE there: the immutable C:\ case is left out.
  export ZELVOR_OWN_BINFMT=1
  with_own_binfmt bash "$@"
  exit
}
