#!/usr/bin/env bash
# Sets up the machine, builds the player, and starts it with an optional media file.
# Builds only the program and its modules, leaving the tree's options (tests, benchmarks) as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir=${VELMO_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=${VELMO_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$dir" -j"$(nproc)" --target velmo
exec "$dir/bin/velmo" "$@"
