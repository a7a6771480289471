#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the project needs, only those that are missing.
#   bash scripts/deps.sh run    what building and running need (scripts/run)
#   bash scripts/deps.sh test   that and what the tests need besides (scripts/test, CI)
# Needs no answer from the user.
set -euo pipefail

# Building (the benchmarks are built with the rest; the tests' CMake files
# need Python) and running: the window's platform plugins and fonts, and what
# scripts/run uses without a display (Xvfb, xdpyinfo, xdotool, ImageMagick's
# import).
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-l10n-tools qt6-tools-dev
  libmodbus-dev libsqlite3-dev libmosquitto-dev libssl-dev libmicrohttpd-dev libbenchmark-dev
  fonts-wqy-microhei fonts-liberation2 tzdata
  xvfb x11-utils xdotool imagemagick
)

# The tests besides: Qt SQL's SQLite driver (their database fixtures), the
# sqlite3 shell, the third-party Modbus peers and pty pairs, Jinja2 (Home
# Assistant's template engine, for the discovery messages), the broker and
# its clients with openssl for certificates, Prometheus and Chromium for the
# HTTP server, the fonts and fontconfig the font test resolves, Graphviz for
# the architecture drawing, the package checks (dpkg-shlibdeps, lintian,
# AppStream, desktop entries, a fresh root), systemd-analyze for the unit,
# and CI's second compiler and clang-format.
TEST_PACKAGES=(
  libqt6sql6-sqlite sqlite3
  python3-pymodbus python3-serial python3-serial-asyncio python3-jinja2 mbpoll socat
  mosquitto mosquitto-clients openssl
  prometheus chromium
  fonts-liberation fonts-dejavu-core fontconfig
  graphviz
  dpkg-dev file lintian appstream desktop-file-utils mmdebstrap
  systemd
  clang clang-format
)

case "${1:-}" in
run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
*)
  echo "usage: bash scripts/deps.sh run|test" >&2
  exit 2
  ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
