#!/usr/bin/env bash
# Sets up the machine, builds the player, and starts it with an optional media file.
# Installs only what building and running the player need (scripts/setup.sh --run) and builds only
# the program and its modules. A new tree is configured without the tests and benchmarks, whose
# libraries the test command installs; a tree configured before keeps its options.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --run
dir=${VELMO_BUILD_DIR:-build}
options=()
if [ ! -f "$dir/CMakeCache.txt" ]; then
  options=(-DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF)
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=${VELMO_BUILD_TYPE:-RelWithDebInfo} "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target velmo
exec "$dir/bin/velmo" "$@"
