#!/bin/sh
# Prints the figures of the game's sounds (see tools/measure_sounds.py): for the files in Data/, and
# with --drive for a drive through the real game recorded under Xvfb with OpenAL Soft's limiter off.
#   tools/measure-sounds.sh [--drive [--keep mix.wav] [--spectrogram picture.png]]
# --drive needs the game built in build/ (or VELMORA_BIN), Xvfb, openbox, xdotool and wmctrl, and no
# other copy of the game running as this user; --spectrogram needs sox.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Debian's numpy belongs to the system's python, which a version manager's python3 would not see.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
VELMORA_SOURCE_DIR="$root" VELMORA_BIN="${VELMORA_BIN:-$root/build/velmora}" exec "$python" "$root/tools/measure_sounds.py" "$@"
