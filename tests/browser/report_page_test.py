#!/usr/bin/env python3
"""The report page in a real browser.

Runs `firstlight run [SCENARIO] --report DIR --perfetto FILE`, loads
DIR/index.html in headless Chromium (driven over the DevTools protocol on a
pipe, standard library only) and checks that the page rendered: no script
error or failed load was logged, every output picture loaded at its size
(the panel's among them, when --expect-picture is given, and shown lit:
most of what the browser decoded of it is not black), the summary says
what --expect-summary asks, and the timing
diagram has a row for every track the boot signalled (the tracks of the
Perfetto trace) and for each --expect-track. Takes a screenshot of the
whole page. Exits 0 when every check passed, 1 otherwise.
"""
import argparse
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

CHROMIUM_FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--remote-debugging-pipe",
    # The pictures' pixels are read back through a canvas, which a file://
    # page may only do for its own files with this.
    "--allow-file-access-from-files",
]
TIMEOUT_S = 60


class Browser:
    """Chromium with its DevTools protocol on fds 3 (commands) and 4 (replies)."""

    def __init__(self, binary):
        self.profile = tempfile.mkdtemp(prefix="firstlight-chromium-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = CHROMIUM_FLAGS + ["--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to sandbox as root

        def child_fds():
            # The pipe's ends are close-on-exec; their copies at 3 and 4 are
            # not (copied away first, as either may already be 3 or 4).
            reads, writes = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(reads, 3)
            os.dup2(writes, 4)

        self.log = open(os.path.join(self.profile, "chromium.log"), "w")
        self.process = subprocess.Popen([binary] + flags + ["about:blank"], preexec_fn=child_fds,
                                        close_fds=False, stdout=self.log, stderr=self.log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from Chromium")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise RuntimeError("Chromium closed its DevTools pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT_S
        while True:
            message = self._message(deadline)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, method):
        deadline = time.monotonic() + TIMEOUT_S
        for i, e in enumerate(self.events):
            if e.get("method") == method:
                return self.events.pop(i)
        while True:
            message = self._message(deadline)
            if message.get("method") == method:
                return message
            self.events.append(message)

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


# What the page reports of itself once its script ran.
PAGE_STATE = """(() => {
  // The share of a 64 x 36 grid of the decoded picture's pixels that is
  // not black.
  const shown = img => {
    if (!img.complete || img.naturalWidth === 0) return 0;
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const pixels = g.getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0, all = 0;
    for (let gy = 0; gy < 36; ++gy) {
      for (let gx = 0; gx < 64; ++gx) {
        const x = Math.floor((gx + 0.5) * canvas.width / 64), y = Math.floor((gy + 0.5) * canvas.height / 36);
        const at = (y * canvas.width + x) * 4;
        ++all;
        if (pixels[at] + pixels[at + 1] + pixels[at + 2] > 0) ++lit;
      }
    }
    return lit / all;
  };
  const pictures = Array.from(document.querySelectorAll('.pictures img')).map(img => ({
    output: img.dataset.output, complete: img.complete, lit: img.dataset.lit === '1',
    naturalWidth: img.naturalWidth, naturalHeight: img.naturalHeight,
    shownWidth: img.getBoundingClientRect().width, notBlack: shown(img),
    width: Number(img.getAttribute('width')), height: Number(img.getAttribute('height'))}));
  const tracks = Array.from(document.querySelectorAll('#timeline [data-track]')).map(g => g.dataset.track);
  const drawn = document.querySelectorAll('#timeline [data-a]').length;
  const ticks = document.querySelectorAll('#timeline #axis text').length;
  const rows = document.querySelectorAll('#writes-body tr').length;
  return JSON.stringify({rendered: document.body.dataset.rendered || '', pictures, tracks, drawn,
                         ticks, rows, height: document.documentElement.scrollHeight,
                         summary: document.getElementById('summary') !== null,
                         summaryText: (document.querySelector('#summary + table') || {}).innerText || ''});
})()"""


# Zooms in twice and back out: the window shown narrows and the items move.
ZOOM_CHECK = """(() => {
  const range = () => document.getElementById('view-range').textContent;
  const box = document.querySelector('#timeline rect[data-a]');
  if (!box) return JSON.stringify({ok: false, why: 'nothing drawn'});
  const before = {range: range(), width: Number(box.getAttribute('width'))};
  document.getElementById('zoom-in').click();
  document.getElementById('zoom-in').click();
  const zoomed = {range: range(), width: Number(box.getAttribute('width'))};
  document.getElementById('zoom-fit').click();
  const back = {range: range(), width: Number(box.getAttribute('width'))};
  const ok = zoomed.range !== before.range && back.range === before.range &&
             (zoomed.width > before.width || before.width === 0) && back.width === before.width;
  return JSON.stringify({ok, before, zoomed, back});
})()"""


def perfetto_tracks(path):
    with open(path) as f:
        trace = json.load(f)
    names = set()
    for e in trace["traceEvents"]:
        if e.get("ph") == "M" and e.get("name") == "thread_name":
            name = e["args"]["name"]
            # Register writes and events are tables of the page, and first
            # light a mark across the diagram's rows.
            if not name.startswith(("registers/", "events/", "display/")):
                names.add(name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the firstlight program")
    parser.add_argument("--out", required=True, help="directory for the report, trace and screenshot")
    parser.add_argument("--scenario", default="", help="scenario file (default: the built-in notebook)")
    parser.add_argument("--expect-track", action="append", default=[], help="a track the diagram must have")
    parser.add_argument("--expect-picture", action="append", default=[],
                        help="an output whose picture the page must show (its name contains this)")
    parser.add_argument("--expect-lit", action="store_true",
                        help="the --expect-picture outputs are lit and their pictures mostly not black")
    parser.add_argument("--expect-summary", action="append", default=[],
                        help="text the summary must contain")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--screenshot", default="", help="where the screenshot goes (default: OUT/report.png)")
    parser.add_argument("--screenshot-height", type=int, default=16000,
                        help="cut the screenshot at this height (default: the whole page, up to 16000)")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    report_dir = os.path.join(args.out, "report")
    shutil.rmtree(report_dir, ignore_errors=True)
    trace = os.path.join(args.out, "boot.perfetto.json")
    command = [args.program, "run"] + ([args.scenario] if args.scenario else []) + [
        "--report", report_dir, "--perfetto", trace]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         timeout=300)
    failures = []
    if not os.path.exists(os.path.join(report_dir, "index.html")):
        print(run.stdout)
        print("FAIL: no report page written")
        return 1
    if shutil.which(args.chromium) is None:
        print(f"FAIL: no browser at {args.chromium} (./dev installs Debian's chromium)")
        return 1

    browser = Browser(args.chromium)
    try:
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            browser.send(domain + ".enable", session=session)
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 1500, "height": 1000, "deviceScaleFactor": 1, "mobile": False},
                     session=session)
        url = "file://" + os.path.abspath(os.path.join(report_dir, "index.html"))
        browser.send("Page.navigate", {"url": url}, session=session)
        browser.wait_event("Page.loadEventFired")
        state = json.loads(browser.send("Runtime.evaluate", {"expression": PAGE_STATE, "returnByValue": True},
                                        session=session)["result"]["value"])
        # Everything the page logged: script errors, failed loads, console errors.
        for e in browser.events:
            method, params = e.get("method"), e.get("params", {})
            if method == "Runtime.exceptionThrown":
                failures.append("script error: " + params["exceptionDetails"].get("exception", {})
                                .get("description", params["exceptionDetails"].get("text", "")))
            elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
                failures.append("console error: " + " ".join(str(a.get("value", a.get("description")))
                                                             for a in params.get("args", [])))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                failures.append("logged error: " + params["entry"].get("text", "") + " " +
                                params["entry"].get("url", ""))
        if state["rendered"] != "yes":
            failures.append("the page's script did not finish")
        if not state["summary"]:
            failures.append("no summary section")
        for p in state["pictures"]:
            if not p["complete"] or p["naturalWidth"] != p["width"] or p["naturalHeight"] != p["height"]:
                failures.append(f"picture of {p['output']} did not load at {p['width']}x{p['height']} "
                                f"(got {p['naturalWidth']}x{p['naturalHeight']})")
        for wanted in args.expect_picture:
            named = [p for p in state["pictures"] if wanted in (p["output"] or "")]
            if not named:
                failures.append(f"no picture of an output named like \"{wanted}\"")
            for p in named if args.expect_lit else []:
                if not p["lit"] or p["notBlack"] < 0.5 or p["shownWidth"] < 100:
                    failures.append(f"the picture of {p['output']} does not show it lit (lit {p['lit']}, "
                                    f"{p['notBlack']:.0%} not black, shown {p['shownWidth']:.0f} wide)")
        for wanted in args.expect_summary:
            if wanted not in state["summaryText"]:
                failures.append(f"the summary does not say \"{wanted}\": {state['summaryText'][:2000]}")
        tracks = set(state["tracks"])
        for wanted in sorted(set(args.expect_track) | perfetto_tracks(trace)):
            if wanted not in tracks:
                failures.append(f"the timing diagram has no track {wanted}")
        if state["drawn"] == 0 or state["ticks"] == 0:
            failures.append("the timing diagram drew nothing")
        zoom = json.loads(browser.send("Runtime.evaluate", {"expression": ZOOM_CHECK, "returnByValue": True},
                                       session=session)["result"]["value"])
        if not zoom["ok"]:
            failures.append(f"zooming the timing diagram did not work: {zoom}")
        if state["rows"] == 0:
            failures.append("the register writes table is empty")

        height = min(int(state["height"]), args.screenshot_height)
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 1500, "height": height, "deviceScaleFactor": 1, "mobile": False},
                     session=session)
        shot = browser.send("Page.captureScreenshot", {"format": "png"}, session=session)
        screenshot = args.screenshot or os.path.join(args.out, "report.png")
        with open(screenshot, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        print(f"page: {len(state['tracks'])} tracks, {state['drawn']} items drawn, "
              f"{len(state['pictures'])} pictures ("
              + ", ".join(f"{p['output']}: {p['notBlack']:.0%} not black" for p in state["pictures"])
              + f"), {state['rows']} register rows shown; "
              f"screenshot {screenshot}")
    finally:
        browser.close()
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
