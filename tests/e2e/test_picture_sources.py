"""The committed pixel-art pictures and icons are exactly what their sources make."""
import os
import sys
import unittest

SOURCE = os.environ.get("VELMORA_SOURCE_DIR", os.getcwd())
sys.path.insert(0, os.path.join(SOURCE, "tools"))
sys.path.insert(0, os.path.dirname(__file__))
import pixels  # noqa: E402
import pngimage  # noqa: E402


# Compared as RGBA rows, not as file bytes, which another zlib may pack differently.
def made(source, scale=None):
    with open(os.path.join(SOURCE, source), encoding="utf-8") as f:
        art, own_scale, _ = pixels.parse(f.read(), source)
    return [bytes(c for p in row for c in p) for row in pixels.enlarge(art, scale or own_scale)]


def committed(path):
    image = pngimage.read(os.path.join(SOURCE, path))
    return [bytes(row) for row in image.rows] if image.channels == 4 else None


class CommittedOutputs(unittest.TestCase):
    # A source edited without running tools/make-pictures.sh or tools/make-icons.sh, or an
    # output edited by hand, shows up here.
    def test_outputs_match_their_sources(self):
        icon = "packaging/icons/hicolor/{0}x{0}/apps/io.velmora.Velmora.png"
        cases = [(f"assets/pictures/{name}.pix", None, f"Data/{name}.png") for name in ("caring", "car", "handle")]
        cases += [(f"assets/icon/velmora-{size}.pix", 1, icon.format(size)) for size in (16, 22, 24, 32)]
        cases += [("assets/icon/velmora-24.pix", 2, icon.format(48)), ("assets/icon/velmora-32.pix", 2, icon.format(64))]
        for source, scale, output in cases:
            with self.subTest(output):
                self.assertTrue(made(source, scale) == committed(output), f"run the maker again after editing {source}")


class Format(unittest.TestCase):
    HEAD = "size 4 2\ncolour . none\ncolour K 102030\n"

    def test_pixels_and_mirror(self):
        art, scale, _ = pixels.parse("# two rows\nsize 3 2\nscale 5\nmirror\ncolour . none\ncolour K 102030\n"
                                     "pixels\n.K\nK.\n")
        self.assertEqual(scale, 5)
        none, dark = (0, 0, 0, 0), (0x10, 0x20, 0x30, 255)
        self.assertEqual(art, [[none, dark, none], [dark, none, dark]], "the middle column is not doubled")

    def test_malformed_sources_are_refused_with_their_line(self):
        cases = [
            ("short row", self.HEAD + "pixels\nKKKK\nKKK\n", ":6:"),
            ("long row", self.HEAD + "pixels\nKKKKK\nKKKK\n", ":5:"),
            ("unknown key", self.HEAD + "pixels\nKKKK\nKxKK\n", ":6:"),
            ("missing row", self.HEAD + "pixels\nKKKK\n", "expected 2 rows"),
            ("bad colour", "size 4 2\ncolour K 1020\npixels\n", ":2:"),
            ("unknown word", self.HEAD + "colours\npixels\n", ":4:"),
        ]
        for why, text, where in cases:
            with self.subTest(why):
                with self.assertRaises(pixels.PixError) as caught:
                    pixels.parse(text, "t.pix")
                self.assertIn(where, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
