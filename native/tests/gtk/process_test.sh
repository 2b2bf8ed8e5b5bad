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
# SIGTRAP) before any handler of ours runs; give it a moment to start up.
sleep 1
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
