#!/usr/bin/env bash
# Short bounded libFuzzer runs (clang) of the history file loader and the "config.ini" reader.
# VELMO_FUZZ_SECONDS sets the time per target (default 20). Crash inputs go to
# build-fuzz-playlist/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${VELMO_FUZZ_BUILD_DIR:-build-fuzz-playlist}
seconds=${VELMO_FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_FUZZ=ON \
  -DVELMO_ONLY="settings;playlist" -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target ini_fuzz history_fuzz -j"$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir/fuzz-artifacts"
for pair in ini_fuzz:settings/fuzz/corpus history_fuzz:playlist/fuzz/corpus; do
  target=${pair%%:*}
  mkdir -p "$work/$target"
  cp "${pair#*:}"/* "$work/$target/"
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
