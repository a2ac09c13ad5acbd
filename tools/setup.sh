#!/usr/bin/env bash
# Installs what the game needs from Debian's archive (with --tests, what the tests need too) and
# builds it into build/. Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfontconfig-dev
          libopenal-dev fonts-ipafont-gothic libgtest-dev libgl1-mesa-dri)
test_packages=(xvfb openbox xdotool wmctrl x11-utils x11-apps imagemagick python3 python3-numpy
               clang libclang-rt-14-dev desktop-file-utils appstream dpkg-dev file sox)
test_packages+=(librsvg2-bin)  # tools/make-icons.sh renders the large icons from the SVG
build_type=RelWithDebInfo
for arg in "$@"; do
  case "$arg" in
    --tests) packages+=("${test_packages[@]}") ;;
    *) echo "usage: tools/setup.sh [--tests]" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type"
cmake --build build -j"$(nproc)"
