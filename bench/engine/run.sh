#!/usr/bin/env bash
# Engine benchmark: plays a 20 s 1080p30 H.264+AAC clip in a 1100x700 window under one Xvfb
# (Mesa llvmpipe for OpenGL) with
#   velmo-engine            (the output path the engine chooses here: software under Xvfb)
#   velmo-engine, OpenGL    (VELMO_VIDEO_OUTPUT=gl: the OpenGL renderer on llvmpipe, for comparison)
#   velmo                   (the whole player, given the clip on its command line and ended with
#                            SIGTERM after the clip's length plus its start-up)
#   mpv --vo=x11 --ao=null  (the peer)
# each three times, interleaved, and prints the medians of user+sys CPU seconds, peak RSS, pictures
# shown and dropped and the time to the first picture, with the ratios against mpv of the same run,
# the mean time from a seek command to the first picture at the target over 10 seeks, and the
# machine's load. Prints figures only; nothing is asserted.
# VELMO_BENCH_RUNS sets the repetitions (default 3); VELMO_BENCH_KEEP keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scripts/setup.sh --bench >/dev/null
dir=${VELMO_BUILD_DIR:-build}
runs=${VELMO_BENCH_RUNS:-3}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target velmo-engine velmo-fixtures velmo >/dev/null
work=$(mktemp -d)
echo "work dir: $work" >&2
[ -n "${VELMO_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
clip=$work/clip1080.mp4
seconds=20
"$dir/bin/velmo-fixtures" --clip "$clip" --width 1920 --height 1080 --fps 30 --seconds $seconds >/dev/null
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

cat >"$work/inner.sh" <<INNER
set -euo pipefail
export SDL_AUDIODRIVER=dummy
# The player's files and its single-instance socket stay in the work folder.
export XDG_DATA_HOME=$work/share XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "\$TMPDIR"
measure() {  # name, command...
  local name=\$1; shift
  /usr/bin/time -f "TIME %U %S %M" "\$@" >"$work/\$name.out" 2>"$work/\$name.err" || true
}
player() {  # the whole program for the clip's length and its start-up, then an ordinary SIGTERM
  "$root/$dir/bin/velmo" "$clip" &
  local pid=\$!
  sleep $((seconds + 3))
  kill -TERM \$pid 2>/dev/null || true
  wait \$pid 2>/dev/null || true
}
for i in \$(seq 1 $runs); do
  measure engine_\$i "$root/$dir/bin/velmo-engine" "$clip"
  measure mpv_\$i mpv --no-config --vo=x11 --ao=null --geometry=1100x700 --really-quiet \
    --script="$root/bench/engine/mpv_stats.lua" "$clip"
  measure velmo_\$i bash -c "\$(declare -f player); player"
  VELMO_VIDEO_OUTPUT=gl measure enginegl_\$i "$root/$dir/bin/velmo-engine" "$clip"
done
measure engine_seeks "$root/$dir/bin/velmo-engine" "$clip" --seeks 10
INNER
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$work/inner.sh"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Figures of one run: cpu rss shown dropped first ("-" where the program has none).
figures() {
  local f=$1 t cpu rss shown=- dropped=- first=-
  # The engine's status line ends in a carriage return, so the figures may share its line.
  t=$(grep -ao 'TIME [0-9. ]*' "$work/$f.err" | tail -1 || true)
  cpu=$(echo "$t" | awk '{printf "%.2f", $2 + $3}')
  rss=$(echo "$t" | awk '{printf "%.0f", $4 / 1024}')
  case $f in
  engine* )
    local s; s=$(tail -1 "$work/$f.out")
    shown=$(echo "$s" | sed -n 's/.*shown=\([0-9]*\).*/\1/p')
    dropped=$(echo "$s" | awk -F'[ =]' '{for(i=1;i<NF;i++){if($i=="early_drops")e=$(i+1);if($i=="late_drops")l=$(i+1)}} END{print e+l}')
    first=$(echo "$s" | sed -n 's/.*first_picture_ms=\([0-9.]*\).*/\1/p') ;;
  mpv* )
    local s; s=$(grep MPVSTATS "$work/$f.err" | tail -1 || true)
    shown=$(echo "$s" | sed -n 's/.*frames=\([-0-9]*\).*/\1/p')
    dropped=$(echo "$s" | sed -n 's/.*dropped=\([0-9]*\).*/\1/p')
    first=$(echo "$s" | sed -n 's/.*first_picture_ms=\([-0-9.]*\).*/\1/p')
    # mpv reports the number of the last frame; the pictures shown are those minus the dropped.
    if [ -n "$shown" ] && [ -n "$dropped" ]; then shown=$((shown - dropped)); fi ;;
  esac
  echo "${cpu:--} ${rss:--} ${shown:--} ${dropped:--} ${first:--}"
}
# Median of column $2 over the runs of $1.
median() {
  local i vals=()
  for i in $(seq 1 "$runs"); do vals+=("$(figures "${1}_$i" | cut -d' ' -f"$2")"); done
  printf '%s\n' "${vals[@]}" | grep -v '^-$' | sort -g | awk '{a[NR]=$1} END{if(NR==0)print "-"; else if(NR%2)print a[(NR+1)/2]; else printf "%g\n",(a[NR/2]+a[NR/2+1])/2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{if(a=="-"||b=="-"||b==0)print "-"; else printf "%.2f", a/b}'; }

mpv_cpu=$(median mpv 1)
mpv_rss=$(median mpv 2)
echo "Engine benchmark $(date -u +%Y-%m-%d): $seconds s 1920x1080 30 fps H.264+AAC, 1100x700 window," \
  "Xvfb + llvmpipe, $(nproc) cores, medians of $runs runs"
echo "load average (1, 5, 15 min): $load_before before, $load_after after"
printf "| %-26s | %6s | %9s | %8s | %9s | %6s | %7s | %8s |\n" player "CPU s" "CPU/mpv" "RSS MiB" "RSS/mpv" shown dropped "first ms"
echo "|----------------------------|--------|-----------|----------|-----------|--------|---------|----------|"
for row in "engine:velmo-engine" "enginegl:velmo-engine, OpenGL path" "velmo:velmo (whole player)" "mpv:mpv --vo=x11"; do
  name=${row%%:*}
  label=${row#*:}
  cpu=$(median "$name" 1)
  rss=$(median "$name" 2)
  printf "| %-26s | %6s | %9s | %8s | %9s | %6s | %7s | %8s |\n" "$label" "$cpu" "$(ratio "$cpu" "$mpv_cpu")" \
    "$rss" "$(ratio "$rss" "$mpv_rss")" "$(median "$name" 3)" "$(median "$name" 4)" "$(median "$name" 5)"
done
echo
for i in $(seq 1 "$runs"); do
  echo "run $i: engine $(figures engine_$i) | OpenGL $(figures enginegl_$i) | velmo $(figures velmo_$i) | mpv $(figures mpv_$i)"
done
echo "(columns of a run: CPU s, RSS MiB, shown, dropped, first picture ms)"
grep seek_to_picture_ms "$work/engine_seeks.out" | sed 's/^/velmo-engine seeks: /' || echo "velmo-engine seeks: no figure"
echo "(engine summary of run 1: $(tail -1 "$work/engine_1.out"))"
