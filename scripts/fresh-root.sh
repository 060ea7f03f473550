#!/usr/bin/env bash
# What a new machine sees: a minimal Debian 12 root made by debootstrap from deb.debian.org, with
# nothing installed but the base system. Slow (a full package download and build), so not part of
# the CI run; run it as root by hand before a release or after a change to scripts/setup.sh.
#   scripts/fresh-root.sh source    a clean clone of HEAD copied in; the README's two commands run
#                                   there: scripts/run.sh (the main window must show on an X server
#                                   of the host; screenshot), then scripts/test.sh
#   scripts/fresh-root.sh deb DEB   the package installed the README's way
#                                   (apt-get install --no-install-recommends ./DEB) into a fresh root, then a clip
#                                   played from /usr/bin/velmo (screenshot, sound written by SDL's
#                                   disk driver)
# Screenshots and logs go to $VELMO_FRESH_OUT (default ./fresh-root-out); look at the screenshots:
# Chinese text must be readable, not rows of boxes. The root lives under $VELMO_FRESH_DIR (default
# /var/tmp/velmo-fresh), the debootstrap result is kept there as base.tar.gz (delete it to fetch
# the distribution anew) and every mode starts from an unpacked copy of it. VELMO_FRESH_KEEP=1 keeps
# the root afterwards. Needs debootstrap, Xvfb, xdotool and imagemagick on the host; the deb mode
# also a built tree ($VELMO_BUILD_DIR, default build) for the clip.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
mode=${1:-}
case "$mode" in
  source) ;;
  deb)
    deb=$(realpath "${2:?usage: scripts/fresh-root.sh deb DEB}")
    ;;
  *)
    echo "usage: scripts/fresh-root.sh source | deb DEB" >&2
    exit 2
    ;;
esac
[ "$(id -u)" = 0 ] || { echo "fresh-root: run as root (debootstrap and chroot)" >&2; exit 2; }
for tool in debootstrap Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "fresh-root: $tool is not installed on this machine" >&2; exit 2; }
done
work=${VELMO_FRESH_DIR:-/var/tmp/velmo-fresh}
out=$(realpath -m "${VELMO_FRESH_OUT:-fresh-root-out}")
mkdir -p "$work" "$out"
root=$work/root-$mode-$$
t_begin=$(date +%s)
say() { echo "fresh-root: [$(( $(date +%s) - t_begin )) s] $*"; }

xpid=""
cleanup() {
  local status=$?
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; fi
  if [ -d "$root" ]; then
    # Bind mounts first: removing the root with /dev still bound would remove the host's files.
    for m in $(findmnt -rn -o TARGET | grep -F "$root/" | sort -r); do umount -l "$m" || true; done
    if findmnt -rn -o TARGET | grep -qF "$root/"; then
      echo "fresh-root: $root still has mounts; left in place" >&2
    elif [ "${VELMO_FRESH_KEEP:-0}" = 1 ]; then
      echo "fresh-root: root kept in $root"
    else
      rm -rf "$root"
    fi
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The base system, fetched once.
if [ ! -f "$work/base.tar.gz" ]; then
  say "debootstrap bookworm (minbase) from deb.debian.org"
  rm -rf "$work/base"
  debootstrap --variant=minbase bookworm "$work/base" http://deb.debian.org/debian >"$out/debootstrap.log" 2>&1 ||
    { tail -n 30 "$out/debootstrap.log"; exit 1; }
  # The package sources of an installed Debian 12: the release, its updates and security fixes.
  cat >"$work/base/etc/apt/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  tar -C "$work/base" -czf "$work/base.tar.gz" .
  rm -rf "$work/base"
  say "base system ready"
fi
mkdir -p "$root"
tar -C "$root" -xzf "$work/base.tar.gz"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
# An X server of the host, reached through its socket: the root itself gets no X server package
# beyond what its own commands install.
mkdir -p "$root/tmp/.X11-unix" "$root/run/user/0"
chmod 700 "$root/run/user/0"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
xpid=$!
for _ in $(seq 200); do [ -s "$out/display" ] && break; sleep 0.05; done
display=":$(tr -d '[:space:]' <"$out/display")"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
say "fresh root in $root, X display $display"

# in_root COMMAND: runs a shell command in the root as its root user, with a desktop-like session
# and no locale set, as a minimal system starts (the commands must not depend on one).
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM=dumb DISPLAY="$display" XDG_RUNTIME_DIR=/run/user/0 \
    ${VELMO_FRESH_ENV:-} /bin/bash -c "$1"
}

