"""The picture on screens of every size: enlarged by the desktop's whole scale (GDK_SCALE, Xft.dpi)
or --scale, pixel by pixel, with the text drawn sharp at the screen's size; centred at the largest
whole factor, black around, in any size a window manager imposes on the fixed window; a window
larger than the screen placed with its title bar on it; the pictures found when started from another
folder."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

import numpy  # Debian's python3-numpy; tools/setup.sh --tests installs it

WIDTH, HEIGHT = xsession.WIDTH, xsession.HEIGHT
TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import", "convert", "wmctrl", "xrdb")
ARTIFACTS = os.path.join(xsession.SOURCE, "build", "test-artifacts", "test_scaling")
GREY = (100, 100, 100)
# The two texts, in picture pixels (left, top, right, bottom), with room for any face's extent:
# the speed readout at (20, 20) and the help line at (20, 540). Enlarged, they are drawn sharp at
# the screen's size, so only there does the picture differ from its pixels enlarged.
TEXTS = [(0, 12, 260, 48), (0, 530, WIDTH, HEIGHT)]


def outside_texts(factor):
    """A mask, in screen pixels, of everything but the two texts."""
    mask = numpy.ones((HEIGHT * factor, WIDTH * factor), dtype=bool)
    for left, top, right, bottom in TEXTS:
        mask[top * factor:bottom * factor, left * factor:right * factor] = False
    return mask


def enlarge(picture, factor):
    return picture.repeat(factor, axis=0).repeat(factor, axis=1)


class Screens(unittest.TestCase):
    """Each test starts the game on a private display of the screen size it needs."""

    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise unittest.SkipTest("missing tools: " + " ".join(missing))
        # The picture at its own size, which every enlarged one is compared with.
        with xsession.display(screen=(1600, 900)) as env:
            game = launch(env)
            try:
                cls.picture = settled(env, game, 1)
            finally:
                finish(game)

    def start(self, env, arguments=(), cwd=xsession.SOURCE, extra_env=None):
        game = launch(env, arguments, cwd, extra_env)
        self.addCleanup(finish, game)
        return game

    def keep(self, name, shot, game):
        """On failure: the screenshot and the game's stderr under build/test-artifacts/."""
        os.makedirs(ARTIFACTS, exist_ok=True)
        base = os.path.join(ARTIFACTS, name)
        height, width = shot.shape[:2]
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-", base + ".png"],
                       input=shot.tobytes(), check=False)
        with open(base + ".stderr", "w") as f:
            f.write(xsession.said(game))
        print(f"\nkept {base}.png and {base}.stderr")

    def assertPicture(self, shot, factor, name, game, left=0, top=0):
        """The shot holds the picture enlarged factor times at (left, top), its texts aside, with
        black around it."""
        wrong = differing(shot, self.picture, factor, left, top)
        if wrong:
            self.keep(name, shot, game)
        self.assertEqual(wrong, 0, f"{wrong} screen pixels differ from the picture enlarged {factor} times")
        if factor > 1:
            # Inside them, the help line is rasterised at the screen's size, not enlarged.
            picture = shot[top:top + HEIGHT * factor, left:left + WIDTH * factor]
            help_line = (slice(540 * factor, 570 * factor), slice(20 * factor, 300 * factor))
            self.assertFalse((picture[help_line] == enlarge(self.picture, factor)[help_line]).all(),
                             "the help line is the small one enlarged")

    def test_the_desktop_scale_enlarges_the_picture_pixel_by_pixel(self):
        cases = [  # why, screen, resources, environment, arguments, factor
            ("Xft.dpi 192", (3840, 2160), "Xft.dpi: 192", {}, [], 2),
            ("GDK_SCALE 2", (3840, 2160), "", {"GDK_SCALE": "2"}, [], 2),
            ("Xft.dpi 144 rounds down", (3840, 2160), "Xft.dpi:\t144", {}, [], 1),
            ("--scale 3", (3840, 2160), "", {}, ["--scale", "3"], 3),
            ("--scale 1 over GDK_SCALE", (3840, 2160), "", {"GDK_SCALE": "2"}, ["--scale", "1"], 1),
            ("capped to the screen", (1920, 1080), "Xft.dpi: 192", {}, [], 1),
        ]
        for why, screen, resources, extra, arguments, factor in cases:
            with self.subTest(why), xsession.display(screen=screen) as env:
                if resources:
                    subprocess.run(["xrdb", "-merge"], input=resources + "\n", text=True, env=env, check=True)
                game = self.start(env, arguments, extra_env=extra)
                with xsession.evidence(self, env, game):
                    shot = settled(env, game, factor)
                    self.assertEqual(shot.shape[:2], (HEIGHT * factor, WIDTH * factor))
                    if factor > 1:
                        self.assertPicture(shot, factor, why.replace(" ", "_"), game)
                    else:
                        self.assertTrue((shot == self.picture).all(), "at 1 the picture is exactly as it always was")
                    xsession.stop(game)

    def test_full_screen_keeps_the_fixed_window_and_its_picture(self):
        """openbox honours the window's fixed size even full screen: the window keeps its size and
        its picture, on and off. A window manager that imposes a size anyway: the next test."""
        cases = [  # why, screen, environment, factor
            ("the picture's own size", (1920, 1080), {}, 1),
            ("enlarged", (3840, 2160), {"GDK_SCALE": "2"}, 2),
        ]
        for why, screen, extra, factor in cases:
            with self.subTest(why), xsession.display(screen=screen) as env:
                game = self.start(env, extra_env=extra)
                with xsession.evidence(self, env, game):
                    settled(env, game, factor)
                    window = xsession.find_window(env, 5, game)
                    for change, state in (("add", True), ("remove", False)):
                        xsession.run(env, "wmctrl", "-i", "-r", window, "-b", change + ",fullscreen")
                        self.assertTrue(xsession.wait_for(lambda: state == ("_NET_WM_STATE_FULLSCREEN" in xsession.run(
                            env, "xprop", "-id", window, "_NET_WM_STATE").stdout), 10), "openbox took the request")
                        shot = settled(env, game, factor)
                        self.assertEqual(shot.shape[:2], (HEIGHT * factor, WIDTH * factor))
                        if factor == 1:
                            self.assertTrue((shot == self.picture).all(), "the picture as it always was")
                        else:
                            self.assertPicture(shot, factor, f"{why.replace(' ', '_')}_{change}", game)
                    self.assertIsNone(game.poll(), "it runs on")
                    xsession.stop(game)

    def test_every_size_forced_on_the_window_is_followed(self):
        """Without a window manager nothing holds the window to its size hints, as under a tiling
        window manager: each size forced on it shows the picture at the largest whole factor that
        fits, centred with black around, or from the top-left corner when the window is smaller
        than the picture. The sizes come back to back, the way full screen on and off does."""
        sizes = [  # window size, factor, picture's top-left corner
            ((3840, 2160), 3, (120, 180)),  # full screen on this screen
            ((2400, 1200), 2, (0, 0)),  # and back
            ((3000, 1300), 2, (300, 50)),
            ((1500, 700), 1, (150, 50)),
            ((1000, 500), 1, (0, 0)),  # smaller than the picture
            ((3840, 2160), 3, (120, 180)),
            ((2400, 1200), 2, (0, 0)),
        ]
        with xsession.display(window_manager=False, screen=(3840, 2160)) as env:
            game = self.start(env, extra_env={"GDK_SCALE": "2"})
            with xsession.evidence(self, env, game):
                settled(env, game, 2)
                window = xsession.find_window(env, 5, game)
                # Where full screen puts it, so that every size is on the screen and can be shot.
                xsession.run(env, "xdotool", "windowmove", window, "0", "0")
                for round_ in ("running", "paused"):
                    if round_ == "paused":
                        # The focus goes to the screen: the game pauses, and only its window's
                        # news makes it show a picture.
                        xsession.run(env, "xdotool", "windowfocus", root_window(env))
                        xsession.wait_until_resting(self, game, "the focus went to the screen")
                    for (width, height), factor, (left, top) in sizes:
                        with self.subTest(round=round_, size=(width, height)):
                            xsession.run(env, "xdotool", "windowsize", window, str(width), str(height))
                            shots = []
                            xsession.wait_for(lambda: shots.append(screenshot(env, window)) or (
                                shots[-1].shape[:2] == (height, width)
                                and differing(shots[-1], self.picture, factor, left, top) == 0), 10, 0.2)
                            self.assertEqual(shots[-1].shape[:2], (height, width), "the window took the size")
                            name = f"forced_{round_}_{width}x{height}"
                            if width >= WIDTH * factor and height >= HEIGHT * factor:
                                self.assertPicture(shots[-1], factor, name, game, left, top)
                            else:
                                wrong = differing(shots[-1], self.picture, factor, left, top)
                                if wrong:
                                    self.keep(name, shots[-1], game)
                                self.assertEqual(wrong, 0, "the picture's top-left part, at its own size")
                self.assertIsNone(game.poll(), "it runs on")
                xsession.stop(game)

    def test_on_a_small_screen_the_title_bar_stays_on_it(self):
        with xsession.display(screen=(1024, 768)) as env:
            game = self.start(env)
            with xsession.evidence(self, env, game):
                window = xsession.find_window(env, 20, game)
                self.assertIsNotNone(window)
                frame = {}

                def framed():
                    extents = xsession.run(env, "xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout
                    if "=" not in extents:
                        return False
                    frame["left"], _, frame["top"], _ = map(int, extents.split("=")[1].split(","))
                    return frame["top"] > 0

                self.assertTrue(xsession.wait_for(framed, 10), "openbox frames the window")
                place = {}

                def frame_on_screen():
                    # The game places itself once it knows its frame.
                    info = xsession.run(env, "xwininfo", "-id", window).stdout
                    place["x"] = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)) - frame["left"]
                    place["y"] = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)) - frame["top"]
                    return place["x"] >= 0 and place["y"] >= 0

                self.assertTrue(xsession.wait_for(frame_on_screen, 10),
                                f"the frame's top-left corner on the screen, not at {place}")

    def test_started_from_another_folder_it_finds_its_pictures(self):
        with xsession.display(screen=(1600, 900)) as env:
            game = self.start(env, cwd="/")
            with xsession.evidence(self, env, game):
                shot = settled(env, game, 1)
                self.assertNotIn("cannot be opened", xsession.said(game))
                self.assertTrue((shot == self.picture).all(), "the same picture as from the source folder")


