#!/usr/bin/env bash
# Short bounded libFuzzer runs (clang) of every parser of outside bytes: the "config.ini" reader,
# the history file loader, and the service reply parser with the disk serial normaliser.
# One clang tree (build-fuzz/ or $VELMO_FUZZ_BUILD_DIR) holds all fuzz targets.
# VELMO_FUZZ_SECONDS sets the time per target (default 20). Crash inputs go to <tree>/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${VELMO_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${VELMO_FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_FUZZ=ON \
  -DVELMO_ONLY="settings;playlist;online" -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target ini_fuzz history_fuzz velmo_fuzz_online -j"$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir/fuzz-artifacts"

# Seeds: the committed corpora, and for the online target a few inputs whose first byte picks the
# parser (0 = service reply, 1 = raw serial).
cp -r settings/fuzz/corpus "$work/ini_fuzz"
cp -r playlist/fuzz/corpus "$work/history_fuzz"
mkdir -p "$work/velmo_fuzz_online"
printf '\x00{"errno":"1000","errmsg":"","res":{"OlVersion":"116","UpdateMemo":"a,b"}}' >"$work/velmo_fuzz_online/reply"
printf '\x00{"errno":1000,"res":{"OlVersion":116}}' >"$work/velmo_fuzz_online/reply-number"
printf '\x013132333420202020' >"$work/velmo_fuzz_online/serial-hex"
printf '\x01  WD-WMAYP0123456  ' >"$work/velmo_fuzz_online/serial-text"

for target in ini_fuzz history_fuzz velmo_fuzz_online; do
  echo "fuzz: $target for ${seconds}s"
  log="$work/$target.log"
  if ! "$dir/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
      -artifact_prefix="$dir/fuzz-artifacts/$target-" "$work/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target FAILED (input saved in $dir/fuzz-artifacts/)"
    exit 1
  fi
  grep -E '^Done' "$log" || true
done
echo "fuzz: clean"
