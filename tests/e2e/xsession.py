"""A private X display for end-to-end tests: Xvfb with a window manager, and the few things the
tests do with windows (find, capture, focus, close), through the usual command-line tools."""
import contextlib
import os
import shutil
import subprocess
import tempfile
import time

import pngimage

BIN = os.environ.get("VELMORA_BIN", "build/velmora")
SOURCE = os.environ.get("VELMORA_SOURCE_DIR", os.getcwd())
CAPTION = "Velmora♪"


@contextlib.contextmanager
def display(window_manager=True):
    """Starts Xvfb (1600 x 900, 24-bit) and openbox; yields an environment that points at them."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    env = dict(os.environ, DISPLAY=f":{number}")
    env.pop("WAYLAND_DISPLAY", None)
    wm = None
    try:
        if window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            wait_for(lambda: run(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").returncode == 0
                     and "window id" in run(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 10)
        yield env
    finally:
        for process in (wm, xvfb):
            if process is not None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()


def run(env, *command, timeout=20):
    return subprocess.run(list(command), env=env, capture_output=True, text=True, timeout=timeout)


def wait_for(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return False


def start_game(env, cwd=SOURCE, binary=BIN, extra_env=None):
    return subprocess.Popen([binary], cwd=cwd, env=dict(env, **(extra_env or {})), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def find_window(env, seconds=20):
    """The game's window id, or None."""
    found = []

    def look():
        result = run(env, "xdotool", "search", "--name", "^Velmora")
        ids = result.stdout.split()
        if ids:
            found.append(ids[-1])
        return bool(ids)

    return found[-1] if wait_for(look, seconds, 0.2) else None


def capture(env, window):
    """The window's client area as a pngimage.Image."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "shot.png")
        run(env, "import", "-silent", "-window", window, f"PNG24:{path}")
        return pngimage.read(path)


def close_window(env, window):
    """Closes the window as the close button does (through the window manager)."""
    return run(env, "wmctrl", "-i", "-c", window)


def finish(process, seconds=10):
    """Exit status and stderr of a game that should be ending, killing it if it hangs."""
    try:
        _, err = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        return None, err
    return process.returncode, err


def copy_data(folder):
    shutil.copytree(os.path.join(SOURCE, "Data"), os.path.join(folder, "Data"))
