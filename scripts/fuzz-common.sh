# Sourced by scripts/test.d/30-fuzz.sh and scripts/fuzz-explore.sh: the list of fuzz targets and the
# clang tree that builds them.
# fuzz_dir: the tree (build-fuzz/ or $VELMO_FUZZ_BUILD_DIR); fuzz_targets, fuzz_corpus[TARGET],
# fuzz_runs[TARGET], fuzz_extra[TARGET]: from scripts/fuzz.list.
fuzz_dir=${VELMO_FUZZ_BUILD_DIR:-build-fuzz}
fuzz_targets=()
declare -A fuzz_corpus=() fuzz_runs=() fuzz_extra=()
while read -r name corpus runs extra; do
  case $name in '' | '#'*) continue ;; esac
  fuzz_targets+=("$name")
  fuzz_corpus[$name]=$corpus
  fuzz_runs[$name]=$runs
  fuzz_extra[$name]=$extra
done <scripts/fuzz.list

# fuzz_build [EXTRA_TARGET...]: configures and builds every listed target (and the extras).
fuzz_build() {
  # The tests folder only for the canary (tests/canary); no test program is built here.
  CC=clang CXX=clang++ cmake -S . -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_FUZZ=ON \
    -DVELMO_ONLY="zhandler;settings;playlist;online;ui;tests" -DVELMO_BUILD_TESTS=ON -DVELMO_BUILD_BENCH=OFF \
    -DCMAKE_UNITY_BUILD=OFF >/dev/null
  cmake --build "$fuzz_dir" --target "${fuzz_targets[@]}" "$@" -j"$(nproc)"
}

# Every sanitizer report ends the run (recover mode is off at build and run time), libFuzzer saves
# the input. Qt's hash seed is fixed so that a run does not depend on the process's random seed.
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
export ASAN_OPTIONS="halt_on_error=1 ${ASAN_OPTIONS:-}"
export QT_HASH_SEED=0
# The options of every run: a slow input is a fault only when it is far beyond any machine's
# slowness (the time budget of the parsers is shown by benchmarks, not here). Made inputs are at
# most fuzz_max_len bytes (a corpus input run on its own is read whole).
fuzz_options=(-timeout=60 -rss_limit_mb=2048 -malloc_limit_mb=2048)
fuzz_max_len=-max_len=20000
