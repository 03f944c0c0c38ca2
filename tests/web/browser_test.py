#!/usr/bin/env python3
"""The web page in a real browser, against the native build.

browser_test.py chromium|firefox SCRIPTS|ADDRESS|TOUCH|ERRORS|WITHOUT_SIMD WEB_DIR ZYK_INTRO RUN_DIR DRIVER_DIR

SCRIPTS: for each key script, the page (unpaced) is typed the menu keys as a user types them,
with Escape at a set simulated time, and its sound (48 kHz PCM) and frames must be the native
build's, byte for byte, for the same keys and Escape time; the page must report the end
through DOS. Space pauses, + and - set the volume, and the machine sees neither; the
full-screen button and Alt+Enter switch the screen; a tap of the page's Escape during the show
ends it. ADDRESS: a link's answers play without a key, a module by name beside the page, the
one Play button, escape=0, every bad option shown and left out (a bad module name refused),
and a module dropped on the page played as native plays it. TOUCH: on a phone's screen, the
touch keys under the screen answer the menu and work the show as the keys do, and fit.
ERRORS: without the module, with one cut inside its header, or with such a one dropped on the
page, the page shows the intro's own message and ends through DOS; a browser without
WebAssembly or Web Audio gets one clear line. WITHOUT_SIMD: a browser without WebAssembly
SIMD gets the program built without it, and the key scripts sound and look as native there.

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


def native_run(intro, run_dir, keys, escape, scratch, answers=()):
    """zyk-intro --headless for the keys (or the menu's answers, e.g. ["--device", "1", "--rate",
    "C"]) and Escape time: the hashes of its PCM, of the page's captured retrace and of its
    final frame."""
    frames = os.path.join(scratch, "frames")
    wav = os.path.join(scratch, "sound.wav")
    typed = ["--keys", keys.replace("\\", "\\\\").replace("\x1b", "\\x1b")] if keys else []
    command = [intro, "--headless", *answers, *typed, "--escape-after", str(escape), "--wav", wav, "--frames", frames,
               "--frame-every", str(CAPTURED_RETRACE), "--dos-dir", run_dir]
    subprocess.run(command, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    captured = os.path.join(frames, "frame-%06d.png" % CAPTURED_RETRACE)
    return {
        "pcm": sha(wav_pcm(wav)),
        "retrace": sha(png_rgb(captured)) if os.path.exists(captured) else None,  # a run shorter than it
        "last": sha(png_rgb(os.path.join(frames, "frame-last.png"))),
    }


def check(failures, what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def native(intro, run_dir, keys, escape, answers=()):
    with tempfile.TemporaryDirectory(prefix="zyk-web-native-") as scratch:
        return native_run(intro, run_dir, keys, escape, scratch, answers)


def check_as_native(failures, name, got, want):
    """The run ended through DOS with the native build's sound and frames."""
    check(failures, name + ": end", got["end"]["reason"], "dos-terminate")
    check(failures, name + ": return code", got["end"]["returnCode"], 0)
    check(failures, name + ": PCM", got["pcmSha256"], want["pcm"])
    check(failures, name + ": frame of retrace %d" % CAPTURED_RETRACE, got["frames"].get("retrace"), want["retrace"])
    check(failures, name + ": final frame", got["frames"].get("last"), want["last"])


def recorded(escape):
    return "unpaced&record&escape=%s&frame=%d" % (escape, CAPTURED_RETRACE)


def served_copy(web_dir, modules):
    """A served directory with the page's files and these {name: bytes} modules (None: left
    out) beside them, in place of the page's own under the same name."""
    served = tempfile.mkdtemp(prefix="zyk-web-served-")
    for name in os.listdir(web_dir):
        if name not in modules:
            shutil.copy(os.path.join(web_dir, name), served)
    for name, module in modules.items():
        if module is not None:
            with open(os.path.join(served, name), "wb") as f:
                f.write(module)
    return served


def other_module(web_dir):
    """The page's module made another: its own title, and its song starting at its second order
    entry's pattern, which the sound shows."""
    module = bytearray(open(os.path.join(web_dir, "dd-zyk.zyk"), "rb").read())
    module[0:20] = b"Tested other module\0"
    module[952] = module[953]
    return bytes(module)


