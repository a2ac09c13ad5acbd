#!/bin/sh
# Rebuilds the game's four sounds in Data/ from tools/synth_sounds.cpp. Run from anywhere.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
"${CXX:-g++}" -std=c++20 -O2 -o "$build/synth_sounds" "$root/tools/synth_sounds.cpp"
"$build/synth_sounds" "$root/Data"
