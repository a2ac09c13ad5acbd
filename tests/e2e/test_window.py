"""The real game in a real window: Xvfb with openbox as window manager, keys sent through XTEST as
a keyboard would, and the picture read back from the X server."""
import errno
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

GAME = os.environ.get("VELMORA_BIN", "build/velmora")
SOURCE = os.environ.get("VELMORA_SOURCE_DIR", os.getcwd())
CAPTION = "Velmora♪"
WIDTH, HEIGHT = 1200, 600
SCREEN = (1600, 900)
GREY = bytes((100, 100, 100))
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import", "wmctrl", "xmessage")


def run(*command, env=None, timeout=30):
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout)


def another_copy_running():
    """Whether some game already holds this user's instance (another developer's, say): a game
    started now would rightly end at once as a second copy."""
    name = b"\0" + CAPTION.encode() + b"-instance-%d" % os.getuid()
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    try:
        probe.bind(name)
        return False
    except OSError as error:
        return error.errno == errno.EADDRINUSE
    finally:
        probe.close()


def wait_for_no_running_copy(test):
    deadline = time.monotonic() + 60
    while another_copy_running():
        if time.monotonic() > deadline:
            raise unittest.SkipTest("another copy of the game keeps running for this user")
        time.sleep(0.5)


def game_env(display):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(DISPLAY=display, ALSOFT_DRIVERS="null")
    return env