def full_screen(browser):
    """The button puts the screen in full screen, still 4:3 in whole pixels; Alt+Enter leaves
    it, and the machine sees no key of either."""
    failures = []
    browser.click("#full-screen")
    if not browser.comes("document.fullscreenElement && document.fullscreenElement.id == 'screen'", 10):
        return failures + ["the button did not put the screen in full screen"]
    # The screen is fitted when the browser has resized it, a moment after it went full.
    fitted = ("(() => { const c = document.getElementById('monitor'), w = parseFloat(c.style.width),"
              " h = parseFloat(c.style.height); return w * 3 == h * 4 && w % c.width == 0 && [w, h]; })()")
    if not browser.comes(fitted, 10):
        failures.append("full screen: not 4:3 in whole pixels: %s" % browser.evaluate(
            "document.getElementById('monitor').style.cssText"))
    browser.press("\r", alt=True)
    if not browser.comes("!document.fullscreenElement", 10):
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
    browser.answer("14")
    browser.type_key(" ")
    if not browser.comes("ZykPage.result.paused", 10):
        return ["Space did not pause the show (it ended: %r)" % browser.evaluate("ZykPage.result.end")]
    at = browser.evaluate("ZykPage.result.machineSeconds")
    time.sleep(0.5)
    check(failures, "paused: the machine's clock stands still", browser.evaluate("ZykPage.result.machineSeconds"), at)
    browser.type_key("-")
    browser.type_key("-")
    if not browser.comes("ZykPage.result.volumePercent == 80", 10):
        failures.append("- did not lower the volume: %r" % browser.evaluate("ZykPage.result.volumePercent"))
    check(failures, "what the page says while paused", browser.evaluate("document.getElementById('launcher').textContent"),
          "volume 80% | Paused: Space goes on")
    browser.type_key(" ")
    got = browser.wait_for("ZykPage.result.state == 'ended' && ZykPage.result", 120)
    check(failures, "after the pause: end", got["end"]["reason"], "dos-terminate")
    check(failures, "the machine saw none of the launcher's keys", got["keysTaken"], 2)
    check(failures, "paused and softer: PCM", got["pcmSha256"], want["pcm"])
    return failures


def key_scripts(browser, server, intro, run_dir, simd):
    """The key scripts, each sounding and looking as native, on the program the page chose: the
    one built with WebAssembly SIMD where the browser has it (`simd`), else the one without."""
    failures = []
    for name, keys, escape in SCRIPTS:
        want = native(intro, run_dir, keys, escape)
        started = time.monotonic()
        url = "%sindex.html?%s" % (server.url, recorded(escape))
        browser.open(url)
        check(failures, name + ": what the page says unpaced", browser.wait_for(
            "typeof ZykPage == 'object' && ZykPage.result.waitingForKey && document.getElementById('status').textContent",
            60), "Unpaced: the machine runs as fast as it can, without sound. Answer the questions with the keys.")
        got = browser.run_page(url, keys)
        print("%s: the page ran %.1f simulated seconds in %.1f s" % (name, escape, time.monotonic() - started))
        check(failures, name + ": the program with SIMD", got["simd"], simd)
        check_as_native(failures, name, got, want)
        check(failures, name + ": what the page says",
              browser.evaluate("document.getElementById('status').textContent"),
              "The intro has ended and handed the machine back to DOS.")
        check(failures, name + ": start again offered", browser.evaluate("document.getElementById('start-again').hidden"), False)
        if keys == SCRIPTS[0][1]:
            # Started again, the intro runs on a fresh machine: the same sound and pictures.
            browser.click("#start-again")
            browser.wait_for("ZykPage.result.run == 2 && ZykPage.result.state != 'loading'", 60)
            browser.answer(keys)
            check_as_native(failures, name + ", started again",
                            browser.wait_for("ZykPage.result.state == 'ended' && ZykPage.result", 60), want)
    return failures


