#!/usr/bin/env bash
# Mutation stage: damaged copies (bit flips, cut short, zeroed and duplicated blocks) of sixteen of
# the project's own media files (every container and codec the fixture writer makes, sound alone and
# picture alone among them), made by velmo-mutate with a fixed seed, each played by velmo-engine
# (AddressSanitizer + UndefinedBehaviorSanitizer build) under a watchdog, two at a time. A crash,
# a sanitizer report or a run that does not end fails the stage; a copy that does not open is fine
# (the harness then reports open_failed=1 and exits 0), but each file must have copies that open
# and play (the positive control). Then the whole player (ordinary build) plays three damaged
# copies and is ended by SIGTERM: it must exit with 0 and leave no crash report. Leak checking
# stays with the in-process engine tests: in the harness process the OpenGL driver's allocations
# would show up as leaks of an unloaded module.
# VELMO_MUTATION_SEED (default 20261215) and VELMO_MUTATION_COPIES (copies of each kind of damage
# per file, default 2) choose the copies; VELMO_MUTATION_LIMIT the seconds a run may stand still
# (default 30); VELMO_MUTATION_BUILD_DIR the sanitizer tree (default build-asan, shared with the AddressSanitizer
# stage, configured the same way). Failing copies are kept in <tree>/mutation-failures/.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
dir=${VELMO_MUTATION_BUILD_DIR:-build-asan}
seed=${VELMO_MUTATION_SEED:-20261215}
copies=${VELMO_MUTATION_COPIES:-2}
limit=${VELMO_MUTATION_LIMIT:-30}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_ASAN=ON \
    -DVELMO_BUILD_TESTS=ON -DVELMO_BUILD_BENCH=OFF -DVELMO_ONLY= -DCMAKE_UNITY_BUILD=ON >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target velmo-engine velmo-mutate velmo-fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
media=$work/media
copies_dir=$work/copies
mkdir -p "$media" "$copies_dir" "$work/logs"
names="clip3.mp4 video.ts video.ogg audio.mp3 dvdsub.mkv hevc_flac.mkv vp9_opus.webm mpeg4_ac3.avi mjpeg_pcm.mov noaudio.mp4"
# Every other container and codec the fixture writer makes, one copy of each damage (short files).
more="flv1_mp3.flv wmv2_wma.wmv av1_opus.mkv audio.m4a audio.wav audio.ogg"
# shellcheck disable=SC2086
mapfile -t originals < <(ASAN_OPTIONS=detect_leaks=0 "$dir/bin/velmo-fixtures" --out "$media" $names)
# shellcheck disable=SC2086
mapfile -t others < <(ASAN_OPTIONS=detect_leaks=0 "$dir/bin/velmo-fixtures" --out "$media" $more)
"$dir/bin/velmo-mutate" --out "$copies_dir" --seed "$seed" --copies "$copies" "${originals[@]}" >"$work/list"
"$dir/bin/velmo-mutate" --out "$copies_dir" --seed "$seed" --copies 1 "${others[@]}" >>"$work/list"
echo "mutation: $(wc -l <"$work/list") damaged copies (seed $seed), a run may stand still for ${limit}s"

# One run: prints "ok", or the reason it failed, and the copy's name. The engine reports its
# position every second it moves on (--progress); a run is a HANG when it stands still for the limit,
# or when it keeps moving for ten times that (no copy lasts more than a few seconds of media), so a
# slow machine makes a run longer, never a failure.
cat >"$work/run-one.sh" <<'ONE'
set -u
copy=$1; engine=$2; limit=$3; logs=$4
log=$logs/$(basename "$copy").log
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=0 exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 exitcode=87"
t0=$(date +%s%N)
"$engine" "$copy" --progress >"$log.out" 2>"$log" </dev/null &
pid=$!
last= still=0 ran=0 hang=
while kill -0 "$pid" 2>/dev/null; do
  sleep 1
  ran=$((ran + 1))
  now=$(grep -a '^position_s=' "$log" | tail -n 1)
  if [ "$now" != "$last" ]; then last=$now still=0; else still=$((still + 1)); fi
  if [ "$still" -ge "$limit" ]; then
    hang="still-${limit}s-at-${last:-the-start}"
  elif [ "$ran" -ge $((10 * limit)) ]; then
    hang="still-moving-after-${ran}s"
  fi
  if [ -n "$hang" ]; then
    kill -TERM "$pid" 2>/dev/null
    for _ in 1 2 3 4 5; do kill -0 "$pid" 2>/dev/null && sleep 1; done
    kill -KILL "$pid" 2>/dev/null
    break
  fi
