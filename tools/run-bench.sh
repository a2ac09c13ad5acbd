#!/usr/bin/env bash
# Builds and runs velmora-bench from the repository root. Without a display it starts Xvfb and
# openbox for the run (the paused figure needs a window manager to minimise the window), on a
# screen large enough for --scale 3 and --force-size 3840x2160. The bench runs stress-ng itself
# for its figures under CPU contention (tools/setup.sh --tests installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$(nproc)" --target velmora-bench > /dev/null
if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb=$!
  read -r number < "$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
  openbox --sm-disable > /dev/null 2>&1 &
  wm=$!
  trap 'kill "$wm" "$xvfb" 2>/dev/null || true' EXIT
  sleep 1
fi
command -v stress-ng > /dev/null || echo "run-bench: stress-ng is missing (tools/setup.sh --tests installs it)" >&2
build/velmora-bench "$@"
