#!/usr/bin/env bash
# Rebuilds res/bg/imgbg.bmp from gen_imgbg.cpp (needs qt6-base-dev and fonts-wqy-microhei).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -O1 -fPIC "$here/gen_imgbg.cpp" -o "$tmp/gen_imgbg" $(pkg-config --cflags --libs Qt6Gui)
"$tmp/gen_imgbg" "$here/imgbg.bmp"