def scripts(browser, server, intro, run_dir):
    # Chromium and Firefox have WebAssembly SIMD.
    failures = key_scripts(browser, server, intro, run_dir, True)
    failures += launcher_keys(browser, server, intro, run_dir)

    # Escape from the page's keyboard during the show: a tap, pressed and let go in one turn of
    # the page, which the machine then sees at one of its polls.
    browser.open(server.url + "index.html?unpaced")
    browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.waitingForKey", 60)
    failures += full_screen(browser)
    browser.answer("14")
    time.sleep(0.5)
    check(failures, "the show runs until Escape", browser.evaluate("ZykPage.result.end"), None)
    browser.evaluate("for (const type of ['keydown', 'keyup']) "
                     "dispatchEvent(new KeyboardEvent(type, {code: 'Escape', key: 'Escape'}))")
    got = browser.wait_for("ZykPage.result.end", 60)
    check(failures, "a tap of Escape ends the show through DOS", got["reason"], "dos-terminate")
    return failures


# Addresses whose options the page cannot take: (address, what the page's line must say,
# whether the intro still starts with its menu).
BAD_ADDRESSES = [
    ("escape=abc", "escape=abc: not a number of seconds from 0 to 1000000", True),
    ("escape=", "escape=: not a number of seconds from 0 to 1000000", True),
    ("escape=NaN", "escape=NaN: not a number of seconds from 0 to 1000000", True),
    ("escape=-5", "escape=-5: not a number of seconds from 0 to 1000000", True),
    ("frame=0", "frame=0: not a whole number of retraces, 1 or more", True),
    ("unpaced=no", "unpaced=no: takes no value", True),
    ("device=9&rate=44100", "device=9: the menu offers devices 1 to 8", True),
    ("device=1&rate=44000", "rate=44000: the menu offers 4000, 8000, 12000, 16000, 20000, 24000, 28000, 32000, "
     "36000, 44100 or 62799 (Hz), or a key 1-9, C, H", True),
    ("device=1", "device=1: answers the menu only with rate= beside it", True),
    ("analog=maybe", "analog=maybe: on or off", True),
    ("module=../dd-zyk.zyk", "module=../dd-zyk.zyk: not the name of a file beside this page", False),
    ("module=a/dd-zyk.zyk", "module=a/dd-zyk.zyk: not the name of a file beside this page", False),
    ("module=http://127.0.0.2/dd-zyk.zyk", "module=http://127.0.0.2/dd-zyk.zyk: not the name of a file beside this page",
     False),
    ("module=//127.0.0.2/dd-zyk.zyk", "module=//127.0.0.2/dd-zyk.zyk: not the name of a file beside this page", False),
    ("module=.hidden", "module=.hidden: not the name of a file beside this page", False),
    ("module=", "module=: not the name of a file beside this page", False),
]


