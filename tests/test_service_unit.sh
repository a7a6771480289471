#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# systemd-analyze verify on the logger's template unit must report nothing.
# The unit is checked as it is, with only the program's path pointing into
# this build (verify checks that the program exists and can be run).
#   test_service_unit.sh UNIT_FILE PROGRAM
set -euo pipefail
unit="$1"
program="$2"
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze missing: not checked"
  exit 77
fi
work="$(mktemp -d /tmp/vx7310-unit.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

grep -q '^ExecStart=/usr/libexec/vx7310/vx7310-logger --config /etc/vx7310/%i.conf$' "$unit" || fail "ExecStart"
sed "s|^ExecStart=/usr/libexec/vx7310/vx7310-logger |ExecStart=$program |" "$unit" >"$work/vx7310-logger@.service"
for name in vx7310-logger@.service vx7310-logger@line4.service; do
  [ -e "$work/$name" ] || cp "$work/vx7310-logger@.service" "$work/$name"
  out="$(systemd-analyze verify "$work/$name" 2>&1)" || fail "verify $name exited non-zero: $out"
  [ -z "$out" ] || fail "verify $name reported: $out"
done
echo "systemd-analyze verify: nothing to report"
