#!/usr/bin/env python3
"""The program as users run it: zyk-intro --headless with --wav, against the plain players.

Speed is measured marginally, in seconds of sound per CPU second (user + system) of the whole
process: each program renders a long and a short stretch of the same module, and the
difference of the sound over the difference of the CPU counts what a second of sound costs,
with start-up counted once, as itself (printed apart: the CPU a render of no sound would take).
The rounds interleave every program, so that a busy spell of the machine falls on all alike;
each figure is the best round and the median.

zyk-intro plays every device at 62799 Hz and devices 1, 4 and 6 at 44192 Hz (the menu's
44100 Hz); it is compared with Debian's openmpt123 (nearest neighbour, looping forever) at
62799 Hz on every device and with xmp (nearest neighbour, looping) at 44100 Hz on devices 1, 4
and 6, where they are installed: the ratio of each module, and their geometric mean over the
modules. valgrind then counts the instructions per output sample of all eight devices at both
rates, marginally too (a 6 s render minus a 3 s render, over the difference of samples_out).

    program_bench.py ZYK_INTRO MUSIC SONG [--modules DIR] [--baseline ZYK_INTRO]
                     [--long S] [--short S] [--rounds N] [--no-valgrind] [--analog on|off]

MUSIC is the intro's own module, SONG one the tests' builder wrote; --modules adds every file
of DIR. Each is played under the name the intro opens, in a DOS directory of its own. The
defaults keep `make bench` short (300 s - 30 s, 3 rounds); the figures of record are --long 600
--short 60 --rounds 5.
--baseline measures a second build of zyk-intro in the same rounds, for a change's before and
after side by side.
"""

import argparse
import concurrent.futures
import functools
import json
import math
import os
import re
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile


def music_file_name():
    """The name the intro opens its music under, from the intro's own header."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "intro", "intro.h")
    with open(header, encoding="utf-8") as text:
        return re.search(r'kMusicFileName\[\] = "([^"]+)"', text.read()).group(1)


MODULE_NAME = music_file_name()
# The menu's keys of each device (the cards also answer port 220h and IRQ 7), and the rates.
DEVICES = [("1", "1 LPT1 DAC"), ("2", "2 LPT2 DAC"), ("322", "3 Sound Blaster"), ("4", "4 speaker"),
           ("5", "5 dual LPT DACs"), ("622", "6 SB Pro"), ("7", "7 stereo DAC LPT1"), ("8", "8 stereo DAC LPT2")]
XMP_DEVICES = ["1", "4", "622"]
# The divisor 19 gives 1193180 / 19 = 62799 Hz (rounded), 27 gives 44192 Hz, the menu's 44100.
FAST, SLOW = ("h", 62799), ("c", 44100)
ZYK_SLOW_HZ = 44192


def zyk_rate(rate):
    """What zyk-intro plays at for the rate its peer is compared at."""
    return ZYK_SLOW_HZ if rate == SLOW[1] else rate


# The goals: marginal speed against the peers, instructions per output sample.
GOAL_OPENMPT, GOAL_XMP = 2.0, 1.0
GOAL_INSTRUCTIONS = {"1": 90, "2": 90, "322": 90, "4": 90, "622": 90, "5": 110, "7": 110, "8": 110}
VALGRIND_SECONDS = (3, 6)


class BenchError(Exception):
    pass


def wav_seconds(path):
    """The length of a WAV file's sound, from its format and data chunks."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise BenchError(f"{path} is not a WAV file")
    at, byte_rate = 12, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"fmt ":
            byte_rate = struct.unpack_from("<I", data, at + 16)[0]
        elif tag == b"data" and byte_rate:
            return min(size, len(data) - at - 8) / byte_rate
        at += 8 + size + (size & 1)
    raise BenchError(f"{path} has no sound")