def address(browser, web_dir, intro, run_dir):
    """What the address asks for: the menu's answers without a key, a module beside the page,
    the one Play button, escape=0, and a bad value of each option, shown and left out (a bad
    module name refuses the run)."""
    failures = []
    song = other_module(web_dir)
    served = served_copy(web_dir, {"other-song.zyk": song})
    song_dir = served_copy(web_dir, {"dd-zyk.zyk": song})  # the native build's DOS directory
    server = cdp.Server(served)
    try:
        # A link that answers the menu plays without a key, as --device and --rate.
        want = native(intro, run_dir, "", 5.0, ["--device", "6", "--rate", "62799"])
        browser.open(server.url + "index.html?device=6&rate=62799&" + recorded(5.0))
        got = browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.state == 'ended' && ZykPage.result", 60)
        check_as_native(failures, "device=6&rate=62799", got, want)
        check(failures, "device=6&rate=62799: keys the page took", got["keysTaken"], 0)
        check(failures, "device=6&rate=62799: the link offered", got["link"],
              server.url + "index.html?device=6&rate=62799")

        # A module beside the page, by name, with the menu's answers by key; the link names it.
        want = native(intro, song_dir, "1C", 4.0)
        got = browser.run_page(server.url + "index.html?module=other-song.zyk&" + recorded(4.0), "1C")
        check_as_native(failures, "module=other-song.zyk", got, want)
        check(failures, "module=other-song.zyk: the title shown", got["title"], "Tested other module")
        check(failures, "module=other-song.zyk: the link offered", got["link"],
              server.url + "index.html?device=1&rate=44100&module=other-song.zyk")
        # A name beside the page that is not there: the intro's own message.
        got = browser.run_page(server.url + "index.html?module=no-such.zyk&record", "14")
        check(failures, "module=no-such.zyk: the intro's message", MISSING_MODULE in got["end"]["screen"], True)

        # Paced, sound needs a gesture first: one Play button, and its click starts everything.
        want = native(intro, run_dir, "", 2.0, ["--device", "1", "--rate", "16000"])
        browser.open(server.url + "index.html?device=1&rate=16000&record&escape=2")
        browser.wait_for("typeof ZykPage == 'object' && !document.getElementById('play').hidden", 60)
        time.sleep(0.3)
        check(failures, "Play: nothing runs before it", browser.evaluate("ZykPage.result.machineSeconds"), 0)
        browser.click("#play")
        got = browser.wait_for("ZykPage.result.state == 'ended' && ZykPage.result", 60)
        check(failures, "Play, then device=1&rate=16000: PCM", got["pcmSha256"], want["pcm"])
        check(failures, "Play: hidden again", browser.evaluate("document.getElementById('play').hidden"), True)

        # analog=off: the devices' levels at their pins, as --analog off; the link keeps it.
        for analog in ("on", "off"):
            want = native(intro, run_dir, "", 3.0, ["--device", "4", "--rate", "C", "--analog", analog])
            browser.open(server.url + "index.html?device=4&rate=C&analog=%s&%s" % (analog, recorded(3.0)))
            got = browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.state == 'ended' && ZykPage.result", 60)
            check_as_native(failures, "analog=" + analog, got, want)
            check(failures, "analog=%s: the link offered" % analog, got["link"],
                  server.url + "index.html?device=4&rate=44100" + ("&analog=off" if analog == "off" else ""))
        check(failures, "analog=off is not analog=on", want["pcm"] != native(intro, run_dir, "", 3.0, ["--device", "4", "--rate", "C"])["pcm"], True)

        # escape=0 ends at once, as --escape-after 0 does.
        want = native(intro, run_dir, "14", 0)
        got = browser.run_page(server.url + "index.html?" + recorded(0), "14")
        check(failures, "escape=0: end", got["end"]["reason"], "dos-terminate")
        check(failures, "escape=0: PCM", got["pcmSha256"], want["pcm"])

        for query, said, starts in BAD_ADDRESSES:
            browser.open(server.url + "index.html?" + ("" if "unpaced" in query else "unpaced&") + query)
            state = browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.state != 'loading' && "
                                     "[ZykPage.result.state, ZykPage.result.waitingForKey]", 30)
            line = browser.evaluate("document.getElementById('address').hidden ? '' : "
                                    "document.getElementById('address').textContent")
            status = browser.evaluate("document.getElementById('status').textContent")
            if starts:
                check(failures, query + ": shown in one line", said in line, True)
                check(failures, query + ": left out, the menu asks", state, ["running", True])
            else:
                check(failures, query + ": refused", said in status and "the intro is not started" in status, True)
                check(failures, query + ": the intro is not started", state, ["failed", False])
    finally:
        server.close()
        for directory in (served, song_dir):
            shutil.rmtree(directory, ignore_errors=True)
    return failures


# A module file given to the page's drop handler as a visitor's drop gives it: the file is
# fetched from beside the page only to be made into a File here.
DROP = """fetch(%r).then(r => r.arrayBuffer()).then(bytes => {
    const files = new DataTransfer();
    files.items.add(new File([bytes], %r));
    dispatchEvent(new DragEvent("drop", {dataTransfer: files, bubbles: true, cancelable: true}));
})"""


