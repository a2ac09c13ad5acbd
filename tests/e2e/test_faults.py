"""Bad input and faults, end to end: the real program in a real window under Xvfb keeps running
(or ends) as it should, never crashes or hangs, and says on stderr what was wrong. A second copy,
and focus lost and regained while a key is held, are covered with the window in test_window."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402
from pngimage import GREY  # noqa: E402

PICTURES = ["caring.png", "handle.png", "Accel.png"]
SOUNDS = ["Energy.wav", "Energy2.wav", "tiresound.wav", "gear.wav"]
FIXTURES = os.path.join(xsession.SOURCE, "tests", "fixtures")


def missing(name):
    return lambda data: os.remove(os.path.join(data, name))


def emptied(name):
    return lambda data: open(os.path.join(data, name), "wb").close()


def truncated(name):
    def damage(data):
        path = os.path.join(data, name)
        with open(path, "rb") as f:
            head = f.read(os.path.getsize(path) // 2)
        with open(path, "wb") as f:
            f.write(head)
    return damage


def replaced(name, source):
    return lambda data: shutil.copyfile(source if os.path.isabs(source) else os.path.join(data, source),
                                        os.path.join(data, name))


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = xsession.display()
        cls.env = cls.session.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def run_damaged(self, damage, extra_env=None):
        """Starts the game on a damaged copy of Data/, checks it draws frames, closes it; stderr.
        Sound goes to OpenAL Soft's null output unless the case says otherwise, so that sound
        files are opened (and found wanting) on a machine without a sound card too."""
        extra_env = extra_env or {"ALSOFT_DRIVERS": "null"}
        with tempfile.TemporaryDirectory() as folder:
            if damage is not None:
                xsession.copy_data(folder)
                damage(os.path.join(folder, "Data"))
            game = xsession.start_game(self.env, cwd=folder, extra_env=extra_env)
            try:
                window = xsession.find_window(self.env)
                self.assertIsNotNone(window, "no window")
                time.sleep(1.0)
                self.assertIsNone(game.poll(), "the game ended by itself")
                shot = xsession.capture(self.env, window)
                self.assertEqual(shot.pixel(600, 300), GREY, "the frame loop draws the field")
                xsession.close_window(self.env, window)
                status, err = xsession.finish(game)
            finally:
                if game.poll() is None:
                    game.kill()
                    game.wait()
            self.assertEqual(status, 0, err)
            return err

    def test_damaged_assets_are_named_and_the_game_runs_on(self):
        cases = [("no Data folder", None, ["Data/caring.png", "Data/handle.png", "Data/Accel.png",
                                            "Data/Energy.wav", "Data/gear.wav"])]
        cases += [(f"{name} missing", missing(name), [f"Data/{name}"]) for name in PICTURES + SOUNDS]
        cases += [
            ("an empty picture", emptied("handle.png"), ["Data/handle.png"]),
            ("an empty sound", emptied("gear.wav"), ["Data/gear.wav"]),
            ("a truncated picture", truncated("caring.png"), ["Data/caring.png"]),
            ("a truncated sound", truncated("Energy.wav"), ["Data/Energy.wav"]),
            ("a WAVE named .png", replaced("Accel.png", "tiresound.wav"), ["Data/Accel.png"]),
            ("a PNG named .wav", replaced("Energy2.wav", "handle.png"), ["Data/Energy2.wav"]),
            ("a PNG claiming 100000 x 100000", replaced("caring.png", os.path.join(FIXTURES, "huge.png")),
             ["Data/caring.png", "100000"]),
        ]
        for why, damage, named in cases:
            with self.subTest(why):
                err = self.run_damaged(damage)
                for word in named:
                    self.assertIn(word, err, why)

    def test_passenger_car_missing_only_hides_it(self):
        err = self.run_damaged(missing("car.png"))
        self.assertNotIn("car.png", err, "the passenger car is loaded only when first chosen")

    def test_no_sound_device(self):
        err = self.run_damaged(lambda data: None, {"ALSOFT_DRIVERS": "no-such-driver"})
        self.assertIn("no sound output", err)

    def test_no_display_ends_with_1_and_says_why(self):
        xsession.wait_for_no_running_copy()
        unused = next(n for n in range(99, 400) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        plain = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for why, env in (("no DISPLAY", plain), ("DISPLAY names no server", dict(plain, DISPLAY=":%d" % unused))):
            with self.subTest(why):
                ended = subprocess.run([xsession.BIN], cwd=xsession.SOURCE, env=env, capture_output=True, text=True,
                                       timeout=30)
                self.assertEqual(ended.returncode, 1)
                lines = ended.stderr.splitlines()
                self.assertEqual(len(lines), 1, ended.stderr)
                self.assertTrue(lines[0].startswith("velmora: cannot open a window"), lines[0])

    def test_closing_while_paused_ends_cleanly(self):
        game = xsession.start_game(self.env)
        other = None
        try:
            window = xsession.find_window(self.env)
            self.assertIsNotNone(window)
            # Another window takes the focus, so the game waits in its pause; closing it there
            # still ends it with status 0.
            other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "elsewhere"], env=self.env)
            self.assertTrue(xsession.wait_for(
                lambda: xsession.run(self.env, "xdotool", "search", "--name", "xmessage").stdout.strip(), 10))
            other_id = xsession.run(self.env, "xdotool", "search", "--name", "xmessage").stdout.split()[0]
            xsession.run(self.env, "xdotool", "windowactivate", "--sync", other_id)
            time.sleep(0.5)
            xsession.close_window(self.env, window)
            status, err = xsession.finish(game)
            self.assertEqual(status, 0, err)
        finally:
            if other is not None:
                other.terminate()
                other.wait()
            if game.poll() is None:
                game.kill()
                game.wait()


if __name__ == "__main__":
    unittest.main()
