#!/usr/bin/env bash
# The built executable as a user meets it. Run under xvfb-run with a screen
# larger than the window:
#   process_test.sh <quillmark-reader> <close_window>
set -euo pipefail

app=$1
close_window=$2
title='Quillmark Exporter - Veskar'

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The web view's profile goes here, not into the real home.
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config

# Waits up to 30 s for the application started last ($pid) to end, and puts
# its exit status in $status; fails if it is still running.
application_ended() {
  timeout 30 tail --pid="$pid" -f /dev/null || return 1
  set +e
  wait "$pid"
  status=$?
  set -e
  pid=
}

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

# Without a display start-up fails with status 101 and says why on stderr.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$app" >"$work/out" 2>"$work/err" </dev/null
status=$?
set -e
check "no display: exit status 101 (got $status)" test "$status" -eq 101
check "no display: the failure line on stderr" grep -q '^error while running quillmark-reader application: .' "$work/err"
check "no display: nothing on stdout" test ! -s "$work/out"

# Nor can it start when the web view's profile folder cannot be made.
set +e
XDG_DATA_HOME=/proc/no-such-folder "$app" >"$work/out" 2>"$work/err" </dev/null
status=$?
set -e
check "no profile folder: exit status 101 (got $status)" test "$status" -eq 101
check "no profile folder: the failure line names the folder" \
  grep -q "^error while running quillmark-reader application: .*/proc/no-such-folder/com.veskar.app" "$work/err"

# Started from an empty folder: everything it shows is inside the executable.
mkdir "$work/empty"
(cd "$work/empty" && exec "$app" </dev/null >"$work/run.out" 2>"$work/run.err") &
pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1) || true
check "a window titled \"$title\" opens" test -n "$window"
[[ -n $window ]] || exit 1

info=$(xwininfo -id "$window")
field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
root=$(xwininfo -root)
screen_width=$(sed -n 's/^ *Width: *//p' <<<"$root")
screen_height=$(sed -n 's/^ *Height: *//p' <<<"$root")
check "client area 1300 wide (got $(field Width))" test "$(field Width)" -eq 1300
check "client area 800 high (got $(field Height))" test "$(field Height)" -eq 800
check "centred horizontally on a ${screen_width}-wide screen (x $(field 'Absolute upper-left X'))" \
  test "$(field 'Absolute upper-left X')" -eq $(((screen_width - 1300) / 2))
check "centred vertically on a ${screen_height}-high screen (y $(field 'Absolute upper-left Y'))" \
  test "$(field 'Absolute upper-left Y')" -eq $(((screen_height - 800) / 2))
check "the window's class names the program, as the desktop entry expects" \
  bash -c "xprop -id '$window' WM_CLASS | grep -q '\"quillmark-reader\"'"
check "the 32x32 window icon is set" bash -c "xprop -id '$window' _NET_WM_ICON | grep -q 'Icon (32 x 32)'"

# Closing the window (what the close box does) ends the process with 0.
"$close_window" "$window"
if application_ended; then
  check "closing the window exits with status 0 (got $status)" test "$status" -eq 0
else
  check "the process ends after its window is closed" false
fi
check "the profile folder is named after the identifier" test -d "$XDG_DATA_HOME/com.veskar.app"

# Starts the application in the background ($pid) and waits for its window
# ($window); extra arguments go before it as environment settings.
start_app() {
  env "$@" "$app" </dev/null >"$work/run.out" 2>>"$work/run.err" &
  pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1) || true
}
# Waits for the page to be drawn: the drop zone's text is the first light
# thing on the dark page.
page_drawn() {
  local i
  for i in $(seq 60); do
    import -window "$window" -crop 200x200+20+40 -colorspace Gray -format '%[fx:maxima]' info: 2>/dev/null |
      awk '{ exit !($1 > 0.5) }' && return 0
    sleep 0.5
  done
  return 1
}
dialog_titled() {  # dialog_titled <title>: waits for a window with that title
  timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" >/dev/null
}
dialog_gone() {  # dialog_gone <title>: waits until no window has that title
  local i
  for i in $(seq 300); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
keys() {  # keys <key...>: typed into the application's window
  xdotool windowfocus --sync "$window" key --delay 50 "$@"
}

# Ctrl+W and Ctrl+Q close the window, and the process ends with status 0.
for key in ctrl+w ctrl+q; do
  start_app
  page_drawn || true
  keys "$key"
  if application_ended; then
    check "$key exits with status 0 (got $status)" test "$status" -eq 0
  else
    check "$key closes the window" false
  fi
done

# From its first mapped frame on, the window shows the page's dark
# background, never a light one, while the page is still loading.
# The window is looked for often, to catch its first frames, and for as long
# as start_app waits: a sanitized build on a loaded machine can take seconds.
(exec "$app" </dev/null >"$work/run.out" 2>>"$work/run.err") &
pid=$!
window=
for i in $(seq 3000); do
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1) || true
  [[ -n $window ]] && break
  sleep 0.02
