"""Bad input and faults, end to end: the real program in a real window under Xvfb keeps running
(or ends) as it should, never crashes or hangs, and says on stderr what was wrong. A second copy,
and focus lost and regained while a key is held, are covered with the window in test_window."""
import contextlib
import os
import pwd
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402
from pngimage import GREY  # noqa: E402

PICTURES = ["caring.png", "handle.png", "Accel.png"]
SOUNDS = ["Energy.wav", "Energy2.wav", "tiresound.wav", "gear.wav"]
FIXTURES = os.path.join(xsession.SOURCE, "tests", "fixtures")


def missing(name):
    return lambda data: os.remove(os.path.join(data, name))


def every_file_removed(data):
    for name in os.listdir(data):
        os.remove(os.path.join(data, name))


def emptied(name):
    return lambda data: open(os.path.join(data, name), "wb").close()


def truncated(name):
    def damage(data):
        path = os.path.join(data, name)
        with open(path, "rb") as f:
            head = f.read(os.path.getsize(path) // 2)
        with open(path, "wb") as f:
            f.write(head)
    return damage


def fifo(name):
    def damage(data):
        os.remove(os.path.join(data, name))
        os.mkfifo(os.path.join(data, name))
    return damage


def folder_instead(name):
    def damage(data):
        os.remove(os.path.join(data, name))
        os.mkdir(os.path.join(data, name))
    return damage


def linked(name, target):
    def damage(data):
        os.remove(os.path.join(data, name))
        os.symlink(target, os.path.join(data, name))
    return damage


def written(name, make):
    def damage(data):
        with open(os.path.join(data, name), "wb") as f:
            make(f)
    return damage


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def text_bomb(f):
    """1.6 MB: a small picture behind 200 compressed text chunks of 8 MB each."""
    text = png_chunk(b"zTXt", b"Comment\x00\x00" + zlib.compress(bytes(8 << 20), 9))
    f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)))
    f.write(text * 200)
    f.write(png_chunk(b"IDAT", zlib.compress((b"\x00" + bytes([0, 0, 0, 1, 0, 0])) * 2))
            + png_chunk(b"IEND", b""))


def pixel_bomb(f):
    """250 KB: 8000 x 8000 RGBA, a quarter gigabyte decoded."""
    squeeze = zlib.compressobj(9)
    row = b"\x00" + bytes(4 * 8000)
    pixels = b"".join(squeeze.compress(row) for _ in range(8000)) + squeeze.flush()
    f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 8000, 8000, 8, 6, 0, 0, 0))
            + png_chunk(b"IDAT", pixels) + png_chunk(b"IEND", b""))


def long_wave(data_bytes):
    """A well-formed 16-bit stereo WAVE whose data chunk holds data_bytes (sparse: no disk used)."""
    def make(f):
        riff = min(36 + data_bytes, 0xFFFFFFFF)
        f.write(b"RIFF" + struct.pack("<I", riff) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16)
                + b"data" + struct.pack("<I", min(data_bytes, 0xFFFFFFFF)))
        f.truncate(44 + data_bytes)
    return make


def replaced(name, source):
    return lambda data: shutil.copyfile(source if os.path.isabs(source) else os.path.join(data, source),
                                        os.path.join(data, name))


def field_shown(env, window, seconds=20):
    """Whether the window shows the grey field within the time: on a busy machine the first
    frames can come a few seconds after the window."""
    def grey():
        try:
            return xsession.capture(env, window).pixel(600, 300) == GREY
        except OSError:
            return False
    return xsession.wait_for(grey, seconds, 0.5)


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def corner(env, window):
    """The top-left corner, where the car stands at rest."""
    shot = xsession.capture(env, window)
    return [shot.pixel(x, y) for y in range(0, 60, 4) for x in range(0, 80, 4)]


def press(key):
    """Holds the key, with the window focused, until the car in the corner changes: the game
    has taken the key and acted on it (the passenger car chosen, or its missing picture hiding
    the car)."""
    def drive(env, window):
        xsession.run(env, "xdotool", "windowactivate", "--sync", window)
        before = corner(env, window)
        xsession.run(env, "xdotool", "keydown", key)
        try:
            taken = xsession.wait_for(lambda: corner(env, window) != before, 20, 0.0)
        finally:
            xsession.run(env, "xdotool", "keyup", key)
        assert taken, f"the car in the corner changed while {key} was held"
    return drive


