#!/usr/bin/env bash
# Engine benchmark: plays a 20 s 1080p30 H.264+AAC clip in a 1100x700 window under Xvfb with
# velmo-engine, mpv --vo=x11 and mpv --vo=sdl (both --ao=null; the engine with SDL's dummy audio)
# and prints user+sys CPU seconds, peak RSS, pictures shown and dropped, and time to the first
# picture; for the engine also the mean time from a seek command to the first picture at the
# target over 10 seeks. Prints figures only; nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scripts/setup.sh --bench >/dev/null
dir=${VELMO_BUILD_DIR:-build}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target velmo-engine velmo-fixtures >/dev/null
work=$(mktemp -d)
echo "work dir: $work" >&2
[ -n "${VELMO_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
clip=$work/clip1080.mp4
"$dir/bin/velmo-fixtures" --clip "$clip" --width 1920 --height 1080 --fps 30 --seconds 20 >/dev/null

cat > "$work/inner.sh" <<INNER
set -euo pipefail
export SDL_AUDIODRIVER=dummy
measure() {  # name, command...
  local name=\$1; shift
  /usr/bin/time -f "TIME %U %S %M" "\$@" >"$work/\$name.out" 2>"$work/\$name.err" || true
}
measure engine "$root/$dir/bin/velmo-engine" "$clip"
measure mpv_x11 mpv --no-config --vo=x11 --ao=null --geometry=1100x700 --really-quiet \
  --script="$root/bench/engine/mpv_stats.lua" "$clip"
measure mpv_sdl mpv --no-config --vo=sdl --ao=null --geometry=1100x700 --really-quiet \
  --script="$root/bench/engine/mpv_stats.lua" "$clip"
measure engine_seeks "$root/$dir/bin/velmo-engine" "$clip" --seeks 10
INNER
LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$work/inner.sh"

row() {  # name, label
  local t shown dropped first
  # The engine's status line ends in a carriage return, so the figures may share its line.
  t=$(grep -ao 'TIME [0-9. ]*' "$work/$1.err" | tail -1 || true)
  local cpu rss
  cpu=$(echo "$t" | awk '{printf "%.2f", $2 + $3}')
  rss=$(echo "$t" | awk '{printf "%.0f", $4 / 1024}')
  if [ "$1" = engine ]; then
    local s; s=$(tail -1 "$work/engine.out")
    shown=$(echo "$s" | sed -n 's/.*shown=\([0-9]*\).*/\1/p')
    dropped=$(echo "$s" | awk -F'[ =]' '{for(i=1;i<NF;i++){if($i=="early_drops")e=$(i+1);if($i=="late_drops")l=$(i+1)}} END{print e+l}')
    first=$(echo "$s" | sed -n 's/.*first_picture_ms=\([0-9.]*\).*/\1/p')
  else
    local s; s=$(grep MPVSTATS "$work/$1.err" | tail -1 || true)
    shown=$(echo "$s" | sed -n 's/.*frames=\([-0-9]*\).*/\1/p')
    dropped=$(echo "$s" | sed -n 's/.*dropped=\([0-9]*\).*/\1/p')
    first=$(echo "$s" | sed -n 's/.*first_picture_ms=\([-0-9.]*\).*/\1/p')
    # mpv reports the number of the last frame; the pictures shown are those minus the dropped.
    if [ -n "$shown" ] && [ -n "$dropped" ]; then shown=$((shown - dropped)); fi
  fi
  printf "| %-22s | %8s | %12s | %6s | %7s | %16s |\n" "$2" "$cpu" "$rss" "$shown" "$dropped" "$first"
}
echo "Engine benchmark $(date -u +%Y-%m-%d), load average $(cut -d' ' -f1 /proc/loadavg) at the end, 20 s 1920x1080 30 fps H.264+AAC, 1100x700 window, Xvfb + llvmpipe, $(nproc) cores"
printf "| %-22s | %8s | %12s | %6s | %7s | %16s |\n" player "CPU s" "peak RSS MiB" shown dropped "first picture ms"
echo "|------------------------|----------|--------------|--------|---------|------------------|"
row engine "velmo-engine"
row mpv_x11 "mpv --vo=x11"
row mpv_sdl "mpv --vo=sdl"
echo
grep seek_to_picture_ms "$work/engine_seeks.out" | sed 's/^/velmo-engine seeks: /' || echo "velmo-engine seeks: no figure"
echo "(engine summary: $(tail -1 "$work/engine.out"))"
