#!/usr/bin/env python3
"""Drives one headless Chromium tab over the DevTools protocol, one JSON command a line on stdin.

Each command gets one JSON answer line on stdout ({"ok": true, ...} or {"ok": false, "error": ...}):
  {"op": "open", "url": U, "width": W, "height": H, "init": JS}  a fresh tab of W x H at U; JS (optional)
                                                                 runs in every document before its own
                                                                 scripts
  {"op": "eval", "expr": JS}                 the value of JS (a promise is awaited), as "value"
  {"op": "wait", "expr": JS, "timeout": S}   polls JS every 50 ms until it is truthy ("ok" false on time-out)
  {"op": "shot", "path": P}                  a PNG of the tab to P
  {"op": "drag", "from": [X, Y], "to": [X, Y], "steps": N, "modifiers": M, "release": B}
                                             the left button pressed at "from", moved in N steps to "to"
                                             and released there unless "release" is false (M: 1 Alt,
                                             2 Ctrl, 4 Meta, 8 Shift)
  {"op": "mouse", "type": T, "x": X, "y": Y, "modifiers": M}  one mouse event (mousePressed, ...)
  {"op": "dnd", "from": [X, Y], "to": [X, Y]}  a drag and drop of what the page lets be dragged at
                                             "from" onto "to" (the page's own dragstart, dragover and
                                             drop handlers run)
  {"op": "type", "text": S}                  S typed into the focused element
  {"op": "key", "key": K, "modifiers": M}    one key pressed and released ("Enter", "Escape", "v")
  {"op": "paste", "text": S}                 S put on the clipboard and pasted (Ctrl+V) into the focused
                                             element
  {"op": "dialogs", "answers": [{"accept": B, "text": S}, ...]}  answers for the page's next alert,
                                             confirm and prompt dialogs, in order (none left: dismissed)
  {"op": "files", "paths": [P, ...]}         what the page's next file chooser gets
  {"op": "downloads", "path": D}             downloads go to the folder D under their own names
  {"op": "events"}                           the dialogs shown ({"type", "message"}) and downloads
                                             begun ({"name"}) since the last call, as "dialogs" and
                                             "downloads"
  {"op": "quit"}
The profile lives for the whole run, so a service worker a page installed stays for the next load.
"""
import base64
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp_page import Browser, Pipe, find_chromium  # noqa: E402


class Session(Pipe):
    """The pipe, answering the page's dialogs and file choosers as the test asked, and noting downloads."""

    def __init__(self, to_browser, from_browser):
        super().__init__(to_browser, from_browser)
        self.answers = []
        self.files = []
        self.dialogs = []
        self.downloads = []
        self.dragged = None

    def read(self):
        message = super().read()
        method = message.get("method")
        params = message.get("params", {})
        if method == "Page.javascriptDialogOpening":
            self.dialogs.append({"type": params.get("type"), "message": params.get("message")})
            reply = self.answers.pop(0) if self.answers else {"accept": params.get("type") == "alert"}
            body = {"accept": bool(reply.get("accept"))}
            if "text" in reply:
                body["promptText"] = reply["text"]
            self.send("Page.handleJavaScriptDialog", body, message.get("sessionId"))
        elif method == "Page.fileChooserOpened":
            self.send("DOM.setFileInputFiles", {"files": self.files, "backendNodeId": params.get("backendNodeId")},
                      message.get("sessionId"))
        elif method == "Input.dragIntercepted":
            self.dragged = params.get("data")
        elif method == "Browser.downloadWillBegin":
            self.downloads.append({"name": params.get("suggestedFilename")})
        return message


def key_event(pipe, session, kind, key, modifiers=0):
    codes = {"Enter": ("Enter", 13, "\r"), "Escape": ("Escape", 27, ""), "Tab": ("Tab", 9, "")}
    code, vk, text = codes[key] if key in codes else ("Key" + key.upper(), ord(key.upper()), key)
    event = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": vk, "modifiers": modifiers}
    if kind == "keyDown" and text and not modifiers & 2:
        event["text"] = text
    if kind == "keyDown" and key == "v" and modifiers & 2:
        event["commands"] = ["paste"]
    pipe.call("Input.dispatchKeyEvent", event, session)


def mouse(pipe, session, kind, x, y, modifiers=0):
    pipe.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "buttons": 1 if kind != "mouseReleased" else 0,
                                           "clickCount": 1, "modifiers": modifiers}, session)


def answer(value):
    print(json.dumps(value), flush=True)


