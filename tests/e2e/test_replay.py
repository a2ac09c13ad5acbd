"""The replay tool: its script format, its output, and the back buffer it saves."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import pngimage  # noqa: E402

REPLAY = os.environ.get("VELMORA_REPLAY", "build/velmora-replay")
SOURCE = os.environ.get("VELMORA_SOURCE_DIR", os.getcwd())
HEADER = "frame,profile,x,y,heading,speed,steer,accel,brake,reverse,gear,previousGear,engineFrequency,tyreVolume"


def replay(script, *args):
    return subprocess.run([REPLAY, *args], input=script, capture_output=True, text=True, cwd=SOURCE, timeout=120)


class Script(unittest.TestCase):
    def test_rows_follow_the_script(self):
        run = replay("# warm up\n\n3 up\n2 a,up,right\n1 -\n")
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0], HEADER)
        rows = [line.split(",") for line in lines[1:]]
        self.assertEqual([r[0] for r in rows], ["1", "2", "3", "4", "5", "6"])
        self.assertEqual([r[1] for r in rows], ["sports"] * 3 + ["passenger"] * 3)
        self.assertEqual(rows[0][5], "0.10000000000000001", "speed printed with 17 digits")
        self.assertEqual(rows[0][12], "44100", "the first frame's sound stages see the speed at rest")
        self.assertEqual(len(rows[0]), 14)
        self.assertEqual(run.stdout, replay("3 up\n2 a,up,right\n1 -\n").stdout, "replays are exact")

    def test_base_frequency_stands_for_the_engine_file(self):
        run = replay("2 up\n", "--base-frequency", "22050")
        self.assertEqual(run.stdout.splitlines()[2].split(",")[12], str(int(0.1 * 3200 + 22050)))

    def test_malformed_lines_name_their_line(self):
        cases = [
            ("zero count", "1 up\n0 up\n", 2),
            ("unknown key", "1 up\n\n# c\n2 jump\n", 4),
            ("no keys", "5\n", 1),
            ("trailing comma", "1 up,\n", 1),
            ("negative count", "-1 up\n", 1),
            ("not a number", "x up\n", 1),
            ("two fields of keys", "1 up down\n", 1),
        ]
        for why, script, line in cases:
            with self.subTest(why):
                run = replay(script)
                self.assertEqual(run.returncode, 2, why)
                self.assertIn(f"line {line}", run.stderr, why)
                self.assertNotIn("\n1,", run.stdout, "nothing runs from a bad script")

    def test_bad_arguments(self):
        for args in (["--shot", "0:/tmp/x.png"], ["--shot", "5"], ["--base-frequency", "0"], ["--fast"]):
            with self.subTest(args=args):
                self.assertEqual(replay("1 -\n", *args).returncode, 2)
        self.assertEqual(replay("1 -\n", "--shot", "2:/tmp/x.png").returncode, 2, "a shot past the end")


class Shot(unittest.TestCase):
    def test_back_buffer_of_a_frame(self):
        with tempfile.TemporaryDirectory() as folder:
            first, later = os.path.join(folder, "first.png"), os.path.join(folder, "later.png")
            run = replay("1 -\n120 up\n", "--shot", f"1:{first}", "--shot", f"121:{later}")
            self.assertEqual(run.returncode, 0, run.stderr)
            start, moved = pngimage.read(first), pngimage.read(later)
        self.assertEqual((start.width, start.height), (1200, 600))
        self.assertEqual(start.pixel(1199, 599), (100, 100, 100), "the field covers the window exactly")
        self.assertEqual(start.pixel(600, 300), (100, 100, 100))
        # At the start the car is centred on the top-left corner: only a quarter of it shows.
        self.assertTrue(any(start.pixel(x, y) != (100, 100, 100) for x in range(0, 30) for y in range(0, 15)))
        # After two seconds of Up it has moved right along the top edge.
        x = int(float(run.stdout.splitlines()[-1].split(",")[2]))
        self.assertGreater(x, 100)
        self.assertTrue(any(moved.pixel(cx, cy) != (100, 100, 100) for cx in range(x - 30, x + 30) for cy in range(0, 15)))
        self.assertTrue(all(moved.pixel(cx, 5) == (100, 100, 100) for cx in range(0, 20)), "it left the corner")


if __name__ == "__main__":
    unittest.main()
