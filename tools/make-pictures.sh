#!/usr/bin/env bash
# Makes the game's pictures in Data/ from assets/pictures/.
# Run from the repository root: tools/make-pictures.sh
# The cars and the steering wheel are pixel art (*.pix, read by tools/pixels.py), drawn at the
# size the game shows them and enlarged by the whole factor the game then halves or fifths, so
# its nearest-neighbour sampling loses no pixel and no edge is part-transparent. The pedal is an
# SVG, shown at its own size. Every output is checked to be an 8-bit RGBA PNG (colour type 6),
# the form the game loads with its alpha channel intact. The same sources give the same bytes.
set -euo pipefail

src=assets/pictures
out=Data
pixel_art=(caring car handle)
vectors=(Accel)

if [[ ! -d $src ]]; then
    echo "make-pictures: run me from the repository root (no $src here)" >&2
    exit 1
fi
if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "make-pictures: rsvg-convert not found; install it with: apt-get install librsvg2-bin" >&2
    exit 1
fi

# Prints "<bit depth> <colour type>" from a PNG's IHDR chunk.
png_format() {
    local bytes
    bytes=$(od -An -tu1 -j24 -N2 "$1")
    echo $bytes
}

mkdir -p "$out"
for name in "${pixel_art[@]}"; do
    # The enlargement factor is written in the source.
    python3 tools/pixels.py "$src/$name.pix" "$out/$name.png"
done
for name in "${vectors[@]}"; do
    # The SVG's own width and height give the picture size.
    rsvg-convert --format=png --output="$out/$name.png" "$src/$name.svg"
done

for name in "${pixel_art[@]}" "${vectors[@]}"; do
    png=$out/$name.png
    format=$(png_format "$png")
    if [[ $format != "8 6" ]]; then
        echo "make-pictures: $png is not 8-bit RGBA (depth and colour type: $format)" >&2
        exit 1
    fi
    echo "made $png"
done
