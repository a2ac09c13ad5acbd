"""Run by start-and-close inside xvfb-run: starts a window manager and the installed game (with
OpenAL Soft's null output, its own HOME and runtime folder, from /), waits for its window, checks
a screenshot of it shows the grey field and the car, asks the window manager to close it and
checks the game ends with status 0. Prints what it saw; on failure, the game's stderr too."""
import os
import struct
import subprocess
import sys
import tempfile
import time

GAME = "/usr/games/velmora"
SIZE = (1200, 600)
GREY = (100, 100, 100)


def fail(message, game_err=None):
    print("FAIL:", message)
    if game_err:
        print("the game's stderr:\n" + game_err)
    sys.exit(1)


def run(*command):
    return subprocess.run(list(command), capture_output=True, text=True, timeout=30)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return None


def screenshot(window):
    """(width, height, pixel(x, y) -> (r, g, b)) of the window's inside, read from xwd's dump."""
    data = run_bytes("xwd", "-silent", "-id", window)
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel != 32:
        fail(f"unexpected xwd dump: version {version}, format {pixmap_format}, {bits_per_pixel} bits a pixel")
    pixels = data[header_size + 12 * colours:]
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]

    def pixel(x, y):
        at = y * bytes_per_line + 4 * x
        value = int.from_bytes(pixels[at:at + 4], "little" if byte_order == 0 else "big")
        return tuple((value & mask) >> shift for mask, shift in zip(masks, shifts))

    return width, height, pixel


def run_bytes(*command):
    result = subprocess.run(list(command), capture_output=True, timeout=30)
    if result.returncode != 0:
        fail(f"{' '.join(command)} failed: {result.stderr.decode(errors='replace')}")
    return result.stdout


def main(work):
    home, runtime = os.path.join(work, "home"), os.path.join(work, "runtime")
    for folder in (home, runtime):
        os.mkdir(folder, 0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               ALSOFT_DRIVERS="null")
    # X11 at the scale of 1, whatever the machine running the test is set to.
    for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "GDK_SCALE"):
        env.pop(name, None)

    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    err_path = os.path.join(work, "game.err")
    game = None
    try:
        if not wait_for(lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 30):
            fail("openbox did not start")
        with open(err_path, "w") as err:
            game = subprocess.Popen([GAME], cwd="/", env=env, stdout=subprocess.DEVNULL, stderr=err)

        def said():
            with open(err_path, errors="replace") as err:
                return err.read()

        def game_window():
            found = run("xdotool", "search", "--onlyvisible", "--name", "^Velmora").stdout.split()
            return found[-1] if found else game.poll() is not None

        # Generous: a loaded test machine, or a font cache fontconfig has to rebuild, slows the start.
        started = time.monotonic()
        window = wait_for(game_window, 120)
        if not isinstance(window, str):
            windows = [line.strip() for line in run("xwininfo", "-root", "-tree").stdout.splitlines() if "0x" in line]
            fail(f"no window appeared in {time.monotonic() - started:.0f} s (the game's status: {game.poll()}); "
                 f"the display's windows:\n" + "\n".join(windows), said())
        print(f"ok: the window is up after {time.monotonic() - started:.1f} s")

        # The first frames are drawn at once; a second lets a loaded machine catch up.
        time.sleep(1.0)
        width, height, pixel = screenshot(window)
        if (width, height) != SIZE:
            fail(f"the window is {width} x {height}, not {SIZE[0]} x {SIZE[1]}", said())
        if pixel(600, 300) != GREY:
            fail(f"the middle of the window is {pixel(600, 300)}, not the grey field {GREY}", said())
        # The car starts centred on the top-left corner, so a quarter of it shows there.
        if all(pixel(x, y) == GREY for x in range(40) for y in range(20)):
            fail("no car in the top-left corner", said())
        print(f"ok: a frame is drawn: grey field {GREY} in the middle, the car in the top-left corner")

        run("wmctrl", "-i", "-c", window)
        try:
            status = game.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the game did not end within 15 s of the close request", said())
        if status != 0:
            fail(f"the game ended with status {status} on a close request", said())
        if "Data/" in said():
            fail("started from / the game missed some of its pictures or sounds", said())
        print("ok: the game ends with status 0 on the window manager's close request")
        if said():
            print("the game's stderr:\n" + said())
    finally:
        if game is not None and game.poll() is None:
            game.kill()
            game.wait()
        wm.terminate()
        wm.wait()


if __name__ == "__main__":
    with tempfile.TemporaryDirectory(prefix="velmora-autopkgtest-") as scratch:
        main(scratch)
