"""What the web page's tests and benchmark do with the page, whichever browser shows it: each
browser's driver (cdp.Browser for Chromium, bidi.Firefox for Firefox) gives evaluate, press,
click, tap, viewport, fresh_page and open; the rest is built on them here, once."""
import subprocess
import time


def end_process(process, timeout):
    """Waits for the browser (or its driver) to go after it was asked to close, and kills it if
    it does not."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class PageDriver:
    def evaluate(self, expression):
        raise NotImplementedError

    def wait_for(self, expression, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.05)
        raise TimeoutError(expression)

    def comes(self, expression, timeout):
        """Whether `expression` holds within `timeout` seconds: for a check that goes on after
        a failure."""
        try:
            self.wait_for(expression, timeout)
            return True
        except TimeoutError:
            return False

    def type_key(self, key):
        """One key, pressed and let go, as the keyboard's events of a page: a character of the
        menu's answers, " ", "-", or "\\x1b" for Escape."""
        self.press(key)

    def run_page(self, url, keys, timeout=120):
        """Loads the intro's page, types the keys one at a time as its menu asks for them, as a
        user types them, and waits for the end; the page's ZykPage.result."""
        self.open(url)
        self.wait_for("typeof ZykPage == 'object' && (ZykPage.result.waitingForKey || ZykPage.result.end)", 60)
        self.answer(keys)
        return self.wait_for("ZykPage.result.state == 'ended' && ZykPage.result", timeout)

    def answer(self, keys, press=None):
        """Each key as the menu asks for one, pressed by `press` (the keyboard's by default)."""
        for taken, key in enumerate(keys, 1):
            self.wait_for("ZykPage.result.waitingForKey || ZykPage.result.end", 60)
            (press or self.type_key)(key)
            self.wait_for("ZykPage.result.keysTaken >= %d || ZykPage.result.end" % taken, 60)

    def centre(self, selector):
        """The middle of the element, in the page's CSS pixels."""
        return self.evaluate("(() => { const r = document.querySelector(%r).getBoundingClientRect();"
                             " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % selector)