done
check "a window opens to look at from its first frame" test -n "$window"
if [[ -n $window ]]; then
  brightest=0
  looked=0
  for i in $(seq 15); do
    # The sidebar's text, the QR code and the empty preview's hint are light
    # once drawn: look at the preview pane below the hint, which stays dark.
    level=$(import -window "$window" -crop 800x150+420+620 -colorspace Gray -format '%[fx:maxima]' info: 2>/dev/null) || continue
    brightest=$(awk -v a="$brightest" -v b="$level" 'BEGIN { print (b > a ? b : a) }')
    looked=$((looked + 1))
  done
  check "frames of the window are looked at (got $looked)" test "$looked" -gt 0
  check "no light frame where the page is dark (brightest $brightest)" awk -v b="$brightest" 'BEGIN { exit !(b < 0.25) }'
  "$close_window" "$window"
else
  kill "$pid"
fi
application_ended || true

# With GDK_SCALE=2 on this 1920x1080 screen the window (2600x1600 pixels)
# does not fit: its top-left corner is on the screen.
start_app GDK_SCALE=2
info=$(xwininfo -id "$window")
check "a window too big for the screen starts on it (x $(field 'Absolute upper-left X'))" \
  test "$(field 'Absolute upper-left X')" -ge 0
check "a window too big for the screen starts on it (y $(field 'Absolute upper-left Y'))" \
  test "$(field 'Absolute upper-left Y')" -ge 0
"$close_window" "$window"
application_ended || true

# Ctrl+O opens the archive chooser, as a click on the drop zone does; Esc
# cancels it and the window closes as usual. GTK's file chooser leaks a few
# dozen GLib allocations for every dialog it shows, so a sanitized build
# checks this one run without leak checking (as scripts/test-sanitized does
# for the tests of the real dialogs).
start_app ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
page_drawn || true
keys ctrl+o
check "Ctrl+O opens the archive chooser" dialog_titled '选择对话存档'
xdotool key Escape
check "Esc closes the archive chooser" dialog_gone '选择对话存档'
"$close_window" "$window"
if application_ended; then
  check "closing the window after the chooser exits with status 0 (got $status)" test "$status" -eq 0
else
  check "the window closes after the chooser" false
fi

# Each archive named on the command line opens in a window of its own, in
# one process, which ends when the last of them is closed.
echo '{"contents":[{"role":"user","parts":[{"text":"Hi"}]}]}' >"$work/chat.json"
(cd "$work" && exec "$app" chat.json "$work/missing.json" </dev/null >"$work/run.out" 2>>"$work/run.err") &
pid=$!
windows=
for i in $(seq 120); do
  windows=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null) || true
  (($(wc -w <<<"$windows") == 2)) && break
  sleep 0.5
done
check "two archives open two windows (got $(wc -w <<<"$windows"))" test "$(wc -w <<<"$windows")" -eq 2
for window in $windows; do "$close_window" "$window"; done
if application_ended; then
  check "closing both windows exits with status 0 (got $status)" test "$status" -eq 0
else
  check "the process ends after its last window is closed" false
fi

# When the web view's process dies, the page cannot run any more: the
# application closes its window and ends with status 101, saying why.
descendants() {  # descendants <pid>: every process below it
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
"$app" </dev/null >"$work/crash.out" 2>"$work/crash.err" &
pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1) || true
web_process=
for candidate in $(descendants "$pid"); do
  [[ $(cat "/proc/$candidate/comm" 2>/dev/null) == WebKitWebProces* ]] && web_process=$candidate
done
check "the web view's process is found" test -n "$web_process"
# A web process killed while it is still handing its process id to the
# application makes WebKit itself abort the application ("readPIDFromPeer",
# SIGTRAP) before any handler of ours runs: it is killed once it has drawn
# the page, long after that.
page_drawn || true
[[ -n $web_process ]] && kill -KILL "$web_process"
if application_ended; then
  check "a dead web view ends the application with status 101 (got $status)" test "$status" -eq 101
  check "a dead web view: the failure line on stderr" \
    grep -q "^error while running quillmark-reader application: the web view's process" "$work/crash.err"
else
  check "the application ends when its web view's process dies" false
fi

if ((failures)); then
  echo "--- application stderr" >&2
  cat "$work/run.err" >&2 || true
  exit 1
fi
