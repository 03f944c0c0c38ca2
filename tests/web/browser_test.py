#!/usr/bin/env python3
"""The web page in a real browser, against the native build.

browser_test.py chromium|firefox SCRIPTS|ERRORS WEB_DIR ZYK_INTRO RUN_DIR DRIVER_DIR

SCRIPTS: for each key script, the page (unpaced) is typed the menu keys as a user types them,
with Escape at a set simulated time, and its sound (48 kHz PCM) and frames must be the native
build's, byte for byte, for the same keys and Escape time; the page must report the end
through DOS. Space pauses, + and - set the volume, and the machine sees neither; the
full-screen button and Alt+Enter switch the screen; a tap of the page's Escape during the show
ends it. ERRORS: without the module, or with one cut inside its header,
the page shows the intro's own message and ends through DOS; a browser without WebAssembly or
Web Audio gets one clear line.

The same table runs in Chromium (driven over its DevTools protocol, cdp.py) and in Firefox
(through WebDriver BiDi, bidi.py, with the puppeteer-core that the build installs into
DRIVER_DIR). Skips (code 77), saying why, where the browser, its driver or the page is missing."""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# The helper is imported from the source tree, which a run leaves as it found it: no
# __pycache__ beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bidi  # noqa: E402
import cdp  # noqa: E402

# (what it shows, the keys typed at the menu, Escape from this simulated second on)
SCRIPTS = [
    ("DAC on LPT1, 16000 Hz", "14", 6.0),
    ("internal speaker, 20000 Hz", "45", 5.0),
    ("Sound Blaster Pro at 220h on line 7, 62799 Hz", "622H", 5.0),
    ("Escape at the first question, then DAC on LPT2, 8000 Hz", "\x1b22", 4.0),
]
# The picture, with the scroller running: a frame from the middle of the show.
CAPTURED_RETRACE = 280
MISSING_MODULE = "Error : Unable to open music file"


def wav_pcm(path):
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise ValueError(path + ": no data chunk")


