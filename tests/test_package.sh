#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the two Debian packages from this build (vx7310-logger: everything
# without a window; vx7310: the window, depending on it), unpacks them and
# checks what each holds, runs Debian's checkers on them: lintian (no error,
# no warning), appstreamcli on the metainfo and desktop-file-validate on the
# desktop entry. Then, in a fresh minimal Debian made with mmdebstrap (as
# root, with the network to Debian's mirror; otherwise the test is skipped
# after the checks above): the logger's package alone installs without a
# window library and logs a line of two simulated meters; a single vx7310
# package of the earlier layout is upgraded to the two.
set -euo pipefail
build="$1"
work="$(mktemp -d /tmp/vx7310-pkg.XXXXXX)"
# --one-file-system: never into a mount of the fresh root's, should one be left.
trap 'rm -rf --one-file-system "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
logger_deb=$(find "$work/out" -maxdepth 1 -name "vx7310-logger_*_*.deb" | head -n 1)
window_deb=$(find "$work/out" -maxdepth 1 -name "vx7310_*_*.deb" | head -n 1)
[ -n "$logger_deb" ] || fail "no vx7310-logger_<version>_<arch>.deb in $(ls "$work/out")"
[ -n "$window_deb" ] || fail "no vx7310_<version>_<arch>.deb in $(ls "$work/out")"
echo "packages: $(basename "$logger_deb") $(basename "$window_deb")"
pkg_version=$(dpkg-deb -f "$logger_deb" Version)

# Each package's files, and both together as an installation has them.
dpkg-deb -x "$logger_deb" "$work/logger-only"
dpkg-deb -x "$window_deb" "$work/window-only"
dpkg-deb -x "$logger_deb" "$work/root"
dpkg-deb -x "$window_deb" "$work/root"
root="$work/root"
metainfo=usr/share/metainfo/org.example.vx7310.metainfo.xml
for f in usr/bin/vx7310 usr/bin/vx7310-meter usr/libexec/vx7310/vx7310-logger usr/libexec/vx7310/vx7310-export \
         usr/lib/vx7310/vx7310-mqtt.so usr/lib/vx7310/vx7310-http.so \
         usr/share/man/man1/vx7310.1.gz usr/share/man/man1/vx7310-meter.1.gz \
         usr/share/doc/vx7310-logger/copyright usr/share/doc/vx7310-logger/changelog.gz \
         usr/share/doc/vx7310-logger/README.md usr/share/doc/vx7310-logger/examples/line4.conf \
         usr/share/doc/vx7310-logger/examples/panel.conf usr/share/doc/vx7310-logger/examples/line1.conf \
         usr/share/doc/vx7310-logger/examples/line2.conf "lib/systemd/system/vx7310-logger@.service"; do
  [ -e "$work/logger-only/$f" ] || fail "vx7310-logger lacks $f"
done
for f in usr/libexec/vx7310/vx7310-window usr/share/applications/vx7310.desktop \
         usr/share/icons/hicolor/scalable/apps/vx7310.svg "$metainfo" \
         usr/share/doc/vx7310/copyright usr/share/doc/vx7310/changelog.gz; do
  [ -e "$work/window-only/$f" ] || fail "vx7310 lacks $f"
done
# No file in both (dpkg would refuse the second package).
both=$(comm -12 <(cd "$work/logger-only" && find . -type f -o -type l | sort) \
                <(cd "$work/window-only" && find . -type f -o -type l | sort))
[ -z "$both" ] || fail "files in both packages: $both"
# No program of the logger's package maps a window-system, OpenGL or font
# library.
while IFS= read -r -d '' f; do
  if file -b "$f" | grep -q '^ELF' &&
     readelf -d "$f" | grep -E 'NEEDED.*(Qt6Gui|Qt6Widgets|Qt6Svg|libX|libxcb|libGL|libEGL|fontconfig|freetype)'; then
    fail "${f#"$work/logger-only"/} of vx7310-logger needs window libraries"
  fi
