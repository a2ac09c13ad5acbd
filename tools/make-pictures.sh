#!/usr/bin/env bash
# Renders the game's pictures from assets/pictures/*.svg to Data/*.png.
# Run from the repository root: tools/make-pictures.sh
# Every output is checked to be an 8-bit RGBA PNG (colour type 6), the form the game
# loads with its alpha channel intact.
set -euo pipefail

src=assets/pictures
out=Data
pictures=(caring car handle Accel)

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
for name in "${pictures[@]}"; do
    svg=$src/$name.svg
    png=$out/$name.png
    if [[ ! -f $svg ]]; then
        echo "make-pictures: missing $svg" >&2
        exit 1
    fi
    # The SVG's own width and height give the picture size.
    rsvg-convert --format=png --output="$png" "$svg"

    format=$(png_format "$png")
    if [[ $format != "8 6" ]]; then
        if command -v convert >/dev/null 2>&1; then
            convert "$png" -depth 8 "PNG32:$png"
            format=$(png_format "$png")
        fi
    fi
    if [[ $format != "8 6" ]]; then
        echo "make-pictures: $png is not 8-bit RGBA (depth and colour type: $format)" >&2
        exit 1
    fi
    echo "made $png"
done
