#!/usr/bin/env bash
# Sets up the machine, builds, and starts the player with an optional media file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF
if [ -x build/bin/velmo ]; then
  exec build/bin/velmo "$@"
fi
# Until the window set is in, the engine harness plays the file in a plain window.
exec build/bin/velmo-engine "$@"