def run(command, cwd, expect=0):
    """Runs one program to its end, with nothing on standard input, and returns the CPU seconds
    it took."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != expect:
        raise BenchError(f"{' '.join(command)} ended with {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


class Player:
    """One way of turning a module into a WAV file; `command(seconds)` renders that much."""

    def __init__(self, label, command, wav):
        self.label, self.command, self.wav = label, command, wav
        self.speeds, self.start_ups = [], []

    def round(self, cwd, short, long):
        measured = {}
        for seconds in (short, long):
            cpu = run(self.command(seconds), cwd)
            measured[seconds] = (wav_seconds(self.wav), cpu)
            os.remove(self.wav)
        (sound_short, cpu_short), (sound_long, cpu_long) = measured[short], measured[long]
        if sound_long <= sound_short or cpu_long <= cpu_short:
            raise BenchError(f"{self.label}: the long render gave no more sound or took no more CPU than the short")
        speed = (sound_long - sound_short) / (cpu_long - cpu_short)
        self.speeds.append(speed)
        self.start_ups.append(max(0.0, cpu_short - sound_short / speed))

    # The best round says what the program costs when nothing else runs on its core, the median
    # what a run sees on a machine that others share.
    def best(self):
        return max(self.speeds)

    def median(self):
        return statistics.median(self.speeds)


# Options every zyk-intro run gets (--analog MODE), where the build knows them.
ZYK_OPTIONS = []


def zyk_intro_command(zyk, dos_dir, keys, wav, report=None):
    def command(seconds):
        line = [zyk, "--headless", "--dos-dir", dos_dir, "--keys", keys, "--escape-after", str(seconds), "--wav", wav]
        return line + (["--report", report] if report else []) + options_for(zyk)
    return command


@functools.lru_cache(maxsize=None)
def options_for(zyk):
    """ZYK_OPTIONS, for a build that has them: a baseline from before them runs without."""
    if not ZYK_OPTIONS:
        return []
    help_text = subprocess.run([zyk, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
    return list(ZYK_OPTIONS) if ZYK_OPTIONS[0] in help_text else []


def peer_players(work, module):
    """openmpt123 and xmp where they are installed, each at the rate it is compared at, each
    looping the module so that a long render is as long as asked."""
    peers = {}
    if shutil.which("openmpt123"):
        # It names its output after the module and writes it beside it.
        copy = os.path.join(work, "song.mod")
        shutil.copyfile(module, copy)
        peers[FAST[1]] = Player("openmpt123 --filter 1", lambda s: ["openmpt123", "-q", "--render", "--force", "--filter", "1",
                                                                    "--repeat", "-1", "--samplerate", str(FAST[1]),
                                                                    "--end-time", str(s), copy], copy + ".wav")
    if shutil.which("xmp"):
        out = os.path.join(work, "xmp.wav")
        peers[SLOW[1]] = Player("xmp -i nearest", lambda s: ["xmp", "-q", "-l", "-i", "nearest", "-f", str(SLOW[1]),
                                                             "-t", str(s), "-o", out, module], out)
    return peers


def dos_dir_with(module, work):
    dos_dir = os.path.join(work, "dos")
    os.mkdir(dos_dir)
    shutil.copyfile(module, os.path.join(dos_dir, MODULE_NAME))
    return dos_dir


def plays(zyk, module):
    """Whether zyk-intro takes the module: a file it refuses is left out of every figure."""
    with tempfile.TemporaryDirectory(prefix="zyk-bench-") as work:
        dos_dir = dos_dir_with(module, work)
        try:
            run(zyk_intro_command(zyk, dos_dir, "1h", os.path.join(work, "x.wav"))(1), work)
        except BenchError:
            return False
        return wav_seconds(os.path.join(work, "x.wav")) > 0.5


def speed(programs, module, title, args):
    """The marginal speeds of one module: {(program, keys, rate): Player}, and the peers'."""
    with tempfile.TemporaryDirectory(prefix="zyk-bench-") as work:
        dos_dir = dos_dir_with(module, work)
        wav = os.path.join(work, "zyk.wav")
        intro = {}
        for name, zyk in programs:
            for keys, label in DEVICES:
                for key, rate in (FAST, SLOW):
                    if rate == SLOW[1] and keys not in XMP_DEVICES:
                        continue
                    intro[(name, keys, rate)] = Player(f"{name} device {label}",
                                                       zyk_intro_command(zyk, dos_dir, keys + key, wav), wav)
        peers = peer_players(work, os.path.join(dos_dir, MODULE_NAME))
        for _ in range(args.rounds):
            for player in list(intro.values()) + list(peers.values()):
                player.round(work, args.short, args.long)
    print(f"\n{title}: seconds of sound per CPU second, ({args.long} s - {args.short} s) of sound over the CPU "
          f"between the two renders, best (median) of {args.rounds} rounds; ratio to the peer at the same rate")
    for (name, keys, rate), player in intro.items():
        peer = peers.get(FAST[1] if rate == FAST[1] else SLOW[1])
        ratio = f"   x{player.best() / peer.best():5.2f} ({player.median() / peer.median():4.2f})" if peer else ""
        print(f"  {player.label:34} {zyk_rate(rate):5} Hz {player.best():7.1f} ({player.median():6.1f}){ratio}")
    for rate, peer in peers.items():
        print(f"  {peer.label:34} {rate:5} Hz {peer.best():7.1f} ({peer.median():6.1f})")
    print("  start-up, the CPU a render of no sound would take (median), of each program:")
    firsts = [player for (_, keys, rate), player in intro.items() if keys == "1" and rate == FAST[1]]
    for player in firsts + list(peers.values()):
        print(f"    {player.label:32} {statistics.median(player.start_ups) * 1e3:6.1f} ms")
    return intro, peers


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def summary(programs, results):
    """The ratios to the peers as geometric means over the modules, against the goals."""
    if not results:
        return
    print(f"\nratios to the peers, geometric mean over {len(results)} modules, best (median); goals: "
          f"{GOAL_OPENMPT} to openmpt123 at {FAST[1]} Hz, {GOAL_XMP} to xmp at {SLOW[1]} Hz")
    intro0, peers0 = results[0]
    for key in intro0:
        rate = key[2]
        if rate not in peers0:
            continue
        best = geometric_mean([intro[key].best() / peers[rate].best() for intro, peers in results])
        median = geometric_mean([intro[key].median() / peers[rate].median() for intro, peers in results])
        goal = GOAL_OPENMPT if rate == FAST[1] else GOAL_XMP
        mark = "meets" if best >= goal else "short of"
        print(f"  {intro0[key].label:34} {zyk_rate(rate):5} Hz  x{best:5.2f} ({median:4.2f})  {mark} {goal}")