done < <(find "$work/logger-only" -type f -print0)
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
docdir="$root/usr/share/doc/vx7310-logger"
for page in "$docdir/README.md" "$docdir"/docs/*.md; do
  for target in $(grep -Eo '\]\([^)#]+' "$page" | sed 's/^](//' | grep -Ev '^[a-z]+:'); do
    [ -e "$(dirname "$page")/$target" ] || fail "${page#"$root"/} links to $target, which the package lacks"
  done
done
desktop="$root/usr/share/applications/vx7310.desktop"
# The window program itself: the command vx7310 is the logger's package's.
grep -q '^Exec=/usr/libexec/vx7310/vx7310-window$' "$desktop" || fail "desktop entry Exec"
grep -q '^Icon=vx7310' "$desktop" || fail "desktop entry Icon"
grep -q '^Categories=Utility;Electronics;' "$desktop" || fail "desktop entry Categories"
grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "Chinese comment"
grep -q '^Comment=' "$desktop" || fail "English comment"
for pkg in vx7310 vx7310-logger; do
  head -n 1 "$root/usr/share/doc/$pkg/copyright" |
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright of $pkg is not machine-readable"
done

# has_dep FIELD-TEXT NAME-PATTERN
has_dep() { echo "$1" | grep -Eq "(^|, )$2( |,|$)"; }
logger_depends=$(dpkg-deb -f "$logger_deb" Depends)
window_depends=$(dpkg-deb -f "$window_deb" Depends)
echo "vx7310-logger Depends: $logger_depends"
echo "vx7310 Depends: $window_depends"
# Computed from the binaries. The logger's: the line, the database, Qt Core,
# the modules' libraries, adduser for its user; nothing of a window. The
# window's: its own libraries, the platform plugins, the SVG engine and the
# two fonts it is laid out with, and the logger's package of the same build.
# The database is SQLite's own library; Qt SQL is not needed.
for dep in "libmodbus[0-9]+" libsqlite3-0 libqt6core6 "libmosquitto[0-9]+" "libmicrohttpd[0-9]+" adduser; do
  has_dep "$logger_depends" "$dep" || fail "vx7310-logger's Depends lacks $dep"
done
for dep in "libqt6(gui|widgets|svg|sql)6[a-z-]*" "qt6-[a-z-]+" "libx[a-z0-9-]+" "libgl[a-z0-9-]*" "fonts-[a-z0-9-]+" \
           "fontconfig[a-z-]*" "libfontconfig[0-9]+"; do
  if has_dep "$logger_depends" "$dep"; then fail "vx7310-logger's Depends names $dep"; fi
done
for dep in "vx7310-logger \(= ${pkg_version//./\\.}\)" libqt6widgets6 qt6-qpa-plugins libqt6svg6 \
           fonts-liberation2 fonts-wqy-microhei; do
  has_dep "$window_depends" "$dep" || fail "vx7310's Depends lacks $dep"
done
for dep in libqt6sql6 libqt6sql6-sqlite; do
  if has_dep "$window_depends" "$dep"; then fail "vx7310's Depends names $dep"; fi
done
# The files of the single package of 0.1.0 move to vx7310-logger.
for field in Replaces Breaks; do
  [ "$(dpkg-deb -f "$logger_deb" "$field")" = "vx7310 (<< 0.2.0~)" ] || fail "vx7310-logger's $field"
done
dpkg-deb -f "$logger_deb" Description | head -n 1 | grep -q 'headless logger' || fail "vx7310-logger's description"
maintainer=$(dpkg-deb -f "$logger_deb" Maintainer)
echo "Maintainer: $maintainer"

for f in usr/bin/vx7310 usr/libexec/vx7310/vx7310-window; do
  file -b "$root/$f" | grep -q ', stripped' || fail "$f is not stripped"
done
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
lintian --fail-on error,warning "$logger_deb" "$window_deb" >"$work/lintian.log" 2>&1 || lintian_rc=$?
grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/lintian: /' || true
if [ "$lintian_rc" -ne 0 ] || grep -Eq '^[EW]: ' "$work/lintian.log"; then fail "lintian (exit $lintian_rc)"; fi
echo "lintian: no error, no warning"
appstreamcli validate --no-net "$root/$metainfo" || fail "appstreamcli validate"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
echo "package checks passed"

# A fresh minimal Debian for the packages' installation.
if [ "$(id -u)" -ne 0 ] || ! command -v mmdebstrap >/dev/null || ! command -v unshare >/dev/null; then
  echo "SKIP: installing into a fresh root needs root, mmdebstrap and unshare"
  exit 77
fi
fresh="$work/fresh"
start=$(date +%s)
if ! mmdebstrap --variant=apt bookworm "$fresh" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 5 "$work/mmdebstrap.log"
  # Without Debian's mirror there is nothing to install from: not the packages' fault.
  if grep -Eq 'Temporary failure resolving|Could not resolve|Failed to fetch|Network is unreachable' \
       "$work/mmdebstrap.log"; then
    echo "SKIP: no Debian mirror"
    exit 77
  fi
  fail "mmdebstrap"
fi
echo "fresh root: $(($(date +%s) - start)) s"

# The old layout: one package vx7310 0.1.0 with every file of the two, its
# documentation in /usr/share/doc/vx7310, the logger's maintainer scripts, and
# the dependencies of both.
old="$work/old"
dpkg-deb -R "$logger_deb" "$old"
dpkg-deb -x "$window_deb" "$old"
cp -a "$old/usr/share/doc/vx7310-logger/." "$old/usr/share/doc/vx7310/"
rm -rf "$old/usr/share/doc/vx7310-logger" "$old/DEBIAN/md5sums"
old_depends=$(echo "$logger_depends, $window_depends" | tr ',' '\n' | sed 's/^ *//' | grep -v '^vx7310-logger' |
              sort -u | paste -sd, | sed 's/,/, /g')
{
  echo "Package: vx7310"
  echo "Version: 0.1.0"
  echo "Architecture: $(dpkg-deb -f "$logger_deb" Architecture)"
  echo "Maintainer: $maintainer"
  echo "Depends: $old_depends"
  echo "Section: electronics"
  echo "Priority: optional"
  echo "Description: monitor and set up a single-phase panel meter over Modbus RTU"
  echo " The single package of version 0.1.0."
} >"$old/DEBIAN/control"
mkdir -p "$fresh/debs/old"
dpkg-deb --root-owner-group -b "$old" "$fresh/debs/old/vx7310_0.1.0.deb" >/dev/null
cp "$logger_deb" "$window_deb" "$fresh/debs/"

