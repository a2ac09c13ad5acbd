"""The real game in a real window: Xvfb with openbox as window manager, keys sent through XTEST as
a keyboard would, and the picture read back from the X server."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402
from pngimage import GREY  # noqa: E402

WIDTH, HEIGHT = xsession.WIDTH, xsession.HEIGHT
SCREEN = xsession.SCREEN
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import", "wmctrl", "xmessage")


def grey_share(shot):
    samples = [shot.pixel(x, y) for y in range(0, HEIGHT, 7) for x in range(0, WIDTH, 7)]
    return samples.count(GREY) / len(samples)


def car_columns(shot):
    """Columns with anything but field along the top edge, where the car starts centred on the
    corner and drives to the right (rows 0 to 10: above any text of the speed readout)."""
    return [x for x in range(WIDTH) if any(shot.pixel(x, y) != GREY for y in range(0, 11))]


def speed_bar_end(shot):
    """The speed bar runs along row 60 from column 20 to 20 + 30 * speed."""
    drawn = [x for x in range(WIDTH) if shot.pixel(x, 60) != GREY]
    return max(drawn) if drawn else 0


class GameOnScreen(unittest.TestCase):
    """One display and one game for the whole class; the tests run in the order of their names,
    each starting from where the one before left the game."""

    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise unittest.SkipTest("missing tools: " + " ".join(missing))
        session = xsession.display()
        cls.env = dict(session.__enter__(), ALSOFT_DRIVERS="null")
        cls.addClassCleanup(session.__exit__, None, None, None)
        cls.game = cls.start_game()
        with xsession.evidence(f"test_window.{cls.__name__}.setUpClass", cls.env, cls.game):
            cls.window = cls.wait_for_window(cls.game)

    @classmethod
    def stop_later(cls, process):
        cls.addClassCleanup(xsession.stop, process)
        return process

    @classmethod
    def start_game(cls):
        return cls.stop_later(xsession.start_game(cls.env))

    @classmethod
    def wait_for_window(cls, game):
        window = xsession.find_window(cls.env, 30, game)
        if window is None:
            raise AssertionError("no window appeared (game %s): %s" % (game.poll(), xsession.said(game)))
        return window

    @classmethod
    def xdotool(cls, *args):
        return xsession.run(cls.env, "xdotool", *args).stdout

    def evidence(self, game=None):
        """Keeps the screen and the game's stderr when the block fails."""
        return xsession.evidence(self, self.env, game or self.game)

    def focused(self):
        return self.xdotool("getwindowfocus").strip()

    def wait_for_focus(self, want):
        self.assertTrue(xsession.wait_for(lambda: want(self.focused()), 10, 0.05), "the focus did not move")

    def capture(self):
        shot = xsession.capture(self.env, self.window)
        self.assertEqual((shot.width, shot.height), (WIDTH, HEIGHT))
        return shot

    def capture_shown(self):
        """The window's picture once it is whole on the screen again: the focus can come to a
        window openbox restores before it is mapped, and it is shown growing from its icon."""
        shots = []

        def whole():
            try:
                shots.append(xsession.capture(self.env, self.window))
            except OSError:  # not mapped yet: nothing to capture
                return False
            return (shots[-1].width, shots[-1].height) == (WIDTH, HEIGHT)

        self.assertTrue(xsession.wait_for(whole, 10, 0.0), "the window came back whole")
        return shots[-1]

    def client_geometry(self):
        info = xsession.run(self.env, "xwininfo", "-id", self.window).stdout
        return {key: int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
                for key, pattern in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                                     ("width", "Width"), ("height", "Height"))}

    def prop(self, *names):
        return xsession.run(self.env, "xprop", "-id", self.window, *names).stdout

    def other_window(self, geometry):
        """An xmessage window that takes the focus, closed with the test."""
        other = self.stop_later(subprocess.Popen(["xmessage", "-geometry", geometry, "elsewhere"], env=self.env,
                                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.addCleanup(other.terminate)
        self.wait_for_focus(lambda window: window not in ("", self.window))
        return other

    def test_1_window_is_fixed_centred_and_named(self):
        with self.evidence():
            raw = self.prop("-notype", "-f", "_NET_WM_NAME", "8x", "_NET_WM_NAME").split("=")[1]
            self.assertEqual(bytes(int(b, 16) for b in raw.split(",")).decode(), xsession.CAPTION)
            self.assertIn('"velmora"', self.prop("WM_CLASS"))
            hints = self.prop("WM_NORMAL_HINTS")
            # Fixed at the picture's size; a size a window manager imposes anyway: test_scaling.
            self.assertIn("minimum size: %d by %d" % (WIDTH, HEIGHT), hints)
            self.assertIn("maximum size: %d by %d" % (WIDTH, HEIGHT), hints)
            actions = self.prop("_NET_WM_ALLOWED_ACTIONS")
            for offered in ("_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE"):
                self.assertIn(offered, actions)
            for refused in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"):
                self.assertNotIn(refused, actions)
            self.assertEqual(self.focused(), self.window, "shown, raised and given the focus")

            client = self.client_geometry()
            left, right, top, bottom = map(int, self.prop("_NET_FRAME_EXTENTS").split("=")[1].split(","))
            self.assertGreater(top, 0, "openbox frames the window")
            self.assertEqual((client["x"], client["y"]),
                             ((SCREEN[0] - (WIDTH + left + right)) // 2, (SCREEN[1] - (HEIGHT + top + bottom)) // 2),
                             "the client area's corner where a centred frame's corner would be")

            attempts = [("resize request below the picture's size", ["xdotool", "windowsize", self.window, "800", "400"]),
                        ("resize request above it", ["xdotool", "windowsize", self.window, "1600", "800"]),
                        ("maximise request",
                         ["wmctrl", "-i", "-r", self.window, "-b", "add,maximized_vert,maximized_horz"]),
                        ("Escape and Alt+Enter", ["xdotool", "key", "Escape", "alt+Return"])]
            for why, command in attempts:
                with self.subTest(why), self.evidence():
                    xsession.run(self.env, *command)
                    time.sleep(0.5)  # nothing is to come: the span the size is watched over
                    size = self.client_geometry()
                    self.assertEqual((size["width"], size["height"]), (WIDTH, HEIGHT))
                    self.assertIsNone(self.game.poll())

    def test_2_up_arrow_drives_the_car_along_the_top_edge(self):
        with self.evidence():
            before = self.capture()
            self.assertGreater(grey_share(before), 0.9, "the field is exactly grey (100, 100, 100)")
            at_start = car_columns(before)
            self.assertTrue(at_start and max(at_start) < 45, "the car starts centred on the top-left corner")
            self.assertEqual(speed_bar_end(before), 0, "no speed bar at rest")

            shots = []

            def driven():
                shots.append(self.capture())
                return max(car_columns(shots[-1]), default=0) > max(at_start) + 20 and speed_bar_end(shots[-1]) > 25

            self.xdotool("keydown", "Up")
            try:
                self.assertTrue(xsession.wait_for(driven, 20, 0.0),
                                "with Up held the car drove right, more than 20 pixels, and the speed bar grew")
            finally:
                self.xdotool("keyup", "Up")
            self.assertGreater(grey_share(shots[-1]), 0.9)

    def leave_for_another_window(self):
        self.other_window("+0+0")
        self.assertIsNotNone(xsession.settled(self.capture), "the picture froze with Up held")

    def leave_by_minimising(self):
        self.xdotool("windowminimize", self.window)
        self.assertTrue(xsession.wait_for(lambda: "Iconic" in self.prop("WM_STATE"), 10, 0.05),
                        "the window was not minimised")
        xsession.wait_until_resting(self, self.game, "it was minimised")

    def accelerate(self):
        """Holds Up until the speed bar is past a quarter; Up stays held."""
        self.xdotool("keydown", "Up")
        self.assertTrue(xsession.wait_for(lambda: speed_bar_end(self.capture()) > 25, 20, 0.0),
                        "with Up held the speed bar grew past 25 pixels")

    def test_3_leaving_the_window_pauses_and_lets_go_of_keys(self):
        for why, leave in (("another window takes the focus", self.leave_for_another_window),
                           ("minimised", self.leave_by_minimising)):
            with self.subTest(why), self.evidence():
                try:
                    self.accelerate()
                    leave()
                    # Let go while the game is away: it never sees the release.
                    self.xdotool("keyup", "Up")
                    self.xdotool("windowactivate", self.window)
                    self.wait_for_focus(lambda window: window == self.window)
                finally:
                    self.xdotool("keyup", "Up")
                resumed = self.capture_shown()
                self.assertGreater(speed_bar_end(resumed), 25, "the speed was kept through the pause")

                def coasting():
                    later = self.capture()
                    return later.rows != resumed.rows and speed_bar_end(later) < speed_bar_end(resumed)

                self.assertTrue(xsession.wait_for(coasting, 20, 0.0),
                                "the game runs again, coasting: Up is not held any more")

    def test_3b_paused_it_shows_its_last_picture_again_when_uncovered(self):
        """Paused, the game draws nothing new; a part of its window that another window covered
        and left must show the same picture again, pixel for pixel."""
        with self.evidence():
            self.xdotool("windowactivate", self.window)
            self.wait_for_focus(lambda window: window == self.window)
            try:
                self.accelerate()
            finally:
                self.xdotool("keyup", "Up")
            # Another window takes the focus beside the game, and the game pauses while the car moves.
            other = self.other_window("180x120+0+0")
            cover = self.focused()
            paused = xsession.settled(self.capture)
            self.assertIsNotNone(paused, "the picture froze")
            client = self.client_geometry()
            for why, (x, y) in (("part of it", (client["x"] + 100, client["y"] + 100)),
                                ("all of the covered corner", (client["x"], client["y"]))):
                with self.subTest(why), self.evidence():
                    self.xdotool("windowmove", "--sync", cover, str(x), str(y))
                    self.assertTrue(xsession.wait_for(lambda: self.capture().rows != paused.rows, 10, 0.0),
                                    "covered: the other window shows")
                    self.xdotool("windowmove", "--sync", cover, "0", "0")
                    self.assertTrue(xsession.wait_for(lambda: self.capture().rows == paused.rows, 10, 0.0),
                                    "uncovered, the same picture again")
                    self.assertEqual(self.focused(), cover, "the game stays paused")
            other.terminate()
            self.xdotool("windowactivate", self.window)
            self.wait_for_focus(lambda window: window == self.window)

    def test_4_second_copy_brings_the_first_to_the_front_and_ends(self):
        for minimised in (False, True):
            with self.subTest(minimised=minimised), self.evidence():
                self.leave_for_another_window()
                if minimised:
                    self.xdotool("windowminimize", self.window)
                    self.assertTrue(xsession.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in self.prop("_NET_WM_STATE"), 10))
                second = subprocess.run([xsession.BIN], cwd=xsession.SOURCE, env=self.env, capture_output=True,
                                        text=True, timeout=20)
                self.assertEqual((second.returncode, second.stderr), (0, xsession.ALREADY_RUNNING))
                self.wait_for_focus(lambda window: window == self.window)
                self.assertEqual(self.xdotool("search", "--onlyvisible", "--name", "^Velmora").split(), [self.window])
                self.assertIsNone(self.game.poll(), "the first copy goes on")

    def test_5_closing_through_the_window_manager_ends_with_0(self):
        with self.evidence():
            xsession.close_window(self.env, self.window)
            self.assertEqual(self.game.wait(timeout=20), 0)

    def test_6_a_killed_copy_does_not_block_the_next(self):
        if self.game.poll() is None:
            self.skipTest("needs the first game closed")
        killed = self.start_game()
        with self.evidence(killed):
            self.wait_for_window(killed)
        killed.send_signal(signal.SIGKILL)
        killed.wait(timeout=10)
        next_game = self.start_game()
        with self.evidence(next_game):
            type(self).window = self.wait_for_window(next_game)
            self.wait_for_focus(lambda window: window == self.window)
            self.xdotool("key", "alt+F4")
            self.assertEqual(next_game.wait(timeout=20), 0, "Alt+F4 closes the window and ends the game")


if __name__ == "__main__":
    unittest.main()