done
wait "$pid"
rc=$?
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
secs=$((ms / 1000)).$((ms % 1000 / 100))
summary=$(tail -n 1 "$log.out" 2>/dev/null | tr -d '\r')
if [ -n "$hang" ]; then
  echo "HANG ${secs}s:$hang $copy"
elif grep -qE 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer' "$log"; then
  echo "SANITIZER rc=$rc $copy"
elif [ $rc -ne 0 ]; then
  echo "CRASH rc=$rc $copy"
elif [[ "$summary" != played_s=* ]]; then
  echo "NO-SUMMARY - $copy"
else
  echo "ok ${secs}s $(basename "$copy") $summary"
fi
ONE
scripts/with-display.sh xargs -P 2 -I{} bash "$work/run-one.sh" {} "$PWD/$dir/bin/velmo-engine" "$limit" \
  "$work/logs" <"$work/list" >"$work/results"

# The whole player on a few damaged copies (the ordinary build): it plays them for a few seconds
# and ends on SIGTERM with 0, leaving no crash report. Its services point at a closed local port.
player=${VELMO_BUILD_DIR:-build}/bin/velmo
picked=()
if [ -x "$player" ]; then
  cat >"$work/run-player.sh" <<'PLAYER'
set -u
player=$1; work=$2; shift 2
for copy in "$@"; do
  home=$(mktemp -d "$work/player.XXXXXX")
  mkdir -p "$home/run" "$home/data" "$home/config" && chmod 700 "$home/run"
  XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config SDL_AUDIODRIVER=dummy \
    VELMO_SERVICE_BASE_URL=http://127.0.0.1:9/ VELMO_REPORT_URL=http://127.0.0.1:9/ \
    "$player" "$copy" >"$home/log" 2>&1 </dev/null &
  pid=$!
  sleep 4
  kill -TERM $pid 2>/dev/null
  timeout 20 tail --pid=$pid -f /dev/null || kill -KILL $pid 2>/dev/null
  wait $pid
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "PLAYER rc=$rc $copy"
  elif [ -n "$(find "$home/data" -path '*crash*' -type f 2>/dev/null)" ]; then
    echo "PLAYER report $copy"
  else
    echo "ok player $(basename "$copy")"
  fi
done
PLAYER
  mapfile -t picked < <(grep -E '/(video\.flip0\.ts|mpeg4_ac3\.flip0\.avi|flv1_mp3\.cut0\.flv)$' "$work/list" | head -n 3)
  scripts/with-display.sh bash "$work/run-player.sh" "$PWD/$player" "$work" "${picked[@]}" >>"$work/results"
else
  echo "mutation: $player not built; the player runs are left out"
fi
# Every run gives one verdict line: a run script that broke on the way must not pass for clean.
runs=$(( $(wc -l <"$work/list") + ${#picked[@]} ))
if [ "$(wc -l <"$work/results")" -ne "$runs" ]; then
  echo "mutation: $runs runs but $(wc -l <"$work/results") verdicts:"
  cat "$work/results"
  exit 1
fi
failed=$(grep -cv '^ok ' "$work/results" || true)
echo "mutation: $(grep -c '^ok ' "$work/results" || true) runs ended cleanly, $failed failed" \
  "in $(( $(date +%s) - start )) s"
if [ "$failed" -gt 0 ]; then
  mkdir -p "$dir/mutation-failures"
  grep -v '^ok ' "$work/results" | while read -r why detail copy; do
    echo "mutation: $why $detail $copy"
    cp "$copy" "$dir/mutation-failures/" 2>/dev/null || true
    log=$work/logs/$(basename "$copy").log
    tail -n 30 "$log" 2>/dev/null | tr '\r' '\n' | tail -n 30 || true
  done
  exit 1
fi
# Positive control: every one of the ten files must have damaged copies that opened and played,
# or the stage proved nothing about it (an engine that refused every file would end every run
# cleanly).
for original in "${originals[@]}"; do
  stem=$(basename "${original%.*}")
  played=$(awk -v stem="$stem" '$1 == "ok" && index($3, stem ".") == 1 && / open_failed=0 / {
      for (i = 4; i <= NF; i++) if ($i ~ /^played_s=/ && substr($i, 10) + 0 > 0) { n++; break } }
    END { print n + 0 }' "$work/results")
  if [ "$played" -eq 0 ]; then
    echo "mutation: no damaged copy of $(basename "$original") opened and played: nothing was tested"
    grep -F " $stem." "$work/results" | head -n 5
    exit 1
  fi
done
echo "mutation: every file had copies that opened and played"
