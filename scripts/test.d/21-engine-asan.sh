#!/usr/bin/env bash
# Engine tests under AddressSanitizer + UndefinedBehaviorSanitizer: a separate build-asan/ tree.
# Leak reports of third-party libraries' own caches are suppressed (scripts/test.d/lsan-engine.supp).
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_ASAN=ON \
  -DVELMO_ONLY="zhandler;tests" -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)" --target engine_unit_test engine_playback_test fixtures_test
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/test.d/lsan-engine.supp ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
scripts/with-display.sh ctest --test-dir build-asan -L engine --output-on-failure --timeout 900
echo "engine asan stage: $(( $(date +%s) - start )) s"
