"""The Debian package: it builds, installs, validates, starts from the desktop's point of view
(another working directory) and draws the car, and removes without leaving anything behind.
Needs root (or sudo); run by test.sh when CI=true or VELMORA_PACKAGE_TEST=1."""
import glob
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import xsession  # noqa: E402

SUDO = [] if os.geteuid() == 0 else ["sudo"]
GREY = (100, 100, 100)


def sh(*command, **kwargs):
    result = subprocess.run(list(command), capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout}\n{result.stderr}")
    return result.stdout


class Package(unittest.TestCase):
    def test_install_run_remove(self):
        build = os.path.join(SOURCE, "build-package")
        sh("cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_INSTALL_PREFIX=/usr",
           "-DBUILD_TESTING=OFF")
        sh("cmake", "--build", build, "-j2", "--target", "velmora")
        for old in glob.glob(os.path.join(build, "velmora_*.deb")):
            os.remove(old)
        sh("cpack", "-G", "DEB", cwd=build)
        package = glob.glob(os.path.join(build, "velmora_*.deb"))[0]
        depends = sh("dpkg-deb", "-f", package, "Depends")
        for needed in ("libsdl2", "libopenal", "fonts-ipafont-gothic"):
            self.assertIn(needed, depends)

        sh(*SUDO, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", package)
        installed = [path for path in sh("dpkg", "-L", "velmora").splitlines() if os.path.isfile(path)]
        try:
            self.assertIn("/usr/bin/velmora", installed)
            self.assertIn("/usr/share/velmora/Data/caring.png", installed)
            sh("desktop-file-validate", "/usr/share/applications/io.velmora.Velmora.desktop")
            sh("appstreamcli", "validate", "--no-net", "/usr/share/metainfo/io.velmora.Velmora.metainfo.xml")

            with xsession.display() as env, tempfile.TemporaryDirectory():
                game = xsession.start_game(env, cwd="/", binary="/usr/bin/velmora")
                try:
                    window = xsession.find_window(env)
                    self.assertIsNotNone(window)
                    time.sleep(1.0)
                    shot = xsession.capture(env, window)
                    self.assertEqual(shot.pixel(600, 300), GREY)
                    # The car starts centred on the top-left corner: a quarter of it shows there.
                    self.assertTrue(any(shot.pixel(x, y) != GREY for x in range(0, 40) for y in range(0, 20)))
                    xsession.close_window(env, window)
                    status, err = xsession.finish(game)
                    self.assertEqual(status, 0, err)
                    self.assertNotIn("Data/", err, "started from / it still finds its pictures and sounds")
                finally:
                    if game.poll() is None:
                        game.kill()
                        game.wait()
        finally:
            sh(*SUDO, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "remove", "--purge", "-y", "velmora")
        left = [path for path in installed if os.path.exists(path)]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists("/usr/share/velmora"))


if __name__ == "__main__":
    unittest.main()
