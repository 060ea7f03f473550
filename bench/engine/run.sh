#!/usr/bin/env bash
# Engine benchmark: plays three clips made by the project's fixture writer in a 1100x700 window
# under one Xvfb (Mesa llvmpipe for OpenGL), sound to a null sink:
#   c1080   20 s 1920x1080 30 fps H.264+AAC
#   c60     10 s 1920x1080 60 fps H.264+AAC
#   c2160    5 s 3840x2160 30 fps HEVC+AAC
# with velmo-engine (the output path the engine chooses here: software under Xvfb) and
# mpv --vo=x11 --ao=null (the peer), alternating, VELMO_BENCH_RUNS times each (default 3); the
# whole player (velmo, given the clip on its command line and ended with SIGTERM after the clip's
# length plus its start-up) on c1080. Prints per clip and program the median and the spread
# (lowest..highest) of user+sys CPU seconds, peak RSS, pictures shown and dropped, the time to the
# first picture, the engine's largest A-V distance, and the ratios of the medians against mpv of
# the same run; then every run's figures, the mean time from a seek command to the first picture
# at the target over 10 seeks, and the machine's load. Prints figures only; nothing is asserted.
# VELMO_BENCH_CLIPS picks clips (default "c1080 c60 c2160"); VELMO_BENCH_KEEP keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scripts/setup.sh --bench >/dev/null
dir=${VELMO_BUILD_DIR:-build}
runs=${VELMO_BENCH_RUNS:-3}
clips=${VELMO_BENCH_CLIPS:-c1080 c60 c2160}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target velmo-engine velmo-fixtures velmo >/dev/null
work=$(mktemp -d)
echo "work dir: $work" >&2
[ -n "${VELMO_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

declare -A seconds=([c1080]=20 [c60]=10 [c2160]=5)
declare -A label=([c1080]="20 s 1080p30 H.264+AAC" [c60]="10 s 1080p60 H.264+AAC" [c2160]="5 s 2160p30 HEVC+AAC")
make_clip() { # name width height fps [--hevc]
  local name=$1
  "$dir/bin/velmo-fixtures" --clip "$work/$name.mp4" --width "$2" --height "$3" --fps "$4" \
    --seconds "${seconds[$name]}" "${@:5}" >/dev/null
}
for c in $clips; do
  case $c in
  c1080) make_clip c1080 1920 1080 30 ;;
  c60) make_clip c60 1920 1080 60 ;;
  c2160) make_clip c2160 3840 2160 30 --hevc ;;
  *) echo "unknown clip $c" >&2; exit 2 ;;
  esac
done
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

cat >"$work/inner.sh" <<INNER
set -euo pipefail
export SDL_AUDIODRIVER=dummy
# The player's files and its single-instance socket stay in the work folder.
export XDG_DATA_HOME=$work/share XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp
mkdir -p "\$TMPDIR" "\$XDG_RUNTIME_DIR" && chmod 700 "\$XDG_RUNTIME_DIR"
measure() {  # name, command...
  local name=\$1; shift
  /usr/bin/time -f "TIME %U %S %M" "\$@" >"$work/\$name.out" 2>"$work/\$name.err" || true
}
player() {  # the whole program for the clip's length and its start-up, then an ordinary SIGTERM
  "$root/$dir/bin/velmo" "\$1" &
  local pid=\$!
  sleep \$((\$2 + 3))
  kill -TERM \$pid 2>/dev/null || true
  wait \$pid 2>/dev/null || true
}
declare -A seconds=([c1080]=20 [c60]=10 [c2160]=5)
for i in \$(seq 1 $runs); do
  for c in $clips; do
    clip=$work/\$c.mp4
    # Which program goes first alternates from run to run.
    if [ \$((i % 2)) -eq 1 ]; then order="engine mpv"; else order="mpv engine"; fi
    for who in \$order; do
      case \$who in
      engine) measure \${c}_engine_\$i "$root/$dir/bin/velmo-engine" "\$clip" ;;
      mpv) measure \${c}_mpv_\$i mpv --no-config --vo=x11 --ao=null --geometry=1100x700 --really-quiet \
          --script="$root/bench/engine/mpv_stats.lua" "\$clip" ;;
      esac
    done
    if [ "\$c" = c1080 ]; then
      measure \${c}_velmo_\$i bash -c "\$(declare -f player); player \$clip \${seconds[\$c]}"
    fi
  done
