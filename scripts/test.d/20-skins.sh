#!/usr/bin/env bash
# Skin pictures: the table is well-formed and complete, the files match their generator, and
# QSvgRenderer (what the kit draws them with) loads every picture.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 res/tools/check_skins.py res
python3 res/tools/gen_skins.py --check
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC res/tools/skinsheet.cpp -o "$tmp/skinsheet" \
  $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp" "$tmp/skinsheet" res "$tmp/sheet.png"
