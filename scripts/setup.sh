#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the player need, only the ones
# that are missing. Never installs recommended packages: some recommendation chains pull in the
# FFmpeg command-line tools, which we do not want on the machine.
#   scripts/setup.sh          build + run + test packages
#   scripts/setup.sh --bench  also the peers the benchmarks compare against
set -euo pipefail

pkgs=(
  build-essential cmake pkg-config git ca-certificates
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev
  libsdl2-dev libx11-dev libxext-dev libgl1-mesa-dri libass-dev libuchardet-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-declarative-dev
  qt6-translations-l10n # Qt's own dialogs in Chinese
  libcurl4-openssl-dev libssl-dev openssl libjsoncpp-dev
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-format ccache
  xvfb xauth x11-utils xdotool xcompmgr openbox imagemagick sox
  fonts-wqy-microhei fontconfig dbus-x11 dbus-daemon
  desktop-file-utils appstream dpkg-dev
  file # cpack's Debian generator runs it on every packaged file; a minimal system lacks it
  python3
)
if [ "${1:-}" = "--bench" ]; then
  pkgs+=(mpv time)
fi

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
