#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the project needs, only those that are missing.
# Sourced or run by scripts/run and scripts/test; needs no answer from the user.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6sql6-sqlite qt6-svg-dev libqt6svg6
  qt6-serialport-dev
  libmodbus-dev libsqlite3-dev sqlite3
  libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick
  fonts-wqy-microhei fonts-liberation fonts-liberation2 fonts-dejavu-core fontconfig
  tzdata
  python3 python3-pymodbus python3-serial python3-serial-asyncio python3-jinja2 mbpoll socat
  dpkg-dev file
  clang clang-format lintian appstream desktop-file-utils help2man graphviz mmdebstrap
  mosquitto mosquitto-clients libmosquitto-dev openssl libssl-dev
  systemd systemd-container
  libmicrohttpd-dev prometheus chromium
)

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
