#!/usr/bin/env bash
# --index and --search as a user meets them in a terminal with no display:
# what they print, their exit status, and names and texts that would break a
# line.
#   cli_test.sh <quillmark-reader>
set -uo pipefail

app=$1

work=$(mktemp -d)
capture=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work" "$capture"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config

failures=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    echo "  stdout: $(cat "$capture/out")" >&2
    echo "  stderr: $(cat "$capture/err")" >&2
    failures=$((failures + 1))
  fi
}

# Its exit status in $status, its output in $capture/out and $capture/err.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "$app" "$@" >"$capture/out" 2>"$capture/err" </dev/null
  status=$?
}
out_is() { [[ $(cat "$capture/out") == "$1" ]]; }
err_has() { grep -qF -- "$1" "$capture/err"; }

# A content list: a prompt, then a reply.
archive() {  # archive <prompt> <reply>
  printf '{"contents": [{"role": "user", "parts": [{"text": "%s"}]}, {"role": "model", "parts": [{"text": "%s"}]}]}' "$1" "$2"
}

cd "$work"
mkdir -p lib/sub .hidden-notes
archive '我们的模型很好' 'a reply' >lib/sub/chat
archive 'tab\there and a bell \u0007' 'second' >lib/plain.json
archive 'forged' 'a name with a newline' >$'lib/evil\nname:9: forged'
archive 'hidden' 'never' >.hidden-notes/x.json
printf 'plain text' >lib/notes.txt

run --index lib
check "index: status 0 (got $status)" test "$status" -eq 0
check "index: the counts" out_is '3 archives (3 read, 0 renamed, 0 removed), 1 other files, 0 too large'
check "index: nothing on stderr" test ! -s "$capture/err"
check "index: in the cache folder" test -f "$work/cache/com.veskar.app/library.sqlite"
run --index lib
check "index again: nothing read" out_is '3 archives (0 read, 0 renamed, 0 removed), 1 other files, 0 too large'

run --search 模型
check "search: status 0 when found (got $status)" test "$status" -eq 0
check "search: the file, the message and the marked snippet" out_is "$work/lib/sub/chat:1: 我们的«模型»很好"

run --search 'bell tab'
check "search: control characters in a snippet escaped" out_is "$work/lib/plain.json:1: «tab»\\there and a «bell» \\x07"

run --search forged
check "search: one line for a name with a newline" test "$(wc -l <"$capture/out")" -eq 1
check "search: the newline in the name escaped" out_is "$work/lib/evil\\nname:9: forged:1: «forged»"

run --search 'nowhere to be found'
check "search: status 1 when nothing is found (got $status)" test "$status" -eq 1
check "search: nothing printed" test ! -s "$capture/out"

run --search '"* NEAR( OR : -'
check "search: FTS syntax alone finds nothing, no error (got $status)" test "$status" -eq 1
check "search: no error printed" test ! -s "$capture/err"

# With folders, those are indexed first and only they are searched.
mkdir other
archive 'another 模型' 'reply' >other/more.json
run --search 模型 other
check "search in a folder: status 0 (got $status)" test "$status" -eq 0
check "search in a folder: only its archive" out_is "$work/other/more.json:1: another «模型»"
run --search 模型
check "search everything: both folders" test "$(wc -l <"$capture/out")" -eq 2

run --search 模型 missing-folder
check "search in a missing folder: status 2 (got $status)" test "$status" -eq 2
check "search in a missing folder: says which" err_has '✗ missing-folder: No such file or directory'
run --index lib/plain.json
check "index a file: status 2 (got $status)" test "$status" -eq 2
check "index a file: says it is no folder" err_has '✗ lib/plain.json: not a folder'
run --index
check "index nothing: status 2 (got $status)" test "$status" -eq 2

# An unreadable file, as a user for whom permissions hold even when the test
# runs as root: a line on stderr and status 1, the others still indexed.
chmod 755 "$work"
mkdir -m 777 shared
mkdir shared/lib
archive 'readable' 'reply' >shared/lib/a.json
archive 'secret' 'reply' >shared/lib/b.json
chmod 644 shared/lib/a.json
chmod 000 shared/lib/b.json
as_user=()
[[ $(id -u) -eq 0 ]] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
XDG_CACHE_HOME=$work/shared/cache env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 "${as_user[@]}" \
  "$app" --index shared/lib >"$capture/out" 2>"$capture/err" </dev/null
status=$?
check "unreadable file: status 1 (got $status)" test "$status" -eq 1
check "unreadable file: says which and why" err_has "✗ $work/shared/lib/b.json: cannot read: Permission denied"
check "unreadable file: the other indexed" out_is '1 archives (1 read, 0 renamed, 0 removed), 0 other files, 0 too large'

# A cache folder that cannot be made: an error, not a crash.
printf 'a file' >"$work/blocked"
XDG_CACHE_HOME=$work/blocked run --search 模型
check "unusable cache: status 2 (got $status)" test "$status" -eq 2
check "unusable cache: says where" err_has "$work/blocked"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