def differing(shot, picture, factor, left=0, top=0):
    """How many screen pixels are not the picture enlarged factor times at (left, top), its texts
    aside, or not black around it. Where the window is smaller than that, only the part of the
    picture it holds is compared."""
    height, width = shot.shape[:2]
    if height == 0 or width == 0:
        return WIDTH * HEIGHT * factor * factor
    expected = numpy.zeros_like(shot)
    compared = numpy.ones((height, width), dtype=bool)
    rows, columns = max(0, min(HEIGHT * factor, height - top)), max(0, min(WIDTH * factor, width - left))
    expected[top:top + rows, left:left + columns] = enlarge(picture, factor)[:rows, :columns]
    compared[top:top + rows, left:left + columns] = outside_texts(factor)[:rows, :columns]
    return int((~(shot == expected).all(axis=2) & compared).sum())


def root_window(env):
    return re.search(r"Window id: (0x[0-9a-f]+)", xsession.run(env, "xwininfo", "-root").stdout).group(1)


def launch(env, arguments=(), cwd=xsession.SOURCE, extra_env=None):
    """Starts the game with a home and runtime folder of its own; what it says goes to files."""
    private = tempfile.mkdtemp(prefix="velmora-scaling-")
    os.chmod(private, 0o700)
    out, err = xsession.appending_file(), xsession.appending_file()
    game = subprocess.Popen([os.path.abspath(xsession.BIN), *arguments], cwd=cwd, stdout=out, stderr=err,
                            env=dict(env, HOME=private, XDG_RUNTIME_DIR=private, ALSOFT_DRIVERS="null",
                                     **(extra_env or {})))
    game.out, game.err, game.private = out, err, private
    return game


