#!/usr/bin/env python3
"""Screenshots of the cars for the README and for judging the pictures, made with the replay tool.

Run from the repository root after building build/velmora-replay:
    tools/make-shots.py                      # docs/sports-car.png and docs/passenger-car.png
    tools/make-shots.py --closeup OUT.png    # both cars at several headings, enlarged 4x

The drives are scripted, so the same pictures in Data/ always give the same shots. Needs
ImageMagick's convert for cropping and enlarging.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

REPLAY = os.environ.get("VELMORA_REPLAY", "build/velmora-replay")


def circle(side, laps=30):
    """Holding the key throttle on and off keeps the circle small and inside the window."""
    return f"3 up,{side}\n4 {side}\n" * laps


# Off the top edge on a diagonal, then round in circles: the sports car right, the saloon (A
# picks it) left for the window shots; both right in the close-ups, where there is more room.
START = "40 up\n14 up,right\n60 up\n"
DRIVES = {
    "sports": START + circle("right"),
    "passenger": "1 a\n" + START + circle("right"),
}
CROP = 96      # pixels of the window around the car in a close-up tile
ZOOM = 4       # whole factor, nearest neighbour, so every screen pixel stays a square


def run(script, *args):
    done = subprocess.run([REPLAY, *args], input=script, capture_output=True, text=True, check=True)
    rows = [line.split(",") for line in done.stdout.splitlines()[1:]]
    return [(int(r[0]), float(r[2]), float(r[3]), float(r[4]), float(r[6])) for r in rows]


def in_view(x, y):
    # A whole tile of field: clear of the window's edges, the speed readout, the help line and
    # the instrument panel.
    return CROP // 2 <= x <= 960 - CROP // 2 and 80 + CROP // 2 <= y <= 535 - CROP // 2


def closeup_frames(rows, count):
    """Frames with the car in view, steadily turning, at headings spread round the circle."""
    chosen, wanted = [], [i * 2 * math.pi / count for i in range(count)]
    for target in wanted:
        best = None
        for frame, x, y, heading, steer in rows:
            if frame < 130 or not in_view(x, y):
                continue
            off = abs((heading - target + math.pi) % (2 * math.pi) - math.pi)
            if best is None or off < best[0]:
                best = (off, frame, x, y)
        chosen.append(best[1:])
    return chosen


def shot(script, frame, path):
    subprocess.run([REPLAY, "--shot", f"{frame}:{path}"], input=script, capture_output=True, text=True,
                   check=True)


def closeup(out, count=4):
    with tempfile.TemporaryDirectory() as folder:
        strips = []
        for name, script in DRIVES.items():
            tiles = []
            for i, (frame, x, y) in enumerate(closeup_frames(run(script), count)):
                full = os.path.join(folder, f"{name}-{i}.png")
                tile = os.path.join(folder, f"{name}-{i}-tile.png")
                shot(script, frame, full)
                left, top = int(x) - CROP // 2, int(y) - CROP // 2
                subprocess.run(["convert", full, "-crop", f"{CROP}x{CROP}+{left}+{top}", "+repage",
                                "-filter", "point", "-resize", f"{ZOOM * 100}%",
                                "-bordercolor", "#3c3c3c", "-border", "4", tile], check=True)
                tiles.append(tile)
            strip = os.path.join(folder, f"{name}.png")
            subprocess.run(["convert", *tiles, "+append", strip], check=True)
            strips.append(strip)
        subprocess.run(["convert", *strips, "-append", "-strip", out], check=True)


def window_shots():
    # The sports car swinging its nose into a right turn, the saloon turning left, mid-window.
    for name, script, out in (("sports", START + circle("right"), "docs/sports-car.png"),
                              ("passenger", "1 a\n" + START + "60 up\n" + circle("left"), "docs/passenger-car.png")):
        rows = run(script)
        tilt = 20.0 if name == "sports" else 0.0

        def diagonal(heading, steer):
            # The picture turned about half way between two quarter turns shows its shape best.
            return abs((heading + tilt * steer) % (math.pi / 2) - math.pi / 4) < 0.2

        frame = next(f for f, x, y, heading, steer in rows
                     if f > 80 and abs(steer) > 0.03 and 300 <= x <= 800 and 150 <= y <= 450
                     and diagonal(heading, steer))
        with tempfile.TemporaryDirectory() as folder:
            full = os.path.join(folder, "shot.png")
            shot(script, frame, full)
            subprocess.run(["convert", full, "-strip", out], check=True)
        print(f"made {out} (frame {frame})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--closeup", metavar="OUT", help="write the close-up sheet here instead")
    args = parser.parse_args()
    if not os.path.exists(REPLAY):
        sys.exit(f"make-shots: {REPLAY} not found; build it first")
    if args.closeup:
        closeup(args.closeup)
        print(f"made {args.closeup}")
    else:
        window_shots()


if __name__ == "__main__":
    main()
