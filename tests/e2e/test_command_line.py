"""The command line: --help and --version answer at once, with no display to be had; anything
else is refused with the usage on stderr and status 2, before any window is tried."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402


def velmora(*arguments, stdout=subprocess.PIPE):
    # No display of any kind: a game that tried to start would say so and end with status 1.
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([xsession.BIN, *arguments], env=env, cwd="/", stdout=stdout, stderr=subprocess.PIPE,
                          text=True, timeout=10)


class CommandLine(unittest.TestCase):
    def test_help_names_keys_data_and_manual(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                result = velmora(flag)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(result.stdout.startswith("Usage: velmora"))
                for needed in ("Space", "brake", "Data", "/share/games/velmora/Data", "man 6 velmora", "--scale"):
                    self.assertIn(needed, result.stdout)
                # The folders tried for Data, in order: the working folder's, the installed one,
                # then the build's own source tree (the one this test runs from).
                folders = [line.split()[0] for line in result.stdout.splitlines() if line.strip().endswith("/Data")
                           or "/Data  (" in line]
                self.assertEqual(folders[:2], ["./Data", folders[1]])
                self.assertTrue(folders[1].endswith("/share/games/velmora/Data"))
                self.assertIn(os.path.join(os.path.realpath(xsession.SOURCE), "Data"), folders[2:])

    def test_version(self):
        result = velmora("--version")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertRegex(result.stdout, r"^velmora \d+\.\d+\.\d+\n$")
        with open(os.path.join(xsession.SOURCE, "CMakeLists.txt")) as cmake:
            project = re.search(r"project\(velmora VERSION (\S+)", cmake.read()).group(1)
        self.assertEqual(result.stdout, f"velmora {project}\n")

    def test_anything_else_is_refused(self):
        cases = [
            ("an unknown option", ["--fullscreen"]),
            ("a short unknown option", ["-x"]),
            ("a file name", ["Data"]),
            ("an empty argument", [""]),
            ("an unknown one beside --help", ["--help", "--bogus"]),
            ("a scale above 8", ["--scale", "9"]),
            ("a scale of 0", ["--scale=0"]),
            ("a scale that is no whole number", ["--scale", "2x"]),
            ("a scale with no number", ["--scale"]),
        ]
        for why, arguments in cases:
            with self.subTest(why):
                result = velmora(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn("Usage: velmora", result.stderr)

    def test_a_reply_that_cannot_be_written_fails(self):
        with open("/dev/full", "w") as full:
            result = velmora("--version", stdout=full)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot write", result.stderr)


if __name__ == "__main__":
    unittest.main()
