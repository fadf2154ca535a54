#!/usr/bin/env python3
"""Loads pages in a headless Chromium over the DevTools protocol and prints what each shows.

Usage: cdp_page.py [--map HOST] [--chromium PATH] URL...

Chromium runs with a fresh profile and talks over --remote-debugging-pipe (no port of its own). For each
URL a new tab is opened; once the page has loaded and its title is no longer "waiting", one JSON line
{"url", "title", "text"} is printed with the body's text. --map HOST makes HOST resolve to 127.0.0.1,
as a rebinding name would. Exits 2 when Chromium cannot be started or a page does not settle in time.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


class Pipe:
    def __init__(self, to_browser, from_browser):
        self.to_browser = to_browser
        self.from_browser = from_browser
        self.buffer = b""
        self.next_id = 0

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def call(self, method, params=None, session=None, timeout=20.0):
        wanted = self.send(method, params, session)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = self.read()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
        raise TimeoutError(method)

    def read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise EOFError("chromium closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)


class Browser:
    """A headless Chromium with a fresh profile, spoken to over --remote-debugging-pipe: it reads
    commands on fd 3 and writes answers on fd 4, so it opens no port of its own."""

    def __init__(self, chromium, extra_flags=(), pipe_class=Pipe):
        self.profile = tempfile.mkdtemp(prefix="tandrel-cdp-")
        to_read, to_write = os.pipe()
        from_read, from_write = os.pipe()
        flags = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                 "--remote-debugging-pipe", f"--user-data-dir={self.profile}", "--disable-features=Translate",
                 *extra_flags]

        def wire():
            # Through spare copies: a pipe end that already is fd 3 would keep its close-on-exec flag.
            reads, writes = os.dup(to_read), os.dup(from_write)
            os.dup2(reads, 3)
            os.dup2(writes, 4)

        self.process = subprocess.Popen([chromium, *flags, "about:blank"], preexec_fn=wire, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_read)
        os.close(from_write)
        self.pipe = pipe_class(to_write, from_read)

    def close(self):
        """Asks the browser to quit, waits for it (killing it after 10 s) and removes its profile."""
        try:
            self.pipe.send("Browser.close")
        except OSError:
            pass  # its pipe is already gone
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def find_chromium(given):
    for name in ([given] if given else []) + ["chromium", "chromium-browser", "google-chrome"]:
        path = shutil.which(name) if name else None
        if path:
            return path
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", action="append", default=[])
    parser.add_argument("--chromium")
    parser.add_argument("urls", nargs="+")
    args = parser.parse_args()
    chromium = find_chromium(args.chromium)
    if not chromium:
        print("no chromium", file=sys.stderr)
        return 2

    extra = []
    if args.map:
        extra.append("--host-resolver-rules=" + ",".join(f"MAP {h} 127.0.0.1" for h in args.map))
    browser = Browser(chromium, extra)
    pipe = browser.pipe
    status = 0
    try:
        for url in args.urls:
            target = pipe.call("Target.createTarget", {"url": url})["targetId"]
            session = pipe.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            deadline = time.monotonic() + 30
            shown = None
            while time.monotonic() < deadline:
                result = pipe.call("Runtime.evaluate", {
                    "expression": "JSON.stringify({href: location.href, ready: document.readyState, title: document.title,"
                                  " text: document.body ? document.body.innerText : ''})",
                    "returnByValue": True}, session)
                value = json.loads(result.get("result", {}).get("value") or "{}")
                if (value.get("href", "about:blank") != "about:blank" and value.get("ready") == "complete"
                        and value.get("title") != "waiting"):
                    shown = value
                    break
                time.sleep(0.2)
            if shown is None:
                print(f"{url}: did not settle", file=sys.stderr)
                status = 2
                continue
            print(json.dumps({"url": url, "title": shown.get("title", ""), "text": shown.get("text", "")}), flush=True)
            pipe.call("Target.closeTarget", {"targetId": target})
    except (EOFError, TimeoutError, RuntimeError) as error:
        print(f"devtools: {error}", file=sys.stderr)
        status = 2
    finally:
        browser.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