def evaluate(pipe, session, expr, timeout=20.0):
    # As if the user did it: pages open file choosers, downloads and the clipboard only on a gesture.
    result = pipe.call("Runtime.evaluate", {"expression": expr, "returnByValue": True, "awaitPromise": True,
                                            "userGesture": True}, session, timeout=timeout)
    if "exceptionDetails" in result:
        raise RuntimeError(result["exceptionDetails"].get("exception", {}).get("description", "exception"))
    return result.get("result", {}).get("value")


def main():
    chromium = find_chromium(os.environ.get("TANDREL_CHROMIUM"))
    if not chromium:
        answer({"ok": False, "error": "no chromium"})
        return 2
    browser = Browser(chromium, ["--hide-scrollbars", "--force-device-scale-factor=1"], Session)
    pipe = browser.pipe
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
                    pipe.call("Page.setInterceptFileChooserDialog", {"enabled": True}, session)
                    pipe.call("Emulation.setFocusEmulationEnabled", {"enabled": True}, session)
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
                elif op == "drag":
                    (x0, y0), (x1, y1) = command["from"], command["to"]
                    steps = max(1, int(command.get("steps", 8)))
                    modifiers = int(command.get("modifiers", 0))
                    mouse(pipe, session, "mouseMoved", x0, y0, modifiers)
                    mouse(pipe, session, "mousePressed", x0, y0, modifiers)
                    for i in range(1, steps + 1):
                        mouse(pipe, session, "mouseMoved", x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, modifiers)
                        time.sleep(0.02)
                    if command.get("release", True):
                        mouse(pipe, session, "mouseReleased", x1, y1, modifiers)
                    answer({"ok": True})
                elif op == "dnd":
                    (x0, y0), (x1, y1) = command["from"], command["to"]
                    pipe.dragged = None
                    pipe.call("Input.setInterceptDrags", {"enabled": True}, session)
                    mouse(pipe, session, "mouseMoved", x0, y0)
                    mouse(pipe, session, "mousePressed", x0, y0)
                    deadline = time.monotonic() + 5
                    step = 0
                    while pipe.dragged is None and time.monotonic() < deadline:
                        step += 1
                        mouse(pipe, session, "mouseMoved", x0 + min(step, 20), y0 + min(step, 20))
                        time.sleep(0.02)
                    dropped = pipe.dragged is not None
                    if dropped:
                        for kind in ("dragEnter", "dragOver", "drop"):
                            pipe.call("Input.dispatchDragEvent", {"type": kind, "x": x1, "y": y1, "data": pipe.dragged}, session)
                    mouse(pipe, session, "mouseReleased", x1, y1)
                    pipe.call("Input.setInterceptDrags", {"enabled": False}, session)
                    answer({"ok": dropped})
                elif op == "mouse":
                    mouse(pipe, session, command["type"], command["x"], command["y"], int(command.get("modifiers", 0)))
                    answer({"ok": True})
                elif op == "type":
                    pipe.call("Input.insertText", {"text": command["text"]}, session)
                    answer({"ok": True})
                elif op == "key":
                    modifiers = int(command.get("modifiers", 0))
                    key_event(pipe, session, "keyDown", command["key"], modifiers)
                    key_event(pipe, session, "keyUp", command["key"], modifiers)
                    answer({"ok": True})
                elif op == "paste":
                    origin = evaluate(pipe, session, "location.origin")
                    pipe.call("Browser.grantPermissions", {"origin": origin,
                              "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
                    evaluate(pipe, session, "navigator.clipboard.writeText(" + json.dumps(command["text"]) + ")")
                    key_event(pipe, session, "keyDown", "v", 2)
                    key_event(pipe, session, "keyUp", "v", 2)
                    answer({"ok": True})
                elif op == "dialogs":
                    pipe.answers = list(command.get("answers", []))
                    answer({"ok": True})
                elif op == "files":
                    pipe.files = list(command.get("paths", []))
                    answer({"ok": True})
                elif op == "downloads":
                    pipe.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": command["path"],
                                                              "eventsEnabled": True})
                    answer({"ok": True})
                elif op == "events":
                    answer({"ok": True, "dialogs": pipe.dialogs, "downloads": pipe.downloads})
                    pipe.dialogs, pipe.downloads = [], []
                elif op == "shot":
                    data = pipe.call("Page.captureScreenshot", {"format": "png"}, session)["data"]
                    with open(command["path"], "wb") as out:
                        out.write(base64.b64decode(data))
                    answer({"ok": True})
                else:
                    answer({"ok": False, "error": f"unknown op {op}"})
            except (RuntimeError, TimeoutError, KeyError) as error:
                answer({"ok": False, "error": str(error)})
    except EOFError as error:
        answer({"ok": False, "error": f"devtools: {error}"})
        status = 2
    finally:
        browser.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
