"""A long drive through the replay tool with seeded random key runs: the state stays finite and in
range frame after frame. VELMORA_SOAK_FRAMES sets the length (a million frames by default)."""
import math
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402,F401  (a home of the test's own: no user's font settings)

REPLAY = os.environ.get("VELMORA_REPLAY", "build/velmora-replay")
SOURCE = os.environ.get("VELMORA_SOURCE_DIR", os.getcwd())
FRAMES = int(os.environ.get("VELMORA_SOAK_FRAMES", "1000000"))
KEYS = ["up", "down", "left", "right", "space", "a", "s"]
# Up and Right come more often, so the car spends long stretches fast and circling.
WEIGHTS = [5, 2, 2, 4, 1, 1, 1]


def script(seed, frames):
    rng = random.Random(seed)
    lines, total = [], 0
    while total < frames:
        count = min(rng.randint(1, 240), frames - total)
        held = sorted({rng.choices(KEYS, WEIGHTS)[0] for _ in range(rng.randint(0, 3))})
        lines.append(f"{count} {','.join(held) if held else '-'}")
        total += count
    return "\n".join(lines) + "\n"


class Soak(unittest.TestCase):
    def test_long_random_drive_stays_in_range(self):
        run = subprocess.Popen([REPLAY], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=SOURCE)
        run.stdin.write(script(20261214, FRAMES))
        run.stdin.close()
        next(run.stdout)
        rows, heading, lowest, highest, largest_heading = 0, 0.0, 0.0, 0.0, 0.0
        for line in run.stdout:
            fields = line.split(",")
            x, y, new_heading, speed, steer = (float(v) for v in fields[2:7])
            for value in (x, y, new_heading, speed, steer):
                self.assertTrue(math.isfinite(value), line)
            self.assertTrue(0.0 <= x <= 1200.0 and 0.0 <= y <= 600.0, line)
            self.assertTrue(-10.05 - 1e-9 <= speed < 20.0, line)
            # The heading only ever grows by the steering value: it is never reduced.
            self.assertEqual(new_heading, heading + steer, line)
            heading = new_heading
            lowest, highest = min(lowest, speed), max(highest, speed)
            largest_heading = max(largest_heading, abs(heading))
            rows += 1
        run.stdout.close()
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(rows, FRAMES)
        self.assertGreater(largest_heading, 100.0, "the drive circled for a long time")
        print(f"\n{rows} frames: speed {lowest:.4f} .. {highest:.4f}, largest |heading| {largest_heading:.1f} rad")


if __name__ == "__main__":
    unittest.main()
