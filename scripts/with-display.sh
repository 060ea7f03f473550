#!/usr/bin/env bash
# Runs a command with an X display and test-friendly defaults. Starts its own Xvfb when there is
# no display (CI has none) and keeps SDL away from any real sound card.
set -euo pipefail
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
