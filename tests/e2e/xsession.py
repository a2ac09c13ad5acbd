"""A private X display for end-to-end tests: Xvfb with a window manager, and the few things the
tests do with the game and its window (start, find, capture, close, finish), through the usual
command-line tools."""
import contextlib
import fcntl
import os
import pwd
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

import pngimage

BIN = os.environ.get("VELMORA_BIN", "build/velmora")
SOURCE = os.environ.get("VELMORA_SOURCE_DIR", os.getcwd())
CAPTION = "Velmora♪"
SCREEN = (1600, 900)
WIDTH, HEIGHT = 1200, 600  # the game's window
ALREADY_RUNNING = "velmora: already running; bringing its window to the front\n"  # a second copy's stderr


@contextlib.contextmanager
def display(window_manager=True, screen=SCREEN):
    """Starts Xvfb (screen, 24-bit) and openbox with a configuration of its own; yields an
    environment that points at them."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % screen,
                             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start (exit %s)" % xvfb.wait())
    env = dict(os.environ, DISPLAY=f":{number}")
    env.pop("WAYLAND_DISPLAY", None)
    wm = None
    home = tempfile.TemporaryDirectory()
    try:
        if window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(env, HOME=home.name, XDG_CONFIG_HOME=home.name),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not wait_for(lambda: "window id" in run(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 30):
                raise RuntimeError(f"openbox did not take the display :{number} (exit {wm.poll()})")
        yield env
    finally:
        home.cleanup()
        for process in (wm, xvfb):
            if process is not None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()


class OnDisplay(unittest.TestCase):
    """Test cases that share one private display, whose environment is cls.env."""

    @classmethod
    def setUpClass(cls):
        session = display()
        cls.env = session.__enter__()
        cls.addClassCleanup(session.__exit__, None, None, None)


def run(env, *command, timeout=20):
    return subprocess.run(list(command), env=env, capture_output=True, text=True, timeout=timeout)


def wait_for(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return False


def lock_path(env=None, uid=None):
    """The file whose flock marks a running copy of the game for a user: in the runtime folder
    when the environment names a private one, else in a folder of the game's own in the home."""
    env = os.environ if env is None else env
    uid = os.getuid() if uid is None else uid
    runtime = env.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        try:
            info = os.lstat(runtime)
            if stat.S_ISDIR(info.st_mode) and info.st_uid == uid and info.st_mode & 0o077 == 0:
                return os.path.join(runtime, CAPTION + ".lock")
        except OSError:
            pass
    home = env.get("HOME") or pwd.getpwuid(uid).pw_dir
    return os.path.join(home, ".cache", "velmora", CAPTION + ".lock")


def another_copy_running(env=None):
    """Whether some game holds this user's lock (another developer's, say): a game started now
    would rightly end at once as a second copy."""
    try:
        descriptor = os.open(lock_path(env), os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        fcntl.flock(descriptor, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(descriptor)


def wait_for_no_running_copy():
    """Waits up to a minute for this user's other copy to end, else skips the test."""
    if not wait_for(lambda: not another_copy_running(), 60, 0.5):
        raise unittest.SkipTest("another copy of the game keeps running for this user")


def start_game(env, cwd=SOURCE, binary=BIN, extra_env=None):
    """Starts the game. What it says goes to files, not pipes, since a pipe nobody reads could
    fill and stall it; said() and finish() read its standard error back."""
    out, err = tempfile.TemporaryFile(mode="w+"), tempfile.TemporaryFile(mode="w+")
    game = subprocess.Popen([binary], cwd=cwd, env=dict(env, **(extra_env or {})), stdout=out, stderr=err)
    game.out, game.err = out, err
    return game


def said(game):
    """Everything the game has written to standard error so far."""
    game.err.seek(0)
    return game.err.read()


def find_window(env, seconds=20, game=None):
    """The game's visible window id, or None; gives up early when the game has ended."""
    found = []

    def look():
        ids = run(env, "xdotool", "search", "--onlyvisible", "--name", "^Velmora").stdout.split()
        if ids:
            found.append(ids[-1])
        return bool(ids) or (game is not None and game.poll() is not None)

    return found[-1] if wait_for(look, seconds, 0.1) and found else None


def capture(env, window):
    """The window's client area as a pngimage.Image."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "shot.png")
        run(env, "import", "-silent", "-window", window, f"PNG24:{path}")
        return pngimage.read(path)


def close_window(env, window):
    """Closes the window as the close button does (through the window manager)."""
    return run(env, "wmctrl", "-i", "-c", window)


def finish(game, seconds=10):
    """Exit status (None when it hung and was killed) and stderr of a game that should be ending,
    started by start_game or, to read its output as it runs, with pipes."""
    if not hasattr(game, "err"):
        try:
            _, err = game.communicate(timeout=seconds)
            return game.returncode, err
        except subprocess.TimeoutExpired:
            game.kill()
            _, err = game.communicate()
            return None, err
    try:
        status = game.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        game.kill()
        game.wait()
        status = None
    err = said(game)
    game.out.close()
    game.err.close()
    return status, err


def stop(process):
    """Ends a process a test has finished with (the game, a compositor), whatever state it is in."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def kill(process):
    """Kills a process a failing test leaves running; nothing if it has ended."""
    if process.poll() is None:
        process.kill()
        process.wait()


def copy_data(folder):
    shutil.copytree(os.path.join(SOURCE, "Data"), os.path.join(folder, "Data"))
