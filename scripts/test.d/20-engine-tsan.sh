#!/usr/bin/env bash
# Engine tests under ThreadSanitizer: a separate build-tsan/ tree with the engine and its tests only.
# Suppressions (scripts/test.d/tsan-engine.supp) cover races inside third-party libraries only.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_TSAN=ON \
  -DVELMO_ONLY="zhandler;tests" -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target engine_unit_test engine_playback_test fixtures_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/test.d/tsan-engine.supp ${TSAN_OPTIONS:-}"
scripts/with-display.sh ctest --test-dir build-tsan -L engine --output-on-failure --timeout 900
echo "engine tsan stage: $(( $(date +%s) - start )) s"
