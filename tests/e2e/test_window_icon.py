"""The window's icon: the game gives its window the program's own icon, read from Data/icon.png
(the 64-pixel picture of the desktop icon set), pixel for pixel; without a usable icon file it
says which file and why, and runs on with the window system's default icon (openbox gives
such windows a 48-pixel icon of its own)."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import pngimage  # noqa: E402
from pngimage import GREY  # noqa: E402
import xsession  # noqa: E402

ICON = os.path.join(xsession.SOURCE, "Data", "icon.png")
HICOLOR_64 = os.path.join(xsession.SOURCE, "packaging", "icons", "hicolor", "64x64", "apps", "io.velmora.Velmora.png")


def window_icon(env, window):
    """_NET_WM_ICON as a flat list of cardinals (width, height, ARGB pixels...), or None."""
    result = xsession.run(env, "xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON")
    if "=" not in result.stdout:
        return None
    return [int(value) for value in result.stdout.split("=", 1)[1].replace(",", " ").split()]


def truncate(path):
    with open(path, "rb") as f:
        head = f.read(os.path.getsize(path) // 2)
    with open(path, "wb") as f:
        f.write(head)


def write_text(path):
    with open(path, "w") as f:
        f.write("a text file, long enough for a PNG header\n")


class WindowIcon(xsession.OnDisplay):
    def run_game(self, damage=None):
        """Starts the game on a copy of Data/ (damaged as asked); its icon property, status, stderr."""
        with tempfile.TemporaryDirectory() as folder:
            xsession.copy_data(folder)
            if damage is not None:
                damage(os.path.join(folder, "Data", "icon.png"))
            game = xsession.start_game(self.env, cwd=folder, extra_env={"ALSOFT_DRIVERS": "null"})
            try:
                with xsession.evidence(self, self.env, game):
                    window = xsession.find_window(self.env)
                    self.assertIsNotNone(window, "the game opened no window")
                    # Past start-up, so closing ends a running game: it has drawn the field.
                    self.assertTrue(xsession.wait_for(
                        lambda: xsession.capture(self.env, window).pixel(600, 300) == GREY, 20, 0.1),
                        "the game drew its field")
                    icon = window_icon(self.env, window)
                    xsession.close_window(self.env, window)
                    status, err = xsession.finish(game)
            finally:
                xsession.kill(game)
        return icon, status, err

    def test_the_window_shows_the_program_icon(self):
        with open(ICON, "rb") as window_file, open(HICOLOR_64, "rb") as desktop_file:
            self.assertEqual(window_file.read(), desktop_file.read(), "the window and the desktop show one icon")
        picture = pngimage.read(ICON)
        expected = [picture.width, picture.height]
        for row in picture.rows:
            for x in range(picture.width):
                r, g, b, a = row[4 * x:4 * x + 4]
                expected.append(a << 24 | r << 16 | g << 8 | b)

        icon, status, err = self.run_game()
        self.assertEqual((status, err), (0, ""))
        self.assertIsNotNone(icon, "the window has no icon")
        self.assertEqual(icon[:2], expected[:2])
        self.assertTrue(icon == expected, "the window's icon is not Data/icon.png pixel for pixel")

    def test_without_a_usable_icon_the_game_runs_on(self):
        cases = [
            ("missing", os.remove, "No such file or directory"),
            ("truncated", truncate, "truncated or damaged"),
            ("not a picture", write_text, "not a PNG"),
        ]
        for why, damage, said in cases:
            with self.subTest(why):
                icon, status, err = self.run_game(damage)
                # The window manager may give an icon of its own: it is not ours.
                self.assertTrue(icon is None or icon[:2] != [64, 64], "the window shows an icon it could not read")
                self.assertEqual(status, 0, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("Data/icon.png", err)
                self.assertIn(said, err)


if __name__ == "__main__":
    unittest.main()
