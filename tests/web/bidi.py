"""Firefox, headless, driven through its WebDriver BiDi support by puppeteer-core
(bidi_driver.cjs, run by node), which the build installs into the build tree."""
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

from page_driver import PageDriver, end_process

HERE = os.path.dirname(os.path.abspath(__file__))


def find_firefox():
    for name in ("firefox-esr", "firefox"):
        path = shutil.which(name)
        if path:
            return path
    return None


def missing_driver(driver_dir):
    """Why Firefox cannot be driven here, or None."""
    if not shutil.which("node"):
        return "no node (scripts/deps installs Debian's nodejs)"
    if not shutil.which("npm") and not os.path.isdir(os.path.join(driver_dir, "node_modules")):
        return "no npm to install puppeteer-core with (scripts/deps installs Debian's npm)"
    if not os.path.isdir(os.path.join(driver_dir, "node_modules", "puppeteer-core")):
        why = os.path.join(driver_dir, "install-failed.txt")
        reason = open(why).read().strip() if os.path.exists(why) else "the build installs it: make build"
        return "no puppeteer-core in %s (%s)" % (driver_dir, reason)
    return None


class Firefox(PageDriver):
    def __init__(self, firefox, driver_dir):
        env = dict(os.environ, NODE_PATH=os.path.join(driver_dir, "node_modules"))
        self.log = tempfile.NamedTemporaryFile("w", prefix="zyk-web-firefox-", suffix=".log", delete=False)
        self.process = subprocess.Popen(["node", os.path.join(HERE, "bidi_driver.cjs"), firefox], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        self.buffer = b""
        self.next_id = 0
        self.version = self.reply(0, 60)

    def reply(self, wanted, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise TimeoutError("the Firefox driver did not answer request %d%s" % (wanted, self.said()))
            chunk = os.read(self.process.stdout.fileno(), 1 << 16)
            if not chunk:
                raise RuntimeError("the Firefox driver went away%s" % self.said())
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        message = json.loads(line)
        if message["id"] != wanted:
            raise RuntimeError("the Firefox driver answered %r to request %d" % (message, wanted))
        if "error" in message:
            raise RuntimeError(message["error"])
        return message.get("value")

    def said(self):
        """The end of what the driver wrote on its standard error, if anything."""
        self.log.flush()
        with open(self.log.name) as f:
            tail = f.read()[-1500:].strip()
        return ": " + tail if tail else ""

    def call(self, op, *args, timeout=30):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": self.next_id, "op": op, "args": list(args)}).encode() + b"\n")
        self.process.stdin.flush()
        return self.reply(self.next_id, timeout)

    def open(self, url):
        self.call("open", url)

    def evaluate(self, expression):
        return self.call("evaluate", expression)

    def press(self, key, alt=False):
        self.call("press", key, alt)

    def click(self, selector):
        self.call("click", selector)

    def tap(self, selector):
        self.call("tap", selector)

    def choose_file(self, selector, path):
        self.call("chooseFile", selector, path)

    def viewport(self, width, height, scale=1):
        self.call("viewport", width, height, scale)

    def fresh_page(self, source=None):
        self.call("freshPage", source)

    def close(self):
        try:
            self.call("close", timeout=10)
        except Exception:  # noqa: BLE001 - it is going away either way
            pass
        end_process(self.process, 20)
        self.log.close()
        os.unlink(self.log.name)
