#!/usr/bin/env python3
"""Turns a pixel-art source (.pix) into an 8-bit RGBA PNG, enlarged by a whole factor.

    tools/pixels.py SOURCE.pix OUT.png [--scale N]

A .pix file is plain text:

    # comment lines and blank lines are ignored before "pixels"
    size 40 80          width and height in pixels, before enlarging
    scale 2             whole enlargement factor (nearest neighbour); --scale overrides it
    mirror              optional: each row gives the left half, the right half mirrors it
    colour . none       a key character and a colour: "none" is fully transparent,
    colour K 1c1412     anything else six hex digits, fully opaque
    pixels
    ....KKKK....        one line per row, one key per pixel

Every pixel comes out fully opaque or fully transparent, so a picture drawn at 1 / scale with
nearest-neighbour sampling shows exactly the source's pixels. The PNG holds only IHDR, IDAT and
IEND, so the same source always gives the same bytes.
"""
import argparse
import struct
import sys
import zlib


class PixError(Exception):
    pass


def parse(text, name="<pix>"):
    width = height = None
    scale, mirror, palette, rows = 1, False, {}, None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.rstrip()
        where = f"{name}:{number}"
        if rows is not None:
            if not line:
                continue
            want = (width + 1) // 2 if mirror else width
            if len(line) != want:
                raise PixError(f"{where}: row is {len(line)} pixels wide, expected {want}")
            unknown = set(line) - palette.keys()
            if unknown:
                raise PixError(f"{where}: no colour for {''.join(sorted(unknown))!r}")
            if mirror:
                line = line + line[: width // 2][::-1]
            rows.append(line)
            continue
        if not line or line.startswith("#"):
            continue
        words = line.split()
        if words[0] == "size" and len(words) == 3:
            width, height = int(words[1]), int(words[2])
        elif words[0] == "scale" and len(words) == 2:
            scale = int(words[1])
        elif words[0] == "mirror" and len(words) == 1:
            mirror = True
        elif words[0] == "colour" and len(words) >= 3 and len(words[1]) == 1:
            value = words[2]
            if value == "none":
                palette[words[1]] = (0, 0, 0, 0)
            elif len(value) == 6:
                palette[words[1]] = tuple(int(value[i:i + 2], 16) for i in (0, 2, 4)) + (255,)
            else:
                raise PixError(f"{where}: colour must be six hex digits or none")
        elif words[0] == "pixels" and len(words) == 1:
            if width is None:
                raise PixError(f"{where}: size must come before the pixels")
            rows = []
        else:
            raise PixError(f"{where}: cannot read {line!r}")
    if rows is None or len(rows) != height:
        raise PixError(f"{name}: expected {height} rows of pixels, found {0 if rows is None else len(rows)}")
    return [[palette[key] for key in row] for row in rows], scale, palette


def enlarge(pixels, scale):
    out = []
    for row in pixels:
        wide = [p for p in row for _ in range(scale)]
        out.extend([wide] * scale)
    return out


def png_bytes(pixels):
    height, width = len(pixels), len(pixels[0])

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--scale", type=int)
    args = parser.parse_args()
    try:
        with open(args.source, encoding="utf-8") as f:
            pixels, scale, _ = parse(f.read(), args.source)
    except (OSError, PixError, ValueError) as error:
        sys.exit(f"pixels: {error}")
    scale = args.scale or scale
    if scale < 1:
        sys.exit("pixels: scale must be at least 1")
    with open(args.out, "wb") as f:
        f.write(png_bytes(enlarge(pixels, scale)))


if __name__ == "__main__":
    main()