# wait_window SECONDS NAME_REGEX PID: waits for a visible window of that name while PID lives. The
# main window is looked for by its whole title, as a task bar shows it (WM_NAME), which a program
# started without a locale must still write right.
wait_window() {
  local deadline=$(( $(date +%s) + $1 ))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    if DISPLAY=$display xdotool search --onlyvisible --name "$2" >/dev/null 2>&1; then return 0; fi
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# shot NAME: a picture of the whole X screen.
shot() {
  DISPLAY=$display import -window root "$out/$1.png"
  say "screenshot $out/$1.png"
}

# stop PID: ends the player like the desktop's logout does (SIGTERM) and waits for it.
stop() {
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  echo "fresh-root: the player did not end within 10 s of SIGTERM" >&2
  return 1
}

if [ "$mode" = source ]; then
  git clone --quiet --no-hardlinks "$repo" "$root/root/velmo"
  say "clean clone of $(git -C "$repo" rev-parse --short HEAD) in /root/velmo"
  # 1. scripts/run.sh: installs, builds the program and opens the main window.
  t0=$(date +%s)
  in_root 'cd /root/velmo && exec scripts/run.sh' >"$out/run.log" 2>&1 &
  pid=$!
  if ! wait_window 7200 '^Velmo影音$' "$pid"; then
    tail -n 40 "$out/run.log"
    echo "fresh-root: scripts/run.sh showed no main window" >&2
    exit 1
  fi
  say "scripts/run.sh: main window after $(( $(date +%s) - t0 )) s," \
    "$(grep -m1 -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$out/run.log" || echo "nothing installed")"
  sleep 8 # the opening slide and the notice settle
  shot run-main-window
  stop "$pid"
  # 2. scripts/test.sh: everything.
  t0=$(date +%s)
  if ! in_root 'cd /root/velmo && scripts/test.sh' >"$out/test.log" 2>&1; then
    tail -n 60 "$out/test.log"
    say "scripts/test.sh FAILED after $(( $(date +%s) - t0 )) s (log: $out/test.log)"
    exit 1
  fi
  say "scripts/test.sh passed in $(( $(date +%s) - t0 )) s: $(tail -n 1 "$out/test.log")"
else
  cp "$deb" "$root/root/"
  name=$(basename "$deb")
  # A clip from the project's own fixture writer, made on the host.
  dir=${VELMO_BUILD_DIR:-build}
  "$dir/bin/velmo-fixtures" --clip "$root/root/clip10.mp4" --width 640 --height 360 --fps 25 --seconds 10 >/dev/null
  t0=$(date +%s)
  if ! in_root "export DEBIAN_FRONTEND=noninteractive && apt-get update -q &&
      apt-get install -y -q --no-install-recommends ./root/$name" >"$out/install.log" 2>&1; then
    tail -n 40 "$out/install.log"
    exit 1
  fi
  say "apt-get install --no-install-recommends ./$name: $(( $(date +%s) - t0 )) s," \
    "$(grep -m1 -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$out/install.log")"
  say "CJK fonts in the root: $(cd "$root" && find usr/share/fonts -iname '*wqy*' -o -iname '*cjk*' | tr '\n' ' ')"
  set +e
  timeout 15 chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY= /usr/bin/velmo --version \
    >"$out/version.log" 2>&1
  status=$?
  set -e
  say "velmo --version without a display: exit status $status, output: $(head -c 300 "$out/version.log" | tr '\n' ' ')"
  in_root 'SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/root/sound.raw exec /usr/bin/velmo /root/clip10.mp4' \
    >"$out/play.log" 2>&1 &
  pid=$!
  if ! wait_window 120 '^Velmo影音$' "$pid"; then
    tail -n 40 "$out/play.log"
    echo "fresh-root: /usr/bin/velmo showed no main window" >&2
    exit 1
  fi
  sleep 3 # the clip (10 s) is playing: its picture and the control bar's time
  shot deb-playing
  stop "$pid"
  bytes=$(stat -c %s "$root/root/sound.raw" 2>/dev/null || echo 0)
  say "sound written while playing: $bytes bytes"
  [ "$bytes" -gt 0 ] || { echo "fresh-root: no sound was written" >&2; exit 1; }
fi
say "done"