# The steps inside the root, in a mount namespace of their own: /proc, and a
# pseudo-terminal instance of its own for the simulated meter's line.
cat >"$fresh/debs/steps.sh" <<'STEPS'
set -eu
fail() { echo "FAIL: $*"; exit 1; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
cd /debs
apt-get update -q >/debs/apt.log 2>&1 || { tail -n 5 /debs/apt.log; exit 3; }
installed() { dpkg-query -W -f '${Package}\n' | sort; }
installed >/debs/before

# 1. The logger's package alone.
apt-get install -y -q ./vx7310-logger_*.deb >>/debs/apt.log 2>&1 || { tail -n 20 /debs/apt.log; fail "install vx7310-logger"; }
pulled=$(installed | comm -13 /debs/before -)
echo "vx7310-logger alone installs $(echo "$pulled" | wc -l) packages, itself included"
window_libs=$(echo "$pulled" | grep -E '^(libqt6(gui|widgets|svg|opengl)|qt6-qpa|libx11|libxcb|libgl1|libegl|libglx|libopengl|libfontconfig|fontconfig|libfreetype|fonts-|libwayland|libxkbcommon)' || true)
[ -z "$window_libs" ] || fail "vx7310-logger pulls window libraries: $(echo $window_libs)"
getent passwd vx7310 >/dev/null || fail "no user vx7310"
[ -f "/lib/systemd/system/vx7310-logger@.service" ] || fail "no unit"

# A line of two simulated meters: the scan finds both, the logger logs both
# (and serves HTTP through its module), the export reads their samples.
mkdir /line1
vx7310-meter --pty /line1/tty --slaves 1,2 >/line1/meter.out 2>&1 &
meter=$!
for _ in $(seq 100); do [ -e /line1/tty ] && break; sleep 0.1; done
[ -e /line1/tty ] || fail "the simulated meter did not start: $(cat /line1/meter.out)"
scan=$(vx7310 --scan --device /line1/tty --slaves 1-3) || fail "scan: $scan"
echo "$scan" | grep -q '^slave 1: answers' && echo "$scan" | grep -q '^slave 2: answers' || fail "scan: $scan"
printf '[line]\ndevice = /line1/tty\n[meter a]\nslave = 1\ndatabase = /line1/a.db\n[meter b]\nslave = 2\ndatabase = /line1/b.db\n' \
  >/line1/line1.conf
vx7310 --headless --config /line1/line1.conf --http 127.0.0.1:0 >/line1/logger.out 2>&1 &
logger=$!
rows() { vx7310 --export-csv - --database "$1" 2>/dev/null | grep -c '^[0-9]' || true; }
for _ in $(seq 300); do
  [ "$(rows /line1/a.db)" -ge 2 ] && [ "$(rows /line1/b.db)" -ge 2 ] && break
  kill -0 "$logger" 2>/dev/null || break
  sleep 0.1
done
kill "$logger" 2>/dev/null || true
wait "$logger" || true
kill "$meter" 2>/dev/null || true
wait "$meter" 2>/dev/null || true
[ "$(rows /line1/a.db)" -ge 2 ] && [ "$(rows /line1/b.db)" -ge 2 ] || fail "the line was not logged: $(cat /line1/logger.out)"
grep -q 'HTTP: listening' /line1/logger.out || fail "the logger did not load its HTTP module: $(cat /line1/logger.out)"
echo "a line of two meters logged"
out=$(vx7310 --database /line1/a.db 2>&1) && fail "a window without the window program"
echo "$out" | grep -q 'not installed (Debian package vx7310)' || fail "without the window: $out"

# 2. An upgrade from the single package: installed as it was, then the two.
dpkg --purge vx7310-logger >>/debs/apt.log 2>&1
apt-get install -y -q ./old/vx7310_0.1.0.deb >>/debs/apt.log 2>&1 || { tail -n 20 /debs/apt.log; fail "install the old package"; }
apt-get install -y -q ./vx7310_*.deb ./vx7310-logger_*.deb >>/debs/apt.log 2>&1 ||
  { tail -n 20 /debs/apt.log; fail "upgrade to the two packages"; }
for p in vx7310 vx7310-logger; do
  [ "$(dpkg-query -W -f '${Status} ${Version}' "$p")" = "install ok installed $1" ] || fail "$p after the upgrade"
done
for p in vx7310 vx7310-logger; do
  dpkg-query -L "$p" | while read -r f; do [ -e "$f" ] || fail "$f of $p is missing after the upgrade"; done
done
ldd /usr/libexec/vx7310/vx7310-window | grep 'not found' && fail "vx7310-window lacks libraries"
# Both there: the launcher reaches the window program, the logger and the export.
[ "$(vx7310 --version)" = "vx7310 $1" ] || fail "vx7310 --version"
vx7310 --headless --help | grep -q -- '--device' || fail "vx7310 --headless --help"
[ "$(rows /line1/b.db)" -ge 2 ] || fail "the export with both packages"
echo "upgraded from the single package"
STEPS
start=$(date +%s)
rc=0
# Every mount is private to the namespace where "/" is a mount point; inside a
# chroot whose root is none, the mounts are undone on the way out, as
# mmdebstrap does.
unshare -m --propagation unchanged bash -c '
  set -e
  mount --make-rprivate / 2>/dev/null || true
  mounted=()
  trap '\''for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done'\'' EXIT
  mount -t proc proc "$1/proc" && mounted+=("$1/proc")
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$1/dev/pts" && mounted+=("$1/dev/pts")
  mount --bind "$1/dev/pts/ptmx" "$1/dev/ptmx" && mounted+=("$1/dev/ptmx")
  chroot "$1" bash /debs/steps.sh "$2"' _ "$fresh" "$pkg_version" || rc=$?
echo "in the fresh root: $(($(date +%s) - start)) s"
if [ "$rc" -eq 3 ]; then
  echo "SKIP: no Debian mirror"
  exit 77
fi
[ "$rc" -eq 0 ] || fail "in the fresh root (exit $rc)"
echo "fresh root checks passed"
