#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the CTest suite under its own X display with
# SDL's dummy audio driver, then the extra test stages in scripts/test.d/ (sanitizer builds,
# short fuzz runs) in name order. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
begin=$(date +%s)
scripts/setup.sh
scripts/format.sh --check
scripts/build.sh
echo "== setup and build: $(( $(date +%s) - begin )) s"
export VELMO_TEST_HOME=$(mktemp -d)
# The program's per-user files go to a throw-away data folder while testing.
export XDG_DATA_HOME=$VELMO_TEST_HOME/share XDG_CONFIG_HOME=$VELMO_TEST_HOME/config
scripts/with-display.sh ctest --test-dir build --output-on-failure --timeout 600 -j2
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage"
  t0=$(date +%s)
  bash "$stage"
  echo "== $stage passed in $(( $(date +%s) - t0 )) s"
done
echo "all tests passed in $(( $(date +%s) - begin )) s"
