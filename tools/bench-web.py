#!/usr/bin/python3
"""The bench's web row: the page built by tools/build-web.sh, played in Debian's headless chromium,
against the floor page (build-web/bench/: the same canvas and frame loop, only cleared and
presented). Prints frames per second and the main thread's time per frame (every task the
browser ran on it, from its own performance counters), floor and game taking turns, and the
page's size as served and compressed. Judges nothing. Usage: tools/bench-web.py [SECONDS] [--scale N]
[--no-webgl] (--scale: the page's device pixel ratio; at 2 and above the picture is drawn at that
whole factor; --no-webgl: a browser without WebGL, where game and floor draw in software onto the
canvas's 2D context, at the picture's own pixels)."""
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "web"))
import browser  # noqa: E402

ARGS = sys.argv[1:]
SCALE = 1.0
if "--scale" in ARGS:
    at = ARGS.index("--scale")
    SCALE = float(ARGS[at + 1])
    del ARGS[at:at + 2]
NO_WEBGL = "--no-webgl" in ARGS
if NO_WEBGL:
    ARGS.remove("--no-webgl")
SECONDS = float(ARGS[0]) if ARGS else 10.0
ROUNDS = 3
# What a visit fetches: the page and what it names, and what its worker keeps for offline play.
PAGE_FILES = ["index.html", "index.js", "index.wasm", "index.data", "favicon.png", "offline.js", "manifest.webmanifest",
              "service-worker.js", "icon-192.png", "icon-512.png"]


def metric(page, name):
    for entry in page.send("Performance.getMetrics")["metrics"]:
        if entry["name"] == name:
            return entry["value"]
    raise KeyError(name)


def measure(chrome, url, drive):
    page = chrome.page(url, scale=SCALE)
    try:
        page.send("Performance.enable")
        page.wait_for("typeof Module === 'object' && Module.velmoraFrames > 30")
        if drive:
            page.key("up", True)
            page.key("left", True)
        frames0, task0, wall0 = page.frames(), metric(page, "TaskDuration"), time.monotonic()
        time.sleep(SECONDS)
        frames1, task1, wall1 = page.frames(), metric(page, "TaskDuration"), time.monotonic()
        frames = frames1 - frames0
        return frames / (wall1 - wall0), 1000.0 * (task1 - task0) / frames
    finally:
        page.close()


def main():
    server = browser.Server()
    chrome = browser.Browser(["--disable-webgl", "--disable-3d-apis"] if NO_WEBGL else [])
    try:
        results = {"floor": [], "game": []}
        for _ in range(ROUNDS):
            results["floor"].append(measure(chrome, server.url + "bench/floor.html", False))
            results["game"].append(measure(chrome, server.url, True))
    finally:
        chrome.close()
        server.close()
    fps = {k: statistics.median(r[0] for r in v) for k, v in results.items()}
    busy = {k: statistics.median(r[1] for r in v) for k, v in results.items()}
    version = open("/proc/version").read().split()[2] if os.path.exists("/proc/version") else ""
    path = "no WebGL: software renderer, 2D canvas" if NO_WEBGL else "WebGL"
    print(f"velmora-bench web: headless chromium ({path}), device pixel ratio {SCALE:g}, {ROUNDS} turns of {SECONDS:.0f} s each,"
          f" medians ({version})")
    print(f"{'':40}{'floor':>10}{'game':>10}{'ratio':>9}   goal")
    print(f"  {'frames per second':38}{fps['floor']:10.2f}{fps['game']:10.2f}{fps['game'] / fps['floor']:9.2f}")
    print(f"  {'main-thread time per frame (ms)':38}{busy['floor']:10.3f}{busy['game']:10.3f}"
          f"{busy['game'] / busy['floor']:9.2f}   game/floor <= 3")
    raw = compressed = 0
    for name in PAGE_FILES:
        with open(os.path.join(browser.SITE, name), "rb") as f:
            body = f.read()
        raw += len(body)
        compressed += len(gzip.compress(body, 9))
    print(f"  page: {raw / 1e6:.2f} MB as served, {compressed / 1e6:.2f} MB compressed (gzip -9; goal <= 2 MB)")


if __name__ == "__main__":
    main()
