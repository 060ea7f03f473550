#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the player need, only the ones
# that are missing. Never installs recommended packages: some recommendation chains pull in the
# FFmpeg command-line tools, which we do not want on the machine.
#   scripts/setup.sh --run    what building and running the player need (scripts/run.sh)
#   scripts/setup.sh          those and what the test command needs (scripts/test.sh)
#   scripts/setup.sh --bench  also the peers the benchmarks compare against
set -euo pipefail

# Building the program and its modules, and what it needs at run time beyond the libraries: the
# X11 platform plugin and software GL, a CJK font for the Chinese interface, and the trust store
# for the online services' https.
pkgs=(
  build-essential cmake pkg-config ca-certificates
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev
  libsdl2-dev libx11-dev libxext-dev libgl1-mesa-dri libass-dev libuchardet-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-declarative-dev
  qt6-translations-l10n # Qt's own dialogs in Chinese
  libcurl4-openssl-dev libssl-dev libjsoncpp-dev
  fonts-wqy-microhei fontconfig
)
# The test command: test libraries, the sanitizer and fuzz compiler, private X servers with a
# window manager and a compositor, the tools the tests read windows and pictures with, a session
# bus, the package tools, and the format and skin checks.
test_pkgs=(
  git openssl
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-format ccache
  xvfb xauth x11-utils xdotool xcompmgr openbox imagemagick sox
  dbus-x11 dbus-daemon
  desktop-file-utils appstream dpkg-dev
  file # cpack's Debian generator runs it on every packaged file; a minimal system lacks it
  python3
)
case "${1:-}" in
  --run) ;;
  "") pkgs+=("${test_pkgs[@]}") ;;
  --bench) pkgs+=("${test_pkgs[@]}" mpv time) ;;
  *)
    echo "usage: scripts/setup.sh [--run | --bench]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi
echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
