#!/usr/bin/env python3
"""Drives one headless Chromium tab over the DevTools protocol, one JSON command a line on stdin.

Each command gets one JSON answer line on stdout ({"ok": true, ...} or {"ok": false, "error": ...}):
  {"op": "open", "url": U, "width": W, "height": H, "init": JS}  a fresh tab of W x H at U; JS (optional)
                                                                 runs in every document before its own
                                                                 scripts
  {"op": "eval", "expr": JS}                 the value of JS (a promise is awaited), as "value"
  {"op": "wait", "expr": JS, "timeout": S}   polls JS every 50 ms until it is truthy ("ok" false on time-out)
  {"op": "shot", "path": P}                  a PNG of the tab to P
  {"op": "quit"}
The profile lives for the whole run, so a service worker a page installed stays for the next load.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp_page import Pipe, find_chromium  # noqa: E402


def answer(value):
    print(json.dumps(value), flush=True)


def evaluate(pipe, session, expr, timeout=20.0):
    result = pipe.call("Runtime.evaluate", {"expression": expr, "returnByValue": True, "awaitPromise": True},
                       session, timeout=timeout)
    if "exceptionDetails" in result:
        raise RuntimeError(result["exceptionDetails"].get("exception", {}).get("description", "exception"))
    return result.get("result", {}).get("value")


def main():
    chromium = find_chromium(os.environ.get("TANDREL_CHROMIUM"))
    if not chromium:
        answer({"ok": False, "error": "no chromium"})
        return 2
    profile = tempfile.mkdtemp(prefix="tandrel-cdp-")
    to_read, to_write = os.pipe()
    from_read, from_write = os.pipe()
    flags = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
             "--remote-debugging-pipe", f"--user-data-dir={profile}", "--disable-features=Translate",
             "--hide-scrollbars", "--force-device-scale-factor=1"]

    def wire():
        reads, writes = os.dup(to_read), os.dup(from_write)
        os.dup2(reads, 3)
        os.dup2(writes, 4)

    browser = subprocess.Popen([chromium, *flags, "about:blank"], preexec_fn=wire, close_fds=False,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_read)
    os.close(from_write)
    pipe = Pipe(to_write, from_read)
    target = session = None
    status = 0
    try:
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            command = json.loads(line)
            op = command.get("op")
            try:
                if op == "quit":
                    answer({"ok": True})
                    break
                if op == "open":
                    if target:
                        pipe.call("Target.closeTarget", {"targetId": target})
                    target = pipe.call("Target.createTarget", {"url": "about:blank"})["targetId"]
                    session = pipe.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
                    pipe.call("Page.enable", {}, session)
                    pipe.call("Emulation.setDeviceMetricsOverride", {
                        "width": command.get("width", 1280), "height": command.get("height", 720),
                        "deviceScaleFactor": 1, "mobile": False}, session)
                    # A stream scene's grey behind the transparent pages, so that a screenshot shows them.
                    pipe.call("Emulation.setDefaultBackgroundColorOverride",
                              {"color": {"r": 38, "g": 41, "b": 51, "a": 1}}, session)
                    if command.get("init"):
                        pipe.call("Page.addScriptToEvaluateOnNewDocument", {"source": command["init"]}, session)
                    pipe.call("Page.navigate", {"url": command["url"]}, session)
                    deadline = time.monotonic() + 20
                    while time.monotonic() < deadline:
                        state = evaluate(pipe, session, "location.href + ' ' + document.readyState")
                        if state and not state.startswith("about:blank") and state.endswith("complete"):
                            break
                        time.sleep(0.05)
                    answer({"ok": True})
                elif op == "eval":
                    answer({"ok": True, "value": evaluate(pipe, session, command["expr"])})
                elif op == "wait":
                    deadline = time.monotonic() + float(command.get("timeout", 10))
                    value = None
                    while time.monotonic() < deadline:
                        try:
                            value = evaluate(pipe, session, command["expr"])
                        except RuntimeError:
                            value = None  # the page is between documents
                        if value:
                            break
                        time.sleep(0.05)
                    answer({"ok": bool(value), "value": value})
                elif op == "shot":
                    data = pipe.call("Page.captureScreenshot", {"format": "png"}, session)["data"]
                    with open(command["path"], "wb") as out:
                        out.write(base64.b64decode(data))
                    answer({"ok": True})
                else:
                    answer({"ok": False, "error": f"unknown op {op}"})
            except (RuntimeError, TimeoutError, KeyError) as error:
                answer({"ok": False, "error": str(error)})
        try:
            pipe.send("Browser.close")
        except OSError:
            pass
    except EOFError as error:
        answer({"ok": False, "error": f"devtools: {error}"})
        status = 2
    finally:
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        shutil.rmtree(profile, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
