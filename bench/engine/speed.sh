#!/usr/bin/env bash
# Playback speed benchmark: plays the 20 s 1080p30 H.264+AAC clip of run.sh with velmo-engine at
# 1.0x and at 2.0x (--speed), each VELMO_BENCH_RUNS times (default 3), interleaved, under one Xvfb,
# and prints the medians of user+sys CPU seconds, wall seconds, CPU load (CPU seconds per wall
# second), pictures shown and dropped, and the largest A-V (in media time, and as heard and seen:
# media time / speed), with the 2.0x/1.0x ratio of the load.
# Prints figures only; nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
dir=${VELMO_BUILD_DIR:-build}
runs=${VELMO_BENCH_RUNS:-3}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target velmo-engine velmo-fixtures >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip=$work/clip1080.mp4
"$dir/bin/velmo-fixtures" --clip "$clip" --width 1920 --height 1080 --fps 30 --seconds 20 >/dev/null

cat >"$work/inner.sh" <<INNER
set -euo pipefail
export SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$work/share
for i in \$(seq 1 $runs); do
  for s in 1.0 2.0; do
    start=\$(date +%s.%N)
    /usr/bin/time -f "TIME %U %S" "$root/$dir/bin/velmo-engine" "$clip" --speed \$s >"$work/\$s.\$i.out" 2>"$work/\$s.\$i.err" || true
    echo "WALL \$(echo "\$(date +%s.%N) - \$start" | bc)" >>"$work/\$s.\$i.err"
  done
done
INNER
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$work/inner.sh"

median() { sort -g | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
declare -A load
printf "%-6s %8s %8s %8s %7s %8s %9s %10s\n" speed cpu_s wall_s load shown dropped max_av_ms av_heard_ms
for s in 1.0 2.0; do
  cpu=""; wall=""; ld=""; shown=""; dropped=""; av=""; heard=""
  for i in $(seq 1 "$runs"); do
    c=$(grep -ao 'TIME [0-9. ]*' "$work/$s.$i.err" | tail -1 | awk '{print $2 + $3}')
    w=$(grep -a '^WALL' "$work/$s.$i.err" | awk '{print $2}')
    line=$(tail -1 "$work/$s.$i.out")
    cpu+="$c"$'\n'; wall+="$w"$'\n'
    ld+="$(echo "$c $w" | awk '{printf "%.3f", $1 / $2}')"$'\n'
    shown+="$(echo "$line" | sed -n 's/.*shown=\([0-9]*\).*/\1/p')"$'\n'
    dropped+="$(echo "$line" | awk -F'[ =]' '{for(i=1;i<NF;i++){if($i=="early_drops")e=$(i+1);if($i=="late_drops")l=$(i+1)}} END{print e+l}')"$'\n'
    av+="$(echo "$line" | sed -n 's/.*max_av_ms=\([0-9.]*\).*/\1/p')"$'\n'
    heard+="$(echo "$line" | sed -n 's/.*max_av_screen_ms=\([0-9.]*\).*/\1/p')"$'\n'
  done
  load[$s]=$(printf "%s" "$ld" | median)
  printf "%-6s %8.2f %8.2f %8.3f %7s %8s %9s %10s\n" "$s" "$(printf "%s" "$cpu" | median)" \
    "$(printf "%s" "$wall" | median)" "${load[$s]}" "$(printf "%s" "$shown" | median)" \
    "$(printf "%s" "$dropped" | median)" "$(printf "%s" "$av" | median)" "$(printf "%s" "$heard" | median)"
done
echo "load 2.0x / 1.0x: $(echo "${load[2.0]} ${load[1.0]}" | awk '{printf "%.2f", $1 / $2}')"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
