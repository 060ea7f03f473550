#!/usr/bin/env bash
# End-of-file benchmark: plays the fixture writer's files whose last B-pictures were cut, with
# sound shorter than the pictures, pictures shorter than the sound, and both cut in the middle of
# a group of pictures, in a 1100x700 window under one Xvfb, pinned to two cores
# (VELMO_BENCH_CPUS): velmo-engine (SDL's dummy sound) and mpv --vo=x11 --ao=null, alternating,
# VELMO_BENCH_RUNS times (default 5). Prints per file and program the median and spread
# (lowest..highest) of the wall time from the program's start to its exit, that time minus the
# file's length (start-up and teardown included, the same for every file), and for the engine the
# distance of its clock at the end from the end of the last picture (ms). VELMO_BENCH_BASELINE
# adds rows of another engine binary. Prints figures only; nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. bench/engine/lib.sh
bench_build velmo-engine velmo-fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files="cut_sound_short cut_video_short cut_mid_gop"
declare -A length=([cut_sound_short]=3 [cut_video_short]=3 [cut_mid_gop]=2.6)
declare -A label=([cut_sound_short]="3 s of pictures, 2 s of sound, last B-pictures cut"
  [cut_video_short]="2 s of pictures, 3 s of sound, last B-pictures cut"
  [cut_mid_gop]="2.6 s of both, last B-pictures cut in the middle of a group of pictures")
for f in $files; do "$dir/bin/velmo-fixtures" --out "$work" "$f.mp4" >/dev/null; done
who="engine mpv"
[ -n "$baseline" ] && who="engine baseline mpv"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

bench_one() { # program file run: the wall time from start to exit
  local cmd start
  case $1 in
  engine) cmd=("$root/$dir/bin/velmo-engine" "$work/$2.mp4") ;;
  baseline) cmd=("$baseline" "$work/$2.mp4") ;;
  mpv) cmd=(mpv --no-config --vo=x11 --ao=null --geometry=1100x700 --really-quiet "$work/$2.mp4") ;;
  esac
  start=$(date +%s.%N)
  taskset -c "$cpus" "${cmd[@]}" >"$work/$2.$1.$3.out" 2>/dev/null || true
  echo "$(date +%s.%N) $start" | awk '{printf "%.3f\n", $1 - $2}' >"$work/$2.$1.$3.wall"
}
bench_block "$files" "$who"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

late_ms() { # file program run: engine clock at the end minus the end of the last picture
  tail -1 "$work/$1.$2.$3.out" | sed -n 's/.*last_picture_end_s=\([-0-9.na]*\) end_clock_s=\([-0-9.na]*\).*/\1 \2/p' |
    awk '{if ($1 == "nan" || $2 == "nan") print "-"; else printf "%.1f\n", ($2 - $1) * 1000}'
}

echo "End-of-file benchmark $(date -u +%Y-%m-%d): 1100x700 window, Xvfb, pinned to cores $cpus," \
  "medians of $runs runs [lowest..highest], programs alternating"
echo "load average (1, 5, 15 min): $load_before before, $load_after after"
for f in $files; do
  echo
  echo "$f.mp4: ${label[$f]}"
  printf "| %-20s | %-22s | %-22s | %-26s |\n" program "wall s" "wall - length s" "clock - last picture ms"
  echo "|----------------------|------------------------|------------------------|----------------------------|"
  for w in $who; do
    case $w in engine) name=velmo-engine ;; baseline) name=baseline ;; mpv) name="mpv --vo=x11" ;; esac
    walls=$(for i in $(seq 1 "$runs"); do cat "$work/$f.$w.$i.wall"; done)
    over=$(echo "$walls" | awk -v l="${length[$f]}" '{printf "%.3f\n", $1 - l}')
    late=-
    [ "$w" != mpv ] && late=$(for i in $(seq 1 "$runs"); do late_ms "$f" "$w" "$i"; done | bench_spread)
    printf "| %-20s | %-22s | %-22s | %-26s |\n" "$name" "$(echo "$walls" | bench_spread)" \
      "$(echo "$over" | bench_spread)" "$late"
  done
done
