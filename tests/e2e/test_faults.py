"""Bad input and faults, end to end: the real program in a real window under Xvfb keeps running
(or ends) as it should, never crashes or hangs, and says on stderr what was wrong."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

GREY = (100, 100, 100)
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
        """Starts the game on a damaged copy of Data/, checks it draws frames, closes it; stderr."""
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

    def test_no_display_ends_with_status_one(self):
        env = dict(os.environ, DISPLAY=":9999")
        result = subprocess.run([xsession.BIN], cwd=xsession.SOURCE, env=env, capture_output=True, text=True,
                                timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)

    def test_second_copy_and_closing_while_paused(self):
        game = xsession.start_game(self.env)
        try:
            window = xsession.find_window(self.env)
            self.assertIsNotNone(window)
            started = time.monotonic()
            second = subprocess.run([xsession.BIN], cwd=xsession.SOURCE, env=self.env, capture_output=True,
                                    text=True, timeout=20)
            self.assertEqual(second.returncode, 0)
            self.assertLess(time.monotonic() - started, 5.0)
            self.assertEqual(second.stderr, "", "a second copy ends quietly")
            self.assertIsNone(game.poll(), "the first copy goes on")
            # Paused: another window has the focus; closing now still ends the game cleanly.
            other = subprocess.Popen(["xlogo"], env=self.env)
            try:
                self.assertTrue(xsession.wait_for(
                    lambda: xsession.run(self.env, "xdotool", "search", "--name", "xlogo").stdout.strip(), 10))
                other_id = xsession.run(self.env, "xdotool", "search", "--name", "xlogo").stdout.split()[0]
                xsession.run(self.env, "xdotool", "windowactivate", "--sync", other_id)
                time.sleep(0.5)
                xsession.close_window(self.env, window)
                status, err = xsession.finish(game)
                self.assertEqual(status, 0, err)
            finally:
                other.terminate()
                other.wait()
        finally:
            if game.poll() is None:
                game.kill()
                game.wait()

    def test_no_key_stays_held_across_a_focus_change(self):
        game = xsession.start_game(self.env)
        other = None
        try:
            window = xsession.find_window(self.env)
            self.assertIsNotNone(window)
            xsession.run(self.env, "xdotool", "windowactivate", "--sync", window)
            xsession.run(self.env, "xdotool", "keydown", "Up")
            time.sleep(1.0)
            other = subprocess.Popen(["xlogo"], env=self.env)
            self.assertTrue(xsession.wait_for(
                lambda: xsession.run(self.env, "xdotool", "search", "--name", "xlogo").stdout.strip(), 10))
            other_id = xsession.run(self.env, "xdotool", "search", "--name", "xlogo").stdout.split()[0]
            xsession.run(self.env, "xdotool", "windowactivate", "--sync", other_id)
            xsession.run(self.env, "xdotool", "keyup", "Up")  # released while the game is not looking
            time.sleep(0.3)
            xsession.run(self.env, "xdotool", "windowactivate", "--sync", window)
            # With Up no longer held the car coasts to a stop within a few seconds.
            time.sleep(4.0)
            first = xsession.capture(self.env, window)
            time.sleep(0.5)
            second = xsession.capture(self.env, window)
            changed = sum(first.pixel(x, y) != second.pixel(x, y) for x in range(0, 1200, 4) for y in range(0, 600, 4))
            self.assertLess(changed, 20, "the car is still driving: Up stayed held")
            xsession.close_window(self.env, window)
            status, _ = xsession.finish(game)
            self.assertEqual(status, 0)
        finally:
            if other is not None:
                other.terminate()
                other.wait()
            if game.poll() is None:
                game.kill()
                game.wait()


if __name__ == "__main__":
    unittest.main()
