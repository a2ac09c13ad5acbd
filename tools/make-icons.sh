#!/usr/bin/env bash
# Makes the program's icon in the desktop's hicolor sizes from assets/icon/, and the window's
# icon Data/icon.png.
# Run from the repository root: tools/make-icons.sh
# Small sizes come from hand-drawn pixel art (16, 22, 24, 32, and 48 and 64 as those doubled),
# where a scaled vector drawing would go soft; 128 and up are rendered from velmora.svg, which is
# also installed as the scalable icon. The outputs are committed, so packaging needs no renderer.
set -euo pipefail

src=assets/icon
out=packaging/icons/hicolor
name=io.velmora.Velmora

if [[ ! -d $src ]]; then
    echo "make-icons: run me from the repository root (no $src here)" >&2
    exit 1
fi
if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "make-icons: rsvg-convert not found; install it with: apt-get install librsvg2-bin" >&2
    exit 1
fi

place() {  # size -> path of the PNG
    mkdir -p "$out/${1}x${1}/apps"
    echo "$out/${1}x${1}/apps/$name.png"
}

for size in 16 22 24 32; do
    python3 tools/pixels.py "$src/velmora-$size.pix" "$(place "$size")" --scale 1
done
python3 tools/pixels.py "$src/velmora-24.pix" "$(place 48)" --scale 2
python3 tools/pixels.py "$src/velmora-32.pix" "$(place 64)" --scale 2
for size in 128 256 512; do
    rsvg-convert --format=png --width="$size" --height="$size" --output="$(place "$size")" "$src/velmora.svg"
done
# The page's icon for installing it: 192 pixels beside the 512 above (tools/build-web.sh).
rsvg-convert --format=png --width=192 --height=192 --output=platform/web/page/icon-192.png "$src/velmora.svg"
mkdir -p "$out/scalable/apps"
cp "$src/velmora.svg" "$out/scalable/apps/$name.svg"
for size in 16 22 24 32 48 64 128 256 512; do
    echo "made $(place "$size")"
done
echo "made $out/scalable/apps/$name.svg"
echo "made platform/web/page/icon-192.png"
# The window's own icon, among the game's pictures: the 64-pixel one.
cp "$(place 64)" Data/icon.png
echo "made Data/icon.png"
