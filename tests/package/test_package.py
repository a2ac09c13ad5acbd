"""The Debian package, the way a user gets it: dpkg-buildpackage builds it from a copy of the
source, lintian finds no error or warning, apt-get installs it, the installed game starts from /
and draws the car, closes cleanly, and a purge leaves nothing behind. Needs root (or sudo); run
by test.sh when CI=true or VELMORA_PACKAGE_TEST=1."""
import configparser
import glob
import os
import re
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


# Prints, for each screen (WIDTHxHEIGHT) after the metainfo file, whether libappstream finds the
# component's requirements met on it.
SATISFIED = """
import sys
import gi
gi.require_version("AppStream", "1.0")
from gi.repository import AppStream, Gio
metadata = AppStream.Metadata()
metadata.parse_file(Gio.File.new_for_path(sys.argv[1]), AppStream.FormatKind.XML)
requirements = metadata.get_component().get_requires()
assert requirements, "no requirements"
for screen in sys.argv[2:]:
    sides = sorted(map(int, screen.split("x")))
    system = AppStream.SystemInfo()
    # Longest first: in libappstream 0.16 setting the longest side sets the shortest one too.
    system.set_display_length(AppStream.DisplaySideKind.LONGEST, sides[1])
    system.set_display_length(AppStream.DisplaySideKind.SHORTEST, sides[0])
    assert [system.get_display_length(AppStream.DisplaySideKind.SHORTEST),
            system.get_display_length(AppStream.DisplaySideKind.LONGEST)] == sides, screen
    met = all(r.is_satisfied(system, None)[0] == AppStream.CheckResult.TRUE for r in requirements)
    print(screen, "yes" if met else "no")
"""


def system_python():
    """Debian's python3, which has the GObject bindings that libappstream is reached through."""
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def sh(*command, **kwargs):
    result = subprocess.run(list(command), capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout}\n{result.stderr}")
    return result.stdout


