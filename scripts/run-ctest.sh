#!/usr/bin/env bash
# Runs exactly the named CTest tests of a build tree. Fails when one of them is not registered
# there (renamed, or its layer not configured in that tree) and when nothing runs: a filter that
# matches fewer tests than asked for must not pass as a green run.
#   scripts/run-ctest.sh [--all] BUILD_DIR NAME... [-- CTEST_OPTION...]
# --all: the names are every test the tree should have; a registered test not named fails too.
# A name "@FILE" stands for the names in FILE (one a line, "#" starts a comment).
set -euo pipefail
all=0
if [ "${1:-}" = "--all" ]; then
  all=1
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: scripts/run-ctest.sh [--all] BUILD_DIR NAME... [-- CTEST_OPTION...]" >&2
  exit 2
fi
dir=$1
shift
names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  if [[ "$1" == @* ]]; then
    mapfile -t -O "${#names[@]}" names < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "${1#@}")
  else
    names+=("$1")
  fi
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
if [ "$all" = 1 ]; then
  extra=$(grep -vxF -f <(printf '%s\n' "${names[@]}") <<<"$registered" || true)
  if [ -n "$extra" ]; then
    echo "run-ctest: registered in $dir but not expected (add them to the list): $(echo $extra)" >&2
    exit 1
  fi
fi
regex="^($(IFS='|'; echo "${names[*]}"))\$"
exec ctest --test-dir "$dir" -R "$regex" --no-tests=error --output-on-failure "$@"
