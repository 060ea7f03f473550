#!/usr/bin/env bash
# AddressSanitizer + UndefinedBehaviorSanitizer stage, one build-asan/ tree of the whole program
# (the mutation stage plays its damaged copies with the same tree): every test of tests/tests.list,
# every layer (engine, kit, settings, play list, online services, start-up and windows), the
# end-to-end tests running the sanitized program itself. Every report ends the test: AddressSanitizer halts, and
# UndefinedBehaviorSanitizer is built without recovery and told to halt. Leaks are checked in every
# test process; scripts/test.d/lsan.supp names only third-party libraries' own caches.
#
# The canary proves it on every run: a heap overflow, a leak and undefined behaviour of our own
# code run from a Qt timer on the user-interface thread (tests/canary/asan_canary.cpp) must each be
# reported with exactly these options and suppressions, or the stage fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
dir=build-asan
# A combined (unity) build: the tree builds in about half the time.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_ASAN=ON -DVELMO_BUILD_TESTS=ON \
  -DVELMO_BUILD_BENCH=OFF -DVELMO_ONLY= -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$dir" -j"$(nproc)"
export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1 abort_on_error=0 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/test.d/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
declare -A report=(
  [overflow]='ERROR: AddressSanitizer: heap-buffer-overflow'
  [leak]='ERROR: LeakSanitizer: detected memory leaks'
  [undefined]='runtime error: signed integer overflow'
)
declare -A frame=([overflow]=CanaryOverflow [leak]=CanaryLeak [undefined]=CanaryUndefined)
for fault in overflow leak undefined; do
  status=0
  "$dir/bin/asan_canary" "$fault" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] || ! grep -qF "${report[$fault]}" "$log" || ! grep -qF "${frame[$fault]}" "$log"; then
    cat "$log"
    echo "asan: the canary '$fault' was not reported (exit status $status): the stage's options" \
      "or scripts/test.d/lsan.supp hide faults of our own code"
    exit 1
  fi
  echo "asan: canary '$fault' reported: $(grep -m1 -F "${report[$fault]}" "$log")"
done

scripts/run-ctest.sh --all "$dir" @tests/tests.list -- -j2
echo "asan stage: $(( $(date +%s) - start )) s"