def callgrind_instructions(command, cwd, name, expect=0):
    """The instructions valgrind counts for the whole run of command, start to exit."""
    out = os.path.join(cwd, f"{name}.callgrind")
    run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command, cwd, expect)
    with open(out) as f:
        for line in f:
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise BenchError(f"callgrind wrote no totals for {' '.join(command)}")


def instructions(programs, modules):
    """Instructions per output sample, marginal, of every device at both rates, with --wav, and
    with the row watch of --once on top."""
    if not shutil.which("valgrind"):
        print("\nvalgrind is not installed: no instruction counts")
        return
    with tempfile.TemporaryDirectory(prefix="zyk-bench-") as work:

        def per_sample(tag, zyk, dos_dir, keys, extra):
            counts = []
            for seconds in VALGRIND_SECONDS:
                wav, report = (os.path.join(work, f"{tag}-{seconds}.{kind}") for kind in ("wav", "json"))
                command = zyk_intro_command(zyk, dos_dir, keys, wav, report)(seconds) + extra
                total = callgrind_instructions(command, work, f"{tag}-{seconds}")
                with open(report) as f:
                    counts.append((total, json.load(f)["samples_out"]))
            (short_total, short_samples), (long_total, long_samples) = counts
            return (long_total - short_total) / (long_samples - short_samples)

        # Counting instructions does not depend on what else runs: the runs share the cores.
        jobs = {}
        with concurrent.futures.ThreadPoolExecutor() as pool:
            for m, (module_label, module) in enumerate(modules):
                dos_dir = os.path.join(work, f"dos{m}")
                os.mkdir(dos_dir)
                shutil.copyfile(module, os.path.join(dos_dir, MODULE_NAME))
                for p, (name, zyk) in enumerate(programs):
                    for keys, label in DEVICES:
                        for key, rate in (FAST, ("c", ZYK_SLOW_HZ)):
                            for watch, extra in (("", []), ("--once", ["--once"])):
                                if watch and keys not in ("1", "622"):
                                    continue
                                tag = f"m{m}-p{p}-{keys}{key}{watch}"
                                jobs[(module_label, name, label, keys, rate, watch)] = pool.submit(
                                    per_sample, tag, zyk, dos_dir, keys + key, extra)
        print(f"\nvalgrind (callgrind): instructions per output sample with --wav, marginal ({VALGRIND_SECONDS[1]} s - "
              f"{VALGRIND_SECONDS[0]} s over the difference of samples_out); goal in brackets, and with --once on top")
        for (module_label, name, label, keys, rate, watch), job in jobs.items():
            if watch:
                continue
            once = jobs.get((module_label, name, label, keys, rate, "--once"))
            watched = f"   --once {once.result():6.1f}" if once else ""
            print(f"  {module_label:10} {name:10} device {label:20} {rate:5} Hz {job.result():7.1f} "
                  f"[{GOAL_INSTRUCTIONS[keys]}]{watched}")


