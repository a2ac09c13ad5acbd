"""Letter keys by their label on real keyboard layouts: the real game under Xvfb, the layout
switched with setxkbmap while it runs, keys sent through XTEST as a keyboard would. A and S pick
the car; on a layout without Latin letters the keys in A's and S's places do."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

# Layout, the keysyms labelled A and S, and the keysym of the key in A's US place when that key
# types another letter (it must not pick the passenger car).
LAYOUTS = [
    ("us", "a", "s", None),
    ("fr", "a", "s", "q"),
    ("de", "a", "s", None),
    ("ru", "Cyrillic_ef", "Cyrillic_yeru", None),
]


class Layouts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "setxkbmap", "import", "wmctrl")
                   if shutil.which(tool) is None]
        if missing:
            raise unittest.SkipTest("missing tools: " + " ".join(missing))
        cls.session = xsession.display()
        cls.env = dict(cls.session.__enter__(), ALSOFT_DRIVERS="null")
        cls.game = xsession.start_game(cls.env)
        cls.window = xsession.find_window(cls.env)

    @classmethod
    def tearDownClass(cls):
        if cls.window is not None:
            xsession.close_window(cls.env, cls.window)
        xsession.finish(cls.game)
        cls.session.__exit__(None, None, None)

    def car(self):
        """The top-left corner, where the car stands at rest: which car it is."""
        shot = xsession.capture(self.env, self.window)
        return tuple(shot.pixel(x, y) for y in range(0, 60, 2) for x in range(0, 80, 2))

    def hold_until(self, keysym, shown, seconds=20):
        """Holds the key until the corner shows what shown(corner) accepts: the game reads the
        keys held once a frame, however long a frame takes on a busy machine."""
        xsession.run(self.env, "xdotool", "keydown", keysym)
        try:
            return xsession.wait_for(lambda: shown(self.car()), seconds, 0.1)
        finally:
            xsession.run(self.env, "xdotool", "keyup", keysym)

    def test_a_and_s_pick_the_car_by_label_on_every_layout(self):
        with xsession.evidence(self, self.env, self.game):
            self.assertIsNotNone(self.window, "no window")
            self.assertTrue(xsession.wait_for(
                lambda: xsession.run(self.env, "xdotool", "getwindowfocus").stdout.strip() == self.window, 10))
            # The first frame: the window is black until the game has drawn.
            self.assertTrue(xsession.wait_for(lambda: any(p != (0, 0, 0) for p in self.car()), 20, 0.1),
                            "the game drew its first frame")
            sports = self.car()
            passenger = None
            for layout, label_a, label_s, in_a_place in LAYOUTS:
                with self.subTest(layout), xsession.evidence(self, self.env, self.game):
                    self.assertEqual(xsession.run(self.env, "setxkbmap", "-layout", layout).returncode, 0)
                    # A taken at its new place shows the game has the new layout (A's old place
                    # holds no key the game reads).
                    self.assertTrue(self.hold_until(label_a, lambda corner: corner != sports),
                                    "A picks the passenger car")
                    now = self.car()
                    if passenger is not None:
                        self.assertEqual(now, passenger)
                    passenger = now
                    self.assertTrue(self.hold_until(label_s, lambda corner: corner == sports),
                                    "S picks the sports car again")
                    if in_a_place:
                        # Held for a second, the span it is watched over: nothing is to come.
                        self.assertFalse(self.hold_until(in_a_place, lambda corner: corner != sports, 1.0),
                                         "the key in A's place keeps the sports car")
            self.assertIsNone(self.game.poll())


if __name__ == "__main__":
    unittest.main()
