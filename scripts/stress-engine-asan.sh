#!/usr/bin/env bash
# The engine's timing tests on a slow, loaded machine: the AddressSanitizer build of the engine
# tests (build-asan/, as the test command's ASan stage builds it) with one core kept busy.
#   1. The engine test programs pass ROUNDS times in a row (at most 2 x ROUNDS attempts).
#   2. The start test (a run from the start plays its start once) runs START_REPEAT times over
#      (8 plain runs and 2 with a late sound frame each time) without a failure.
#   scripts/stress-engine-asan.sh [ROUNDS [START_REPEAT]]   (defaults: 5 and 16, i.e. 128 runs; 0 skips)
# Not part of the test command (it takes long); for developers changing the engine's timing.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
start_repeat=${2:-16}
start=$(date +%s)
dir=build-asan
tests=(engine_unit_test engine_playback_test engine_subtitles_test fixtures_test)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_ASAN=ON -DVELMO_BUILD_TESTS=ON \
  -DVELMO_BUILD_BENCH=OFF -DVELMO_ONLY= -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "${tests[@]}"
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/test.d/lsan.supp ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"

# One core busy for the whole run; ended (by its own id) however this script ends.
yes >/dev/null &
busy=$!
trap 'kill "$busy" 2>/dev/null || true' EXIT

in_a_row=0
attempts=0
failed=0
while [ "$in_a_row" -lt "$rounds" ]; do
  if [ "$attempts" -ge $((2 * rounds)) ]; then
    echo "stress: the engine tests passed $in_a_row times in a row at the end of $attempts attempts ($failed failed)" >&2
    exit 1
  fi
  attempts=$((attempts + 1))
  if scripts/run-ctest.sh "$dir" "${tests[@]}"; then
    in_a_row=$((in_a_row + 1))
  else
    in_a_row=0
    failed=$((failed + 1))
  fi
  echo "stress: round $attempts: $in_a_row in a row"
done
echo "stress: engine tests passed $rounds times in a row ($attempts rounds, $failed failed)"

if [ "$start_repeat" -gt 0 ]; then
  scripts/with-display.sh "$dir/bin/engine_playback_test" \
    --gtest_filter=EnginePlayback.RunFromTheStartPlaysItsStartOnce --gtest_repeat="$start_repeat" \
    --gtest_brief=1
  echo "stress: start test passed $start_repeat times ($((start_repeat * 8)) plain runs)"
fi
echo "stress: $(( $(date +%s) - start )) s"