def own_module(browser, web_dir, intro, run_dir):
    """A module dropped on the page becomes the intro's music file, the menu again, or the
    address's answers kept: the native build's sound with the same module."""
    failures = []
    song = other_module(web_dir)
    served = served_copy(web_dir, {"dropped.zyk": song})
    song_dir = served_copy(web_dir, {"dd-zyk.zyk": song})
    server = cdp.Server(served)
    try:
        for name, query, keys in (("dropped, the menu again", "", "45"),
                                  ("dropped, the address's answers kept", "device=4&rate=20000&", "")):
            want = native(intro, song_dir, keys, 5.0, ["--device", "4", "--rate", "20000"] if query else [])
            browser.open(server.url + "index.html?" + query + recorded(5.0))
            browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.state != 'loading'", 60)
            browser.evaluate(DROP % ("dropped.zyk", "my song.zyk"))
            browser.wait_for("ZykPage.result.run == 2 && ZykPage.result.state != 'loading'", 60)
            browser.answer(keys)
            got = browser.wait_for("ZykPage.result.run == 2 && ZykPage.result.state == 'ended' && ZykPage.result", 60)
            check_as_native(failures, name, got, want)
            check(failures, name + ": the title", got["title"], "Tested other module")
        # "Play your own module": the file chosen in its picker, as a dropped one.
        want = native(intro, song_dir, "45", 5.0)
        browser.open(server.url + "index.html?" + recorded(5.0))
        browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.waitingForKey", 60)
        browser.choose_file("#module-file", os.path.join(served, "dropped.zyk"))
        browser.wait_for("ZykPage.result.run == 2 && ZykPage.result.state != 'loading'", 60)
        browser.answer("45")
        got = browser.wait_for("ZykPage.result.run == 2 && ZykPage.result.state == 'ended' && ZykPage.result", 60)
        check_as_native(failures, "chosen in the picker", got, want)

        # While it plays the page says whose module it is.
        browser.open(server.url + "index.html?unpaced")
        browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.waitingForKey", 60)
        browser.evaluate(DROP % ("dropped.zyk", "my song.zyk"))
        browser.wait_for("ZykPage.result.run == 2 && ZykPage.result.waitingForKey", 60)
        browser.type_key("1")
        browser.type_key("4")
        said = browser.wait_for("ZykPage.result.showRunning && document.getElementById('module').textContent", 60)
        check(failures, "the module's title while it plays", said, "Playing \u201cTested other module\u201d from my song.zyk")
    finally:
        server.close()
        for directory in (served, song_dir):
            shutil.rmtree(directory, ignore_errors=True)
    return failures


def touch_keys(browser, server, intro, run_dir):
    """On a phone's screen, touched: the keys the intro can use now, as buttons under the
    screen that send what the keyboard's keys send, and a layout that fits 360 pixels."""
    failures = []
    browser.viewport(360, 740, 2)
    try:
        want = native(intro, run_dir, "622H", 5.0)
        browser.open(server.url + "index.html?" + recorded(5.0))
        browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.waitingForKey", 60)
        browser.tap("#monitor")  # the first touch shows the keys
        offered = []
        for taken, key in enumerate("622H", 1):
            offered.append("".join(browser.wait_for(
                "ZykPage.result.waitingForKey && !document.getElementById('touch-keys').hidden && ZykPage.result.touchKeys",
                60)))
            if taken == 1:
                failures += layout(browser, "the menu's keys")
            browser.tap("#touch-keys button[data-code='%s']" % ("Digit" + key if key.isdigit() else "Key" + key))
            browser.wait_for("ZykPage.result.keysTaken >= %d" % taken, 60)
        check(failures, "touch: the answers offered at each question", offered, ["12345678", "1234567", "12", "123456789CH"])
        got = browser.wait_for("ZykPage.result.state == 'ended' && ZykPage.result", 60)
        check_as_native(failures, "touch: 622H", got, want)

        # The show's keys: Pause and the volume are the launcher's, Esc ends the show.
        browser.open(server.url + "index.html?unpaced")
        browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.waitingForKey", 60)
        browser.tap("#monitor")
        browser.answer("14", lambda key: browser.tap("#touch-keys button[data-code='Digit%s']" % key))
        check(failures, "touch: the show's keys", browser.wait_for(
            "ZykPage.result.showRunning && ZykPage.result.touchKeys.length && ZykPage.result.touchKeys", 60),
            ["Esc", "Pause", "\u2212", "+"])
        failures += layout(browser, "the show's keys")
        browser.tap("#touch-keys button[data-code='Space']")
        if not browser.comes("ZykPage.result.paused", 10):
            failures.append("touch: Pause did not pause the show")
        browser.tap("#touch-keys button[data-code='NumpadSubtract']")
        browser.tap("#touch-keys button[data-code='NumpadSubtract']")
        browser.tap("#touch-keys button[data-code='NumpadAdd']")
        if not browser.comes("ZykPage.result.volumePercent == 90", 10):
            failures.append("touch: - - + did not set the volume to 90%%: %r" % browser.evaluate("ZykPage.result.volumePercent"))
        browser.tap("#touch-keys button[data-code='Space']")
        browser.wait_for("!ZykPage.result.paused", 10)
        browser.tap("#touch-keys button[data-code='Escape']")
        got = browser.wait_for("ZykPage.result.end", 60)
        check(failures, "touch: Esc ends the show through DOS", got["reason"], "dos-terminate")
        check(failures, "touch: the machine saw none of the launcher's keys", browser.evaluate("ZykPage.result.keysTaken"), 2)
    finally:
        browser.fresh_page()
    return failures


