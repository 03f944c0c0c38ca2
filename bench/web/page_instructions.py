#!/usr/bin/env python3
"""The web page's instructions for each output sample, against the native build's, counted by
valgrind: a figure that this shared machine's load does not move, where web_bench.py's times
swing by a third. The page is its own .wasm in node (node_page.cjs), compiled by V8's optimising
compiler alone, on one thread and with fixed seeds, so that the same build takes the same
instructions in every run; node's V8 is older than a browser's, so this is the page's code as V8
compiles it, not a browser's time.

    page_instructions.py WEB_DIR ZYK_INTRO RUN_DIR [--seconds S]

Each side runs the show for 1 s and for 1 + S s of the machine's time, and the difference of
the two counts, over the samples of S seconds at 62799 Hz, leaves out start-up, compiling and
the menu."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

DEVICES = [("1h", "device 1, LPT1 DAC"), ("4h", "device 4, speaker"), ("622h", "device 6, SB Pro")]
RATE_HZ = 62799
HERE = os.path.dirname(os.path.abspath(__file__))
# The optimising compiler for every function from the start, no threads, fixed seeds: the code
# and the count are the same in every run (without these they differ by a few per cent).
V8_FLAGS = ["--no-liftoff", "--no-wasm-tier-up", "--single-threaded", "--predictable", "--hash-seed=1",
            "--random-seed=1"]


def instructions(command, out_dir, name):
    out = os.path.join(out_dir, name + ".callgrind")
    run = subprocess.run(["valgrind", "--tool=callgrind", "--smc-check=all", "--callgrind-out-file=" + out, *command],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(command), run.stdout[-2000:]))
    with open(out) as f:
        for line in f:
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no totals in " + out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("web_dir")
    parser.add_argument("intro")
    parser.add_argument("run_dir")
    parser.add_argument("--seconds", type=float, default=30)
    args = parser.parse_args()
    missing = [tool for tool in ("valgrind", "node") if not shutil.which(tool)]
    if missing or not os.path.exists(os.path.join(args.web_dir, "zyk-intro.wasm")):
        print("page instruction count left out: %s" % (" and ".join(missing) + " missing" if missing else "no web page"))
        return 0
    node_page = os.path.join(HERE, "node_page.cjs")
    samples = args.seconds * RATE_HZ
    runs = {}
    for keys, _ in DEVICES:
        for seconds in (1, 1 + args.seconds):
            runs[("page", keys, seconds)] = ["node", *V8_FLAGS, node_page, args.web_dir, keys, str(seconds)]
            runs[("native", keys, seconds)] = [args.intro, "--headless", "--keys", keys, "--escape-after", str(seconds),
                                               "--dos-dir", args.run_dir]
    with tempfile.TemporaryDirectory(prefix="zyk-page-instructions-") as out_dir:
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            futures = {key: pool.submit(instructions, command, out_dir, re.sub(r"\W", "_", "-".join(map(str, key))))
                       for key, command in runs.items()}
            counts = {key: future.result() for key, future in futures.items()}
    print("instructions per output sample, %g s of the show at %d Hz (valgrind):" % (args.seconds, RATE_HZ))
    for keys, name in DEVICES:
        page = (counts[("page", keys, 1 + args.seconds)] - counts[("page", keys, 1)]) / samples
        native = (counts[("native", keys, 1 + args.seconds)] - counts[("native", keys, 1)]) / samples
        print("  %-22s native %6.1f   page %6.1f   native/page %.2f" % (name, native, page, native / page))
    return 0


if __name__ == "__main__":
    sys.exit(main())
