#!/usr/bin/env bash
# Sets up the machine, builds, and starts the player with an optional media file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF
exec build/bin/velmo "$@"
