#!/usr/bin/env bash
# ThreadSanitizer stage, one build-tsan/ tree: the engine's tests, and the window set's tests
# (the play thread hands every step but the probe and the engine run to the user-interface
# thread; the interface issues engine commands while a playback runs).
# Suppressions cover third-party libraries only: tsan-engine.supp (FFmpeg's frame threads, Mesa)
# and tsan-ui.supp (Qt, X and D-Bus internals that are not instrumented).
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_TSAN=ON -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target engine_unit_test engine_playback_test fixtures_test ui_window_test kit_uithread
supp=$(mktemp)
trap 'rm -f "$supp"' EXIT
cat scripts/test.d/tsan-engine.supp scripts/test.d/tsan-ui.supp > "$supp"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$supp ${TSAN_OPTIONS:-}"
scripts/with-display.sh ctest --test-dir build-tsan -R '^(engine_unit_test|engine_playback_test|fixtures_test|ui_window_test|kit_uithread)$' \
  --output-on-failure --timeout 900
echo "tsan stage: $(( $(date +%s) - start )) s"