class Picture:
    def __init__(self, raw):
        self.raw = raw

    def pixel(self, x, y):
        at = (y * WIDTH + x) * 3
        return self.raw[at:at + 3]

    def grey_share(self):
        return sum(self.raw[i:i + 3] == GREY for i in range(0, len(self.raw), 3 * 7)) / (len(self.raw) // 21)

    def car_columns(self):
        """Columns with anything but field along the top edge, where the car starts centred on
        the corner and drives to the right (rows 0 to 10: above any text of the speed readout)."""
        return [x for x in range(WIDTH) if any(self.pixel(x, y) != GREY for y in range(0, 11))]

    def speed_bar_end(self):
        """The speed bar runs along row 60 from column 20 to 20 + 30 * speed."""
        drawn = [x for x in range(WIDTH) if self.pixel(x, 60) != GREY]
        return max(drawn) if drawn else 0


class GameOnScreen(unittest.TestCase):
    """One display and one game for the whole class; the tests run in the order of their names,
    each starting from where the one before left the game."""

    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise unittest.SkipTest("missing tools: " + " ".join(missing))
        wait_for_no_running_copy(cls)
        cls.home = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.home.cleanup)
        cls.display = cls.start_display()
        cls.env = game_env(cls.display)
        cls.start_window_manager()
        cls.game = cls.start_game()
        cls.window = cls.wait_for_window(cls.game)

    @classmethod
    def stop_later(cls, process):
        def stop():
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        cls.addClassCleanup(stop)
        return process

    @classmethod
    def start_display(cls):
        read_end, write_end = os.pipe()
        server = cls.stop_later(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start (exit %s)" % server.poll())
        return ":" + number

    @classmethod
    def start_window_manager(cls):
        env = dict(cls.env, HOME=cls.home.name, XDG_CONFIG_HOME=cls.home.name)
        log = os.path.join(cls.home.name, "openbox.log")
        with open(log, "w") as output:
            manager = cls.stop_later(subprocess.Popen(["openbox"], env=env, stdout=output, stderr=output))
        deadline = time.monotonic() + 30
        while "window id" not in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=cls.env).stdout:
            if time.monotonic() > deadline or manager.poll() is not None:
                with open(log) as said:
                    raise RuntimeError("openbox did not take the display %s: %s" % (cls.display, said.read()))
            time.sleep(0.1)

    @classmethod
    def start_game(cls):
        # What the game says goes to a file: a pipe nobody reads could fill and stall it.
        log = tempfile.TemporaryFile(mode="w+")
        cls.addClassCleanup(log.close)
        game = cls.stop_later(subprocess.Popen([GAME], cwd=SOURCE, env=cls.env, stdout=log, stderr=log))
        game.log = log
        return game

    @classmethod
    def wait_for_window(cls, game):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = cls.xdotool("search", "--onlyvisible", "--name", "^Velmora").split()
            if found:
                return found[-1]
            if game.poll() is not None:
                game.log.seek(0)
                raise AssertionError("the game ended (%s) without a window: %s" % (game.returncode, game.log.read()))
            time.sleep(0.1)
        raise AssertionError("no window appeared")

    @classmethod
    def xdotool(cls, *args):
        return run("xdotool", *args, env=cls.env).stdout

    def focused(self):
        return self.xdotool("getwindowfocus").strip()

    def wait_for_focus(self, want):
        deadline = time.monotonic() + 10
        while not want(self.focused()):
            self.assertLess(time.monotonic(), deadline, "the focus did not move")
            time.sleep(0.05)

    def capture(self):
        shot = subprocess.run(["import", "-silent", "-window", self.window, "-depth", "8", "rgb:-"],
                              capture_output=True, env=self.env, timeout=30)
        self.assertEqual(len(shot.stdout), WIDTH * HEIGHT * 3, shot.stderr)
        return Picture(shot.stdout)

    def client_geometry(self):
        info = run("xwininfo", "-id", self.window, env=self.env).stdout
        return {key: int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
                for key, pattern in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                                     ("width", "Width"), ("height", "Height"))}

    def prop(self, *names):
        return run("xprop", "-id", self.window, *names, env=self.env).stdout

    def test_1_window_is_fixed_centred_and_named(self):
        raw = self.prop("-notype", "-f", "_NET_WM_NAME", "8x", "_NET_WM_NAME").split("=")[1]
        self.assertEqual(bytes(int(b, 16) for b in raw.split(",")).decode(), CAPTION)
        self.assertIn('"velmora"', self.prop("WM_CLASS"))
        hints = self.prop("WM_NORMAL_HINTS")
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

        attempts = [("resize request", ["xdotool", "windowsize", self.window, "800", "400"]),
                    ("maximise request", ["wmctrl", "-i", "-r", self.window, "-b", "add,maximized_vert,maximized_horz"]),
                    ("Escape and Alt+Enter", ["xdotool", "key", "Escape", "alt+Return"])]
        for why, command in attempts:
            with self.subTest(why):
                run(*command, env=self.env)
                time.sleep(0.5)
                size = self.client_geometry()
                self.assertEqual((size["width"], size["height"]), (WIDTH, HEIGHT))
                self.assertIsNone(self.game.poll())

    def test_2_up_arrow_drives_the_car_along_the_top_edge(self):
        before = self.capture()
        self.assertGreater(before.grey_share(), 0.9, "the field is exactly grey (100, 100, 100)")
        at_start = before.car_columns()
        self.assertTrue(at_start and max(at_start) < 45, "the car starts centred on the top-left corner")
        self.assertEqual(before.speed_bar_end(), 0, "no speed bar at rest")

        self.xdotool("keydown", "Up")
        time.sleep(1.0)
        self.xdotool("keyup", "Up")
        after = self.capture()
        self.assertGreater(after.grey_share(), 0.9)
        self.assertGreater(max(after.car_columns()), max(at_start) + 20, "the car drove right")
        self.assertGreater(after.speed_bar_end(), 25)

    def leave_for_another_window(self):
        other = self.stop_later(subprocess.Popen(["xmessage", "-geometry", "+0+0", "elsewhere"], env=self.env,
                                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.addCleanup(other.terminate)
        self.wait_for_focus(lambda window: window not in ("", self.window))
        time.sleep(0.3)
        first = self.capture()
        time.sleep(0.5)
        self.assertTrue(first.raw == self.capture().raw, "the picture froze with Up held")

    def leave_by_minimising(self):
        self.xdotool("windowminimize", self.window)
        deadline = time.monotonic() + 10
        while "Iconic" not in self.prop("WM_STATE"):
            self.assertLess(time.monotonic(), deadline, "the window was not minimised")
            time.sleep(0.05)
        time.sleep(0.5)

    def test_3_leaving_the_window_pauses_and_lets_go_of_keys(self):
        for why, leave in (("another window takes the focus", self.leave_for_another_window),
                           ("minimised", self.leave_by_minimising)):
            with self.subTest(why):
                self.xdotool("keydown", "Up")
                try:
                    time.sleep(0.5)
                    leave()
                    # Let go while the game is away: it never sees the release.
                    self.xdotool("keyup", "Up")
                    self.xdotool("windowactivate", self.window)
                    self.wait_for_focus(lambda window: window == self.window)
                finally:
                    self.xdotool("keyup", "Up")
                time.sleep(0.2)
                resumed = self.capture()
                time.sleep(1.0)
                later = self.capture()
                self.assertNotEqual(resumed.raw, later.raw, "the game runs again")
                self.assertGreater(resumed.speed_bar_end(), 25, "the speed was kept through the pause")
                self.assertLess(later.speed_bar_end(), resumed.speed_bar_end(), "coasting: Up is not held any more")

    def test_3b_paused_it_shows_its_last_picture_again_when_uncovered(self):
        """Paused, the game draws nothing new; a part of its window that another window covered
        and left must show the same picture again, pixel for pixel."""
        self.xdotool("windowactivate", self.window)
        self.wait_for_focus(lambda window: window == self.window)
        self.xdotool("keydown", "Up")
        time.sleep(0.5)
        self.xdotool("keyup", "Up")
        # Another window takes the focus beside the game, and the game pauses while the car moves.
        other = self.stop_later(subprocess.Popen(["xmessage", "-geometry", "180x120+0+0", "elsewhere"], env=self.env,
                                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.addCleanup(other.terminate)
        self.wait_for_focus(lambda window: window not in ("", self.window))
        cover = self.focused()
        time.sleep(0.3)
        paused = self.capture()
        client = self.client_geometry()
        for why, (x, y) in (("part of it", (client["x"] + 100, client["y"] + 100)),
                            ("all of the covered corner", (client["x"], client["y"]))):
            with self.subTest(why):
                run("xdotool", "windowmove", "--sync", cover, str(x), str(y), env=self.env)
                time.sleep(0.3)
                self.assertNotEqual(self.capture().raw, paused.raw, "covered: the other window shows")
                run("xdotool", "windowmove", "--sync", cover, "0", "0", env=self.env)
                time.sleep(0.5)
                self.assertEqual(self.focused(), cover, "the game stays paused")
                self.assertTrue(self.capture().raw == paused.raw, "uncovered, the same picture again")
        other.terminate()
        self.xdotool("windowactivate", self.window)
        self.wait_for_focus(lambda window: window == self.window)

    def test_4_second_copy_ends_at_once_without_a_window(self):
        second = subprocess.run([GAME], cwd=SOURCE, env=self.env, capture_output=True, text=True, timeout=20)
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        self.assertEqual(self.xdotool("search", "--onlyvisible", "--name", "^Velmora").split(), [self.window])
        self.assertIsNone(self.game.poll(), "the first copy goes on")

    def test_5_closing_through_the_window_manager_ends_with_0(self):
        run("wmctrl", "-i", "-c", self.window, env=self.env)
        self.assertEqual(self.game.wait(timeout=20), 0)

    def test_6_a_killed_copy_does_not_block_the_next(self):
        if self.game.poll() is None:
            self.skipTest("needs the first game closed")
        killed = self.start_game()
        self.wait_for_window(killed)
        killed.send_signal(signal.SIGKILL)
        killed.wait(timeout=10)
        next_game = self.start_game()
        type(self).window = self.wait_for_window(next_game)
        self.wait_for_focus(lambda window: window == self.window)
        self.xdotool("key", "alt+F4")
        self.assertEqual(next_game.wait(timeout=20), 0, "Alt+F4 closes the window and ends the game")


class NoDisplay(unittest.TestCase):
    def test_no_display_ends_with_1_and_says_why(self):
        wait_for_no_running_copy(self)
        unused = next(n for n in range(99, 400) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        plain = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for why, env in (("no DISPLAY", plain), ("DISPLAY names no server", dict(plain, DISPLAY=":%d" % unused))):
            with self.subTest(why):
                ended = subprocess.run([GAME], cwd=SOURCE, env=env, capture_output=True, text=True, timeout=30)
                self.assertEqual(ended.returncode, 1)
                lines = ended.stderr.splitlines()
                self.assertEqual(len(lines), 1, ended.stderr)
                self.assertTrue(lines[0].startswith("velmora: cannot open a window"), lines[0])


if __name__ == "__main__":
    unittest.main()
