"""The Debian package, the way a user gets it: dpkg-buildpackage builds it from a copy of the
source, lintian finds no error or warning, apt-get installs it, the installed game starts from /
and draws the car, closes cleanly, and a purge leaves nothing behind. Needs root (or sudo); run
by test.sh when CI=true or VELMORA_PACKAGE_TEST=1."""
import configparser
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import xsession  # noqa: E402
from pngimage import GREY  # noqa: E402
from test_window_icon import window_icon  # noqa: E402

SUDO = [] if os.geteuid() == 0 else ["sudo"]
PROGRAM = "/usr/games/velmora"
DATA_PARENT = "/usr/share/games/velmora"
APP_ID = "io.velmora.Velmora"


def sh(*command, **kwargs):
    result = subprocess.run(list(command), capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout}\n{result.stderr}")
    return result.stdout


def copy_source(destination):
    """The files git knows (tracked or new, not ignored), so no build folder comes along."""
    if os.path.isdir(os.path.join(SOURCE, ".git")):
        names = sh("git", "-C", SOURCE, "ls-files", "-co", "--exclude-standard", "-z").split("\0")
    else:
        names = [os.path.relpath(os.path.join(root, name), SOURCE) for root, _, files in os.walk(SOURCE)
                 for name in files if not os.path.relpath(root, SOURCE).startswith("build")]
    for name in filter(None, names):
        if os.path.isfile(os.path.join(SOURCE, name)):
            os.makedirs(os.path.dirname(os.path.join(destination, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), os.path.join(destination, name))


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmora-package-")
        tree = os.path.join(cls.work, "velmora")
        copy_source(tree)
        sh("dpkg-buildpackage", "-b", "-us", "-uc", cwd=tree)
        cls.deb = glob.glob(os.path.join(cls.work, "velmora_*_*.deb"))[0]
        cls.changes = glob.glob(os.path.join(cls.work, "velmora_*.changes"))[0]
        cls.contents = os.path.join(cls.work, "contents")
        sh("dpkg-deb", "-x", cls.deb, cls.contents)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_lintian_finds_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", self.changes], capture_output=True, text=True)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_fields_and_files(self):
        fields = {name: sh("dpkg-deb", "-f", self.deb, name).strip() for name in ("Section", "Depends", "Version")}
        self.assertEqual(fields["Section"], "games")
        for needed in ("libsdl2", "libopenal", "fonts-ipafont-gothic"):
            self.assertIn(needed, fields["Depends"])
        listed = set(sh("dpkg-deb", "-c", self.deb).split())
        for path in [PROGRAM, f"{DATA_PARENT}/Data/caring.png", "/usr/share/man/man6/velmora.6.gz",
                     f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg", "/usr/share/doc/velmora/copyright"] + \
                [f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png" for size in (16, 24, 32, 48, 64, 128, 256, 512)]:
            self.assertIn("." + path, listed)

        # Hardened as debian/rules asks (lintian only mentions some of these, as information).
        program = self.contents + PROGRAM
        dynamic = sh("readelf", "-d", "-W", program)
        self.assertRegex(dynamic, r"FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b", "bind now, position independent")
        self.assertIn("GNU_RELRO", sh("readelf", "-l", "-W", program))
        symbols = sh("readelf", "--dyn-syms", "-W", program)
        self.assertIn("__stack_chk_fail", symbols, "stack protector")
        self.assertRegex(symbols, r"__\w+_chk@", "fortified functions")

        # The program's version is the package's, and the manual page renders without warnings.
        version = subprocess.run([self.contents + PROGRAM, "--version"], capture_output=True, text=True)
        self.assertEqual(version.stdout, f"velmora {fields['Version']}\n")
        page = subprocess.run(["man", "--warnings", "-l", self.contents + "/usr/share/man/man6/velmora.6.gz"],
                              capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual((page.returncode, page.stderr), (0, ""))
        for section in ("KEYS", "GAMEPAD", "FILES", "ENVIRONMENT", "EXIT STATUS", f"{DATA_PARENT}/Data",
                        "SDL_RENDER_DRIVER", "SDL_VIDEODRIVER", "ALSOFT_DRIVERS"):
            self.assertIn(section, page.stdout)

    def test_launcher_and_software_centre_entry(self):
        desktop = f"{self.contents}/usr/share/applications/{APP_ID}.desktop"
        sh("desktop-file-validate", desktop)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop, encoding="utf-8")
        launcher = entry["Desktop Entry"]
        self.assertEqual((launcher["Exec"], launcher["Path"], launcher["Icon"]), (PROGRAM, DATA_PARENT, APP_ID))

        metainfo = f"{self.contents}/usr/share/metainfo/{APP_ID}.metainfo.xml"
        sh("appstreamcli", "validate", "--pedantic", "--no-net", metainfo)
        # The software centres' view: compose keeps the program, with its icon.
        out = os.path.join(self.work, "compose")
        result = subprocess.run(["appstreamcli", "compose", "--no-color", "--origin=velmora", f"--result-root={out}",
                                 self.contents], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("gui-app-without-icon", result.stdout)
        catalog = "".join(open(path, errors="replace").read() for path in glob.glob(f"{out}/**/*.xml*", recursive=True)
                          if not path.endswith(".gz"))
        catalog += "".join(sh("zcat", path) for path in glob.glob(f"{out}/**/*.xml.gz", recursive=True))
        self.assertIn(f"<id>{APP_ID}</id>", catalog)
        self.assertIn("<icon type=\"cached\"", catalog)
        self.assertTrue(glob.glob(f"{out}/**/icons/**/{APP_ID}.png", recursive=True))

    def test_install_run_purge(self):
        sh(*SUDO, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y",
           "./" + os.path.basename(self.deb), cwd=self.work)
        installed = [path for path in sh("dpkg", "-L", "velmora").splitlines() if os.path.isfile(path)]
        try:
            self.assertIn(PROGRAM, installed)
            with xsession.display() as env:
                game = xsession.start_game(env, cwd="/", binary=PROGRAM, extra_env={"ALSOFT_DRIVERS": "null"})
                try:
                    with xsession.evidence(self, env, game):
                        window = xsession.find_window(env)
                        self.assertIsNotNone(window)
                        time.sleep(1.0)
                        shot = xsession.capture(env, window)
                        self.assertEqual(shot.pixel(600, 300), GREY)
                        # The car starts centred on the top-left corner: a quarter of it shows there.
                        self.assertTrue(any(shot.pixel(x, y) != GREY for x in range(0, 40) for y in range(0, 20)))
                        self.assertEqual((window_icon(env, window) or [])[:2], [64, 64], "the window has its icon")
                        xsession.close_window(env, window)
                        status, err = xsession.finish(game)
                        self.assertEqual(status, 0, err)
                        self.assertNotIn("Data/", err, "started from / it still finds its pictures and sounds")
                finally:
                    if game.poll() is None:
                        game.kill()
                        game.wait()
        finally:
            sh(*SUDO, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "purge", "-y", "velmora")
        self.assertEqual([path for path in installed if os.path.exists(path)], [])
        self.assertFalse(os.path.exists(DATA_PARENT))
        self.assertEqual(subprocess.run(["dpkg", "-s", "velmora"], capture_output=True).returncode, 1)


if __name__ == "__main__":
    unittest.main()