def png_rgb(path):
    """The pixels of an 8-bit RGB PNG, as the page hashes a frame."""
    data = open(path, "rb").read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 2, path + ": not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    raw, stride, rows, previous = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - 3] if x >= 3 else 0
            up = previous[x]
            corner = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(row))
        previous = row
    return b"".join(rows)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def native_run(intro, run_dir, keys, escape, scratch):
    frames = os.path.join(scratch, "frames")
    wav = os.path.join(scratch, "sound.wav")
    command = [intro, "--headless", "--keys", keys.replace("\\", "\\\\").replace("\x1b", "\\x1b"),
               "--escape-after", str(escape), "--wav", wav, "--frames", frames,
               "--frame-every", str(CAPTURED_RETRACE), "--dos-dir", run_dir]
    subprocess.run(command, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return {
        "pcm": sha(wav_pcm(wav)),
        "retrace": sha(png_rgb(os.path.join(frames, "frame-%06d.png" % CAPTURED_RETRACE))),
        "last": sha(png_rgb(os.path.join(frames, "frame-last.png"))),
    }


def check(failures, what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def full_screen(browser):
    """The button puts the screen in full screen, still 4:3 in whole pixels; Alt+Enter leaves
    it, and the machine sees no key of either."""
    failures = []
    browser.click("#full-screen")
    try:
        browser.wait_for("document.fullscreenElement && document.fullscreenElement.id == 'screen'", 10)
    except TimeoutError:
        return failures + ["the button did not put the screen in full screen"]
    # The screen is fitted when the browser has resized it, a moment after it went full.
    fitted = ("(() => { const c = document.getElementById('monitor'), w = parseFloat(c.style.width),"
              " h = parseFloat(c.style.height); return w * 3 == h * 4 && w % c.width == 0 && [w, h]; })()")
    try:
        browser.wait_for(fitted, 10)
    except TimeoutError:
        failures.append("full screen: not 4:3 in whole pixels: %s" % browser.evaluate(
            "document.getElementById('monitor').style.cssText"))
    browser.press("\r", alt=True)
    try:
        browser.wait_for("!document.fullscreenElement", 10)
    except TimeoutError:
        failures.append("Alt+Enter did not leave full screen")
    check(failures, "full screen: the machine saw no key", browser.evaluate("ZykPage.result.keysTaken"), 0)
    return failures


def launcher_keys(browser, server, intro, run_dir):
    """Space pauses the machine and + and - set the volume, and the machine sees none of them:
    the sound recorded is the native build's for the same keys and Escape time."""
    failures = []
    # Paced by the audio clock, as a user hears it: unpaced the show would be over before the
    # first key could reach it.
    escape = 4.0
    with tempfile.TemporaryDirectory(prefix="zyk-web-native-") as scratch:
        want = native_run(intro, run_dir, "14", escape, scratch)
    browser.open("%sindex.html?record&escape=%s" % (server.url, escape))
    browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.waitingForKey", 60)
    for taken, key in enumerate("14", 1):
        browser.wait_for("ZykPage.result.waitingForKey", 60)
        browser.type_key(key)
        browser.wait_for("ZykPage.result.keysTaken >= %d" % taken, 60)
    browser.type_key(" ")
    try:
        browser.wait_for("ZykPage.result.paused", 10)
    except TimeoutError:
        return ["Space did not pause the show (it ended: %r)" % browser.evaluate("ZykPage.result.end")]
    at = browser.evaluate("ZykPage.result.machineSeconds")
    time.sleep(0.5)
    check(failures, "paused: the machine's clock stands still", browser.evaluate("ZykPage.result.machineSeconds"), at)
    browser.type_key("-")
    browser.type_key("-")
    try:
        browser.wait_for("ZykPage.result.volumePercent == 80", 10)
    except TimeoutError:
        failures.append("- did not lower the volume: %r" % browser.evaluate("ZykPage.result.volumePercent"))
    check(failures, "what the page says while paused", browser.evaluate("document.getElementById('launcher').textContent"),
          "volume 80% | Paused: Space goes on")
    browser.type_key(" ")
    got = browser.wait_for("ZykPage.result.state == 'ended' && ZykPage.result", 120)
    check(failures, "after the pause: end", got["end"]["reason"], "dos-terminate")
    check(failures, "the machine saw none of the launcher's keys", got["keysTaken"], 2)
    check(failures, "paused and softer: PCM", got["pcmSha256"], want["pcm"])
    return failures


def scripts(browser, server, intro, run_dir):
    failures = []
    for name, keys, escape in SCRIPTS:
        with tempfile.TemporaryDirectory(prefix="zyk-web-native-") as scratch:
            want = native_run(intro, run_dir, keys, escape, scratch)
        started = time.monotonic()
        url = "%sindex.html?unpaced&record&escape=%s&frame=%d" % (server.url, escape, CAPTURED_RETRACE)
        got = browser.run_page(url, keys)
        print("%s: the page ran %.1f simulated seconds in %.1f s" % (name, escape, time.monotonic() - started))
        check(failures, name + ": end", got["end"]["reason"], "dos-terminate")
        check(failures, name + ": return code", got["end"]["returnCode"], 0)
        check(failures, name + ": PCM", got["pcmSha256"], want["pcm"])
        check(failures, name + ": frame of retrace %d" % CAPTURED_RETRACE, got["frames"].get("retrace"), want["retrace"])
        check(failures, name + ": final frame", got["frames"].get("last"), want["last"])
        check(failures, name + ": what the page says",
              browser.evaluate("document.getElementById('status').textContent"),
              "The intro has ended and handed the machine back to DOS.")
        check(failures, name + ": start again offered", browser.evaluate("document.getElementById('start-again').hidden"), False)

    failures += launcher_keys(browser, server, intro, run_dir)

    # Escape from the page's keyboard during the show: a tap, pressed and let go in one turn of
    # the page, which the machine then sees at one of its polls.
    browser.open(server.url + "index.html?unpaced")
    browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.waitingForKey", 60)
    failures += full_screen(browser)
    for taken, key in enumerate("14", 1):
        browser.wait_for("ZykPage.result.waitingForKey", 60)
        browser.type_key(key)
        browser.wait_for("ZykPage.result.keysTaken >= %d" % taken, 60)
    time.sleep(0.5)
    check(failures, "the show runs until Escape", browser.evaluate("ZykPage.result.end"), None)
    browser.evaluate("for (const type of ['keydown', 'keyup']) "
                     "dispatchEvent(new KeyboardEvent(type, {code: 'Escape', key: 'Escape'}))")
    got = browser.wait_for("ZykPage.result.end", 60)
    check(failures, "a tap of Escape ends the show through DOS", got["reason"], "dos-terminate")
    return failures


def errors(browser, server_dir, intro, run_dir):
    failures = []
    # The page without the module beside it, or with one cut inside its header, against the
    # native build with the same DOS directory: the intro's own message and end.
    whole = open(os.path.join(server_dir, "dd-zyk.zyk"), "rb").read()
    for case, module in (("no module", None), ("a module cut inside its header", whole[:600])):
        served = tempfile.mkdtemp(prefix="zyk-web-served-")
        dos_dir = tempfile.mkdtemp(prefix="zyk-web-dos-")
        try:
            for name in os.listdir(server_dir):
                if name != "dd-zyk.zyk":
                    shutil.copy(os.path.join(server_dir, name), served)
            if module is not None:
                for directory in (served, dos_dir):
                    with open(os.path.join(directory, "dd-zyk.zyk"), "wb") as f:
                        f.write(module)
            with tempfile.TemporaryDirectory(prefix="zyk-web-native-") as scratch:
                frames = os.path.join(scratch, "frames")
                subprocess.run([intro, "--headless", "--keys", "14", "--frames", frames, "--dos-dir", dos_dir],
                               check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
                want_last = sha(png_rgb(os.path.join(frames, "frame-last.png")))
            server = cdp.Server(served)
            try:
                got = browser.run_page(server.url + "index.html?record", "14")
            finally:
                server.close()
            check(failures, case + ": end", got["end"]["reason"], "dos-terminate")
            check(failures, case + ": return code", got["end"]["returnCode"], 1)
            check(failures, case + ": the intro's message on the text screen", MISSING_MODULE in got["end"]["screen"], True)
            check(failures, case + ": final frame", got["frames"].get("last"), want_last)
        finally:
            shutil.rmtree(served, ignore_errors=True)
            shutil.rmtree(dos_dir, ignore_errors=True)

    # Browsers without WebAssembly or without Web Audio, as the page finds them.
    server = cdp.Server(server_dir)
    try:
        for lacking, hide in (("WebAssembly", "delete window.WebAssembly"),
                              ("Web Audio", "delete window.AudioContext; delete window.webkitAudioContext")):
            browser.fresh_page(hide)
            try:
                browser.open(server.url + "index.html")
                said = browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.state == 'failed' && "
                                        "document.getElementById('status').textContent", 30)
                check(failures, "no %s: one clear line" % lacking, said,
                      "This browser cannot run the intro: it needs WebAssembly and Web Audio, which it does not have.")
            finally:
                browser.fresh_page()
    finally:
        server.close()
    return failures


def launch(name, driver_dir):
    """The browser's driver, or why it cannot run here."""
    if name == "chromium":
        chromium = cdp.find_chromium()
        if not chromium:
            return None, "no Chromium (scripts/deps installs the chromium package)"
        start = lambda: cdp.Browser(chromium)  # noqa: E731
    else:
        firefox = bidi.find_firefox()
        if not firefox:
            return None, "no Firefox (scripts/deps installs the firefox-esr package)"
        missing = bidi.missing_driver(driver_dir)
        if missing:
            return None, missing
        start = lambda: bidi.Firefox(firefox, driver_dir)  # noqa: E731
    try:
        return start(), None
    except Exception as e:  # noqa: BLE001 - any way the browser fails to start is a reason to skip
        return None, "%s does not start here: %s" % (name, e)


def main():
    name, what, web_dir, intro, run_dir, driver_dir = sys.argv[1:7]
    if not os.path.exists(os.path.join(web_dir, "zyk-intro.wasm")):
        print("SKIPPED: no web page in %s (the build makes it when emscripten is installed)" % web_dir)
        return cdp.SKIP
    browser, why = launch(name, driver_dir)
    if not browser:
        print("SKIPPED: " + why)
        return cdp.SKIP
    server = cdp.Server(web_dir)
    try:
        failures = scripts(browser, server, intro, run_dir) if what == "SCRIPTS" else errors(
            browser, web_dir, intro, run_dir)
    finally:
        server.close()
        browser.close()
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
