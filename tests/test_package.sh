#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from this build, unpacks it and checks what it holds,
# then runs Debian's checkers on it: lintian (no error, no warning),
# appstreamcli on the metainfo and desktop-file-validate on the desktop entry.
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
root="$work/root"
metainfo=usr/share/metainfo/org.example.vx7310.metainfo.xml
for f in usr/bin/vx7310 usr/bin/vx7310-meter usr/libexec/vx7310/vx7310-logger usr/libexec/vx7310/vx7310-window \
         usr/libexec/vx7310/vx7310-export usr/lib/vx7310/vx7310-mqtt.so \
         usr/lib/vx7310/vx7310-http.so usr/share/applications/vx7310.desktop \
         usr/share/icons/hicolor/scalable/apps/vx7310.svg "$metainfo" \
         usr/share/man/man1/vx7310.1.gz usr/share/man/man1/vx7310-meter.1.gz \
         usr/share/doc/vx7310/copyright usr/share/doc/vx7310/changelog.gz usr/share/doc/vx7310/README.md \
         usr/share/doc/vx7310/examples/line4.conf usr/share/doc/vx7310/examples/panel.conf \
         "lib/systemd/system/vx7310-logger@.service"; do
  [ -e "$root/$f" ] || fail "missing $f"
done
# The service's program maps no window-system libraries.
if readelf -d "$root/usr/libexec/vx7310/vx7310-logger" | grep -E 'NEEDED.*(Qt6Gui|Qt6Widgets|libX11|libGL)'; then
  fail "vx7310-logger needs window libraries"
fi
# /usr/bin/vx7310 (the launcher) and the export map no Qt: what a process maps
# before it hands over stays in its peak memory.
for f in usr/bin/vx7310 usr/libexec/vx7310/vx7310-export; do
  if readelf -d "$root/$f" | grep -E 'NEEDED.*(Qt6|libX11|libGL|modbus)'; then
    fail "$f needs Qt or the window's libraries"
  fi
done
if readelf -d "$root/usr/bin/vx7310" | grep -E 'NEEDED.*(sqlite|stdc\+\+)'; then
  fail "the launcher needs more than the C library"
fi
# MQTT with TLS and HTTP come from the modules, loaded only when configured.
for f in usr/libexec/vx7310/vx7310-logger usr/libexec/vx7310/vx7310-window; do
  if readelf -d "$root/$f" | grep -E 'NEEDED.*(mosquitto|libssl|libcrypto|microhttpd|gnutls)'; then
    fail "$f maps the MQTT or HTTP libraries without a use for them"
  fi