done
case " $clips " in *" c1080 "*) measure engine_seeks "$root/$dir/bin/velmo-engine" "$work/c1080.mp4" --seeks 10 ;; esac
INNER
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$work/inner.sh"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Figures of one run: cpu rss shown dropped first av ("-" where the program has none).
figures() {
  local f=$1 t cpu rss shown=- dropped=- first=- av=-
  [ -f "$work/$f.err" ] || { echo "- - - - - -"; return; }
  # The engine's status line ends in a carriage return, so the figures may share its line.
  t=$(grep -ao 'TIME [0-9. ]*' "$work/$f.err" | tail -1 || true)
  cpu=$(echo "$t" | awk '{printf "%.2f", $2 + $3}')
  rss=$(echo "$t" | awk '{printf "%.0f", $4 / 1024}')
  case $f in
  *_engine_* )
    local s; s=$(tail -1 "$work/$f.out")
    shown=$(echo "$s" | sed -n 's/.*shown=\([0-9]*\).*/\1/p')
    dropped=$(echo "$s" | awk -F'[ =]' '{for(i=1;i<NF;i++){if($i=="early_drops")e=$(i+1);if($i=="late_drops")l=$(i+1)}} END{print e+l}')
    first=$(echo "$s" | sed -n 's/.*first_picture_ms=\([0-9.]*\).*/\1/p')
    av=$(echo "$s" | sed -n 's/.*max_av_ms=\([0-9.]*\).*/\1/p') ;;
  *_mpv_* )
    local s; s=$(grep MPVSTATS "$work/$f.err" | tail -1 || true)
    shown=$(echo "$s" | sed -n 's/.*frames=\([-0-9]*\).*/\1/p')
    dropped=$(echo "$s" | sed -n 's/.*dropped=\([0-9]*\).*/\1/p')
    first=$(echo "$s" | sed -n 's/.*first_picture_ms=\([-0-9.]*\).*/\1/p')
    # mpv reports the number of the last frame; the pictures shown are those minus the dropped.
    if [ -n "$shown" ] && [ -n "$dropped" ]; then shown=$((shown - dropped)); fi ;;
  esac
  echo "${cpu:--} ${rss:--} ${shown:--} ${dropped:--} ${first:--} ${av:--}"
}
values() { # prefix column: the column of every run, sorted
  local i
  for i in $(seq 1 "$runs"); do figures "${1}_$i" | cut -d' ' -f"$2"; done | grep -v '^-$' | sort -g || true
}
median() {
  values "$1" "$2" | awk '{a[NR]=$1} END{if(NR==0)print "-"; else if(NR%2)print a[(NR+1)/2]; else printf "%g\n",(a[NR/2]+a[NR/2+1])/2}'
}
spread() { # "median [low..high]"
  local m lo hi
  m=$(median "$1" "$2")
  lo=$(values "$1" "$2" | head -1)
  hi=$(values "$1" "$2" | tail -1)
  if [ "$m" = - ]; then echo -; else echo "$m [${lo}..${hi}]"; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{if(a=="-"||b=="-"||b==0)print "-"; else printf "%.2f", a/b}'; }

echo "Engine benchmark $(date -u +%Y-%m-%d): 1100x700 window, Xvfb + llvmpipe, $(nproc) cores," \
  "medians of $runs runs [lowest..highest], engine and mpv alternating"
echo "load average (1, 5, 15 min): $load_before before, $load_after after"
for c in $clips; do
  echo
  echo "${label[$c]}"
  printf "| %-20s | %-22s | %7s | %-16s | %7s | %-18s | %-12s | %-20s | %-16s |\n" player "CPU s" "CPU/mpv" "RSS MiB" \
    "RSS/mpv" shown dropped "first ms" "max A-V ms"
  echo "|----------------------|------------------------|---------|------------------|---------|--------------------|--------------|----------------------|------------------|"
  mpv_cpu=$(median "${c}_mpv" 1)
  mpv_rss=$(median "${c}_mpv" 2)
  for row in "engine:velmo-engine" "velmo:velmo (whole player)" "mpv:mpv --vo=x11"; do
    name=${c}_${row%%:*}
    [ -f "$work/${name}_1.err" ] || continue
    printf "| %-20s | %-22s | %7s | %-16s | %7s | %-18s | %-12s | %-20s | %-16s |\n" "${row#*:}" "$(spread "$name" 1)" \
      "$(ratio "$(median "$name" 1)" "$mpv_cpu")" "$(spread "$name" 2)" "$(ratio "$(median "$name" 2)" "$mpv_rss")" \
      "$(spread "$name" 3)" "$(spread "$name" 4)" "$(spread "$name" 5)" "$(spread "$name" 6)"
  done
done
echo
for c in $clips; do
  for i in $(seq 1 "$runs"); do
    line="$c run $i: engine $(figures "${c}_engine_$i") | mpv $(figures "${c}_mpv_$i")"
    [ -f "$work/${c}_velmo_$i.err" ] && line="$line | velmo $(figures "${c}_velmo_$i")"
    echo "$line"
  done
done
echo "(columns of a run: CPU s, RSS MiB, shown, dropped, first picture ms, max A-V ms)"
if [ -f "$work/engine_seeks.out" ]; then
  grep seek_to_picture_ms "$work/engine_seeks.out" | sed 's/^/velmo-engine seeks: /' || echo "velmo-engine seeks: no figure"
fi
