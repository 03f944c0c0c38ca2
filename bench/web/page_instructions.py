#!/usr/bin/env python3
"""The web page's instructions for each output sample, against the native build's, counted by
valgrind: a figure that this shared machine's load does not move, where web_bench.py's times
swing by a third. The page is each of its programs in node (node_page.cjs), the one built with
WebAssembly SIMD, which browsers that have it run, and the one without: compiled by V8's
optimising compiler alone, on one thread and with fixed seeds, so that the same build takes
the same instructions in every run; node's V8 is older than a browser's, so this is the page's
code as V8 compiles it, not a browser's time.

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

# Device 7 for the routes that play a sample on two sides, which the page compiles apart.
DEVICES = [("1h", "device 1, LPT1 DAC"), ("4h", "device 4, speaker"), ("622h", "device 6, SB Pro"),
           ("7h", "device 7, stereo DAC")]
# The page's programs: (file name, what the figure is called).
PROGRAMS = [("zyk-intro-simd", "page"), ("zyk-intro", "without SIMD")]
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
    if missing or not all(os.path.exists(os.path.join(args.web_dir, program + ".wasm")) for program, _ in PROGRAMS):
        print("page instruction count left out: %s" % (" and ".join(missing) + " missing" if missing else "no web page"))
        return 0
    node_page = os.path.join(HERE, "node_page.cjs")
    samples = args.seconds * RATE_HZ
    runs = {}
    for keys, _ in DEVICES:
        for seconds in (1, 1 + args.seconds):
            for program, _ in PROGRAMS:
                runs[(program, keys, seconds)] = ["node", *V8_FLAGS, node_page, args.web_dir, keys, str(seconds), program]
            runs[("native", keys, seconds)] = [args.intro, "--headless", "--keys", keys, "--escape-after", str(seconds),
                                               "--dos-dir", args.run_dir]
    with tempfile.TemporaryDirectory(prefix="zyk-page-instructions-") as out_dir:
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            futures = {key: pool.submit(instructions, command, out_dir, re.sub(r"\W", "_", "-".join(map(str, key))))
                       for key, command in runs.items()}
            counts = {key: future.result() for key, future in futures.items()}
    print("instructions per output sample, %g s of the show at %d Hz (valgrind):" % (args.seconds, RATE_HZ))
    per_sample = lambda side, keys: (counts[(side, keys, 1 + args.seconds)] - counts[(side, keys, 1)]) / samples
    for keys, name in DEVICES:
        native = per_sample("native", keys)
        line = "  %-22s native %6.1f" % (name, native)
        for program, called in PROGRAMS:
            page = per_sample(program, keys)
            line += "   %s %6.1f, native/page %.2f" % (called, page, native / page)
        print(line)
    for program, called in PROGRAMS:
        print("  %s: %s.wasm, %d bytes" % (called, program, os.path.getsize(os.path.join(args.web_dir, program + ".wasm"))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
