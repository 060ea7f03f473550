#!/usr/bin/env bash
# Runs a command on a private X server under a real window manager, the way many desktops are:
#   scripts/with-wm.sh [--compositor] command args...
# Starts Xvfb (1920x1080x24) on a free display, openbox, and with --compositor also xcompmgr (a
# compositing manager owns _NET_WM_CM_S0 then). Everything it started ends with the command.
set -euo pipefail
compositor=0
if [ "${1:-}" = "--compositor" ]; then
  compositor=1
  shift
fi
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "with-wm: $tool is not installed" >&2; exit 77; }
done
if [ "$compositor" = 1 ] && ! command -v xcompmgr >/dev/null; then
  echo "with-wm: xcompmgr is not installed" >&2
  exit 77
fi
n=${VELMO_WM_DISPLAY:-}
if [ -z "$n" ]; then
  for try in $(seq 70 140); do
    if [ ! -e "/tmp/.X11-unix/X$try" ] && [ ! -e "/tmp/.X$try-lock" ]; then n=$try; break; fi
  done
fi
[ -n "$n" ] || { echo "with-wm: no free display" >&2; exit 1; }
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox --sm-disable >${VELMO_WM_LOG:-/dev/null} 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
sleep 0.5 # the check window comes first; managing new windows a moment later
if [ "$compositor" = 1 ]; then
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5 # xcompmgr takes the selection at once; give it a moment to paint
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}
"$@"
