#!/usr/bin/env bash
# The Debian package from the build the suite just made (a few seconds): it holds the program,
# its modules, the desktop entry, the metainfo and the icons, and its run-time dependencies came
# from dpkg-shlibdeps, besides a CJK font and the trust store.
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
# Qt's dialogs in Chinese, folders and web pages opened through xdg-open, and the trust store the
# online services' https peers are checked against.
for p in qt6-translations-l10n xdg-utils ca-certificates; do
  grep -qE "(^|, )$p(,|$| )" <<<"$depends" || { echo "package: no dependency on $p: $depends" >&2; exit 1; }
done
# Hardening of the shipped binaries, read from the package's own files: position-independent
# executables, full RELRO with immediate binding, a non-executable stack, the stack protector, and
# fortified libc calls (see VELMO_HARDEN in cmake/Velmo.cmake). A change to the build that drops
# one of them fails here.
tree="$out/tree"
dpkg-deb -x "$deb" "$tree"
for f in velmo AutoUpdate catchhelper.so node.so adv.so; do
  bin="$tree/usr/lib/velmo/$f"
  [ -f "$bin" ] || { echo "package: hardening: $f missing" >&2; exit 1; }
  dyn=$(readelf -d -W "$bin")
  segments=$(readelf -l -W "$bin")
  symbols=$(readelf -s -W --dyn-syms "$bin")
  problems=()
  grep -q 'GNU_RELRO' <<<"$segments" || problems+=("no RELRO")
  grep -Eq '\(BIND_NOW\)|FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$dyn" || problems+=("no BIND_NOW")
  grep -Eq 'GNU_STACK.* RW  ' <<<"$segments" || problems+=("executable stack")
  grep -q '__stack_chk_fail' <<<"$symbols" || problems+=("no stack protector")
  # The executables: position-independent, and with fortified calls (their printf-family calls
  # always are; a module may hold no call that fortifying changes).
  if [[ $f != *.so ]]; then
    grep -Eq 'FLAGS_1.*PIE' <<<"$dyn" || problems+=("not PIE")
    grep -Eq '__[a-z_]+_chk@' <<<"$symbols" || problems+=("no fortified calls")
  fi
  [ ${#problems[@]} -eq 0 ] || { echo "package: $f: ${problems[*]}" >&2; exit 1; }
done
echo "package: program, modules and updater hardened (PIE, RELRO+BIND_NOW, NX stack, SSP, FORTIFY)"

echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
