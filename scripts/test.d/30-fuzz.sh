#!/usr/bin/env bash
# The fuzz targets of every parser of outside bytes (scripts/fuzz.list: the "config.ini" reader, the
# history file, "positions.json", the service reply parser with the disk serial normaliser, subtitle
# files with the charset guess, FFmpeg's subtitle demuxers and decoders and libass), each the same
# way on every run of the same commit:
# - every input of the target's committed corpus once, as it is (the regression cases);
# - then a fixed number of inputs (the list's runs) made from a fixed seed over that corpus, in one
#   process that does not look for inputs added by others, with the address layout fixed, so the
#   same inputs run every time.
# Exploration with random seeds for minutes is scripts/fuzz-explore.sh, not part of this stage.
# VELMO_FUZZ_SEED sets the seed (default 20261218). Every sanitizer report (AddressSanitizer,
# UndefinedBehaviorSanitizer), a crash, an input over the memory limit or one that runs far beyond
# any machine's slowness fails the stage; every target runs even after a failure, and each failing
# input is saved in <tree>/fuzz-artifacts/. The canary (tests/canary/ub_canary_fuzz.cpp, undefined
# behaviour on one seed) runs first the same way and must be stopped, or the stage fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/fuzz-common.sh
seed=${VELMO_FUZZ_SEED:-20261218}
fuzz_build ub_canary_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=$fuzz_dir/fuzz-artifacts
mkdir -p "$artifacts"

# The same address layout on every run: where the libraries land decides some of the paths the
# made inputs take (an address-keyed hash, the order of equal-cost choices).
fixed_layout=(setarch "$(uname -m)" -R)
if ! "${fixed_layout[@]}" true 2>/dev/null; then
  echo "fuzz: the address layout cannot be fixed here (setarch -R): the made inputs may differ from run to run"
  fixed_layout=()
fi

# fuzz TARGET LOG ARG...: one run of a target, its output in LOG.
fuzz() {
  local target=$1 log=$2
  shift 2
  "${fixed_layout[@]}" "$fuzz_dir/bin/$target" "${fuzz_options[@]}" -reload=0 \
    -artifact_prefix="$artifacts/$target-" "$@" >"$log" 2>&1
}

mkdir -p "$work/ub_canary_fuzz"
printf '*' >"$work/ub_canary_fuzz/undefined"
status=0
fuzz ub_canary_fuzz "$work/canary.log" -seed="$seed" -runs=100 "$work/ub_canary_fuzz" || status=$?
if [ "$status" -eq 0 ] || ! grep -q 'runtime error: signed integer overflow' "$work/canary.log"; then
  tail -n 30 "$work/canary.log"
  echo "fuzz: the canary's undefined behaviour did not stop the run (exit status $status)"
  exit 1
fi
rm -f "$artifacts/ub_canary_fuzz-"*
echo "fuzz: canary stopped at: $(grep -m1 'runtime error' "$work/canary.log")"

failed=()
for target in "${fuzz_targets[@]}"; do
  corpus=${fuzz_corpus[$target]}
  runs=${fuzz_runs[$target]}
  mapfile -t inputs < <(find "$corpus" -type f | LC_ALL=C sort)
  if [ ${#inputs[@]} -eq 0 ]; then
    echo "fuzz: $target has no corpus in $corpus"
    failed+=("$target (no corpus)")
    continue
  fi
  # The regression cases whole (the seeded run below reads at most its length limit of each).
  log=$work/$target.inputs.log
  if fuzz "$target" "$log" "${inputs[@]}"; then
    echo "fuzz: $target: ${#inputs[@]} corpus inputs clean"
  else
    tail -n 40 "$log"
    echo "fuzz: $target FAILED on a corpus input (see above; saved in $artifacts/)"
    failed+=("$target (corpus input)")
    continue
  fi
  # The seeded run writes what it adds into a copy of the corpus, never into the committed one.
  mkdir -p "$work/$target"
  cp "${inputs[@]}" "$work/$target/"
  log=$work/$target.log
  read -r -a extra <<<"${fuzz_extra[$target]}"
  if fuzz "$target" "$log" "$fuzz_max_len" -seed="$seed" -runs="$runs" "${extra[@]}" "$work/$target"; then
    echo "fuzz: $target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tr -s '\t ' ' ')"
  else
    tail -n 60 "$log"
    echo "fuzz: $target FAILED in its $runs inputs from seed $seed (input saved in $artifacts/)"
    failed+=("$target (seed $seed)")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'fuzz: failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "fuzz: clean"
