#!/usr/bin/env bash
# The converter as a user meets it in a terminal with no display at all:
# what it writes, what it says for each file, its exit status, and what it
# leaves behind when a file or a folder is wrong.
#   cli_test.sh <quillmark-reader> <golden folder>
set -uo pipefail

app=$1
golden=$2

work=$(mktemp -d)
capture=$(mktemp -d)  # what the program prints, apart from what it writes
cleanup() {
  chmod -R u+rwx "$work" 2>/dev/null
  rm -rf "$work" "$capture"
}
trap cleanup EXIT
# Room for the unprivileged user below to read and write.
chmod 755 "$work"
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config

failures=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

# Runs the program with no display; its exit status in $status, its output in
# $capture/out and $capture/err. A run that outlasts 60 s (a FIFO read that blocks)
# is stopped and counts as status 124.
convert() {
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$app" "$@" >"$capture/out" 2>"$capture/err" </dev/null
  status=$?
}
# As convert, but as an unprivileged user, for whom permissions hold even
# when the test runs as root.
convert_unprivileged() {
  if [[ $(id -u) -eq 0 ]]; then
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups \
      "$app" "$@" >"$capture/out" 2>"$capture/err" </dev/null
  else
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$app" "$@" >"$capture/out" 2>"$capture/err" </dev/null
  fi
  status=$?
}
out_is() { [[ $(cat "$capture/out") == "$1" ]]; }
err_is() { [[ $(cat "$capture/err") == "$1" ]]; }
err_has() { grep -qF -- "$1" "$capture/err"; }
# No temporary file of a write is left anywhere.
no_leftovers() { [[ -z $(find "$work" -name '.quillmark-reader-*' -print -quit) ]]; }

cd "$work"

# The golden archive: the golden files are exactly what the window saves.
mkdir g
cp "$golden/archive.json" g/
convert --to markdown g/archive.json
check "golden markdown: status 0 (got $status)" test "$status" -eq 0
check "golden markdown: one line and the count" out_is $'✓ g/archive.json → g/archive.json_restored.md\n1 converted, 0 failed'
check "golden markdown: nothing on stderr" test ! -s "$capture/err"
check "golden markdown: the window's bytes" cmp g/archive.json_restored.md "$golden/archive.json_restored.md"
convert --to=html g/archive.json
check "golden html: status 0 (got $status)" test "$status" -eq 0
# The golden page was saved after its first thinking box was opened; right
# after an import, as the converter saves, every box is closed.
sed 's/<details class="thought-box" open="">/<details class="thought-box">/' \
  "$golden/archive.json_offline.html" >"$capture/closed.html"
check "golden html: the golden page's bytes with its one opened box closed" \
  cmp g/archive.json_offline.html "$capture/closed.html"
check "golden html: that box was the only difference" \
  test "$(cmp -l "$golden/archive.json_offline.html" "$capture/closed.html" 2>/dev/null | wc -l)" -gt 0
