#!/usr/bin/env bash
# Subtitle files that ask for more than a screen can show, beside a clip: plays a 10 s
# 1920x1080 30 fps H.264+AAC clip (the project's fixture writer) in a 1100x700 window under one
# Xvfb, once without a subtitle file and once with each file of `velmo-fixtures --hostile-subs`
# beside it (playres3.ass, fs100.ass, fs40400.ass, long-cue.srt, nested-t.ass, cjk-blur.ass), with
# velmo-engine (SDL's dummy audio driver) and, with VELMO_BENCH_MPV=1, mpv as the peer on the
# same libass (--sub-file, capped at 4 GiB of address space and 60 s). VELMO_BENCH_RUNS times each
# (default 3). Prints per file and program the median [lowest..highest] of peak RSS, its growth
# over the clip without a file, pictures dropped, wall time from start to end, and the media time
# played. Prints figures only; nothing is asserted. VELMO_BENCH_KEEP keeps the work folder.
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
echo "work dir: $work" >&2
[ -n "${VELMO_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
"$dir/bin/velmo-fixtures" --clip "$work/clip.mp4" --width 1920 --height 1080 --fps 30 --seconds 10 >/dev/null
mkdir -p "$work/subs"
"$dir/bin/velmo-fixtures" --hostile-subs "$work/subs" >/dev/null
files="none"
for f in "$work"/subs/*; do
  name=$(basename "$f")
  files="$files $name"
  # The engine finds a file beside the video by the video's base name.
  mkdir -p "$work/case-$name"
  ln -s "$work/clip.mp4" "$work/case-$name/clip.mp4"
  cp "$f" "$work/case-$name/clip.${name##*.}"
done
mkdir -p "$work/case-none" && ln -s "$work/clip.mp4" "$work/case-none/clip.mp4"
programs="engine"
[ -z "${VELMO_BENCH_MPV:-}" ] || programs="engine mpv"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

cat >"$work/inner.sh" <<INNER
set -euo pipefail
export SDL_AUDIODRIVER=dummy
measure() {  # name, command...
  local name=\$1 start end
  shift
  start=\$(date +%s.%N)
  /usr/bin/time -f "TIME %U %S %M" "\$@" >"$work/\$name.out" 2>"$work/\$name.err" || true
  end=\$(date +%s.%N)
  echo "WALL \$start \$end" >>"$work/\$name.err"
}
for i in \$(seq 1 $runs); do
  for f in $files; do
    for p in $programs; do
      case \$p in
      engine) measure "\${f}_engine_\$i" "$root/$dir/bin/velmo-engine" "$work/case-\$f/clip.mp4" ;;
      mpv)
        sub=""
        [ "\$f" = none ] || sub="--sub-file=$work/subs/\$f"
        measure "\${f}_mpv_\$i" prlimit --as=4294967296 timeout 60 mpv --no-config --vo=x11 --ao=null \
          --geometry=1100x700 --really-quiet --script="$root/bench/engine/mpv_stats.lua" \$sub "$work/clip.mp4" ;;
      esac
    done
  done
done
INNER
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$work/inner.sh"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Figures of one run: rss_mib dropped wall_s played_s ("-" where there is none).
figures() {
  local f=$1 t rss w wall dropped=- played=-
  [ -f "$work/$f.err" ] || { echo "- - - -"; return; }
  t=$(grep -ao 'TIME [0-9. ]*' "$work/$f.err" | tail -1 || true)
  rss=$(echo "$t" | awk 'NF >= 4 {printf "%.0f", $4 / 1024}')
  w=$(grep -a '^WALL' "$work/$f.err" | tail -1)
  wall=$(echo "$w" | awk '{printf "%.2f", $3 - $2}')
  case $f in
  *_engine_*)
    local s; s=$(tail -1 "$work/$f.out" | tr '\r' '\n' | tail -1)
    dropped=$(echo "$s" | awk -F'[ =]' '{for(i=1;i<NF;i++){if($i=="early_drops")e=$(i+1);if($i=="late_drops")l=$(i+1)}} END{if(e""!="")print e+l}')
    played=$(echo "$s" | sed -n 's/.*played_s=\([0-9.]*\).*/\1/p') ;;
  *_mpv_*)
    local s; s=$(grep -a MPVSTATS "$work/$f.err" | tail -1 || true)
    dropped=$(echo "$s" | sed -n 's/.*dropped=\([0-9]*\).*/\1/p')
    local frames; frames=$(echo "$s" | sed -n 's/.*frames=\([-0-9]*\).*/\1/p')
    [ -z "$frames" ] || played=$(awk -v n="$frames" 'BEGIN{printf "%.2f", n / 30}') ;;
  esac
  echo "${rss:--} ${dropped:--} ${wall:--} ${played:--}"
}
values() { # prefix column
  local i
  for i in $(seq 1 "$runs"); do figures "${1}_$i" | cut -d' ' -f"$2"; done | grep -v '^-$' | sort -g || true
}
median() {
  values "$1" "$2" | awk '{a[NR]=$1} END{if(NR==0)print "-"; else if(NR%2)print a[(NR+1)/2]; else printf "%g\n",(a[NR/2]+a[NR/2+1])/2}'
}
spread() {
  local m lo hi
  m=$(median "$1" "$2")
  lo=$(values "$1" "$2" | head -1)
  hi=$(values "$1" "$2" | tail -1)
  if [ "$m" = - ]; then echo -; else echo "$m [${lo}..${hi}]"; fi
}
echo "Subtitle files beside a clip $(date -u +%Y-%m-%d): 10 s 1080p30 H.264+AAC, 1100x700 window," \
  "Xvfb, $(nproc) cores, medians of $runs runs [lowest..highest]"
echo "load average (1, 5, 15 min): $load_before before, $load_after after"
printf "| %-7s | %-13s | %-20s | %-9s | %-16s | %-20s | %-16s |\n" player file "peak RSS MiB" "+RSS MiB" \
  "dropped" "wall s" "played s"
printf "|%s|%s|%s|%s|%s|%s|%s|\n" ---------- --------------- ---------------------- ----------- \
  ------------------ ---------------------- ------------------
for p in $programs; do
  base=$(median "none_$p" 1)
  for f in $files; do
    m=$(median "${f}_$p" 1)
    growth=$(awk -v a="$m" -v b="$base" 'BEGIN{if(a=="-"||b=="-")print "-"; else printf "%+.0f", a-b}')
    printf "| %-7s | %-13s | %-20s | %-9s | %-16s | %-20s | %-16s |\n" "$p" "$f" "$(spread "${f}_$p" 1)" \
      "$growth" "$(spread "${f}_$p" 2)" "$(spread "${f}_$p" 3)" "$(spread "${f}_$p" 4)"
  done
done
