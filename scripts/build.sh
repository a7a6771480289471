#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds into build/, with warnings as errors (the team's build;
# a plain cmake build leaves them warnings). Shared by scripts/run and scripts/test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX7310_WERROR=ON
elif ! grep -q '^VX7310_WERROR:BOOL=ON$' build/CMakeCache.txt; then
  cmake -S . -B build -DVX7310_WERROR=ON
fi
cmake --build build -j "$(nproc)"