class Faults(xsession.OnDisplay):
    def run_damaged(self, damage, extra_env=None, drive=None):
        """Starts the game on a damaged copy of Data/, checks it draws frames (after drive, which
        may press keys, has run), closes it; stderr. The peak RSS is left in self.peak_mib.
        Sound goes to OpenAL Soft's null output unless the case says otherwise, so that sound
        files are opened (and found wanting) on a machine without a sound card too."""
        extra_env = extra_env or {"ALSOFT_DRIVERS": "null"}
        with tempfile.TemporaryDirectory() as folder:
            if damage is not None:
                xsession.copy_data(folder)
                damage(os.path.join(folder, "Data"))
            game = xsession.start_game(self.env, cwd=folder, extra_env=extra_env)
            try:
                with xsession.evidence(self, self.env, game):
                    window = xsession.find_window(self.env)
                    self.assertIsNotNone(window, "no window")
                    self.assertTrue(field_shown(self.env, window), "the frame loop draws the field")
                    if drive is not None:
                        drive(self.env, window)
                        self.assertTrue(field_shown(self.env, window), "the frame loop goes on")
                    self.assertIsNone(game.poll(), "the game ended by itself")
                    self.peak_mib = peak_rss_mib(game.pid)
                    xsession.close_window(self.env, window)
                    status, err = xsession.finish(game)
            finally:
                xsession.kill(game)
            self.assertEqual(status, 0, err)
            return err

    def test_damaged_assets_are_named_and_the_game_runs_on(self):
        # A Data folder with nothing in it: the working folder's is the first the game tries, so
        # none of its files is found (with none at all, a build finds its source tree's).
        cases = [("an empty Data folder", every_file_removed, ["Data/caring.png", "Data/handle.png",
                                                                "Data/Accel.png", "Data/Energy.wav", "Data/gear.wav"])]
        cases += [(f"{name} missing", missing(name), [f"Data/{name}"]) for name in PICTURES + SOUNDS]
        cases += [
            ("an empty picture", emptied("handle.png"), ["Data/handle.png"]),
            ("an empty sound", emptied("gear.wav"), ["Data/gear.wav"]),
            ("a truncated picture", truncated("caring.png"), ["Data/caring.png"]),
            ("a truncated sound", truncated("Energy.wav"), ["Data/Energy.wav"]),
            ("a WAVE named .png", replaced("Accel.png", "tiresound.wav"), ["Data/Accel.png"]),
            ("a PNG named .wav", replaced("Energy2.wav", "handle.png"), ["Data/Energy2.wav"]),
            ("a PNG claiming 100000 x 100000", replaced("caring.png", os.path.join(FIXTURES, "huge.png")),
             ["Data/caring.png", "100000"]),
            ("a FIFO as a picture", fifo("caring.png"), ["Data/caring.png: is a FIFO"]),
            ("a FIFO as a sound", fifo("Energy.wav"), ["Data/Energy.wav is a FIFO"]),
            ("a folder as a picture", folder_instead("handle.png"), ["Data/handle.png: is a folder"]),
            ("a device as a picture", linked("Accel.png", "/dev/zero"), ["Data/Accel.png: is a device"]),
            ("a device as a sound", linked("gear.wav", "/dev/zero"), ["Data/gear.wav is a device"]),
            ("a sound at 2147483647 Hz", written("Energy.wav", lambda f: f.write(
                b"RIFF" + struct.pack("<I", 36 + 100) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 2147483647,
                                                                                2147483647, 1, 8)
                + b"data" + struct.pack("<I", 100) + bytes(100))), ["Data/Energy.wav", "2147483647 Hz"]),
        ]
        for why, damage, named in cases:
            with self.subTest(why):
                err = self.run_damaged(damage)
                for word in named:
                    self.assertIn(word, err, why)

    def test_decompression_bombs_are_refused_in_bounded_memory(self):
        """Each bomb is generated here; the game must still come up within seconds with its
        memory near its usual size. The peak RSS of each case is printed."""
        cases = [
            ("200 text chunks of 8 MB in a 1.6 MB picture", written("caring.png", text_bomb), None),
            ("an 8000 x 8000 picture in 250 KB", written("handle.png", pixel_bomb),
             "Data/handle.png: picture size 8000x8000"),
            ("a 500 MB sound", written("Energy.wav", long_wave(500 << 20)), "Data/Energy.wav is too large"),
            ("a 4 GB sound", written("tiresound.wav", long_wave(4 << 30)), "Data/tiresound.wav is too large"),
        ]
        err = self.run_damaged(lambda data: None)
        usual = self.peak_mib
        print(f"\npeak RSS, intact Data/: {usual:.0f} MiB", file=sys.stderr)
        for why, damage, said in cases:
            with self.subTest(why):
                started = time.monotonic()
                err = self.run_damaged(damage)
                print(f"peak RSS, {why}: {self.peak_mib:.0f} MiB (whole case {time.monotonic() - started:.1f} s)",
                      file=sys.stderr)
                self.assertLess(self.peak_mib, usual + 64, why)
                if said is None:
                    self.assertEqual(err, "", "the picture loads; its text chunks are never decoded")
                else:
                    self.assertIn(said, err)
                    self.assertEqual(len(err.splitlines()), 1, err)

    def test_a_fifo_as_the_passenger_car_does_not_freeze_the_game(self):
        err = self.run_damaged(fifo("car.png"), drive=press("a"))
        self.assertIn("Data/car.png: is a FIFO", err)

    def test_closed_standard_streams(self):
        """With 0, 1 and 2 closed, descriptors the game opens would take their numbers, and a
        message would go into the display connection. A message is due here: the passenger car
        is missing and A is pressed. The game must still draw and end at a close."""
        with tempfile.TemporaryDirectory() as folder:
            xsession.copy_data(folder)
            os.remove(os.path.join(folder, "Data", "car.png"))
            env = dict(self.env, ALSOFT_DRIVERS="null")
            game = subprocess.Popen(["sh", "-c", 'exec "$0" <&- >&- 2>&-', os.path.abspath(xsession.BIN)],
                                    cwd=folder, env=env)
            try:
                with xsession.evidence(self, self.env):
                    window = xsession.find_window(self.env)
                    self.assertIsNotNone(window, "no window")
                    self.assertTrue(field_shown(self.env, window))
                    press("a")(self.env, window)
                    self.assertIsNone(game.poll(), "the game ended by itself")
                    self.assertTrue(field_shown(self.env, window))
                    xsession.close_window(self.env, window)
                    try:
                        self.assertEqual(game.wait(timeout=10), 0)
                    except subprocess.TimeoutExpired:
                        self.fail("closing hung: a message went into the display connection")
            finally:
                xsession.kill(game)

    def test_a_lost_display_connection_says_so_and_releases_sound(self):
        """The X server drops the game's connection (as when it dies). One line, status 1, and
        the sound device closed: OpenAL Soft's file output writes the sizes into its header
        only when the device is closed."""
        with tempfile.TemporaryDirectory() as folder:
            recorded = os.path.join(folder, "mix.wav")
            config = os.path.join(folder, "alsoft.conf")
            with open(config, "w") as f:
                f.write(f"[wave]\nfile = {recorded}\n")
            game = xsession.start_game(self.env, extra_env={"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": config})
            try:
                with xsession.evidence(self, self.env, game):
                    window = xsession.find_window(self.env)
                    self.assertIsNotNone(window, "no window")
                    self.assertTrue(field_shown(self.env, window))
                    xsession.run(self.env, "xkill", "-id", window)
                    status, err = xsession.finish(game)
            finally:
                xsession.kill(game)
            self.assertEqual(status, 1, err)
            self.assertEqual(err, "velmora: the connection to the display was lost; the game ends\n")
            with open(recorded, "rb") as f:
                header = f.read(8)
            self.assertEqual(struct.unpack("<I", header[4:8])[0], os.path.getsize(recorded) - 8,
                             "the file output was closed")

    def test_a_quit_during_start_up_ends_loading_quietly(self):
        """SIGTERM at moments across start-up: the game ends (by the signal itself if it came
        before the window system took it over, else with 0) and never says the pictures have
        no device to go to."""
        for delay in (0.2, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0):
            with self.subTest(delay=delay):
                game = xsession.start_game(self.env, extra_env={"ALSOFT_DRIVERS": "null"})
                time.sleep(delay)  # the moment of start-up the quit comes at: the case itself
                game.send_signal(signal.SIGTERM)
                status, err = xsession.finish(game)
                self.assertIn(status, (0, -signal.SIGTERM), err)
                self.assertNotIn("no drawing device", err)

    def test_a_refused_opengl_context_falls_back_to_software_drawing(self):
        """An X server that refuses the OpenGL context (indirect rendering, as over ssh -X), and
        the software renderer asked for: the field and the car are drawn, no Xlib paragraph."""
        def car_drawn(env, window):
            shot = xsession.capture(env, window)
            self.assertTrue(any(shot.pixel(x, y) != GREY for x in range(45) for y in range(11)), "the car")
        for asked in ({"LIBGL_ALWAYS_INDIRECT": "1"}, {"SDL_RENDER_DRIVER": "software"},
                      {"LIBGL_ALWAYS_INDIRECT": "1", "SDL_RENDER_DRIVER": "opengl"}):
            with self.subTest(**asked):
                err = self.run_damaged(lambda data: None, dict(asked, ALSOFT_DRIVERS="null"), drive=car_drawn)
                self.assertEqual(err, "")

    def test_an_address_space_limit_leaves_opengl_out(self):
        """Under ulimit -v the software OpenGL rasteriser cannot reserve what it wants and would
        crash inside itself; the game draws with SDL's software renderer instead, quietly."""
        with open(xsession.BIN, "rb") as program:
            if b"__asan_init" in program.read():
                self.skipTest("a sanitizer build reserves terabytes of address space for itself")
        for megabytes in (300, 600):
            with self.subTest(megabytes=megabytes), tempfile.TemporaryDirectory() as folder:
                limited = os.path.join(folder, "limited")
                with open(limited, "w") as f:
                    f.write(f'#!/bin/sh\nulimit -v {megabytes * 1024}\nexec "{os.path.abspath(xsession.BIN)}"\n')
                os.chmod(limited, 0o755)
                game = xsession.start_game(self.env, binary=limited, extra_env={"ALSOFT_DRIVERS": "null"})
                try:
                    window = xsession.find_window(self.env, game=game)
                    self.assertIsNotNone(window, xsession.said(game))
                    self.assertTrue(field_shown(self.env, window), "the frame loop draws the field")
                    xsession.close_window(self.env, window)
                    status, err = xsession.finish(game)
                finally:
                    xsession.kill(game)
                self.assertEqual((status, err), (0, ""))

    def test_quit_signals_end_a_game_waiting_on_a_frozen_display(self):
        """A display server that takes the connection and never answers (stopped): SIGTERM and
        SIGINT end the game by the signal, letting go of the one-copy lock; SIGHUP and SIGQUIT
        do what they always do."""
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            frozen = dict(self.env, DISPLAY=":" + numbers.readline().strip())
        xvfb.send_signal(signal.SIGSTOP)
        cores = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (0, cores[1]))  # SIGQUIT's dump is no one's business
        try:
            with tempfile.TemporaryDirectory() as runtime:
                os.chmod(runtime, 0o700)
                env = dict(frozen, HOME=runtime, XDG_RUNTIME_DIR=runtime)
                for quit in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
                    with self.subTest(quit.name):
                        game = xsession.start_game(env, extra_env={"ALSOFT_DRIVERS": "null"})
                        self.assertTrue(xsession.wait_for(lambda: xsession.another_copy_running(env), 10),
                                        "the game took its lock")
                        xsession.wait_until_resting(self, game, "it began waiting for the display")
                        game.send_signal(quit)
                        status, err = xsession.finish(game)
                        self.assertEqual(status, -quit, err)
                        self.assertFalse(xsession.another_copy_running(env), "the lock was let go")
        finally:
            resource.setrlimit(resource.RLIMIT_CORE, cores)
            xvfb.send_signal(signal.SIGCONT)
            xsession.stop(xvfb)

    def test_quit_signals_end_a_game_whose_window_is_up(self):
        """SIGINT and SIGTERM once the window is up: running or minimised, the game closes as its
        close button does (status 0); on an X server that stopped answering after the window
        came up, it cannot close and ends by the signal within a moment, its lock let go."""
        for state, quit, status in [("running", signal.SIGINT, 0), ("minimised", signal.SIGTERM, 0),
                                    ("on a stopped X server", signal.SIGTERM, -signal.SIGTERM),
                                    ("on a stopped X server", signal.SIGINT, -signal.SIGINT)]:
            with self.subTest(state, quit=quit.name), contextlib.ExitStack() as stack:
                env = self.env
                if state == "on a stopped X server":
                    # Kept from resetting as a client leaves: SDL opens the display twice as it starts.
                    read_end, write_end = os.pipe()
                    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"],
                                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                    os.close(write_end)
                    stack.callback(xsession.stop, xvfb)
                    stack.callback(xvfb.send_signal, signal.SIGCONT)
                    with os.fdopen(read_end) as numbers:
                        env = dict(self.env, DISPLAY=":" + numbers.readline().strip())
                game = xsession.start_game(env, extra_env={"ALSOFT_DRIVERS": "null"})
                stack.callback(xsession.kill, game)
                with xsession.evidence(self, env, game):
                    window = xsession.find_window(env, game=game)
                    self.assertIsNotNone(window, xsession.said(game))
                    self.assertTrue(field_shown(env, window), "the frame loop runs")
                    if state == "minimised":
                        xsession.run(env, "xdotool", "windowminimize", "--sync", window)
                        self.assertTrue(xsession.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in xsession.run(
                            env, "xprop", "-id", window, "_NET_WM_STATE").stdout, 10), "minimised")
                    elif state == "on a stopped X server":
                        xvfb.send_signal(signal.SIGSTOP)
                    if state != "running":
                        xsession.wait_until_resting(self, game, state)
                    game.send_signal(quit)
                    # Reaped once the drawing library's lowest-priority thread has ended too,
                    # which a busy machine can hold for seconds after the game's own end.
                    self.assertEqual(xsession.finish(game, seconds=30), (status, ""))
                    self.assertFalse(xsession.another_copy_running(env), "the lock was let go")

    def test_passenger_car_missing_only_hides_it(self):
        err = self.run_damaged(missing("car.png"))
        self.assertNotIn("car.png", err, "the passenger car is loaded only when first chosen")

    def test_no_sound_device(self):
        err = self.run_damaged(lambda data: None, {"ALSOFT_DRIVERS": "no-such-driver"})
        self.assertIn("no sound output", err)

    def test_no_display_ends_with_1_and_says_why(self):
        unused = next(n for n in range(99, 400) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        plain = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for why, env in (("no DISPLAY", plain), ("DISPLAY names no server", dict(plain, DISPLAY=":%d" % unused))):
            with self.subTest(why):
                ended = subprocess.run([xsession.BIN], cwd=xsession.SOURCE, env=env, capture_output=True, text=True,
                                       timeout=30)
                self.assertEqual(ended.returncode, 1)
                lines = ended.stderr.splitlines()
                self.assertEqual(len(lines), 1, ended.stderr)
                self.assertTrue(lines[0].startswith("velmora: cannot open a window"), lines[0])

    def test_closing_while_paused_ends_cleanly(self):
        game = xsession.start_game(self.env)
        other = None
        try:
            with xsession.evidence(self, self.env, game):
                window = xsession.find_window(self.env)
                self.assertIsNotNone(window)
                # Another window takes the focus, so the game waits in its pause; closing it there
                # still ends it with status 0.
                other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "elsewhere"], env=self.env)
                self.assertTrue(xsession.wait_for(
                    lambda: xsession.run(self.env, "xdotool", "search", "--name", "xmessage").stdout.strip(), 10))
                other_id = xsession.run(self.env, "xdotool", "search", "--name", "xmessage").stdout.split()[0]
                xsession.run(self.env, "xdotool", "windowactivate", "--sync", other_id)
                xsession.wait_until_resting(self, game, "another window took the focus")
                xsession.close_window(self.env, window)
                status, err = xsession.finish(game)
                self.assertEqual(status, 0, err)
        finally:
            if other is not None:
                other.terminate()
                other.wait()
            xsession.kill(game)


