#!/usr/bin/env bash
# The Debian package from the build the suite just made (a few seconds): it holds the program,
# its modules, the desktop entry, the metainfo and the icons, and its run-time dependencies came
# from dpkg-shlibdeps, besides a CJK font.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(realpath "${VELMO_BUILD_DIR:-build}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$out" && cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$out" >/dev/null)
deb=$(ls "$out"/velmo_*.deb)
files=$(dpkg-deb -c "$deb")
for f in ./usr/bin/velmo ./usr/lib/velmo/velmo ./usr/lib/velmo/catchhelper.so ./usr/lib/velmo/node.so \
  ./usr/lib/velmo/AutoUpdate ./usr/share/applications/velmo.desktop \
  ./usr/share/metainfo/io.github.velmo.Velmo.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/velmo.png; do
  grep -q " $f\( \|$\)" <<<"$files" || { echo "package: $f missing" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libavformat libsdl2 libqt6widgets6 libqt6dbus6 libcurl4; do
  grep -q "$lib" <<<"$depends" || { echo "package: no dependency on $lib: $depends" >&2; exit 1; }
done
# The interface is Chinese: a CJK font is a dependency, not a recommendation.
grep -qE '(^|, )fonts-wqy-microhei \| ' <<<"$depends" || { echo "package: no CJK font dependency: $depends" >&2; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
