#!/usr/bin/env bash
# The rule that decides which leaks fail the sanitized run, on reports cut
# from real runs (their source root rewritten to /src/quillmark):
#   check.sh CHECK_LEAK_REPORTS
set -uo pipefail
check="$1"
here="$(dirname "$0")"
failed=0
expect() {  # expect pass|fail REPORT
  "$check" /src/quillmark "$here/$2" >/dev/null
  local rc=$?
  if [[ ($1 == pass && $rc != 0) || ($1 == fail && $rc != 1) ]]; then
    echo "FAIL: $2 should $1, the check exited with $rc"
    failed=1
  fi
}
# A leak made under our own call.
expect fail made-by-our-code.txt
# Leaks a library made on its own: in a main-loop callback, in a thread of
# its own, in an initialiser the loader ran.
expect pass made-by-the-libraries.txt
# A stack cut off before telling either way counts as ours.
expect fail cut-off.txt
exit "$failed"
