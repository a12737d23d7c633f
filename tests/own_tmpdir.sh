#!/usr/bin/env bash
# Runs a shell test with a temporary folder of its own as TMPDIR, made fresh
# for the run and removed after it. A run repairs what a cut-short run of its
# own left, and would otherwise find, and speak of, another test's backup made
# at that moment. The folder lies under /var/tmp, not in the build tree: the
# users a test acts as must reach it wherever the clone is (root's home is
# closed to them), and a backup needs a folder on a disk, which /tmp may not be.
# Usage: own_tmpdir.sh SCRIPT [ARGUMENT...]
set -u
own=$(mktemp -d /var/tmp/zelvor-test.XXXXXX) || exit 1
chmod 755 "$own"
TMPDIR=$own bash "$@"
status=$?
chattr -R -i "$own" 2>/dev/null
chmod -R u+rwx "$own" 2>/dev/null
rm -rf "$own"
exit "$status"
