#!/usr/bin/env bash
# The window set's tests under ThreadSanitizer: the play thread hands every step but the probe
# and the engine run to the user-interface thread; this stage checks that hand-over (and the
# engine commands the interface issues while a playback runs). Separate build-tsan-ui/ tree.
# Suppressions: the engine's (third-party libraries) plus Qt's own uninstrumented internals.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
cmake -S . -B build-tsan-ui -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_TSAN=ON \
  -DVELMO_ONLY="platform;zhandler;settings;playlist;online;kit;player;ui;tests" -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan-ui -j"$(nproc)" --target ui_window_test
supp=$(mktemp)
cat scripts/test.d/tsan-engine.supp scripts/test.d/tsan-ui.supp > "$supp"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$supp ${TSAN_OPTIONS:-}"
scripts/with-display.sh ctest --test-dir build-tsan-ui -R '^ui_window_test$' --output-on-failure --timeout 900
rm -f "$supp"
echo "ui tsan stage: $(( $(date +%s) - start )) s"