# The layouts of real archives (the workspace's export, a content list with tool calls, a
# chat recording): both documents are the page's golden bytes. Their times are shown in the
# viewer's zone; the golden files were written in UTC.
mkdir layouts
cp "$golden/../layouts/"*.json layouts/
for format in markdown html; do
  TZ=UTC convert --to "$format" layouts/*.json
  check "layouts, $format: status 0 (got $status)" test "$status" -eq 0
done
for made in layouts/*_restored.md layouts/*_offline.html; do
  check "layouts: $made is the page's golden bytes" cmp "$made" "$golden/layouts/${made#layouts/}"
done

# The window's export choices: thinking left out of both documents, the
# offline page typeset. The Markdown stays the text as written in either mode.
mkdir t
cp "$golden/archive.json" t/
convert --to markdown --no-thinking t/archive.json
check "--no-thinking markdown: status 0 (got $status)" test "$status" -eq 0
check "--no-thinking markdown: no thinking" bash -c '! grep -q "Thinking Process" t/archive.json_restored.md'
check "--no-thinking markdown: the answers stay" grep -qF 'into **as** `markdown` conversations' t/archive.json_restored.md
convert --to html --no-thinking --typeset t/archive.json
check "--typeset --no-thinking html: status 0 (got $status)" test "$status" -eq 0
check "--no-thinking html: no thinking box" bash -c '! grep -q "thought-box\"" t/archive.json_offline.html'
check "--typeset html: the code highlighted" grep -q 'class="hljs-' t/archive.json_offline.html
check "--typeset html: no script" bash -c '! grep -qi "<script" t/archive.json_offline.html'
convert --to markdown --typeset t/archive.json
check "--typeset with markdown: a usage error (status $status)" test "$status" -eq 2

mkdir c
cp "$golden/archive.json" c/
cd c
convert --to html archive.json
cd ..
check "a file of the current folder: no folder in the line" out_is $'✓ archive.json → archive.json_offline.html\n1 converted, 0 failed'

# An existing output is kept unless --force is given.
mkdir f
cp "$golden/archive.json" f/
echo kept >f/archive.json_restored.md
convert --to markdown f/archive.json
check "existing output: status 1 (got $status)" test "$status" -eq 1
check "existing output: the reason" err_is '✗ f/archive.json: f/archive.json_restored.md exists (use --force to replace it)'
check "existing output: the count" out_is '0 converted, 1 failed'
check "existing output: left as it was" test "$(cat f/archive.json_restored.md)" = kept
convert --to markdown --force f/archive.json
check "--force: status 0 (got $status)" test "$status" -eq 0
check "--force: replaced with the document" cmp f/archive.json_restored.md "$golden/archive.json_restored.md"
ln -s nowhere f/link.json_restored.md
cp "$golden/archive.json" f/link.json
convert --to markdown f/link.json
check "a dangling link in the way counts as existing (status $status)" test "$status" -eq 1
check "a dangling link in the way is left alone" test -L f/link.json_restored.md

# Several files, some bad: each its own line, the good ones still convert.
mkdir m out
cp "$golden/archive.json" m/one.json
cp "$golden/archive.json" m/two.json
mkdir m/folder.json
mkfifo m/fifo.json
printf 'not json at all' >m/text.json
printf '{"contents": []}' >m/empty.json
: >m/zero.json
convert --to markdown -o out m/one.json m/missing.json m/folder.json m/fifo.json m/text.json m/empty.json m/zero.json m/two.json
check "mixed files: status 1 (got $status)" test "$status" -eq 1
check "mixed files: converted ones on stdout, in order" out_is $'✓ m/one.json → out/one.json_restored.md\n✓ m/two.json → out/two.json_restored.md\n2 converted, 6 failed'
check "mixed files: a missing file" err_has '✗ m/missing.json: not found'
check "mixed files: a directory" err_has '✗ m/folder.json: is a directory'
check "mixed files: a FIFO, without waiting for a writer" err_has '✗ m/fifo.json: not a regular file'
check "mixed files: text that is not JSON" err_has '✗ m/text.json: not JSON: '
# The page's own words, whatever they are: JSON, but no conversation in it.
check "mixed files: JSON with no conversation" grep -Eq '^✗ m/empty.json: .' "$capture/err"
check "mixed files: JSON with no conversation is not called not JSON" \
  test -z "$(grep -F 'm/empty.json: not JSON' "$capture/err")"
check "mixed files: an empty file" err_has '✗ m/zero.json: not JSON: '
check "mixed files: six lines on stderr" test "$(wc -l <"$capture/err")" -eq 6
check "mixed files: only the converted documents written" \
  test "$(ls -A out | tr '\n' ' ')" = "one.json_restored.md two.json_restored.md "
check "mixed files: nothing written beside the archives" test ! -e m/one.json_restored.md

# Two archives of one name into one folder: the second would overwrite the first.
mkdir d1 d2 same
cp "$golden/archive.json" d1/chat.json
cp "$golden/archive.json" d2/chat.json
convert --to html --force -o same d1/chat.json d2/chat.json
check "one name twice: status 1 (got $status)" test "$status" -eq 1
check "one name twice: the second is refused" err_is '✗ d2/chat.json: same output as d1/chat.json: same/chat.json_offline.html'

# Names a shell makes awkward; the name is the archive's title in the document.
mkdir n
names=('with space.json' "it's \"quoted\".json" '-dash.json' $'new\nline.json' $'bad\xff.json' '日本語.json')
for name in "${names[@]}"; do cp "$golden/archive.json" "n/$name"; done
cd n
convert --to markdown -- "${names[@]}"
cd ..
check "awkward names: status 0 (got $status)" test "$status" -eq 0
check "awkward names: each printed safely" out_is "$(printf '%s\n' \
  '✓ with space.json → with space.json_restored.md' \
  "✓ it's \"quoted\".json → it's \"quoted\".json_restored.md" \
  '✓ -dash.json → -dash.json_restored.md' \
  '✓ new\nline.json → new\nline.json_restored.md' \
  '✓ bad\xFF.json → bad\xFF.json_restored.md' \
  '✓ 日本語.json → 日本語.json_restored.md' \
  '6 converted, 0 failed')"
for name in "${names[@]}"; do
  check "awkward names: written as the archive's name plus the suffix: $name" test -f "n/${name}_restored.md"
done
check "awkward names: the title holds the name as the page was given it" \
  test "$(head -n 2 "n/new"$'\n'"line.json_restored.md")" = "# Chat History: new"$'\n'"line.json"
check "awkward names: a byte that is not UTF-8 is U+FFFD in the title" \
  test "$(head -n 1 "n/bad"$'\xff'".json_restored.md")" = "# Chat History: bad�.json"

# Folders the documents cannot go into.
convert --to markdown -o no-such-folder g/archive.json
check "missing output folder: status 1 (got $status)" test "$status" -eq 1
check "missing output folder: the reason" err_is '✗ g/archive.json: cannot write into no-such-folder: No such file or directory'
mkdir ro
chmod 555 ro
convert_unprivileged --to markdown -o ro g/archive.json
check "read-only output folder: status 1 (got $status)" test "$status" -eq 1
check "read-only output folder: the reason" err_is '✗ g/archive.json: cannot write into ro: Permission denied'
check "read-only output folder: nothing in it" test -z "$(ls -A ro)"
mkdir u
cp "$golden/archive.json" u/secret.json
chmod 000 u/secret.json
chmod 777 u
convert_unprivileged --to markdown u/secret.json
check "unreadable archive: status 1 (got $status)" test "$status" -eq 1
check "unreadable archive: the reason" err_is '✗ u/secret.json: cannot read: Permission denied'

# Usage errors: status 2, a line on stderr, nothing done.
usage_case() {  # usage_case <expected message> <arguments...>
  local message=$1
  shift
  convert "$@"
  check "usage $*: status 2 (got $status)" test "$status" -eq 2
  check "usage $*: says why" err_is "quillmark-reader: $message"$'\n'"Try 'quillmark-reader --help' for more information."
  check "usage $*: nothing on stdout" test ! -s "$capture/out"
}
usage_case "unknown format 'pdf' for --to: use markdown or html" --to pdf g/archive.json
usage_case "unknown option '--bogus'" --bogus g/archive.json
usage_case "--to needs at least one archive to convert" --to markdown
usage_case "-o only goes with --to" -o out g/archive.json
check "usage errors converted nothing" test ! -e out/archive.json_restored.md

convert --help
check "--help: status 0 (got $status)" test "$status" -eq 0
check "--help: the forms on stdout" grep -qF -- '--to markdown|html [-o DIR] [--force] [--typeset] [--no-thinking] FILE...' "$capture/out"
convert --version
check "--version: status 0 (got $status)" test "$status" -eq 0
check "--version: the name and version" grep -Eqx 'quillmark-reader [0-9]+\.[0-9]+\.[0-9]+' "$capture/out"

# The progress bar: on a terminal, for more than one archive; never in a pipe.
mkdir p
for i in 1 2 3; do cp "$golden/archive.json" "p/$i.json"; done
env -u DISPLAY -u WAYLAND_DISPLAY script -qec "'$app' --to markdown p/1.json p/2.json p/3.json" /dev/null >"$capture/tty" </dev/null
check "terminal: the bar is drawn with the count" grep -qF '] 2/3 p/3.json' "$capture/tty"
check "terminal: and cleared before each archive's line" grep -qF $'\r\e[K✓ p/3.json' "$capture/tty"
convert --to markdown --force p/1.json p/2.json
check "pipe: no bar" test ! -s "$capture/err"

check "no temporary file left anywhere" no_leftovers

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