def start_up(name, zyk, music):
    """zyk-intro's own start-up: to the menu's question, where a run without keys ends."""
    with tempfile.TemporaryDirectory(prefix="zyk-bench-") as work:
        # Standard input at its end: the run ends at the first question, exit code 3.
        command = [zyk, "--headless", "--dos-dir", dos_dir_with(music, work)]
        cpu = []
        for _ in range(10):
            cpu.append(run(command, work, expect=3))
        print(f"\n{name} start-up to the device question, headless, no keys: CPU {min(cpu) * 1e3:.2f} ms "
              f"(median {statistics.median(cpu) * 1e3:.2f})")
        if shutil.which("valgrind"):
            print(f"  instructions of the run {callgrind_instructions(command, work, 'start-up', 3)} (valgrind callgrind)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zyk_intro")
    parser.add_argument("music")
    parser.add_argument("song")
    parser.add_argument("--modules", help="a directory of more modules to measure")
    parser.add_argument("--baseline")
    parser.add_argument("--long", type=int, default=300, help="seconds of sound of the long render")
    parser.add_argument("--short", type=int, default=30, help="seconds of sound of the short render")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--no-valgrind", action="store_true", help="leave out the instruction counts")
    parser.add_argument("--analog", choices=["on", "off"],
                        help="zyk-intro's analog stage (default: as zyk-intro has it); off compares with builds before it")
    args = parser.parse_args()
    if args.analog:
        ZYK_OPTIONS.extend(["--analog", args.analog])
    if args.long <= args.short:
        parser.error("--long must be longer than --short")
    programs = [("zyk-intro", os.path.abspath(args.zyk_intro))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    modules = [(MODULE_NAME, args.music), ("song", args.song)]
    if args.modules:
        for entry in sorted(os.listdir(args.modules)):
            path = os.path.join(args.modules, entry)
            if not os.path.isfile(path):
                continue
            if plays(programs[0][1], path):
                modules.append((entry, path))
            else:
                print(f"program_bench: zyk-intro does not play {path}: left out")
    try:
        results = [speed(programs, path, label, args) for label, path in modules]
        summary(programs, results)
        for name, zyk in programs:
            start_up(name, zyk, args.music)
        if not args.no_valgrind:
            instructions(programs, modules[:2])
    except BenchError as error:
        print(f"program_bench: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
