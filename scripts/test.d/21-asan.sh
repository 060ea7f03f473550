#!/usr/bin/env bash
# Engine tests under AddressSanitizer + UndefinedBehaviorSanitizer: a separate build-asan/ tree.
# Every report ends the test (UndefinedBehaviorSanitizer does not recover). Leak reports of
# third-party libraries' own caches are suppressed (scripts/test.d/lsan-engine.supp).
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
dir=build-asan
tests=(engine_unit_test engine_playback_test fixtures_test)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_ASAN=ON -DVELMO_BUILD_TESTS=ON \
  -DVELMO_ONLY="zhandler;tests" -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "${tests[@]}"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/test.d/lsan-engine.supp ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
scripts/run-ctest.sh "$dir" "${tests[@]}" -- --timeout 900
echo "engine asan stage: $(( $(date +%s) - start )) s"
