#!/usr/bin/env bash
# Throughput benchmark: decodes, converts and shows pictures as fast as possible, without sound,
# into a 1100x700 window under one Xvfb, pinned to two cores (VELMO_BENCH_CPUS): velmo-engine
# --untimed beside mpv --untimed --no-audio --vo=x11 (the figure players publish), alternating,
# VELMO_BENCH_RUNS times (default 5), on the clips of run.sh made by the fixture writer:
#   c1080   20 s 1920x1080 30 fps H.264
#   c2160    5 s 3840x2160 30 fps HEVC
# Prints per clip and program the median and spread (lowest..highest) of the pictures per second
# (from the first picture shown to the last; mpv: frames over the time from its playback start to
# the file's unload) and of the user+sys CPU seconds, with the floor beside them: velmo-floor,
# decoding and the bilinear scale into a 1100x619 image alone, nothing shown (CPU/floor is the
# ratio of the medians), and the engine playing the clip in time (its CPU only, as the floor's
# target is set for normal playback). VELMO_BENCH_CLIPS picks clips;
# VELMO_BENCH_BASELINE adds rows of another engine binary. Prints figures only; nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. bench/engine/lib.sh
clips=${VELMO_BENCH_CLIPS:-c1080 c2160}
bench_build velmo-engine velmo-fixtures velmo-floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A label=([c1080]="20 s 1080p30 H.264" [c2160]="5 s 2160p30 HEVC")
for c in $clips; do
  case $c in
  c1080) "$dir/bin/velmo-fixtures" --clip "$work/$c.mp4" --width 1920 --height 1080 --fps 30 --seconds 20 >/dev/null ;;
  c2160) "$dir/bin/velmo-fixtures" --clip "$work/$c.mp4" --width 3840 --height 2160 --fps 30 --seconds 5 --hevc >/dev/null ;;
  *) echo "unknown clip $c" >&2; exit 2 ;;
  esac
done
who="engine timed floor mpv"
[ -n "$baseline" ] && who="engine baseline timed floor mpv"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

bench_one() { # program clip run
  local cmd
  case $1 in
  engine) cmd=("$root/$dir/bin/velmo-engine" "$work/$2.mp4" --untimed) ;;
  baseline) cmd=("$baseline" "$work/$2.mp4" --untimed) ;;
  timed) cmd=("$root/$dir/bin/velmo-engine" "$work/$2.mp4") ;;
  floor) cmd=("$root/$dir/bin/velmo-floor" "$work/$2.mp4") ;;
  mpv) cmd=(mpv --no-config --untimed --no-audio --vo=x11 --geometry=1100x700 --really-quiet
    --script="$root/bench/engine/mpv_stats.lua" "$work/$2.mp4") ;;
  esac
  /usr/bin/time -f "TIME %U %S" taskset -c "$cpus" "${cmd[@]}" >"$work/$2.$1.$3.out" 2>"$work/$2.$1.$3.err" || true
}
bench_block "$clips" "$who"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

pps() { # clip program run
  local f=$work/$1.$2.$3
  case $2 in
  mpv) grep -a MPVSTATS "$f.err" | tail -1 | sed -n 's/.*frames=\([0-9]*\).*span_ms=\([0-9.]*\).*/\1 \2/p' |
      awk '{if ($2 > 0) printf "%.1f\n", ($1 - 1) * 1000 / $2; else print "-"}' ;;
  *) sed -n 's/^pictures_per_s=\([0-9.]*\).*/\1/p' "$f.out" ;;
  esac
}
cpu() { grep -ao 'TIME [0-9. ]*' "$work/$1.$2.$3.err" | tail -1 | awk '{printf "%.2f\n", $2 + $3}'; }

echo "Untimed benchmark $(date -u +%Y-%m-%d): 1100x700 window, Xvfb, pinned to cores $cpus," \
  "medians of $runs runs [lowest..highest], programs alternating"
echo "load average (1, 5, 15 min): $load_before before, $load_after after"
for c in $clips; do
  echo
  echo "${label[$c]}"
  printf "| %-26s | %-24s | %-9s | %-20s | %-9s |\n" program "pictures/s" "pps/mpv" "CPU s" "CPU/floor"
  echo "|----------------------------|--------------------------|-----------|----------------------|-----------|"
  mpv_pps=$(for i in $(seq 1 "$runs"); do pps "$c" mpv "$i"; done | bench_median)
  floor_cpu=$(for i in $(seq 1 "$runs"); do cpu "$c" floor "$i"; done | bench_median)
  for w in $who; do
    case $w in
    engine) name="velmo-engine --untimed" ;;
    baseline) name="baseline --untimed" ;;
    timed) name="velmo-engine, in time" ;;
    floor) name="velmo-floor (decode+scale)" ;;
    mpv) name="mpv --untimed --vo=x11" ;;
    esac
    p=$(for i in $(seq 1 "$runs"); do pps "$c" "$w" "$i"; done)
    u=$(for i in $(seq 1 "$runs"); do cpu "$c" "$w" "$i"; done)
    printf "| %-26s | %-24s | %-9s | %-20s | %-9s |\n" "$name" "$(echo "$p" | bench_spread)" \
      "$(bench_ratio "$(echo "$p" | bench_median)" "$mpv_pps")" "$(echo "$u" | bench_spread)" \
      "$(bench_ratio "$(echo "$u" | bench_median)" "$floor_cpu")"
  done
done