def layout(browser, what):
    """The screen and the keys fit the width, the keys under the screen and large enough for a
    finger, the screen at a whole multiple of the machine's pixels."""
    failures = []
    got = browser.evaluate("""(() => {
        const c = document.getElementById('monitor').getBoundingClientRect();
        const keys = [...document.querySelectorAll('#touch-keys button')].map(b => b.getBoundingClientRect());
        return { width: document.documentElement.clientWidth, canvas: [c.left, c.right, c.bottom],
                 pixels: document.getElementById('monitor').width, ratio: devicePixelRatio,
                 keys: keys.map(k => [k.left, k.right, k.top, k.width, k.height]) };
    })()""")
    left, right, bottom = got["canvas"]
    check(failures, what + ": the screen within the width", left >= 0 and right <= got["width"], True)
    check(failures, what + ": whole pixels", round((right - left) * got["ratio"]) % got["pixels"], 0)
    for key in got["keys"]:
        check(failures, what + ": a key within the width, under the screen, 48 pixels or more",
              key[0] >= 0 and key[1] <= got["width"] and key[2] >= bottom and key[3] >= 48 and key[4] >= 48, True)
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

    # A module cut inside its header, dropped on the page: the intro's own message, as natively
    # with the same file.
    cut = whole[:600]
    served = served_copy(server_dir, {"cut.zyk": cut})
    dos_dir = served_copy(server_dir, {"dd-zyk.zyk": cut})
    server = cdp.Server(served)
    try:
        with tempfile.TemporaryDirectory(prefix="zyk-web-native-") as scratch:
            frames = os.path.join(scratch, "frames")
            subprocess.run([intro, "--headless", "--keys", "14", "--frames", frames, "--dos-dir", dos_dir],
                           check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            want_last = sha(png_rgb(os.path.join(frames, "frame-last.png")))
        browser.open(server.url + "index.html?record")
        browser.wait_for("typeof ZykPage == 'object' && ZykPage.result.waitingForKey", 60)
        browser.evaluate(DROP % ("cut.zyk", "cut.zyk"))
        browser.wait_for("ZykPage.result.run == 2 && ZykPage.result.waitingForKey", 60)
        browser.answer("14")
        got = browser.wait_for("ZykPage.result.state == 'ended' && ZykPage.result", 60)
        check(failures, "a cut module dropped: return code", got["end"]["returnCode"], 1)
        check(failures, "a cut module dropped: the intro's message", MISSING_MODULE in got["end"]["screen"], True)
        check(failures, "a cut module dropped: final frame", got["frames"].get("last"), want_last)
    finally:
        server.close()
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


def without_simd(browser, server, intro, run_dir):
    """A browser without WebAssembly SIMD, whose WebAssembly.validate refuses the page's probe,
    gets the program without it: the key scripts sound and look as native there too."""
    browser.fresh_page("WebAssembly.validate = () => false")
    try:
        return key_scripts(browser, server, intro, run_dir, False)
    finally:
        browser.fresh_page()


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
        groups = {
            "SCRIPTS": lambda: scripts(browser, server, intro, run_dir),
            "ADDRESS": lambda: address(browser, web_dir, intro, run_dir) + own_module(browser, web_dir, intro, run_dir),
            "TOUCH": lambda: touch_keys(browser, server, intro, run_dir),
            "ERRORS": lambda: errors(browser, web_dir, intro, run_dir),
            "WITHOUT_SIMD": lambda: without_simd(browser, server, intro, run_dir),
        }
        failures = groups[what]()
    finally:
        server.close()
        browser.close()
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
