#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# docs/young-database.png: the real program on a new database after one minute
# of logging with the simulated meter, then restarted. The stored minute ends
# at the now line; the chart left of it stays empty, as nothing was stored there.
#
#   tools/shots/young_database.sh [BUILD_FOLDER] [OUTPUT]   (default: build, docs/young-database.png)
#
# Needs Xvfb, xdotool and ImageMagick (scripts/deps.sh installs them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$root/docs/young-database.png}"
work="$(mktemp -d /tmp/vx7310-young.XXXXXX)"
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A screen the size of the window: the centred window then fills it exactly.
display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 1024x761x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$build/bin/vx7310-meter" --pty "$work/meter" >"$work/meter.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/meter" ] && break; sleep 0.1; done

db="$work/Redarur.db"
# Starts the program on the new database and waits for its main window.
start_program() {
  "$build/bin/vx7310" --database "$db" --port "1=$work/meter" >>"$work/program.log" 2>&1 &
  program=$!
  pids+=("$program")
  # The splash comes first; the main window is the one of 1024 x 761 pixels.
  window=""
  for _ in $(seq 150); do
    for w in $(xdotool search --onlyvisible --class vx7310 2>/dev/null || true); do
      if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 1024x761'; then
        window="$w"
      fi
    done
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no main window" >&2; exit 1; }
}

# First run: open the link ("打开", at 10770,120 + 825 x 435 layout units = 745,22
# in pixels) and log for a minute.
start_program
sleep 1
xdotool mousemove --window "$window" 745 22 click 1
sleep 60
kill "$program"
wait "$program" 2>/dev/null || true

# Second run, from a copy of the file as the first run left it: the chart of
# the young database. The logger goes on storing (rows of zeros, the link is
# closed), and the display tick joins the newest stored sample, point 241, one
# step right of the now line; the next one would draw the fall to zero. Shots
# are taken in that moment, once the clock shows the time; a start whose
# phase of the second misses it is tried again.
saved="$work/saved"
mkdir "$saved"
cp "$db"* "$saved/"
# Whether the chart right of point 241 is still empty (background and grid
# only) and the clock at the top right shows its red text.
good_shot() {
  local right clock
  right="$(convert "$1" -crop 180x480+722+165 +repage -format %c histogram:info:- |
    grep -cv -e '#C0FFC0' -e '#0000C0' || true)"
  clock="$(convert "$1" -crop 80x16+938+4 +repage -format %c histogram:info:- | grep -c '#FF0000' || true)"
  [ "$right" -eq 0 ] && [ "$clock" -gt 0 ]
}
for attempt in 1 2 3 4 5 6 7 8; do
  rm -f "$db"*
  cp "$saved/"* "$work/"
  start_program
  for shot in $(seq 20); do
    import -window root "$work/shot.png"
    if good_shot "$work/shot.png"; then
      cp "$work/shot.png" "$out"
      echo "wrote $out (start $attempt, shot $shot)"
      exit 0
    fi
    sleep 0.1
  done
  kill "$program"
  wait "$program" 2>/dev/null || true
done
echo "no start gave the picture" >&2
exit 1
