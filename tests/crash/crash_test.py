#!/usr/bin/env python3
"""Kills a conversion run at many moments and checks that no shader is ever
left half-written.

    crash_test.py DUOPTIX [--size 32M] [--kills 36] [--cycles 12] [--rounds 8]

A generated pack is converted once to learn the expected bytes and how long a
run takes. Then two kinds of interruption follow, each a SIGKILL:

- spread: on a fresh copy of the pack each time, one kill at a moment spread
  evenly over the run's length, then a normal run to finish the job;
- cumulative: kill after kill on the same folder, as a user restarting an
  interrupted tool would, then a normal run;
- concurrent: three runs started at once on one folder, as a double-click
  twice or a script run in parallel would, one or two of them killed.

After every kill each shader must hold exactly its original or exactly its
converted bytes, and nothing but shaders and the tool's leftover temporary
files may be in the folder. Every finishing run must produce exactly the
reference conversion, even with leftovers (planted ones included) lying
beside the shaders.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools"))
import make_pack  # noqa: E402

TEMP_SUFFIX = ".duoptix-new"
# Beside the shaders folder: the originals of the shaders replaced.
ORIGINALS = "shaders-original"
MARKER = b"//Shaders Converted to 3D Vision by Tavrin & Brenwick\n"
KEYS = b"2\n3\n"
NAMES = make_pack.SHADER_FILES
MIN_HITS = 30


def read(path):
    with open(path, "rb") as f:
        return f.read()


def contents(shaders):
    """Each shader's bytes; a pack of tens of MB fits in memory, and
    comparing bytes is faster than hashing them."""
    return {name: read(os.path.join(shaders, name)) for name in NAMES}


class Failure(Exception):
    pass


class Pack:
    """A working folder: the tool's copy with `shaders` beside it."""

    def __init__(self, root, binary, original):
        self.root = root
        self.shaders = os.path.join(root, "shaders")
        self.binary = os.path.join(root, "duoptix")
        shutil.copytree(original, self.shaders)
        shutil.copy2(binary, self.binary)

    def reset(self, original):
        shutil.rmtree(self.shaders)
        shutil.rmtree(os.path.join(self.root, ORIGINALS), ignore_errors=True)
        shutil.copytree(original, self.shaders)

    def start(self, capture=False):
        proc = subprocess.Popen([self.binary], cwd=self.root,
                                stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE if capture
                                else subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        proc.stdin.write(KEYS)
        proc.stdin.close()
        return proc

    def run(self):
        """A normal run to the end; returns its duration in seconds."""
        began = time.monotonic()
        proc = self.start()
        stderr = proc.stderr.read()
        proc.wait()
        took = time.monotonic() - began
        if proc.returncode != 0:
            raise Failure(f"normal run exited with {proc.returncode}: "
                          f"{stderr.decode(errors='replace')}")
        return took

    def run_and_kill(self, delay):
        """True if the kill hit a running tool, False if it had finished."""
        proc = self.start()
        time.sleep(delay)
        proc.kill()
        proc.stderr.close()
        proc.wait()
        return proc.returncode == -signal.SIGKILL


class Checker:
    def __init__(self, original, converted):
        self.original = original
        self.converted = converted

    def state_after_kill(self, pack, label):
        """Which shaders are converted; fails on anything but whole files."""
        allowed = set(NAMES) | {name + TEMP_SUFFIX for name in NAMES}
        stray = sorted(set(os.listdir(pack.shaders)) - allowed)
        if stray:
            raise Failure(f"{label}: unexpected files {stray}")
        converted = set()
        temps = 0
        for name in NAMES:
            path = os.path.join(pack.shaders, name)
            if not os.path.isfile(path):
                raise Failure(f"{label}: {name} is missing")
            data = read(path)
            if data == self.converted[name]:
                converted.add(name)
                kept = os.path.join(pack.root, ORIGINALS, name)
                if not os.path.isfile(kept) or read(kept) != self.original[name]:
                    raise Failure(f"{label}: {name} is converted, but its "
                                  f"original is not kept")
            elif data != self.original[name]:
                raise Failure(f"{label}: {name} is neither original nor "
                              f"converted ({os.path.getsize(path)} bytes)")
            if os.path.exists(path + TEMP_SUFFIX):
                temps += 1
        return converted, temps

    def finished(self, pack, label):
        got = contents(pack.shaders)
        wrong = [name for name in NAMES if got[name] != self.converted[name]]
        if wrong:
            raise Failure(f"{label}: after a full run, wrong content in "
                          f"{wrong}")


def plant_leftovers(pack):
    """Stale temporary files as a killed run may leave them: partial text,
    one that even carries the marker. A run must write over them, never
    take them for shaders."""
    for index, name in enumerate(NAMES):
        path = os.path.join(pack.shaders, name + TEMP_SUFFIX)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(MARKER if index % 2 else b"")
                f.write(b"half a line of a killed r")


def spread_kills(pack, original, checker, duration, kills, rng):
    """Kills at moments spread evenly over the run, each on a fresh copy and
    each followed by a normal run. A loaded machine can make the tool finish
    before a late kill; more kills at random moments then make up for it."""
    hits, states, extra = 0, set(), 0
    i = 0
    while i < kills or (hits < MIN_HITS and extra < kills):
        if i < kills:
            delay = duration * (i + 0.5) / kills
        else:
            delay = duration * rng.uniform(0.05, 0.7)
            extra += 1
        label = f"kill {i + 1} at {delay * 1000:.1f} ms on a fresh copy"
        pack.reset(original)
        hit = pack.run_and_kill(delay)
        converted, temps = checker.state_after_kill(pack, label)
        if hit:
            hits += 1
            states.add((len(converted), temps > 0))
        if i % 2:
            plant_leftovers(pack)
        pack.run()
        checker.finished(pack, label)
        i += 1
    return hits, i, states


def cumulative_kills(pack, original, checker, duration, cycles, rng):
    """Kill after kill on the same folder. A restart skips the files already
    converted and starts the interrupted one afresh, so short delays still
    make progress up to the longest file."""
    pack.reset(original)
    hits, before = 0, set()
    for i in range(cycles):
        delay = duration * rng.uniform(0.05, 0.6)
        hit = pack.run_and_kill(delay)
        label = f"cumulative kill {i + 1} at {delay * 1000:.1f} ms"
        converted, _ = checker.state_after_kill(pack, label)
        if not before <= converted:
            raise Failure(f"{label}: converted files went back to their "
                          f"original: {sorted(before - converted)}")
        before = converted
        hits += hit
    plant_leftovers(pack)
    pack.run()
    checker.finished(pack, "normal run after the cumulative kills")
    return hits


def concurrent_runs(pack, original, checker, duration, rounds, rng):
    """Three runs at once on one folder take turns: each shader stays whole
    whenever runs die, no run that lived reports a failure, and a plain run
    afterwards leaves nothing in the folder but the converted shaders."""
    hits = 0
    for i in range(rounds):
        pack.reset(original)
        procs = [pack.start(capture=True) for _ in range(3)]
        victims = rng.sample(range(3), rng.choice([1, 2]))
        # The runs take turns, so the kill may find any of them at work.
        delay = duration * rng.uniform(0.05, 2.5)
        time.sleep(delay)
        for victim in victims:
            procs[victim].kill()
        label = f"round {i + 1} of concurrent runs, kill at " \
                f"{delay * 1000:.1f} ms"
        for index, proc in enumerate(procs):
            output = proc.stdout.read()
            proc.stderr.close()
            proc.wait()
            if proc.returncode == -signal.SIGKILL:
                hits += 1
                continue
            if proc.returncode != 0:
                raise Failure(f"{label}: a run exited with "
                              f"{proc.returncode}")
            for line in output.splitlines():
                if line.endswith(b"could not be written!") or \
                        line.endswith(b"could not be read!"):
                    raise Failure(f"{label}: run {index + 1} reported "
                                  f"{line.decode(errors='replace')}")
        checker.state_after_kill(pack, label)
        pack.run()
        checker.finished(pack, label)
        stray = sorted(set(os.listdir(pack.shaders)) - set(NAMES))
        if stray:
            raise Failure(f"{label}: left in the folder after a plain run: "
                          f"{stray}")
    return hits


def check_reference(original, converted):
    for name in NAMES:
        if not converted[name].startswith(MARKER):
            raise Failure(f"reference conversion left {name} without the "
                          f"marker")
        if converted[name] == original[name]:
            raise Failure(f"reference conversion did not change {name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("duoptix")
    parser.add_argument("--size", default="32M")
    parser.add_argument("--kills", type=int, default=36)
    parser.add_argument("--cycles", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    with tempfile.TemporaryDirectory(prefix="duoptix-crash-") as tmp:
        original = os.path.join(tmp, "original")
        make_pack.make_pack(original, make_pack.parse_size(args.size),
                            args.seed)
        pack = Pack(os.path.join(tmp, "work"), args.duoptix, original)
        try:
            # The reference conversion; the faster of two runs sets the time
            # scale, so that late kills still find the tool running.
            duration = pack.run()
            checker = Checker(contents(original), contents(pack.shaders))
            check_reference(checker.original, checker.converted)
            pack.reset(original)
            duration = min(duration, pack.run())
            checker.finished(pack, "second reference run")

            hits, kills, states = spread_kills(pack, original, checker,
                                               duration, args.kills, rng)
            cumulative = cumulative_kills(pack, original, checker, duration,
                                          args.cycles, rng)
            concurrent = concurrent_runs(pack, original, checker, duration,
                                         args.rounds, rng)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1

    print(f"a run over {args.size} takes {duration * 1000:.0f} ms; "
          f"{hits} of {kills} kills on fresh copies hit a running tool, "
          f"{cumulative} of {args.cycles} cumulative kills did, "
          f"{concurrent} runs were killed in {args.rounds} rounds of three "
          f"concurrent runs")
    print("states at kills on fresh copies (files converted, + when a "
          "temporary file was there): " +
          " ".join(f"{n}{'+' if t else ''}" for n, t in sorted(states)))
    if hits < MIN_HITS:
        print(f"FAIL: fewer than {MIN_HITS} kills hit a running tool")
        return 1
    # Spread over the run: between files and in the middle of writing one.
    if len({n for n, _ in states}) < 3 or not any(t for _, t in states):
        print("FAIL: the kills did not spread over the run")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
