#!/bin/sh
# Prints the figures of the game's sounds (see tools/measure_sounds.py): for the files in Data/, and
# with --drive for a drive through the real game recorded under Xvfb with OpenAL Soft's limiter off,
# the game given a home and runtime folder of its own.
#   tools/measure-sounds.sh [--drive [--keep mix.wav] [--spectrogram picture.png]]
#                           [--reference engine|gear|skid:FILE]... [--pictures SOUND|engines:STEM]...
# --reference measures a recording (any format sox reads) with the same figures; --pictures draws a
# spectrogram and a waveform of a sound with one set of settings.
# --drive needs the game built in build/ (or VELMORA_BIN), Xvfb, openbox, xdotool and wmctrl;
# --spectrogram, --reference and --pictures need sox.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Debian's numpy belongs to the system's python, which a version manager's python3 would not see.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
VELMORA_SOURCE_DIR="$root" VELMORA_BIN="${VELMORA_BIN:-$root/build/velmora}" exec "$python" "$root/tools/measure_sounds.py" "$@"
