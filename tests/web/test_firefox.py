"""The game in a second browser engine: Debian's firefox-esr, driven over WebDriver BiDi (its
own remote-debugging port, the websocket at /session) from Python. The page loads, its first
frame is the desktop's outside the texts, Up drives the car, and the console has no error. One
Firefox, with a profile, home and display of its own, serves every case of a class.
Run: /usr/bin/python3 tests/web/test_firefox.py"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import browser  # noqa: E402
import test_web as web  # noqa: E402
import websocket  # noqa: E402
import xsession  # noqa: E402  (gives this process a home and runtime folder of its own)

FIREFOX = shutil.which("firefox-esr") or "/usr/bin/firefox-esr"
ARROW_UP = "\ue013"  # WebDriver's key value for ArrowUp
# No background network, no first-run or what's-new pages, no prompts; focus that follows the
# page even where no window manager hands the window the focus.
PREFERENCES = {
    "app.normandy.enabled": False,
    "app.update.auto": False,
    "app.update.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.ping-centre.telemetry": False,
    "browser.region.network.url": "",
    "browser.region.update.enabled": False,
    "browser.safebrowsing.blockedURIs.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "browser.search.update": False,
    "browser.sessionstore.resume_from_crash": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage": "about:blank",
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.tabs.warnOnClose": False,
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.firstRunURL": "",
    "datareporting.policy.dataSubmissionEnabled": False,
    "extensions.blocklist.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.update.enabled": False,
    "focusmanager.testmode": True,
    "geo.provider.network.url": "",
    "media.gmp-manager.url": "",
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.predictor.enabled": False,
    "network.prefetch-next": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "startup.homepage_welcome_url": "",
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "toolkit.telemetry.server": "",
    "trailhead.firstrun.didSeeAboutWelcome": True,
}


class CannotStart(Exception):
    pass


class Firefox(browser.Polling):
    """One firefox-esr with a fresh profile and home, driven over WebDriver BiDi. It opens on
    start_url (a page, not a blank tab, so that the page, not the address bar, has the focus)."""

    never_true = "firefox: the page never made true"

    def __init__(self, start_url, env, headless=False):
        if not os.path.exists(FIREFOX):
            raise CannotStart("no firefox-esr installed")
        self.root = tempfile.mkdtemp(prefix="velmora-firefox-")
        profile, home = os.path.join(self.root, "profile"), os.path.join(self.root, "home")
        os.mkdir(profile)
        os.mkdir(home)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in PREFERENCES.items():
                f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.log = open(os.path.join(self.root, "firefox.log"), "w+")
        env = dict(env, HOME=home, MOZ_CRASHREPORTER_DISABLE="1", XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        command = [FIREFOX, "--no-remote", "--profile", profile, "--remote-debugging-port=0", start_url]
        if headless:
            command.insert(1, "--headless")
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        # Firefox names the port it took in the profile once it listens.
        server_file = os.path.join(profile, "WebDriverBiDiServer.json")
        deadline = time.monotonic() + 60
        port = None
        while port is None:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise CannotStart("firefox-esr did not start")
            try:
                with open(server_file) as f:
                    port = json.load(f)["ws_port"]
            except (OSError, ValueError, KeyError):
                time.sleep(0.05)
        # No Origin header: Firefox refuses websockets from web pages' origins.
        self.socket = websocket.create_connection(f"ws://127.0.0.1:{port}/session", suppress_origin=True,
                                                  timeout=60)
        self.next_id = 0
        self.events = []
        self.send("session.new", capabilities={})
        self.send("session.subscribe", events=["log.entryAdded"])
        # The tab it opened on, not any page of its own it may open beside.
        tabs = self.send("browsingContext.getTree")["contexts"]
        self.context = next((tab for tab in tabs if tab["url"] == start_url), tabs[0])["context"]
        self.send("browsingContext.setViewport", context=self.context, viewport={"width": 1400, "height": 800},
                  devicePixelRatio=1)

    def send(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("type") == "event":
                self.events.append(reply)
            elif reply.get("id") == self.next_id:
                if reply.get("type") == "error":
                    raise RuntimeError(f"{method}: {reply.get('error')}: {reply.get('message')}")
                return reply["result"]

    def open(self, url):
        self.events.clear()
        self.send("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def eval(self, expression):
        """The expression's value, through JSON."""
        reply = self.send("script.evaluate", expression=f"(async () => JSON.stringify(await ({expression})))()",
                          target={"context": self.context}, awaitPromise=True)
        if reply["type"] != "success":
            raise RuntimeError(f"{expression}: {reply.get('exceptionDetails', {}).get('text')}")
        value = reply["result"].get("value")
        return None if value is None else json.loads(value)

    def key(self, value, down):
        self.send("input.performActions", context=self.context, actions=[
            {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown" if down else "keyUp", "value": value}]}])

    def canvas_png(self):
        left, top, width, height = self.eval("(() => { const r = Module.canvas.getBoundingClientRect();"
                                             " return [r.left, r.top, r.width, r.height]; })()")
        shot = self.send("browsingContext.captureScreenshot", context=self.context,
                         clip={"type": "box", "x": left, "y": top, "width": width, "height": height})
        return base64.b64decode(shot["data"])

    def screenshot(self):
        return base64.b64decode(self.send("browsingContext.captureScreenshot", context=self.context)["data"])

    def console(self):
        """(level, text) of every console line and uncaught error since the page was opened."""
        self.eval("0")  # drains the events that came before
        return [(event["params"]["level"], event["params"].get("text") or "") for event in self.events
                if event["method"] == "log.entryAdded"
                and event["params"].get("source", {}).get("context") == self.context]

    def close(self):
        if getattr(self, "socket", None):
            try:
                self.socket.close()
            except OSError:
                pass
        browser.end_process(self.process, 20)
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class UnderX(unittest.TestCase):
    """Firefox on a private Xvfb display, where it draws with WebGL."""
    headless = False

    @classmethod
    def setUpClass(cls):
        cls.server = browser.Server()
        cls.addClassCleanup(cls.server.close)
        env = dict(os.environ)
        if not cls.headless:
            display = xsession.display(window_manager=False)
            env = display.__enter__()
            cls.addClassCleanup(display.__exit__, None, None, None)
        try:
            cls.firefox = Firefox(cls.server.url + "favicon.png", env, cls.headless)
        except CannotStart as why:
            raise unittest.SkipTest(f"firefox-esr cannot start here: {why}")
        cls.addClassCleanup(cls.firefox.close)
        cls.desktop = web.desktop_first_frame()

    def open(self):
        """The page, started by a key the game does not read (Shift), as a player's first key."""
        self.firefox.open(self.server.url)
        self.firefox.wait_for("typeof Module === 'object' && Module.velmoraFrames > 3 && !!Module.velmoraStarted")
        self.firefox.key("\ue008", True)
        self.firefox.key("\ue008", False)
        self.firefox.wait_for("document.getElementById('start').hidden")

    def test_first_frame_driving_and_a_quiet_console(self):
        firefox = self.firefox
        self.open()
        with web.Evidence(self, firefox):
            self.assertEqual(firefox.eval("document.title"), "Velmora♪")
            start = web.picture(firefox.canvas_png())
            self.assertEqual(start.shape[:2], (web.HEIGHT, web.WIDTH))
            difference = numpy.abs(start - self.desktop).max(axis=2)
            field = web.outside_texts(start)
            # WebGL on Mesa's software renderer blends the pedals' half-transparent edge pixels
            # with its own rounding: a few dozen pixels up to three levels from the desktop's
            # software blending (Chromium's: two). Everything else is the desktop's exactly.
            self.assertLessEqual(difference[field].max(), 3, "the picture differs from the desktop's")
            self.assertLess((difference[field] > 0).sum(), 200, "the picture differs from the desktop's")
            self.assertEqual(web.bar_length(start), 0)
            firefox.key(ARROW_UP, True)
            firefox.wait_frames(40)
            moving = web.picture(firefox.canvas_png())
            firefox.key(ARROW_UP, False)
            self.assertGreater(web.bar_length(moving), 10, "holding Up raises the speed readout")
            self.assertTrue((numpy.abs(moving - start).max(axis=2)[field] > 0).any(), "the car moved")
            # The first key started the sound, or (no sound device here: Firefox never answers)
            # the page says so in one line within a few seconds, and plays on.
            if firefox.eval("Module.audioContexts[0].state") != "running":
                said = lambda: [text for level, text in firefox.console() if text.startswith("velmora:") and "sound" in text]
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and not said():
                    time.sleep(0.1)
                self.assertEqual(len(said()), 1, said())
            errors = [line for line in firefox.console() if line[0] == "error"]
            self.assertEqual(errors, [])


class Headless(UnderX):
    """Firefox with no display: no WebGL on a machine without a GPU, so the page draws on a 2D
    canvas, and the same picture is expected."""
    headless = True


if __name__ == "__main__":
    unittest.main()
