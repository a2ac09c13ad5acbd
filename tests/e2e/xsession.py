"""A private X display for end-to-end tests: Xvfb with a window manager, and the few things the
tests do with the game and its window (start, find, capture, close, finish), through the usual
command-line tools.

Importing this module gives the test process, and so every program a test starts, a home, XDG
folders and a runtime folder (mode 0700) of its own, removed when the process ends: a game the
player has open, or another test run, never holds the one-copy lock the tests' games take, and no
test reads the settings, caches or Data folder of the user who runs it. A test that needs a copy
of the game under another lock makes a runtime folder of its own (private_folder()).

A test that looks at the screen wraps the part where the game is up in evidence(): when anything
fails inside, the screen and the game's stderr are saved under ARTIFACTS and the path is printed."""
import atexit
import contextlib
import fcntl
import itertools
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import traceback
import unittest

import pngimage

BIN = os.environ.get("VELMORA_BIN", "build/velmora")
SOURCE = os.environ.get("VELMORA_SOURCE_DIR", os.getcwd())
CAPTION = "Velmora♪"
SCREEN = (1600, 900)
WIDTH, HEIGHT = 1200, 600  # the game's window
ALREADY_RUNNING = "velmora: already running; bringing its window to the front\n"  # a second copy's stderr
# A second copy's stderr where the running copy's window cannot be found (a Wayland session)
ALREADY_RUNNING_UNSEEN = "velmora: already running, but its window cannot be found to bring to the front\n"
# Beside the game's binary, so each build (the sanitizer's too) keeps its own.
ARTIFACTS = os.path.join(os.path.dirname(os.path.abspath(BIN)), "test-artifacts")


def private_folder(parent=None):
    """A new folder that only this user can enter (mode 0700), as a runtime folder must be."""
    folder = tempfile.mkdtemp(prefix="velmora-e2e-", dir=parent)
    os.chmod(folder, 0o700)
    return folder


def _own_home():
    root = private_folder()
    atexit.register(shutil.rmtree, root, True)
    home, runtime = os.path.join(root, "home"), os.path.join(root, "runtime")
    os.mkdir(home, 0o700)
    os.mkdir(runtime, 0o700)
    os.chmod(runtime, 0o700)
    os.environ.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                      XDG_STATE_HOME=os.path.join(home, ".local", "state"))
    # The player's session: its bus and its compositor are not the tests' to use.
    for name in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XAUTHORITY"):
        os.environ.pop(name, None)


_own_home()


@contextlib.contextmanager
def display(window_manager=True, screen=SCREEN):
    """Starts Xvfb (screen, 24-bit) and openbox with a configuration of its own; yields an
    environment that points at them. Xvfb is kept from resetting when its last client leaves,
    which would refuse a client (a compositor, say) that connects at that moment."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % screen,
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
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


def main_thread_cpu_seconds(pid):
    """The CPU time the process's main thread, the game's frame loop, has used so far."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def resting(game, seconds=0.25):
    """Whether the game's frame loop used next to no CPU time over the next moment: paused,
    minimised or held by a display that does not answer, it sleeps in the window system's wait,
    while running it draws every refresh, even on a loaded machine at some milliseconds each."""
    used = main_thread_cpu_seconds(game.pid)
    time.sleep(seconds)  # the span the use is measured over
    return main_thread_cpu_seconds(game.pid) - used < 0.002


def wait_until_resting(test, game, what, seconds=20):
    """Waits for the game to rest (see resting) after what was done to it; fails saying so."""
    test.assertTrue(wait_for(lambda: game.poll() is not None or resting(game), seconds, 0.0) and game.poll() is None,
                    f"the game did not come to rest after {what} (status {game.poll()})")


def settled(capture, seconds=10):
    """The picture capture() returns once two in a row are the same: whatever was asked of the
    X server or the compositor has been drawn. None if it never settles."""
    shots = [capture()]

    def same_again():
        shots.append(capture())
        return shots[-1].rows == shots[-2].rows

    return shots[-1] if wait_for(same_again, seconds, 0.0) else None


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
    """Whether a game holds the lock that env (this test process's environment by default)
    names: one has started there, and a game started now would end at once as a second copy."""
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


def appending_file():
    """A temporary file the game's output goes to. The game shares its offset with the test: it
    appends, so reading it back while the game writes never moves where the game writes next."""
    file = tempfile.TemporaryFile(mode="w+")
    fcntl.fcntl(file.fileno(), fcntl.F_SETFL, fcntl.fcntl(file.fileno(), fcntl.F_GETFL) | os.O_APPEND)
    return file


