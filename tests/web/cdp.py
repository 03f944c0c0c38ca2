"""Chromium, headless, driven over its DevTools protocol through a pipe: no network, no
websocket, only the standard library. Used by the web page's tests and its benchmark."""
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
from functools import partial

from page_driver import PageDriver, end_process

SKIP = 77  # CTest's code for a test that cannot run here


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Server:
    """A plain static server on 127.0.0.1, as `make run-web` starts one."""

    def __init__(self, directory):
        handler = partial(QuietHandler, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


class Browser(PageDriver):
    def __init__(self, chromium, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="zyk-web-chromium-")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                 "--autoplay-policy=no-user-gesture-required", *extra_flags]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The protocol's pipe is the child's descriptors 3 (commands) and 4 (answers).
        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)
        self.log = open(os.path.join(self.profile, "chromium.log"), "w")
        self.process = subprocess.Popen([chromium, *flags, "about:blank"], preexec_fn=wire, pass_fds=(3, 4),
                                        stdout=self.log, stderr=self.log)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.attach()

    def attach(self):
        self.session = None
        self.target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        self.call("Runtime.enable")
        self.call("Page.enable")

    def call(self, method, params=None, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" not in self.buffer:
                if time.monotonic() > deadline:
                    raise TimeoutError(method)
                chunk = os.read(self.from_browser, 1 << 16)
                if not chunk:
                    raise RuntimeError("Chromium went away during " + method)
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") != self.next_id:
                continue  # an event
            if "error" in answer:
                raise RuntimeError("%s: %s" % (method, answer["error"]))
            return answer["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, url):
        self.call("Page.navigate", {"url": url})

    def press(self, key, alt=False):
        """One key pressed and let go: a character, or "\x1b" for Escape and "\r" for Enter."""
        if key == "\x1b":
            info = {"key": "Escape", "code": "Escape", "windowsVirtualKeyCode": 27}
        elif key == "\r":
            info = {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13}
        elif key in " -":
            info = {"key": key, "code": "Space" if key == " " else "Minus", "text": key,
                    "windowsVirtualKeyCode": 32 if key == " " else 189}
        elif key.isdigit():
            info = {"key": key, "code": "Digit" + key, "text": key, "windowsVirtualKeyCode": ord(key)}
        else:
            shifted = key.isupper()
            info = {"key": key, "code": "Key" + key.upper(), "text": key, "windowsVirtualKeyCode": ord(key.upper()),
                    "modifiers": 8 if shifted else 0}
        if alt:
            info["modifiers"] = info.get("modifiers", 0) | 1
            info.pop("text", None)
        self.call("Input.dispatchKeyEvent", {"type": "keyDown", **info})
        info.pop("text", None)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", **info})

    def click(self, selector):
        """A click of the mouse in the middle of the element: a gesture, as a user's."""
        x, y = self.centre(selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def tap(self, selector):
        """A finger's tap in the middle of the element, as a touch screen makes it."""
        self.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        x, y = self.centre(selector)
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def choose_file(self, selector, path):
        """The file input's picker answered with `path`, as the visitor's choice."""
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", {"nodeId": root, "selector": selector})["nodeId"]
        self.call("DOM.setFileInputFiles", {"files": [path], "nodeId": node})

    def viewport(self, width, height, scale=1):
        """A phone's screen, as Chromium emulates one: that size in CSS pixels, `scale` device
        pixels each."""
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": True})

    def fresh_page(self, source=None):
        """A fresh tab whose documents run `source` before their own scripts."""
        self.call("Target.closeTarget", {"targetId": self.target})
        self.attach()
        if source:
            self.call("Page.addScriptToEvaluateOnNewDocument", {"source": source})

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except Exception:
            pass
        end_process(self.process, 10)
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)