def autopkgtests(tree):
    """The tests debian/tests/control names."""
    with open(os.path.join(tree, "debian", "tests", "control"), encoding="utf-8") as control:
        return [name for line in control if line.startswith("Tests:")
                for name in line[len("Tests:"):].replace(",", " ").split()]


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
        # Removed even when the build fails, which ends setUpClass before any test runs.
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        tree = os.path.join(cls.work, "velmora")
        copy_source(tree)
        cls.tree = tree
        cls.build_log = sh("dpkg-buildpackage", "-b", "-us", "-uc", cwd=tree)
        cls.deb = glob.glob(os.path.join(cls.work, "velmora_*_*.deb"))[0]
        cls.changes = glob.glob(os.path.join(cls.work, "velmora_*.changes"))[0]
        cls.contents = os.path.join(cls.work, "contents")
        sh("dpkg-deb", "-x", cls.deb, cls.contents)

    def test_lintian_finds_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", self.changes], capture_output=True, text=True)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_build_runs_the_tests_that_need_no_display(self):
        # dh_auto_test's ctest summary: the unit, sound and input tests ran and passed; the
        # end-to-end ones, which need an X server, were left to test.sh and the autopkgtest.
        summary = [line for line in self.build_log.splitlines() if "% tests passed" in line]
        self.assertEqual(len(summary), 1, "dh_auto_test ran no tests")
        self.assertRegex(summary[0], r"100% tests passed, 0 tests failed out of \d+")
        ran = set(re.findall(r"Test +#\d+: (\S+) \.", self.build_log))
        for suite in ("Text.", "Driving.", "PlaybackTest.", "Controllers.", "KeyTable."):
            self.assertTrue(any(name.startswith(suite) for name in ran), suite)
        self.assertEqual([name for name in ran if name.startswith("e2e")], [])

    def test_fields_and_files(self):
        fields = {name: sh("dpkg-deb", "-f", self.deb, name).strip() for name in ("Section", "Depends", "Version")}
        self.assertEqual(fields["Section"], "games")
        for needed in ("libsdl2", "libopenal"):
            self.assertIn(needed, fields["Depends"])
        # Any Japanese gothic font will do, the two the game was made with first.
        self.assertIn("fonts-ipafont-gothic | fonts-noto-cjk | fonts-japanese-gothic", fields["Depends"])
        listed = set(sh("dpkg-deb", "-c", self.deb).split())
        for path in [PROGRAM, f"{DATA_PARENT}/Data/caring.png", "/usr/share/man/man6/velmora.6.gz",
                     f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg", "/usr/share/doc/velmora/copyright", "/usr/share/doc/velmora/README.md.gz"] + \
                [f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png" for size in (16, 24, 32, 48, 64, 128, 256, 512)]:
            self.assertIn("." + path, listed)

        # Hardened as debian/rules asks (lintian only mentions some of these, as information).
        program = self.contents + PROGRAM
        # Nothing of the place it was built in: the program is the same wherever it is built, and
        # the installed game never looks into a build tree.
        with open(program, "rb") as binary:
            self.assertNotIn(self.work.encode(), binary.read())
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
        for section in ("[-h|--help|--version]", "KEYS", "GAMEPAD", "FILES", "ENVIRONMENT", "EXIT STATUS",
                        f"{DATA_PARENT}/Data", "$XDG_RUNTIME_DIR/Velmora♪.lock", "~/.cache/velmora/Velmora♪.lock",
                        "SDL_RENDER_DRIVER", "SDL_VIDEODRIVER", "ALSOFT_DRIVERS"):
            self.assertIn(section, page.stdout)

    def test_the_installed_readme_links_to_what_is_installed(self):
        # Every link of the README and of the pages beside it names a file of the package, found
        # from the page's own folder, compressed or not as dh_compress left it.
        doc = f"{self.contents}/usr/share/doc/velmora"
        pages = [path for path in glob.glob(f"{doc}/**/*", recursive=True) if re.search(r"\.md(\.gz)?$", path)]
        self.assertIn(f"{doc}/README.md.gz", pages)
        for page in pages:
            with self.subTest(os.path.relpath(page, doc)):
                if page.endswith(".gz"):
                    text = sh("zcat", page)
                else:
                    with open(page, encoding="utf-8") as f:
                        text = f.read()
                targets = [target.split("#")[0] for target in re.findall(r"\]\(([^)\s]+)\)", text)
                           if not re.match(r"[a-z]+:", target)]
                if page.endswith("README.md.gz"):
                    self.assertIn("docs/sports-car.png", targets)
                    self.assertTrue(any(target.startswith("docs/testing.md") for target in targets), targets)
                dead = [target for target in targets if target and not os.path.isfile(
                    os.path.join(os.path.dirname(page), target))]
                self.assertEqual(dead, [])

    def test_launcher_and_software_centre_entry(self):
        desktop = f"{self.contents}/usr/share/applications/{APP_ID}.desktop"
        sh("desktop-file-validate", desktop)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop, encoding="utf-8")
        launcher = entry["Desktop Entry"]
        self.assertEqual((launcher["Exec"], launcher["Path"], launcher["Icon"]), (PROGRAM, DATA_PARENT, APP_ID))
        # A desktop in Japanese shows and finds the launcher in Japanese; the name is the same everywhere.
        for key in ("Comment[ja]", "Keywords[ja]"):
            self.assertRegex(launcher.get(key, ""), "[\u3040-\u30ff\u4e00-\u9fff]", key)
        self.assertNotIn("Name[ja]", launcher)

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
        # The Japanese summary and description reach the catalog the software centres read.
        self.assertRegex(catalog, "<summary xml:lang=\"ja\">[^<]*ラジコンカー")
        self.assertRegex(catalog, "<description xml:lang=\"ja\">\\s*<p>[^<]*ラジコンカー")
        self.assertIn("<icon type=\"cached\"", catalog)
        self.assertTrue(glob.glob(f"{out}/**/icons/**/{APP_ID}.png", recursive=True))

    def test_software_centre_finds_the_screens_that_fit_the_window(self):
        # libappstream's own judgement, as a software centre makes it for the screen at hand: the
        # 1200 x 600 window fits a laptop's 1366 x 768 and a 1920 x 1080 screen, not 1024 x 768.
        metainfo = f"{self.contents}/usr/share/metainfo/{APP_ID}.metainfo.xml"
        screens = {"1366x768": True, "1920x1080": True, "1024x768": False, "1280x720": True, "1200x600": True,
                   "1199x900": False, "1600x599": False}
        result = subprocess.run([system_python(), "-c", SATISFIED, metainfo, *screens], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(dict(line.split() for line in result.stdout.splitlines()),
                         {screen: "yes" if fits else "no" for screen, fits in screens.items()})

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
            # debian/tests against the installed package, the way autopkgtest runs them: from the
            # source tree, failing on a non-zero status or on anything written to stderr.
            for test in autopkgtests(self.tree):
                with self.subTest(test), tempfile.TemporaryDirectory() as scratch:
                    result = subprocess.run([os.path.join(self.tree, "debian", "tests", test)], cwd=self.tree,
                                            env=dict(os.environ, AUTOPKGTEST_TMP=scratch), capture_output=True,
                                            text=True, timeout=300)
                    self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
        finally:
            sh(*SUDO, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "purge", "-y", "velmora")
        self.assertEqual([path for path in installed if os.path.exists(path)], [])
        self.assertFalse(os.path.exists(DATA_PARENT))
        self.assertEqual(subprocess.run(["dpkg", "-s", "velmora"], capture_output=True).returncode, 1)


if __name__ == "__main__":
    unittest.main()
