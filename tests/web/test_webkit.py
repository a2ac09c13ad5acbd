"""The game in a third browser engine, the one every browser on a phone or tablet of one large
maker uses: Debian's WebKitGTK, its MiniBrowser driven by WebKitWebDriver over plain W3C WebDriver
(HTTP and JSON) from Python, with a home, profile and display (Xvfb) of its own. The page loads,
its start screen stands over a first frame that is the desktop's outside the texts, a key starts
it and its sound (or says in one line that there is none) and drives the car, a pause is shown
and a click goes on, and after one visit it plays with the server gone. WebDriver reads no
console: the page is served with a recorder of its console lines ahead of its own scripts (a copy
of build-web/, stamped again by the build's own step). Run: /usr/bin/python3 tests/web/test_webkit.py"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import browser  # noqa: E402
import test_web as web  # noqa: E402
import xsession  # noqa: E402  (gives this process a home and runtime folder of its own)

DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
MINIBROWSER = next((path for path in ("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                                      "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
                    if os.path.exists(path)), None)
STAMP = os.path.join(browser.ROOT, "tools", "stamp-web.py")
# Every console line and uncaught error, kept where the test can read it.
RECORDER = """<script>
window.velmoraConsole = [];
['log', 'info', 'warn', 'error'].forEach(function (level) {
  var write = console[level];
  console[level] = function () {
    velmoraConsole.push([level === 'warn' ? 'warning' : level, [].join.call(arguments, ' ')]);
    return write.apply(console, arguments);
  };
});
addEventListener('error', function (event) { velmoraConsole.push(['error', String(event.message)]); });
addEventListener('unhandledrejection', function (event) { velmoraConsole.push(['error', String(event.reason)]); });
</script>
"""
SHIFT = "\ue008"     # WebDriver's key values: Shift, a key the game does not read
ARROW_UP = "\ue013"


class CannotStart(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebKit(browser.Polling):
    """One MiniBrowser with a fresh home, driven through its WebDriver."""

    never_true = "webkit: the page never made true"

    def answer(self, expression):
        return self.value(expression)

    def __init__(self, env):
        if not os.path.exists(DRIVER) or MINIBROWSER is None:
            raise CannotStart("no WebKitWebDriver or MiniBrowser installed")
        self.root = tempfile.mkdtemp(prefix="velmora-webkit-")
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        self.log = open(os.path.join(self.root, "webkit.log"), "w+")
        self.port = free_port()
        self.process = subprocess.Popen([DRIVER, f"--port={self.port}"], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.session = None
        deadline = time.monotonic() + 30
        while True:
            try:
                self.call("GET", "/status")
                break
            except (OSError, urllib.error.URLError):
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    raise CannotStart("WebKitWebDriver did not start")
                time.sleep(0.1)
        options = {"binary": MINIBROWSER, "args": ["--automation"]}
        try:
            reply = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": options}}})
        except RuntimeError as why:
            self.close()
            raise CannotStart(f"MiniBrowser did not start: {why}")
        self.session = reply["sessionId"]
        self.call("POST", f"/session/{self.session}/window/rect", {"width": 1400, "height": 800, "x": 0, "y": 0})

    def call(self, method, path, body=None):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                return json.load(answer).get("value")
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.read().decode(errors='replace')}")

    def command(self, method, path, body=None):
        return self.call(method, f"/session/{self.session}{path}", body)

    def open(self, url):
        self.command("POST", "/url", {"url": url})

    def eval(self, expression):
        return self.command("POST", "/execute/async", {
            "script": "const done = arguments[arguments.length - 1];"
                      f" Promise.resolve().then(() => ({expression})).then(v => done(JSON.stringify(v === undefined ? null : v)),"
                      " e => done(JSON.stringify({velmoraError: String(e)})));", "args": []})

    def value(self, expression):
        answer = self.eval(expression)
        if answer is None:  # a page still loading answers nothing
            raise RuntimeError(f"{expression}: no answer")
        value = json.loads(answer)
        if isinstance(value, dict) and "velmoraError" in value:
            raise RuntimeError(f"{expression}: {value['velmoraError']}")
        return value

    def key(self, value, down):
        self.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown" if down else "keyUp", "value": value}]}]})

    def click(self, x, y):
        self.command("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                                       "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": int(x), "y": int(y), "origin": "viewport"},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.command("DELETE", "/actions")

    def canvas_picture(self):
        """The canvas as the screen shows it, cut from the whole page's picture."""
        left, top, width, height = (round(v) for v in self.value(
            "(() => { const r = Module.canvas.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()"))
        return web.picture(self.screenshot())[top:top + height, left:left + width]

    def screenshot(self):
        return base64.b64decode(self.command("GET", "/screenshot"))

    def console(self):
        """(level, text) of every console line and uncaught error the page has shown."""
        return [tuple(line) for line in self.value("window.velmoraConsole || []")]

    def close(self):
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}")
            except (OSError, RuntimeError, urllib.error.URLError):
                pass
        browser.end_process(self.process, 20)
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = tempfile.mkdtemp(prefix="velmora-webkit-site-")
        cls.addClassCleanup(shutil.rmtree, cls.site, True)
        for name in os.listdir(browser.SITE):
            if os.path.isfile(os.path.join(browser.SITE, name)):
                shutil.copy(os.path.join(browser.SITE, name), cls.site)
        with open(os.path.join(cls.site, "index.html"), encoding="utf-8") as f:
            page = f.read()
        with open(os.path.join(cls.site, "index.html"), "w", encoding="utf-8") as f:
            f.write(page.replace("<head>\n", "<head>\n" + RECORDER, 1))
        subprocess.run(["/usr/bin/python3", STAMP, cls.site], check=True, capture_output=True)
        cls.server = browser.Server(cls.site)
        cls.addClassCleanup(cls.server.close)
        display = xsession.display(window_manager=False)
        env = display.__enter__()
        cls.addClassCleanup(display.__exit__, None, None, None)
        try:
            cls.webkit = WebKit(env)
        except CannotStart as why:
            raise unittest.SkipTest(f"WebKit cannot start here: {why}")
        cls.addClassCleanup(cls.webkit.close)
        cls.desktop = web.desktop_first_frame()

    def test_start_screen_first_frame_key_sound_and_pause(self):
        webkit = self.webkit
        webkit.open(self.server.url)
        webkit.wait_for("typeof Module === 'object' && Module.velmoraFrames > 3 && !!Module.velmoraStarted")
        with web.Evidence(self, webkit):
            self.assertEqual(webkit.value("document.title"), "Velmora♪")
            self.assertEqual(webkit.value("[...document.querySelectorAll('#start p')].filter(p => p.offsetParent)"
                                          ".map(p => p.innerText)"),
                             ["Press a key or click to play", "Sound starts with your first key or click."])
            # A key the game does not read starts it and its sound.
            webkit.key(SHIFT, True)
            webkit.key(SHIFT, False)
            webkit.wait_for("document.getElementById('start').hidden")
            webkit.wait_frames(2)
            start = webkit.canvas_picture()
            self.assertEqual(start.shape[:2], (web.HEIGHT, web.WIDTH))
            difference = numpy.abs(start - self.desktop).max(axis=2)
            field = web.outside_texts(start)
            # Drawn by Mesa's software rasteriser (WebGL) or on a 2D canvas: the pedals'
            # half-transparent edges blend with their own rounding.
            self.assertLessEqual(difference[field].max(), 3, "the picture differs from the desktop's")
            self.assertLess((difference[field] > 0).sum(), 200, "the picture differs from the desktop's")
            webkit.key(ARROW_UP, True)
            webkit.wait_frames(40)
            moving = webkit.canvas_picture()
            webkit.key(ARROW_UP, False)
            self.assertGreater(web.bar_length(moving), 10, "holding Up raises the speed readout")
            # Sound runs, or (no sound device here) the page says so once and plays on.
            webkit.wait_for("Module.audioContexts.length > 0 && (Module.audioContexts[0].state === 'running'"
                            " || velmoraConsole.some(line => line[1].startsWith('velmora:')))", 10)
            state = webkit.value("Module.audioContexts[0].state")
            said = [text for level, text in webkit.console() if text.startswith("velmora:")]
            if state == "running":
                webkit.wait_for("Module._velmoraPlayingVoices() > 0", 20)  # once the page has made the sounds
            else:
                self.assertEqual(len([text for text in said if "sound" in text]), 1, said)

            webkit.value("Module.canvas.blur()")
            webkit.wait_for("!document.getElementById('paused').hidden", 10)
            stopped = webkit.value("Module.velmoraFrames")
            time.sleep(0.5)
            self.assertLessEqual(webkit.value("Module.velmoraFrames") - stopped, 1, "no frame while paused")
            webkit.click(20, 400)  # beside the picture
            webkit.wait_for("document.getElementById('paused').hidden && Module.velmoraActive()", 10)
            webkit.wait_frames(2)
            # Where the engine refuses something (WebGL, a worker), one line of the page's says so.
            errors = [line for line in webkit.console() if line[0] == "error"]
            self.assertEqual(errors, [])

    def test_after_one_visit_it_plays_with_the_server_gone(self):
        webkit = self.webkit
        server = browser.Server(self.site)
        webkit.open(server.url)
        with web.Evidence(self, webkit):
            # This engine keeps service workers for 127.0.0.1; where one did not, the page says so
            # in one line and plays online.
            if not webkit.value("!!navigator.serviceWorker"):
                said = [text for level, text in webkit.console() if "offline" in text]
                self.assertEqual(len(said), 1, said)
                return
            webkit.wait_for("(async () => !!navigator.serviceWorker.controller"
                            " && (await caches.keys()).length === 1)()", 60)
            server.close()  # nothing answers at its address now
            webkit.open(server.url)
            webkit.wait_for("typeof Module === 'object' && Module.velmoraFrames > 3", 60)
            self.assertEqual([line for line in webkit.console() if line[0] == "error"], [])


if __name__ == "__main__":
    unittest.main()
