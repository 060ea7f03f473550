#!/usr/bin/env bash
# Short bounded libFuzzer runs (clang) of every parser of outside bytes: the "config.ini" reader,
# the history file loader, the service reply parser with the disk serial normaliser, subtitle
# files (charset, FFmpeg's subtitle demuxers and decoders, libass) and config.ini's [Keys].
# One clang tree (build-fuzz/ or $VELMO_FUZZ_BUILD_DIR) holds all fuzz targets.
# VELMO_FUZZ_SECONDS sets the time per target (default 20). Crash inputs go to <tree>/fuzz-artifacts/.
# Every sanitizer report (AddressSanitizer, UndefinedBehaviorSanitizer) stops the run and fails the
# stage. The canary (tests/canary/ub_canary_fuzz.cpp, undefined behaviour on one seed) runs first
# the same way and must be stopped, or the stage fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${VELMO_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VELMO_FUZZ_SECONDS:-20}
# The tests folder only for the canary (tests/canary); no test program is built here.
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_FUZZ=ON \
  -DVELMO_ONLY="zhandler;settings;playlist;online;ui;tests" -DVELMO_BUILD_TESTS=ON -DVELMO_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=OFF >/dev/null
cmake --build "$dir" --target ini_fuzz history_fuzz velmo_fuzz_online subfile_fuzz keys_fuzz ub_canary_fuzz -j"$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir/fuzz-artifacts"
# Recover mode off at run time too; a report ends the run and libFuzzer saves the input.
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
export ASAN_OPTIONS="halt_on_error=1 ${ASAN_OPTIONS:-}"

# fuzz TARGET SECONDS: runs one target on its seed folder $work/TARGET; log in $work/TARGET.log.
fuzz() {
  "$dir/bin/$1" -max_total_time="$2" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
    -artifact_prefix="$dir/fuzz-artifacts/$1-" "$work/$1" >"$work/$1.log" 2>&1
}

mkdir -p "$work/ub_canary_fuzz"
printf '*' >"$work/ub_canary_fuzz/undefined"
status=0
fuzz ub_canary_fuzz 5 || status=$?
if [ "$status" -eq 0 ] || ! grep -q 'runtime error: signed integer overflow' "$work/ub_canary_fuzz.log"; then
  tail -n 30 "$work/ub_canary_fuzz.log"
  echo "fuzz: the canary's undefined behaviour did not stop the run (exit status $status)"
  exit 1
fi
rm -f "$dir/fuzz-artifacts/ub_canary_fuzz-"*
echo "fuzz: canary stopped at: $(grep -m1 'runtime error' "$work/ub_canary_fuzz.log")"

# Seeds: the committed corpora, and for the online target a few inputs whose first byte picks the
# parser (0 = service reply, 1 = raw serial).
cp -r settings/fuzz/corpus "$work/ini_fuzz"
cp -r playlist/fuzz/corpus "$work/history_fuzz"
cp -r zhandler/fuzz/corpus "$work/subfile_fuzz"
cp -r ui/fuzz/corpus "$work/keys_fuzz"
mkdir -p "$work/velmo_fuzz_online"
printf '\x00{"errno":"1000","errmsg":"","res":{"OlVersion":"116","UpdateMemo":"a,b"}}' >"$work/velmo_fuzz_online/reply"
printf '\x00{"errno":1000,"res":{"OlVersion":116}}' >"$work/velmo_fuzz_online/reply-number"
printf '\x013132333420202020' >"$work/velmo_fuzz_online/serial-hex"
printf '\x01  WD-WMAYP0123456  ' >"$work/velmo_fuzz_online/serial-text"

for target in ini_fuzz history_fuzz velmo_fuzz_online subfile_fuzz keys_fuzz; do
  echo "fuzz: $target for ${seconds}s"
  log="$work/$target.log"
  if ! fuzz "$target" "$seconds"; then
    tail -n 60 "$log"
    echo "fuzz: $target FAILED (input saved in $dir/fuzz-artifacts/)"
    exit 1
  fi
  grep -E '^Done' "$log" || true
done
echo "fuzz: clean"
