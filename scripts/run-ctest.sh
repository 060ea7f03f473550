#!/usr/bin/env bash
# Runs exactly the named CTest tests of a build tree. Fails when one of them is not registered
# there (renamed, or its layer not configured in that tree) and when nothing runs: a filter that
# matches fewer tests than asked for must not pass as a green run.
#   scripts/run-ctest.sh BUILD_DIR NAME... [-- CTEST_OPTION...]
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: scripts/run-ctest.sh BUILD_DIR NAME... [-- CTEST_OPTION...]" >&2
  exit 2
fi
dir=$1
shift
names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  names+=("$1")
  shift
done
if [ "${1:-}" = "--" ]; then shift; fi
if [ ${#names[@]} -eq 0 ]; then
  echo "run-ctest: no test named" >&2
  exit 2
fi
registered=$(ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#[0-9]*: //p')
missing=()
for n in "${names[@]}"; do
  grep -qxF "$n" <<<"$registered" || missing+=("$n")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "run-ctest: not registered in $dir: ${missing[*]}" >&2
  exit 1
fi
regex="^($(IFS='|'; echo "${names[*]}"))\$"
exec ctest --test-dir "$dir" -R "$regex" --no-tests=error --output-on-failure "$@"
