#!/usr/bin/env bash
# Short bounded libFuzzer run over the service reply parser and the disk serial normaliser.
# Builds its own clang tree (build-fuzz-online/ or $VELMO_FUZZ_BUILD_DIR) with only the fuzz target.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${VELMO_FUZZ_BUILD_DIR:-build-fuzz-online}
seconds=${VELMO_FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_FUZZ=ON \
  -DVELMO_ONLY="settings;online" -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target velmo_fuzz_online -j"$(nproc)"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Seeds: first byte 0 = service reply, 1 = raw serial.
printf '\x00{"errno":"1000","errmsg":"","res":{"OlVersion":"116","UpdateMemo":"a,b"}}' >"$corpus/reply"
printf '\x00{"errno":1000,"res":{"OlVersion":116}}' >"$corpus/reply-number"
printf '\x013132333420202020' >"$corpus/serial-hex"
printf '\x01  WD-WMAYP0123456  ' >"$corpus/serial-text"
"$dir/bin/velmo_fuzz_online" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus"
