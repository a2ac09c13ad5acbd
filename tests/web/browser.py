"""The page in a real browser for the web tests and the web bench: build-web/ served on
127.0.0.1 by the project's own server (tools/serve-web.py), Debian's chromium headless, driven over
its DevTools protocol (python3-websocket)."""
import base64
import functools
import http.server
import importlib.util
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse

import websocket

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = os.environ.get("VELMORA_WEB_SITE", os.path.join(ROOT, "build-web"))
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
FLAGS = ["--headless=new", "--no-sandbox", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-quic", "--mute-audio",
         "--enable-unsafe-swiftshader",
         "--remote-debugging-port=0"]


def _serve_web():
    """tools/serve-web.py as a module: the players' own server serves the tests' pages too."""
    found = importlib.util.spec_from_file_location("serve_web", os.path.join(ROOT, "tools", "serve-web.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


serve_web = _serve_web()


class Link:
    """A slow network in the server: latency before each response, and one byte rate shared by
    every connection (a token bucket), so that the page's fetches and its worker's all wait
    their turn as they would on a phone's link."""

    def __init__(self, bits_per_second, latency_seconds):
        self.rate = bits_per_second / 8.0
        self.latency = latency_seconds
        self.lock = threading.Lock()
        self.free_at = time.monotonic()

    def take(self, count):
        """Sleeps until count bytes have had their time on the link."""
        with self.lock:
            now = time.monotonic()
            self.free_at = max(self.free_at, now) + count / self.rate
            until = self.free_at
        time.sleep(max(0.0, until - time.monotonic()))


class Server:
    """build-web/ on 127.0.0.1 at a free port, or at port (the same address again after a
    close), served by tools/serve-web.py. rewrite(path, bytes) -> bytes may change a file as it
    is served, uncompressed (the tests' damaged data); plain: served as python3 -m http.server
    does (no compression, Last-Modified and no Cache-Control); link: a Link the responses go
    through. sent counts the bytes of every response (status line, headers and body)."""

    def __init__(self, site=SITE, rewrite=None, port=0, plain=False, link=None):
        server = self

        class Counted:
            def count(self, data):
                with server.lock:
                    server.sent += len(data)

        class Handler(Counted, serve_web.handler_for(site)):
            def setup(self):
                super().setup()
                with server.lock:
                    server.connections.add(self.connection)

            def finish(self):
                with server.lock:
                    server.connections.discard(self.connection)
                super().finish()

            def send_response(self, code, message=None):
                if link is not None:
                    time.sleep(link.latency)
                super().send_response(code, message)

            def end_headers(self):
                head = b"".join(self._headers_buffer)
                self._headers_buffer = []
                self.count(head + b"\r\n")
                self.wfile.write(head)
                super().end_headers()

            def send_body(self, body):
                self.count(body)
                step = 1460 if link is not None else len(body) or 1
                for at in range(0, len(body), step):
                    if link is not None:
                        link.take(len(body[at:at + step]))
                    self.wfile.write(body[at:at + step])

            def answer(self, head):
                full = self.file_for(urllib.parse.urlsplit(self.path).path)
                if rewrite is None or full is None:
                    return super().answer(head)
                with open(full, "rb") as f:
                    body = rewrite(os.path.relpath(full, site), f.read())
                self.send_response(200)
                self.send_header("Content-Type", serve_web.TYPES.get(os.path.splitext(full)[1], "application/octet-stream"))
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if not head:
                    self.send_body(body)

        class Plain(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        self.sent = 0
        self.lock = threading.Lock()
        self.connections = set()
        handler = functools.partial(Plain, directory=site) if plain else Handler
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        """Stops answering, the connections the browser keeps open included: a server started
        after this one at the same address is the only one the browser reaches."""
        self.httpd.shutdown()
        self.httpd.server_close()
        with self.lock:
            for connection in self.connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.connections.clear()


def end_process(process, seconds):
    """Asks a browser to end, and ends it if it has not within seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class CannotStart(Exception):
    pass


class Browser:
    """One headless chromium with a fresh profile; page() opens a tab to drive."""

    def __init__(self, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="velmora-chromium-")
        if not os.path.exists(CHROMIUM):
            raise CannotStart("no chromium installed")
        self.log = open(os.path.join(self.profile, "chromium.log"), "w+")
        self.process = subprocess.Popen([CHROMIUM, *FLAGS, *extra_flags, f"--user-data-dir={self.profile}",
                                         "about:blank"], stdout=self.log, stderr=subprocess.STDOUT)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                self.log.seek(0) if not self.log.closed else None
                raise CannotStart("chromium did not start")
            time.sleep(0.05)
        time.sleep(0.05)
        with open(port_file) as f:
            port, path = f.read().split("\n")[:2]
        self.socket = websocket.create_connection(f"ws://127.0.0.1:{port}{path}", timeout=60)
        self.next_id = 0
        self.events = []

    def send(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def context(self):
        """A new browser context: storage, caches and service workers of its own, as another
        profile would have."""
        return self.send("Target.createBrowserContext", disposeOnDetach=True)["browserContextId"]

    def page(self, url, width=1400, height=800, scale=1, before=None, context=None):
        """A new tab on url; before: a script run in the page ahead of its own; context: the
        browser context (context()) it opens in."""
        target = self.send("Target.createTarget", url="about:blank",
                           **({"browserContextId": context} if context else {}))["targetId"]
        session = self.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        return Page(self, target, session, url, width, height, scale, before)

    def close(self):
        if getattr(self, "socket", None):
            try:
                self.socket.close()
            except OSError:
                pass
        end_process(self.process, 10)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Polling:
    """Waiting on a page: a driver gives answer(expression), the expression's value in the page
    (raising RuntimeError while the page cannot answer), and the words it fails with."""

    never_true = "page never made true"

    def answer(self, expression):
        return self.eval(expression)

    def wait_for(self, expression, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.answer(expression):
                    return
            except RuntimeError:
                pass
            time.sleep(0.05)
        raise AssertionError(f"{self.never_true}: {expression}")

    def wait_frames(self, count, timeout=60):
        """Waits until count more frames have been presented."""
        target = self.answer("Module.velmoraFrames") + count
        self.wait_for(f"Module.velmoraFrames >= {target}", timeout)


class Page(Polling):
    def __init__(self, browser, target, session, url, width, height, scale, before=None):
        self.browser, self.target, self.session = browser, target, session
        self.scale, self.width, self.height = scale, width, height
        for domain in ("Page", "Runtime", "Log"):
            self.send(f"{domain}.enable")
        self.set_pixel_ratio(scale)
        if before is not None:
            self.send("Page.addScriptToEvaluateOnNewDocument", source=before)
        # A headless tab never holds the system's focus; this lets the page behave as the one in front.
        self.send("Emulation.setFocusEmulationEnabled", enabled=True)
        self.send("Page.navigate", url=url)

    def send(self, method, **params):
        return self.browser.send(method, session=self.session, **params)

    def set_pixel_ratio(self, scale):
        """The page's devicePixelRatio, as a zoom or another screen changes it."""
        self.scale = scale
        self.send("Emulation.setDeviceMetricsOverride", width=self.width, height=self.height,
                  deviceScaleFactor=scale, mobile=False)

    def eval(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def frames(self):
        return self.eval("Module.velmoraFrames")

    def play(self, touch=False):
        """Waits for the game's first frames and starts it as a player would: a click on the
        start screen (a tap with touch), which also starts its sound."""
        self.wait_for("typeof Module === 'object' && Module.velmoraFrames > 3 && !!Module.velmoraStarted")
        x, y = self.width / 2, self.height / 2
        if touch:
            for kind, points in (("touchStart", [{"x": x, "y": y, "id": 1}]), ("touchEnd", [])):
                self.send("Input.dispatchTouchEvent", type=kind, touchPoints=points)
        else:
            for kind in ("mousePressed", "mouseReleased"):
                self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)
        self.wait_for("Module.velmoraStarted() && document.getElementById('start').hidden")

    def key(self, name, down):
        keys = {"up": ("ArrowUp", "ArrowUp", 38), "down": ("ArrowDown", "ArrowDown", 40),
                "left": ("ArrowLeft", "ArrowLeft", 37), "right": ("ArrowRight", "ArrowRight", 39),
                "space": (" ", "Space", 32), "a": ("a", "KeyA", 65), "s": ("s", "KeyS", 83)}
        key, code, number = keys[name]
        self.send("Input.dispatchKeyEvent", type="keyDown" if down else "keyUp", key=key, code=code,
                  windowsVirtualKeyCode=number, nativeVirtualKeyCode=number,
                  **({"text": key} if down and len(key) == 1 else {}))

    def canvas_png(self):
        """The canvas as the screen shows it, in screen pixels, as PNG bytes."""
        box = self.eval("(() => { const r = Module.canvas.getBoundingClientRect();"
                        " return [r.left, r.top, r.width, r.height]; })()")
        shot = self.send("Page.captureScreenshot", format="png", captureBeyondViewport=False,
                         clip={"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1})
        return base64.b64decode(shot["data"])

    def screenshot(self):
        return base64.b64decode(self.send("Page.captureScreenshot", format="png")["data"])

    def console(self):
        """(level, text) of every console line and uncaught error the page has shown so far."""
        lines = []
        self.send("Runtime.evaluate", expression="0")  # drains the events that came before
        for event in self.browser.events:
            if event.get("sessionId") != self.session:
                continue
            params = event["params"]
            if event["method"] == "Runtime.consoleAPICalled":
                text = " ".join(str(a.get("value", a.get("description", ""))) for a in params["args"])
                lines.append((params["type"], text))
            elif event["method"] == "Runtime.exceptionThrown":
                lines.append(("error", params["exceptionDetails"].get("exception", {}).get("description", "")))
            elif event["method"] == "Log.entryAdded":
                lines.append((params["entry"]["level"], params["entry"]["text"]))
        return lines

    def close(self):
        self.browser.send("Target.closeTarget", targetId=self.target)
