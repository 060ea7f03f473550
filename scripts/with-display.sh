#!/usr/bin/env bash
# Runs a command on a private X server of its own, with test-friendly defaults, and ends the
# server when the command ends. Never uses the caller's display: on a desktop, tests that click
# with xdotool or read pixels must not reach the real screen or see another test's windows.
#   scripts/with-display.sh COMMAND [ARG...]
# The server picks a free display number itself (Xvfb -displayfd), so any number of these can
# start at the same time. VELMO_TEST_WM=openbox (or another window manager command) also starts a
# window manager on the private display before the command runs.
# Exits with the command's exit status.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: scripts/with-display.sh COMMAND [ARG...]" >&2
  exit 2
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}

tmp=$(mktemp -d)
xpid=""
wmpid=""
cleanup() {
  if [ -n "$wmpid" ]; then kill "$wmpid" 2>/dev/null || true; wait "$wmpid" 2>/dev/null || true; fi
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb writes the display number it chose to the given descriptor once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xpid=$!
for _ in $(seq 200); do
  [ -s "$tmp/display" ] && break
  if ! kill -0 "$xpid" 2>/dev/null; then
    cat "$tmp/xvfb.log" >&2
    echo "with-display: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$tmp/display" ]; then
  echo "with-display: Xvfb gave no display number in 10 s" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
# Tells a test that starts an X server of its own when run by hand that this one is private.
export VELMO_PRIVATE_DISPLAY=$DISPLAY
# No cookie is needed on the private server; a desktop session's one would not match it anyway.
unset XAUTHORITY

if [ -n "${VELMO_TEST_WM:-}" ]; then
  $VELMO_TEST_WM >"$tmp/wm.log" 2>&1 &
  wmpid=$!
  # A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    if ! kill -0 "$wmpid" 2>/dev/null; then
      cat "$tmp/wm.log" >&2
      echo "with-display: window manager '$VELMO_TEST_WM' did not start" >&2
      exit 1
    fi
    sleep 0.05
  done
fi

set +e
"$@"
status=$?
set -e
exit "$status"
