#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from this build, unpacks it and checks what it holds.
set -euo pipefail
build="$1"
work="$(mktemp -d /tmp/vx7310-pkg.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(find "$work/out" -maxdepth 1 -name "vx7310_*_*.deb" | head -n 1)
[ -n "$deb" ] || fail "no vx7310_<version>_<arch>.deb in $(ls "$work/out")"
echo "package: $(basename "$deb")"

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/vx7310 usr/bin/vx7310-meter usr/share/applications/vx7310.desktop \
         usr/share/icons/hicolor/scalable/apps/vx7310.svg usr/share/doc/vx7310/README.md; do
  [ -e "$work/root/$f" ] || fail "missing $f"
done
desktop="$work/root/usr/share/applications/vx7310.desktop"
grep -q '^Exec=vx7310' "$desktop" || fail "desktop entry Exec"
grep -q '^Icon=vx7310' "$desktop" || fail "desktop entry Icon"
grep -q '^Categories=Utility;Electronics;' "$desktop" || fail "desktop entry Categories"
grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "Chinese comment"
grep -q '^Comment=' "$desktop" || fail "English comment"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libmodbus libqt6widgets6 libqt6sql6; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib (computed from the binaries)"
done

version=$(env -u DISPLAY QT_QPA_PLATFORM= "$work/root/usr/bin/vx7310" --version)
echo "$version" | grep -Eq '^vx7310 [0-9]+\.[0-9]+\.[0-9]+' || fail "--version printed '$version'"
echo "package checks passed"