def start_game(env, cwd=SOURCE, binary=BIN, extra_env=None):
    """Starts the game. What it says goes to files, not pipes, since a pipe nobody reads could
    fill and stall it; said() and finish() read its standard error back."""
    out, err = appending_file(), appending_file()
    game = subprocess.Popen([binary], cwd=cwd, env=dict(env, **(extra_env or {})), stdout=out, stderr=err)
    game.out, game.err = out, err
    return game


def said(game):
    """Everything the game (from start_game) has written to standard error so far; after
    finish, all it wrote. Read at fixed offsets, leaving the shared offset alone."""
    if game.err.closed:
        return game.said_in_all
    chunks = []
    offset = 0
    while chunk := os.pread(game.err.fileno(), 1 << 16, offset):
        chunks.append(chunk)
        offset += len(chunk)
    return b"".join(chunks).decode("utf-8", errors="replace")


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
    err = game.said_in_all = said(game)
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


def _folder_name(test):
    if isinstance(test, str):
        return test
    # Run as a script, the tests' module is __main__: name it by its file instead.
    name = test.id().replace("__main__", os.path.splitext(os.path.basename(sys.argv[0]))[0], 1)
    subtest = getattr(test, "_subtest", None)
    if subtest is not None:
        name += " " + subtest._subDescription()
    return name


def save_evidence(test, env=None, game=None, logs=(), note=""):
    """Keeps what a failing test saw in a new folder under ARTIFACTS, named after test (a
    unittest.TestCase, inside a subTest too, or a string) and the time: screen.png, the whole
    screen of env's display; game-stderr.txt, what a game from start_game has said so far; a copy
    of each file in logs; failure.txt, the note. Prints the folder's path and returns it. Never
    raises: when something cannot be saved, it says so and the test's own failure stands."""
    name = re.sub(r"[^\w.=,+-]+", "_", _folder_name(test)).strip("_")[:150]
    stamp = time.strftime("%Y%m%d-%H%M%S")
    problems = []
    try:
        os.makedirs(ARTIFACTS, exist_ok=True)
        for attempt in itertools.count(1):
            folder = os.path.join(ARTIFACTS, f"{name}.{stamp}" + (f".{attempt}" if attempt > 1 else ""))
            try:
                os.mkdir(folder)
                break
            except FileExistsError:
                continue
    except OSError as error:
        print(f"\nvelmora tests: nothing saved, {ARTIFACTS} cannot be made: {error}", file=sys.stderr)
        return None
    if env is not None:
        try:
            shot = run(env, "import", "-silent", "-window", "root", f"PNG24:{os.path.join(folder, 'screen.png')}")
            if shot.returncode != 0:
                problems.append(f"the screen: {shot.stderr.strip()}")
        except (OSError, subprocess.SubprocessError) as error:
            problems.append(f"the screen: {error}")
    if game is not None and hasattr(game, "err"):
        try:
            with open(os.path.join(folder, "game-stderr.txt"), "w") as f:
                f.write(said(game))
        except (OSError, ValueError) as error:
            problems.append(f"the game's stderr: {error}")
    for log in logs:
        try:
            shutil.copy(log, folder)
        except OSError as error:
            problems.append(f"{log}: {error}")
    try:
        with open(os.path.join(folder, "failure.txt"), "w") as f:
            f.write(note + "".join(f"\nnot saved: {problem}" for problem in problems))
    except OSError as error:
        print(f"\nvelmora tests: {folder}/failure.txt cannot be written: {error}", file=sys.stderr)
    print(f"\nvelmora tests: what the failing test saw is in {folder}", file=sys.stderr)
    return folder


@contextlib.contextmanager
def evidence(test, env, game=None, logs=()):
    """Wrap the part of a test where the game is up in it: when anything inside fails (a failed
    assertion, a timeout), save_evidence(test, env, game, logs) keeps the screen and the game's
    stderr before the failure goes on. Inside a subTest, put it inside the subTest's block, so
    that it sees the failure first; around a class's shared game (setUpClass), give the class's
    name as test.

        game = xsession.start_game(env)
        try:
            with xsession.evidence(self, env, game):
                ...
        finally:
            xsession.stop(game)
    """
    try:
        yield
    except unittest.SkipTest:
        raise
    except Exception:
        save_evidence(test, env, game, logs, traceback.format_exc())
        raise


def copy_data(folder):
    shutil.copytree(os.path.join(SOURCE, "Data"), os.path.join(folder, "Data"))
