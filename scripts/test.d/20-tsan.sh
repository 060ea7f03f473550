#!/usr/bin/env bash
# ThreadSanitizer stage, one build-tsan/ tree: the engine's tests (commands from other threads
# racing playbacks, their start and their teardown; text subtitles drawn on a thread of their own)
# and the window set's tests (the play thread
# hands every step but the probe and the engine run to the user-interface thread; the interface
# issues engine commands while a playback runs), and the advertisement module with its host (a
# download thread and a report thread handing statuses to the user-interface thread).
#
# What ThreadSanitizer leaves alone, and why that cannot hide our code:
#  - ignore_noninstrumented_modules=1: accesses that an uninstrumented library makes on its own
#    behalf through intercepted calls (malloc/free, memcpy, ...) are not checked. Every access of
#    our own code is, whoever runs it (Qt's event loop, FFmpeg, SDL's audio thread).
#  - scripts/test.d/tsan.supp: race_top entries and named functions of libraries only.
# The canary proves it on every run: deliberate races of our code run from a Qt timer on the
# user-interface thread and from an FFmpeg callback (tests/canary/tsan_canary.cpp) must be
# reported with exactly these options, or the stage fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
dir=build-tsan
tests=(engine_unit_test engine_playback_test engine_subtitles_test engine_subbounds_test fixtures_test ui_window_test ui_window_lifetime_test ui_commands_test ui_exit_menu_test kit_uithread ui_advhost_test online_adv_test)
# A combined (unity) build: the tree builds in about half the time.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_TSAN=ON -DVELMO_BUILD_TESTS=ON \
  -DVELMO_BUILD_BENCH=OFF -DVELMO_ONLY= -DCMAKE_UNITY_BUILD=ON >/dev/null
# ui_window_lifetime_test runs the ui_window_test program: build targets are programs, not tests.
targets=(engine_unit_test engine_playback_test engine_subtitles_test engine_subbounds_test fixtures_test ui_window_test ui_commands_test ui_exit_menu_test kit_uithread ui_advhost_test online_adv_test)
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}" tsan_canary
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/scripts/test.d/tsan.supp ${TSAN_OPTIONS:-}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
for race in ui-timer ffmpeg-callback; do
  status=0
  "$dir/bin/tsan_canary" "$race" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] || ! grep -qE '^SUMMARY: ThreadSanitizer: data race .* in Canary' "$log"; then
    cat "$log"
    echo "tsan: the canary race '$race' was not reported (exit status $status): the stage's options" \
      "or scripts/test.d/tsan.supp hide races of our own code"
    exit 1
  fi
  echo "tsan: canary '$race' reported: $(grep -m1 -E '^SUMMARY: ThreadSanitizer' "$log")"
done

# One session bus of its own for the tests: without one, libdbus (through SDL and Qt) starts a bus
# by forking a helper from the many-threaded test process, and ThreadSanitizer's own locks can
# leave that child hanging before it runs the helper.
dbus-run-session -- scripts/run-ctest.sh "$dir" "${tests[@]}" -- -j2
echo "tsan stage: $(( $(date +%s) - start )) s"
