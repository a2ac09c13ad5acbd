"""play.sh and test.sh for someone who is neither root nor has sudo: with packages missing, they
say in one line what to run as root, and stop before building anything."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

STUBS = {
    "id": "#!/bin/sh\necho 1000\n",                       # not root
    "dpkg-query": "#!/bin/sh\nexit 1\n",                   # nothing installed
    "cmake": "#!/bin/sh\necho cmake ran >&2\nexit 1\n",    # building must not start
}


class WithoutRoot(unittest.TestCase):
    def run_script(self, script):
        """Runs the script with a PATH of only the tools it needs and the stubs: no sudo."""
        with tempfile.TemporaryDirectory() as bin_dir:
            for tool in ("bash", "dirname", "grep"):
                os.symlink(subprocess.check_output(["which", tool], text=True).strip(), os.path.join(bin_dir, tool))
            for name, body in STUBS.items():
                path = os.path.join(bin_dir, name)
                with open(path, "w") as stub:
                    stub.write(body)
                os.chmod(path, 0o755)
            return subprocess.run([os.path.join(xsession.SOURCE, script)], env={"PATH": bin_dir}, cwd="/",
                                  capture_output=True, text=True, timeout=30)

    def test_one_line_says_what_to_run_as_root(self):
        cases = [
            ("play.sh", ["libsdl2-dev", "libopenal-dev"], ["libgtest-dev", "xvfb"]),
            ("test.sh", ["libsdl2-dev", "libgtest-dev", "xvfb", "weston", "lintian"], []),
        ]
        for script, named, not_named in cases:
            with self.subTest(script):
                result = self.run_script(script)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn("as root", lines[0])
                words = lines[0].split()
                self.assertIn("apt-get", words)
                for package in named:
                    self.assertIn(package, words)
                for package in not_named:
                    self.assertNotIn(package, words)


if __name__ == "__main__":
    unittest.main()