done
# Every relative link of the packaged README and of the pages it links to
# resolves inside the package.
docdir="$root/usr/share/doc/vx7310"
for page in "$docdir/README.md" "$docdir"/docs/*.md; do
  for target in $(grep -Eo '\]\([^)#]+' "$page" | sed 's/^](//' | grep -Ev '^[a-z]+:'); do
    [ -e "$(dirname "$page")/$target" ] || fail "${page#"$root"/} links to $target, which the package lacks"
  done
done
desktop="$root/usr/share/applications/vx7310.desktop"
grep -q '^Exec=vx7310' "$desktop" || fail "desktop entry Exec"
grep -q '^Icon=vx7310' "$desktop" || fail "desktop entry Icon"
grep -q '^Categories=Utility;Electronics;' "$desktop" || fail "desktop entry Categories"
grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "Chinese comment"
grep -q '^Comment=' "$desktop" || fail "English comment"
head -n 1 "$root/usr/share/doc/vx7310/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Computed from the binaries, and what the window needs besides: the platform
# plugins, the SVG engine and the two fonts it is laid out with. The database
# is SQLite's own library; Qt SQL is not needed.
for dep in "libmodbus[0-9]+" libqt6widgets6 libsqlite3-0 qt6-qpa-plugins libqt6svg6 \
           fonts-liberation2 fonts-wqy-microhei; do
  echo "$depends" | grep -Eq "(^|, )$dep( |,|$)" || fail "Depends lacks $dep"
done
for dep in libqt6sql6 libqt6sql6-sqlite; do
  if echo "$depends" | grep -Eq "(^|, )$dep( |,|$)"; then fail "Depends names $dep"; fi
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
echo "Maintainer: $maintainer"

file -b "$root/usr/bin/vx7310" | grep -q ', stripped' || fail "vx7310 is not stripped"
version=$(env -u DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/vx7310" --version)
echo "$version" | grep -Eq '^vx7310 [0-9]+\.[0-9]+\.[0-9]+' || fail "--version printed '$version'"
# The installed launcher finds the export in /usr/libexec/vx7310: a sample
# database of one row comes out as CSV without a display.
sqlite3 "$work/one.db" "CREATE TABLE pv_data (w_id INTEGER, w_date REAL, w_time REAL, voltage REAL, current REAL,
  power REAL, energy1 REAL, energy2 REAL, output1 REAL, output2 REAL, energy_count REAL);
  INSERT INTO pv_data VALUES (7, 46380, 0.5, 220.5, NULL, 1, 2, 3, 4, 5, 6)"
csv=$(env -u DISPLAY TZ=UTC "$root/usr/bin/vx7310" --export-csv - --database "$work/one.db" | tail -n 1)
[ "$csv" = $'2026-12-24T12:00:00,7,220.5,,1,2,3,4,5,6\r' ] || fail "the packaged export wrote '$csv'"

# The installed logger finds its modules in /usr/lib/vx7310: it serves HTTP
# and tries the broker (whose port is closed) instead of saying it cannot.
mkdir "$work/logger"
env -u DISPLAY VX7310_DATABASE="$work/logger/x.db" "$root/usr/libexec/vx7310/vx7310-logger" --headless \
  --device "$work/logger/no-line" --meter a=1 --http 127.0.0.1:0 --mqtt mqtt://127.0.0.1:1/x \
  >"$work/logger/out" 2>&1 &
logger=$!
for _ in $(seq 100); do
  grep -q 'connection refused' "$work/logger/out" && grep -q 'HTTP: listening' "$work/logger/out" && break
  sleep 0.1
done
# The page's files come with the HTTP module: the installed logger serves them.
page=
port=$(grep -Eo 'listening on http://127\.0\.0\.1:[0-9]+/' "$work/logger/out" | grep -Eo '[0-9]+/$' | tr -d /) || true
if [ -n "$port" ] && exec 3<>"/dev/tcp/127.0.0.1/$port"; then
  printf 'GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  page=$(timeout 5 cat <&3 || true)
  exec 3<&-
fi
kill "$logger"; wait "$logger" || true
grep -q 'HTTP: listening' "$work/logger/out" && grep -q 'connection refused' "$work/logger/out" ||
  fail "the packaged logger did not load its modules: $(cat "$work/logger/out")"
echo "$page" | grep -q '<!DOCTYPE html>' || fail "the packaged logger did not serve its page: $(echo "$page" | head -n 3)"

# The manual pages document every option that --help lists, and the version.
# check_man PROGRAM PAGE [HELP-ARGUMENTS]... (default --help)
check_man() {
  local program="$1" page="$2"
  shift 2
  [ $# -gt 0 ] || set -- --help
  local text
  text=$(zcat "$page")
  echo "$text" | grep -q "^\.TH .* \"vx7310 ${version#vx7310 }\"" || fail "$page does not name ${version}"
  local options
  options=$(env -u DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/$program" "$@" |
            grep -Eo '(^|[ ,])--?[a-z][a-z-]+' | grep -Eo -- '--?[a-z][a-z-]+' | sort -u)
  [ -n "$options" ] || fail "$program --help lists no options"
  for o in $options; do
    echo "$text" | grep -Fq -- "$(echo "$o" | sed 's/-/\\-/g')" || fail "$page does not document $o"
  done
  echo "$page documents the $(echo "$options" | wc -l) options of $program $*"
}
check_man vx7310 "$root/usr/share/man/man1/vx7310.1.gz"
check_man vx7310 "$root/usr/share/man/man1/vx7310.1.gz" --headless --help
check_man vx7310-meter "$root/usr/share/man/man1/vx7310-meter.1.gz"

# Debian's checkers.
lintian_rc=0
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_rc=$?
grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/lintian: /' || true
if [ "$lintian_rc" -ne 0 ] || grep -Eq '^[EW]: ' "$work/lintian.log"; then fail "lintian (exit $lintian_rc)"; fi
echo "lintian: no error, no warning"
appstreamcli validate --no-net "$root/$metainfo" || fail "appstreamcli validate"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
echo "package checks passed"
