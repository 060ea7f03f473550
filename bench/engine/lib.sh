# Helpers of the engine's small benchmarks (sourced): the build, the figures' medians and spreads.
# VELMO_BUILD_DIR (default build), VELMO_BENCH_RUNS (default 5), VELMO_BENCH_CPUS (default 0,1:
# every program of a run is pinned to these cores with taskset), VELMO_BENCH_BASELINE (another
# velmo-engine binary, e.g. one built from an earlier commit: its rows come beside the engine's,
# alternating in the same run).
dir=${VELMO_BUILD_DIR:-build}
runs=${VELMO_BENCH_RUNS:-5}
cpus=${VELMO_BENCH_CPUS:-0,1}
baseline=${VELMO_BENCH_BASELINE:-}
if [ -n "$baseline" ]; then baseline=$(realpath "$baseline"); fi

bench_build() { # targets...
  scripts/setup.sh --bench >/dev/null
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$dir" -j"$(nproc)" --target "$@" >/dev/null
}

# The programs of a row, in the order of run `i` (odd runs first to last, even runs reversed).
bench_order() { # i name...
  local i=$1; shift
  if [ $((i % 2)) -eq 1 ]; then echo "$@"; else echo "$@" | tr ' ' '\n' | tac | tr '\n' ' '; fi
}

# Median and "median [lowest..highest]" of the numbers on standard input ("-" when none).
bench_median() {
  grep -v '^-\?$' | sort -g | awk '{a[NR]=$1} END{if(NR==0)print "-"; else if(NR%2)print a[(NR+1)/2]; else printf "%g\n",(a[NR/2]+a[NR/2+1])/2}'
}
bench_spread() {
  local v m
  v=$(grep -v '^-\?$' | sort -g)
  m=$(echo "$v" | bench_median)
  if [ "$m" = - ]; then echo -; else echo "$m [$(echo "$v" | head -1)..$(echo "$v" | tail -1)]"; fi
}
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN{if(a=="-"||b=="-"||b==0)print "-"; else printf "%.2f", a/b}'; }

# Runs `bench_one PROGRAM ITEM RUN` (a function of the calling script, which keeps its own outputs
# in $work) VELMO_BENCH_RUNS times for every item and program, the programs alternating, under one
# Xvfb (Mesa llvmpipe for OpenGL) with SDL's dummy sound.
bench_block() { # "items" "programs"
  cat >"$work/inner.sh" <<INNER
set -euo pipefail
export SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$work/share
$(declare -p root dir work baseline cpus)
$(declare -f bench_order bench_one)
for i in \$(seq 1 $runs); do
  for x in $1; do
    for w in \$(bench_order \$i $2); do bench_one \$w \$x \$i; done
  done
done
INNER
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$work/inner.sh"
}
