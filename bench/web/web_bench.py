#!/usr/bin/env python3
"""The web page against the native build on the same work: the unpaced page in headless
Chromium and zyk-intro --headless, side by side in interleaved rounds, on devices 1, 4 and 6 at
62799 Hz for the same simulated seconds; the best round of each, their ratio (the goal: the
page at least half as fast as native) and the ratio of the rounds' medians; and, wherever the page is
built, browser or not, the size of each .wasm, with and without SIMD (the goal: each under
400 KB). Chromium has WebAssembly SIMD, so the page it runs is the program built with it.

    web_bench.py WEB_DIR ZYK_INTRO RUN_DIR [--seconds S] [--rounds N]

The page's time runs from the last menu key to the end through DOS (the show itself); the
native time is the whole process, start-up included, which is a millisecond or two."""
import argparse
import os
import statistics
import subprocess
import sys
import time

# The helper is imported from the source tree, which a run leaves as it found it: no
# __pycache__ beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import cdp  # noqa: E402

DEVICES = [("1h", "device 1, LPT1 DAC"), ("4h", "device 4, speaker"), ("622h", "device 6, SB Pro")]
# Under 400 KB in either reading of a KB: 400,000 bytes.
WASM_GOAL_BYTES = 400000
SPEED_GOAL = 0.5


def native_seconds(intro, run_dir, keys, seconds):
    started = time.monotonic()
    subprocess.run([intro, "--headless", "--keys", keys, "--escape-after", str(seconds), "--dos-dir", run_dir],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def page_seconds(browser, url, keys):
    result = browser.run_page(url, keys, timeout=600)
    if result["end"]["reason"] != "dos-terminate":
        raise RuntimeError("the page stopped: %s" % result["end"]["message"])
    return result["runMs"] / 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("web_dir")
    parser.add_argument("intro")
    parser.add_argument("run_dir")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    programs = [os.path.join(args.web_dir, name) for name in ("zyk-intro-simd.wasm", "zyk-intro.wasm")]
    if not all(os.path.exists(wasm) for wasm in programs):
        print("web page benchmark left out: no web page (no emscripten)")
        return 0
    # The size needs no browser: it is printed wherever the page is built.
    for wasm in programs:
        size = os.path.getsize(wasm)
        print("%s: %d bytes (goal under %d): %s, %d bytes %s"
              % (os.path.basename(wasm), size, WASM_GOAL_BYTES, "met" if size < WASM_GOAL_BYTES else "MISSED",
                 abs(WASM_GOAL_BYTES - size), "to spare" if size < WASM_GOAL_BYTES else "over"))
    chromium = cdp.find_chromium()
    if not chromium:
        print("web page speed benchmark left out: no Chromium")
        return 0
    server = cdp.Server(args.web_dir)
    browser = cdp.Browser(chromium)
    url = "%sindex.html?unpaced&escape=%s" % (server.url, args.seconds)
    try:
        print("%.0f simulated seconds, best of %d rounds:" % (args.seconds, args.rounds))
        for keys, name in DEVICES:
            native, page = [], []
            for _ in range(args.rounds):
                native.append(native_seconds(args.intro, args.run_dir, keys, args.seconds))
                page.append(page_seconds(browser, url, keys))
            ratio = min(native) / min(page)
            # The rounds' middle, beside their best: this machine's speed drifts from round to
            # round, which the best of each alone can hide.
            middle = statistics.median(native) / statistics.median(page)
            print("  %-22s native %6.3f s   page %6.3f s   page/native speed %.2f (goal %.1f): %s   (medians: %.2f)"
                  % (name, min(native), min(page), ratio, SPEED_GOAL, "met" if ratio >= SPEED_GOAL else "MISSED",
                     middle))
    finally:
        browser.close()
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
