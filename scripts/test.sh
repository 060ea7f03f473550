#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the CTest suite (each display test on a private
# X server of its own, SDL's dummy audio driver), then the extra test stages in scripts/test.d/
# (sanitizer builds, damaged media, short fuzz runs, the package) in name order. Exits non-zero
# when anything fails, also when no test runs, a test case skips or a test of tests/tests.list is
# not built.
set -euo pipefail
cd "$(dirname "$0")/.."
# One locale whoever runs the tests, also for the tools the stages read (sort order, messages):
# C.UTF-8 is part of every Debian system. The tests of the program in other locales set theirs.
unset LANGUAGE
export LC_ALL=C.UTF-8
begin=$(date +%s)
dir=${VELMO_BUILD_DIR:-build}
scripts/setup.sh
scripts/format.sh --check
# Every option the suite relies on is set here: the tree may have been configured otherwise before
# (scripts/run.sh builds the program alone, a sanitizer experiment), and a cached value must not
# make this run fewer tests or stale ones.
# A combined (unity) build keeps the three trees of the run within its time.
VELMO_BUILD_DIR=$dir scripts/build.sh -DVELMO_BUILD_TESTS=ON -DVELMO_BUILD_BENCH=ON -DVELMO_ONLY= \
  -DVELMO_TSAN=OFF -DVELMO_ASAN=OFF -DVELMO_FUZZ=OFF -DVELMO_JOURNEYS=ON -DCMAKE_UNITY_BUILD=ON
echo "== setup and build: $(( $(date +%s) - begin )) s"
export VELMO_TEST_HOME=$(mktemp -d)
# The program's per-user files go to a throw-away data folder while testing.
export XDG_DATA_HOME=$VELMO_TEST_HOME/share XDG_CONFIG_HOME=$VELMO_TEST_HOME/config
# No test uses the caller's display: the display tests start their own (scripts/with-display.sh).
unset DISPLAY
# Exactly the tests of tests/tests.list: one that is not built fails the run.
scripts/run-ctest.sh --all "$dir" @tests/tests.list -- -j2
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage"
  t0=$(date +%s)
  bash "$stage"
  echo "== $stage passed in $(( $(date +%s) - t0 )) s"
done
echo "all tests passed in $(( $(date +%s) - begin )) s"