class ReplayFaults(unittest.TestCase):
    """The replay tool on hostile input and failing output: it ends at once, says what went
    wrong in one line, and never reports success over a file it did not write whole."""
    REPLAY = os.environ.get("VELMORA_REPLAY", "build/velmora-replay")

    def replay(self, script, *args, stdin=None, stdout=subprocess.PIPE, preexec_fn=None, seconds=30):
        return subprocess.run([self.REPLAY, *args], input=script, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                              cwd=xsession.SOURCE, timeout=seconds, preexec_fn=preexec_fn)

    def test_endless_and_malformed_scripts(self):
        cases = [
            ("a stream of zeros with no line end", None, "/dev/zero", "line 1: longer than 1024 bytes: \\x00"),
            ("a line with a NUL and an escape", b"1 up\n2 u\x00p\x1b[2J\n", None,
             "line 2: unknown key: 2 u\\x00p\\x1b[2J"),
            ("a long bad line is cut", b"1 " + b"x" * 900 + b"\n", None, "line 1: unknown key: 1 " + "x" * 58 + "..."),
            ("frames past 2^63 - 1", b"1099511627776 -\n" * 8388608, None, "line 8388608: the frames in all pass"),
        ]
        for why, script, stdin_path, said in cases:
            with self.subTest(why):
                stdin = open(stdin_path, "rb") if stdin_path else None
                # 134 MB of script: 2 s in the optimised build, 15 s of CPU in the sanitizer's
                # unoptimised one, more on a busy machine.
                seconds = 120 if script is not None and len(script) > 1 << 20 else 30
                try:
                    result = self.replay(script, stdin=stdin, seconds=seconds)
                finally:
                    if stdin:
                        stdin.close()
                err = result.stderr.decode()
                self.assertEqual(result.returncode, 2, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("velmora-replay: " + said), err)
                self.assertEqual(result.stdout, b"", "nothing runs from a bad script")

    def test_failing_output_ends_with_status_one(self):
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "shot.png")
            with open(os.devnull, "wb") as sink, open("/dev/full", "wb") as full:
                cases = [
                    ("rows to a full device", [], {"stdout": full}, "the rows cannot be written"),
                    ("a shot to a device", ["--shot", "2:/dev/full"], {"stdout": sink}, "/dev/full: is not a plain file"),
                    ("a shot larger than the file size limit", ["--shot", f"2:{shot}"],
                     {"stdout": sink, "preexec_fn": small_files}, f"{shot}: cannot be written: File too large"),
                ]
                for why, args, streams, said in cases:
                    with self.subTest(why):
                        result = self.replay(b"3 up\n", *args, **streams)
                        err = result.stderr.decode()
                        self.assertEqual(result.returncode, 1, err)
                        self.assertIn(said, err)
                        self.assertFalse(os.path.exists(shot), "no part of a picture is left")
                        self.assertEqual([n for n in os.listdir(folder)], [], "no temporary file is left")

    def test_a_shot_replaces_a_planted_link_instead_of_writing_through_it(self):
        with tempfile.TemporaryDirectory() as folder:
            victim = os.path.join(folder, "victim")
            with open(victim, "w") as f:
                f.write("keep me")
            shot = os.path.join(folder, "shot.png")
            os.symlink(victim, shot)
            result = self.replay(b"2 up\n", "--shot", f"2:{shot}")
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(victim) as f:
                self.assertEqual(f.read(), "keep me")
            self.assertFalse(os.path.islink(shot))
            with open(shot, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            self.assertEqual(sorted(os.listdir(folder)), ["shot.png", "victim"])


@contextlib.contextmanager
def new_user(prefix):
    """A user made for the test with useradd (home included), removed afterwards."""
    name = f"{prefix}{uuid.uuid4().hex[:8]}"
    subprocess.run(["useradd", "--create-home", "--shell", "/bin/sh", name], check=True, capture_output=True)
    try:
        yield pwd.getpwnam(name)
    finally:
        subprocess.run(["userdel", "--remove", name], capture_output=True)


def as_user(user, command, env, cwd, **kwargs):
    """Runs command as user (in this process's children, so the pid is the program's own)."""
    env = {name: value for name, value in env.items()
           if name not in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME")}
    env.update(HOME=user.pw_dir, USER=user.pw_name, LOGNAME=user.pw_name)
    return subprocess.Popen(command, cwd=cwd, env=env, user=user.pw_uid, group=user.pw_gid, extra_groups=[],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


@unittest.skipUnless(os.geteuid() == 0, "makes users with useradd: run as root")
class OneCopyLock(unittest.TestCase):
    """The one-copy lock belongs to the user alone: another local user can neither take it nor
    stand in its way, and a killed copy's lock is gone with it."""

    def test_another_user_cannot_keep_the_game_from_starting(self):
        with xsession.display() as env, new_user("vlmplay") as player, new_user("vlmrival") as rival, \
                tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            xsession.copy_data(folder)
            base = {k: v for k, v in env.items() if k != "XDG_RUNTIME_DIR"}
            base["ALSOFT_DRIVERS"] = "null"
            binary = os.path.abspath(xsession.BIN)
            games = []
            try:
                # The rival binds the name the game used to claim for the player, and runs a
                # copy of the game of its own.
                squatter = as_user(rival, ["/usr/bin/python3", "-c", (
                    "import socket, sys, time\n"
                    "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
                    f"s.bind(b'\\0' + '{xsession.CAPTION}'.encode() + b'-instance-{player.pw_uid}')\n"
                    "print('bound', flush=True)\n"
                    "time.sleep(120)\n")], base, folder)
                games.append(squatter)
                self.assertEqual(squatter.stdout.readline().strip(), "bound")
                games.append(as_user(rival, [binary], base, folder))
                self.assertTrue(xsession.wait_for(lambda: len(self.windows(env)) == 1, 20), "the rival's game")

                # The player's lock folder: a private runtime folder, a runtime folder that is
                # not private (ignored, so the home is used), and none at all.
                runtime = os.path.join(folder, "runtime")
                os.mkdir(runtime, 0o700)
                os.chown(runtime, player.pw_uid, player.pw_gid)
                for why, extra, lock in [
                        ("no runtime folder", {}, os.path.join(player.pw_dir, ".cache", "velmora")),
                        ("a private runtime folder", {"XDG_RUNTIME_DIR": runtime}, runtime),
                        ("a runtime folder open to all", {"XDG_RUNTIME_DIR": "/tmp"},
                         os.path.join(player.pw_dir, ".cache", "velmora"))]:
                    with self.subTest(why), xsession.evidence(self, env):
                        player_env = dict(base, **extra)
                        first = as_user(player, [binary], player_env, folder)
                        games.append(first)
                        self.assertTrue(xsession.wait_for(lambda: len(self.windows(env)) == 2, 20),
                                        "the player's game starts")
                        self.assertTrue(os.path.exists(os.path.join(lock, xsession.CAPTION + ".lock")))
                        info = os.stat(lock)
                        self.assertEqual((info.st_uid, info.st_mode & 0o777), (player.pw_uid, 0o700))
                        # A second copy of the player's ends at once, pointing at the first.
                        second = as_user(player, [binary], player_env, folder)
                        out, err = second.communicate(timeout=10)
                        self.assertEqual((second.returncode, err), (0, xsession.ALREADY_RUNNING))
                        # Killed, its lock goes with it: the next copy starts.
                        first.kill()
                        first.wait()
                        self.assertTrue(xsession.wait_for(lambda: len(self.windows(env)) == 1, 10))
                        again = as_user(player, [binary], player_env, folder)
                        games.append(again)
                        self.assertTrue(xsession.wait_for(lambda: len(self.windows(env)) == 2, 20),
                                        "a killed copy does not block the next")
                        # Its window shows a moment before its start-up ends: SIGTERM there ends it
                        # by the signal itself, and after it closes it as its window does.
                        again.terminate()
                        self.assertIn(again.wait(timeout=10), (0, -signal.SIGTERM))
            finally:
                for process in games:
                    if process.poll() is None:
                        process.kill()
                    process.communicate()

    @staticmethod
    def windows(env):
        return xsession.run(env, "xdotool", "search", "--onlyvisible", "--name", "^Velmora").stdout.split()


if __name__ == "__main__":
    unittest.main()
