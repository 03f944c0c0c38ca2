#!/usr/bin/env python3
"""The program as users run it: zyk-intro --headless with --wav, against the plain players.

Seconds of sound per CPU second (user + system) of the whole process, for zyk-intro on devices
1, 4 and 6 at 62799 and 44100 Hz, and for Debian's openmpt123 (nearest neighbour, 62799 Hz) and
xmp (nearest neighbour, 44100 Hz) where they are installed, in interleaved rounds on the same
modules; then valgrind's instruction count per output sample and the cost of start-up.

    program_bench.py ZYK_INTRO MUSIC SONG [--baseline ZYK_INTRO] [--seconds S] [--rounds N]
                     [--valgrind-seconds S]

MUSIC is the intro's own module, SONG one the tests' builder wrote; each is played under the
name the intro opens, in a DOS directory of its own. --baseline measures a second build of
zyk-intro in the same rounds, for a change's before and after side by side.
"""

import argparse
import concurrent.futures
import json
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MODULE_NAME = "dd-zyk.zyk"
DEVICES = [("1", "device 1, LPT1 DAC"), ("4", "device 4, speaker"), ("622", "device 6, SB Pro")]
# The menu's rate keys, and what openmpt123 and xmp are asked for to match them: the divisor 19
# gives 1193180 / 19 = 62799 Hz (rounded), 27 gives the 44100 Hz of the menu's label.
RATES = [("h", 62799), ("c", 44100)]
PEERS = {62799: "openmpt123", 44100: "xmp"}
COLUMN = 34
START_UP_RUNS = 20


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
    """Runs one program to its end and returns the CPU seconds it took."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != expect:
        raise BenchError(f"{' '.join(command)} ended with {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


class Player:
    """One way of turning the module into a WAV file, and the seconds of sound per CPU second
    of each of its runs."""

    def __init__(self, label, command, wav):
        self.label, self.command, self.wav, self.figures = label, command, wav, []

    def measure(self, cwd):
        cpu = run(self.command, cwd)
        self.figures.append(wav_seconds(self.wav) / cpu)
        os.remove(self.wav)

    # The best run says what the program costs when nothing else runs on its core, the median
    # what a run sees on a machine that others share.
    def best(self):
        return max(self.figures)

    def median(self):
        return statistics.median(self.figures)

    def figure(self):
        return f"{self.best():7.1f} ({self.median():6.1f})"

    def ratio_to(self, peer):
        return f"{self.best() / peer.best():5.2f} ({self.median() / peer.median():4.2f})"


def zyk_intro_command(zyk, dos_dir, keys, seconds, wav, report=None):
    command = [zyk, "--headless", "--dos-dir", dos_dir, "--keys", keys, "--escape-after", str(seconds), "--wav", wav]
    return command + (["--report", report] if report else [])


def peer_players(work, module, seconds):
    """openmpt123 and xmp where they are installed, each under the rate it is compared at."""
    peers = {}
    if shutil.which("openmpt123"):
        # It names its output after the module and writes it beside it.
        copy = os.path.join(work, "song.mod")
        shutil.copyfile(module, copy)
        peers[62799] = Player("openmpt123 --filter 1", ["openmpt123", "-q", "--render", "--force", "--filter", "1",
                                                        "--samplerate", "62799", "--end-time", str(seconds), copy],
                              copy + ".wav")
    if shutil.which("xmp"):
        out = os.path.join(work, "xmp.wav")
        peers[44100] = Player("xmp -i nearest", ["xmp", "-q", "-i", "nearest", "-f", "44100", "-t", str(seconds),
                                                 "-o", out, module], out)
    return peers


def dos_dir_with(module, work):
    dos_dir = os.path.join(work, "dos")
    os.mkdir(dos_dir)
    shutil.copyfile(module, os.path.join(dos_dir, MODULE_NAME))
    return dos_dir


def speed(programs, module, title, seconds, rounds):
    with tempfile.TemporaryDirectory(prefix="zyk-bench-") as work:
        dos_dir = dos_dir_with(module, work)
        wav = os.path.join(work, "zyk.wav")
        intro = {(name, keys, rate): Player(f"{name} {label}", zyk_intro_command(zyk, dos_dir, keys + key, seconds, wav), wav)
                 for name, zyk in programs for keys, label in DEVICES for key, rate in RATES}
        peers = peer_players(work, os.path.join(dos_dir, MODULE_NAME), seconds)
        # Interleaved, so that a busy spell of the machine falls on all players alike.
        for _ in range(rounds):
            for player in list(intro.values()) + list(peers.values()):
                player.measure(work)
    print(f"\n{title}: {seconds} s of sound a run, {rounds} interleaved rounds. Seconds of sound per CPU second,")
    print("best (median), and each zyk-intro figure as a ratio to the peer's at the same rate")
    print((f"  {'':30}" + "".join(f"{rate} Hz".ljust(COLUMN) for _, rate in RATES)).rstrip())
    for (name, keys, rate), player in intro.items():
        if rate != RATES[0][1]:
            continue
        row = [intro[(name, keys, r)] for _, r in RATES]
        cells = (p.figure() + ("  " + p.ratio_to(peers[r]) if r in peers else "") for p, (_, r) in zip(row, RATES))
        print((f"  {player.label:30}" + "".join(cell.ljust(COLUMN) for cell in cells)).rstrip())
    for column, (_, rate) in enumerate(RATES):
        if rate in peers:
            print(f"  {peers[rate].label:30}{' ' * COLUMN * column}{peers[rate].figure()}")
        else:
            print(f"  {PEERS[rate]} is not installed: no comparison at {rate} Hz")


def callgrind_instructions(command, cwd, name, expect=0):
    """The instructions valgrind counts for the whole run of command, start to exit."""
    out = os.path.join(cwd, f"{name}.callgrind")
    run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command, cwd, expect)
    with open(out) as f:
        for line in f:
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise BenchError(f"callgrind wrote no totals for {' '.join(command)}")


def instructions(programs, music, seconds):
    if not shutil.which("valgrind"):
        print("\nvalgrind is not installed: no instruction counts")
        return
    with tempfile.TemporaryDirectory(prefix="zyk-bench-") as work:
        dos_dir = dos_dir_with(music, work)

        def per_sample(name, zyk, keys):
            wav, report = (os.path.join(work, f"{name}-{keys}.{kind}") for kind in ("wav", "json"))
            total = callgrind_instructions(zyk_intro_command(zyk, dos_dir, keys, seconds, wav, report), work, f"{name}-{keys}")
            with open(report) as f:
                return total, json.load(f)["samples_out"]

        # Counting instructions does not depend on what else runs: the runs share the cores.
        with concurrent.futures.ThreadPoolExecutor() as pool:
            counts = {f"{name} {label}": pool.submit(per_sample, name, zyk, keys + "h")
                      for name, zyk in programs for keys, label in DEVICES}
        print(f"\nvalgrind (callgrind), {MODULE_NAME}, {seconds} s at 62799 Hz with --wav: instructions of the whole run"
              " per output sample (samples_out of --report)")
        for label, count in counts.items():
            total, samples = count.result()
            print(f"  {label:30} {total / samples:8.1f}  ({total} instructions, {samples} samples)")


def start_up(name, zyk, music):
    with tempfile.TemporaryDirectory(prefix="zyk-bench-") as work:
        # Without keys the intro prints the device question and the run ends there, exit code 3.
        command = [zyk, "--headless", "--dos-dir", dos_dir_with(music, work), "--keys", ""]
        to_first_line, cpu = [], []
        for _ in range(START_UP_RUNS):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            begin = time.perf_counter()
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            first = process.stdout.readline()
            to_first_line.append(time.perf_counter() - begin)
            process.stdout.read()
            if process.wait() != 3 or not first.startswith(b"zYK VGA CREW"):
                raise BenchError(f"the run without keys ended with {process.returncode}, first line {first!r}")
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu.append((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime))
        print(f"\n{name} start-up, headless, no keys (the run ends at the device question), best (median) of {START_UP_RUNS} runs")
        print(f"  to the first menu line      {min(to_first_line) * 1e3:6.2f} ms ({statistics.median(to_first_line) * 1e3:.2f})")
        print(f"  CPU of the whole run        {min(cpu) * 1e3:6.2f} ms ({statistics.median(cpu) * 1e3:.2f})")
        if shutil.which("valgrind"):
            print(f"  instructions of the run     {callgrind_instructions(command, work, 'start-up', 3)} (valgrind callgrind)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zyk_intro")
    parser.add_argument("music")
    parser.add_argument("song")
    parser.add_argument("--baseline")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--valgrind-seconds", type=int, default=10)
    args = parser.parse_args()
    programs = [("zyk-intro", os.path.abspath(args.zyk_intro))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    try:
        speed(programs, args.music, f"{MODULE_NAME}, the intro's music", args.seconds, args.rounds)
        speed(programs, args.song, "the builder's song", args.seconds, args.rounds)
        instructions(programs, args.music, args.valgrind_seconds)
        for name, zyk in programs:
            start_up(name, zyk, args.music)
    except BenchError as error:
        print(f"program_bench: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
