#!/usr/bin/env bash
# Formats every tracked C++ source in place with the house style (.clang-format).
#   scripts/format.sh           format in place
#   scripts/format.sh --check   list unformatted files and exit non-zero if there are any
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    echo "format: not in the house style (run scripts/format.sh):"
    printf '  %s\n' "${bad[@]}"
    exit 1
  fi
  echo "format: ${#files[@]} files in the house style"
  exit 0
fi
clang-format -i "${files[@]}"
