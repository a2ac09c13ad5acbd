"""The game as a native Wayland client: weston (its X11 backend, inside Xvfb) as the compositor,
SDL's Wayland driver with its client-side decorations. It starts, draws, and closes from its own
close button with status 0 and nothing on stderr (finishing fontconfig under the decorations'
font caches once aborted it at this point); its app id names the launcher, so the compositor
shows the program's icon."""
import contextlib
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import pngimage  # noqa: E402
import xsession  # noqa: E402
from pngimage import GREY  # noqa: E402

WIDTH, HEIGHT = 1200, 600
SOCKET = "velmora-test"


def capture_output(env):
    """Weston's output window (the whole Xvfb screen) as a pngimage.Image."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "screen.png")
        xsession.run(env, "import", "-silent", "-window", "root", f"PNG24:{path}")
        return pngimage.read(path)


def grey_area(shot):
    """(left, top) of the game's client area, found from the grey field around its middle, or
    None. Checked by its width: the car and the panel sit at its edges, not across it."""
    def run_along(x, y, dx, dy):
        while 0 <= x + dx < shot.width and 0 <= y + dy < shot.height and shot.pixel(x + dx, y + dy) == GREY:
            x, y = x + dx, y + dy
        return x, y

    for y in range(0, shot.height, 20):
        for x in range(0, shot.width, 20):
            if shot.pixel(x, y) != GREY:
                continue
            (start, _), (end, _) = run_along(x, y, -1, 0), run_along(x, y, 1, 0)
            middle = (start + end) // 2
            _, top = run_along(middle, y, 0, -1)
            (left, _), (right, _) = run_along(middle, top + HEIGHT // 2, -1, 0), run_along(middle, top + HEIGHT // 2, 1, 0)
            if right - left + 1 == WIDTH:
                return left, top
    return None


@contextlib.contextmanager
def compositor():
    """weston on its X11 backend inside a private Xvfb; yields (X environment, game environment)."""
    with xsession.display(window_manager=False) as x_env, tempfile.TemporaryDirectory() as runtime:
        os.chmod(runtime, 0o700)
        compositor_env = dict(x_env, XDG_RUNTIME_DIR=runtime)
        with open(os.path.join(runtime, "weston.log"), "w") as log:
            weston = subprocess.Popen(["weston", "--backend=x11-backend.so", "--use-pixman", f"--socket={SOCKET}",
                                       "--width=1500", "--height=800", "--idle-time=0"],
                                      env=compositor_env, stdout=log, stderr=subprocess.STDOUT)
        try:
            if not xsession.wait_for(lambda: os.path.exists(os.path.join(runtime, SOCKET)), 20):
                raise AssertionError("weston did not start")
            game_env = dict(compositor_env, WAYLAND_DISPLAY=SOCKET, SDL_VIDEODRIVER="wayland", ALSOFT_DRIVERS="null")
            game_env.pop("DISPLAY")
            yield x_env, game_env
        finally:
            xsession.stop(weston)


class NativeWayland(unittest.TestCase):
    def test_starts_draws_and_closes_cleanly(self):
        with compositor() as (x_env, game_env):
            game = xsession.start_game(game_env)
            try:
                # The game pauses until its window has the keyboard: a click in the middle of the
                # output, where the window is placed, gives it.
                time.sleep(2.0)
                self.assertIsNone(game.poll(), "the game ended at start-up")
                found = []

                def drawn():
                    xsession.run(x_env, "xdotool", "mousemove", "750", "400", "click", "1")
                    found[:] = [grey_area(capture_output(x_env))]
                    return found[0] is not None

                self.assertTrue(xsession.wait_for(drawn, 30, 1.0), "the game drew no field")
                left, top = found[0]
                shot = capture_output(x_env)
                inside = [shot.pixel(left + x, top + y) for x in range(0, WIDTH, 10) for y in range(0, HEIGHT, 10)]
                self.assertGreater(inside.count(GREY), len(inside) // 2)
                self.assertTrue(any(pixel != GREY for pixel in inside), "the car and the panel are drawn too")

                # The decorations' close button: the right-most button of the title bar above.
                xsession.run(x_env, "xdotool", "mousemove", str(left + WIDTH - 16), str(top - 12), "click", "1")
                status, err = xsession.finish(game, seconds=15)
                self.assertEqual(status, 0, err)
                self.assertEqual(err, "")
            finally:
                xsession.stop(game)

    def test_the_app_id_names_the_launcher(self):
        # The compositor finds the launcher (and so the icon) by the app id; the protocol log says
        # which one the window asked for.
        with compositor() as (_, game_env):
            game = xsession.start_game(game_env, extra_env={"WAYLAND_DEBUG": "client"})
            try:
                asked = xsession.wait_for(lambda: ".set_app_id(" in xsession.said(game), 30)
                log = xsession.said(game)
            finally:
                xsession.stop(game)
                xsession.finish(game)
            self.assertTrue(asked, "the window never asked for an app id")
            app_id = log.split(".set_app_id(", 1)[1].split(")", 1)[0]
            self.assertEqual(app_id, '"io.velmora.Velmora"')
            self.assertTrue(os.path.exists(os.path.join(xsession.SOURCE, "packaging", "io.velmora.Velmora.desktop.in")))


if __name__ == "__main__":
    unittest.main()
