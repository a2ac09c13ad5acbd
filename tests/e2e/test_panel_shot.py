"""The instrument panel and the texts as the replay tool's shots show them."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import pngimage  # noqa: E402
from pngimage import GREY  # noqa: E402
import xsession  # noqa: E402,F401  (a home of the test's own: no user's font settings)

REPLAY = os.environ.get("VELMORA_REPLAY", "build/velmora-replay")
SOURCE = os.environ.get("VELMORA_SOURCE_DIR", os.getcwd())


def shots(script, frames, env=None):
    """Runs the script and returns (run, {frame: image})."""
    with tempfile.TemporaryDirectory() as folder:
        args = []
        for frame in frames:
            args += ["--shot", f"{frame}:{os.path.join(folder, f'{frame}.png')}"]
        run = subprocess.run([REPLAY, *args], input=script, capture_output=True, text=True, cwd=SOURCE,
                             timeout=120, env=env)
        images = {}
        if run.returncode == 0:
            images = {frame: pngimage.read(os.path.join(folder, f"{frame}.png")) for frame in frames}
        return run, images


def inked_box(image, left, top, right, bottom):
    """(left, top, right, bottom), exclusive, of the pixels that are not the field's grey."""
    xs, ys = [], []
    for y in range(top, bottom):
        for x in range(left, right):
            if image.pixel(x, y) != GREY:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def near(pixel, colour, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def darker_than_field(pixel):
    return all(channel < 100 for channel in pixel)


class Panel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Up alone for 60 frames, then Up with Right: frame 60 is at speed with the wheel upright,
        # frame 120 with it turned.
        cls.run_, cls.images = shots("60 up\n60 up,right\n", [60, 120])

    def setUp(self):
        self.assertEqual(self.run_.returncode, 0, self.run_.stderr)
        self.assertEqual(self.run_.stderr, "", "the game says nothing in a normal run")

    def test_speed_number_is_cyan(self):
        image = self.images[120]
        cyan = [(x, y) for y in range(20, 40) for x in range(20, 120) if near(image.pixel(x, y), (0, 255, 255))]
        self.assertTrue(cyan, "no cyan in the box of the speed number")

    def test_help_line_is_white_with_black_edges(self):
        image = self.images[120]
        band = [(x, y) for y in range(536, 564) for x in range(15, 900)]
        white = [p for p in band if near(image.pixel(*p), (255, 255, 255), 4)]
        black = [p for p in band if near(image.pixel(*p), (0, 0, 0), 4)]
        self.assertGreater(len(white), 300)
        self.assertGreater(len(black), 300)
        self.assertTrue(all(540 <= y < 560 for _, y in white), "body outside rows 540..559")
        # Seen from any side, each stroke begins with its dark edge, never with the white body.
        for y in range(536, 564):
            row = [x for x in range(15, 900) if image.pixel(x, y) != GREY]
            if row:
                self.assertTrue(darker_than_field(image.pixel(row[0], y)), f"row {y} starts bright")
                self.assertTrue(darker_than_field(image.pixel(row[-1], y)), f"row {y} ends bright")
        for x in range(15, 900):
            column = [y for y in range(536, 564) if image.pixel(x, y) != GREY]
            if column:
                self.assertTrue(darker_than_field(image.pixel(x, column[0])), f"column {x} starts bright")
                self.assertTrue(darker_than_field(image.pixel(x, column[-1])), f"column {x} ends bright")

    def test_held_accelerator_swells_the_left_pedal(self):
        image = self.images[60]
        left = inked_box(image, 990, 520, 1050, 600)
        middle = inked_box(image, 1050, 520, 1110, 600)
        self.assertEqual((middle[2] - middle[0], middle[3] - middle[1]), (32, 44), "the brake pedal at its size")
        for side, (a, b) in (("width", (left[2] - left[0], 32)), ("height", (left[3] - left[1], 44))):
            self.assertAlmostEqual(a / b, 1.34, delta=0.05, msg=f"left pedal {side} {a} against {b}")

    def test_steering_turns_the_wheel(self):
        upright, turned = self.images[60], self.images[120]
        region = [(x, y) for y in range(370, 471) for x in range(1030, 1131)]
        changed = sum(1 for p in region if upright.pixel(*p) != turned.pixel(*p))
        self.assertGreater(changed, 1000, "the wheel looks the same with the steering held")


class NoFonts(unittest.TestCase):
    def test_frame_goes_on_without_text(self):
        with tempfile.TemporaryDirectory() as folder:
            config = os.path.join(folder, "fonts.conf")
            with open(config, "w") as f:
                f.write('<?xml version="1.0"?>\n<fontconfig></fontconfig>\n')
            env = dict(os.environ, FONTCONFIG_FILE=config)
            run, images = shots("30 up\n", [30], env)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 2, run.stderr)
        self.assertIn('"Speed"', lines[0])
        self.assertIn('"Meiryo UI"', lines[1])
        image = images[30]
        # The car sits on the top edge down to row 20; the number would reach well below it.
        self.assertIsNone(inked_box(image, 20, 21, 200, 45), "speed number drawn without a font")
        self.assertIsNone(inked_box(image, 15, 535, 900, 565), "help line drawn without a font")
        self.assertIsNotNone(inked_box(image, 20, 50, 200, 70), "the bar is still drawn")


if __name__ == "__main__":
    unittest.main()