def finish(game):
    xsession.stop(game)
    game.out.close()
    game.err.close()
    shutil.rmtree(game.private, True)


def settled(env, game, factor, seconds=20):
    """The window's picture as an array (rows, columns, RGB) once the field is drawn."""
    window = xsession.find_window(env, seconds, game)
    if window is None:
        raise AssertionError("no window (game %s): %s" % (game.poll(), xsession.said(game)))
    shots = []

    def drawn():
        shots.append(screenshot(env, window))
        y, x = HEIGHT * factor // 2, WIDTH * factor // 2
        return shots[-1].shape[0] > y and tuple(shots[-1][y, x]) == GREY

    xsession.wait_for(drawn, seconds, 0.3)
    return shots[-1]


def screenshot(env, window):
    """The window's client area as an array (rows, columns, RGB)."""
    info = xsession.run(env, "xwininfo", "-id", window).stdout
    width = int(re.search(r"Width:\s+(\d+)", info).group(1))
    height = int(re.search(r"Height:\s+(\d+)", info).group(1))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "shot.rgb")
        xsession.run(env, "import", "-silent", "-window", window, "-depth", "8", f"rgb:{path}")
        with open(path, "rb") as f:
            data = f.read()
    if len(data) != width * height * 3:
        return numpy.zeros((0, 0, 3), dtype=numpy.uint8)
    return numpy.frombuffer(data, dtype=numpy.uint8).reshape(height, width, 3)


if __name__ == "__main__":
    unittest.main()
