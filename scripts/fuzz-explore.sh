#!/usr/bin/env bash
# Exploration with the fuzz targets of scripts/fuzz.list (not part of the test command): each target
# runs for minutes from a random seed over its committed corpus and what earlier explorations
# added, and keeps going after a find. The finds (crash-, oom-, timeout-, leak- and slow-unit-
# inputs) are saved in <tree>/explore/TARGET/finds/ for adding to the target's corpus with the mend;
# the grown corpus stays in <tree>/explore/TARGET/corpus/ for the next exploration.
#   scripts/fuzz-explore.sh [--minutes N] [--jobs J] [TARGET...]
# Defaults: 10 minutes per target, 4 targets at once, every target of the list.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-common.sh
minutes=10
jobs=4
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h | --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz-explore: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
picked=("$@")
[ ${#picked[@]} -gt 0 ] || picked=("${fuzz_targets[@]}")
for t in "${picked[@]}"; do
  [ -n "${fuzz_corpus[$t]:-}" ] || { echo "fuzz-explore: $t is not in scripts/fuzz.list" >&2; exit 2; }
done
fuzz_build

# explore TARGET: one target's run; its log is <tree>/explore/TARGET/log.
explore() {
  local t=$1 out=$fuzz_dir/explore/$1
  mkdir -p "$out/corpus" "$out/finds"
  cp -n "${fuzz_corpus[$t]}"/* "$out/corpus/" 2>/dev/null || true
  local seed=$(( (RANDOM << 15 | RANDOM) + 1 ))
  echo "fuzz-explore: $t for ${minutes} min from seed $seed"
  # Fork mode keeps going after a find; each find is saved under finds/.
  "$fuzz_dir/bin/$t" "${fuzz_options[@]}" "$fuzz_max_len" -seed="$seed" -max_total_time=$((minutes * 60)) \
    -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -print_final_stats=1 \
    -artifact_prefix="$out/finds/" "$out/corpus" >"$out/log" 2>&1 || true
  echo "fuzz-explore: $t done (seed $seed): $(find "$out/finds" -type f | wc -l) finds," \
    "$(find "$out/corpus" -type f | wc -l) inputs in its corpus"
}

running=0
for t in "${picked[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  explore "$t" &
  running=$((running + 1))
done
wait
for t in "${picked[@]}"; do
  find "$fuzz_dir/explore/$t/finds" -type f -printf "fuzz-explore: find %p\n" 2>/dev/null || true
done
