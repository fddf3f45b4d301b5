#!/usr/bin/env python3
"""Kills a conversion run at many moments and checks that no shader is ever
left half-written.

    crash_test.py DUOPTIX [--size 32M] [--kills 36] [--cycles 12] [--rounds 8]
                          [--aimed 16] [--restore-kills 12]

A generated pack is converted once to learn the expected bytes and how long a
run takes. Then two kinds of interruption follow, each a SIGKILL:

- spread: on a fresh copy of the pack each time, one kill at a moment spread
  evenly over the run's length, then a normal run to finish the job, or,
  every third time, a restore to undo it;
- aimed: as spread, with the kills aimed at the short stretch at the end of
  a run where the shaders are replaced, once the record is written;
- cumulative: kill after kill on the same folder, as a user restarting an
  interrupted tool would, then a normal run;
- concurrent: three runs started at once on one folder, as a double-click
  twice or a script run in parallel would, one or two of them killed;

- restore: on a pack converted whole, a restore killed at moments spread
  over its length, then a restore or a conversion to finish.

After every kill each shader must hold exactly its original or exactly its
converted bytes (or, between being moved aside and replaced, be missing
while the file set aside in duoptix-originals holds them), every shader
converted or set aside must have its original kept in duoptix-originals
and named in the record there with a whole run's hashes, and nothing but
these and the tool's leftover temporary files may be in the folder
(pack_state.py). A later run finishes or undoes what a killed one began:
every finishing conversion must produce exactly the reference conversion
with each original kept once and nothing else, and every finishing restore
every original with nothing left, even with leftovers (planted ones
included) lying beside the shaders.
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
import pack_state  # noqa: E402
from pack_state import Failure, read  # noqa: E402

TEMP_SUFFIX = pack_state.TEMP_SUFFIX
MARKER = b"//Shaders Converted to 3D Vision by Tavrin & Brenwick\n"
KEYS = b"2\n3\n"
NAMES = make_pack.SHADER_FILES
MIN_HITS = 30
# A restore only renames and hashes: it is short, and a kill finds it at
# work less often.
MIN_RESTORE_HITS = 4


def contents(shaders):
    """Each shader's bytes; a pack of tens of MB fits in memory, and
    comparing bytes is faster than hashing them."""
    return {name: read(os.path.join(shaders, name)) for name in NAMES}


class Pack:
    """A working folder: the tool's copy with `shaders` beside it."""

    def __init__(self, root, binary, original):
        self.root = root
        self.shaders = os.path.join(root, "shaders")
        self.binary = os.path.join(root, "duoptix")
        shutil.copytree(original, self.shaders)
        shutil.copy2(binary, self.binary)

    def reset(self, original):
        # The originals go with the shaders folder they are kept in.
        shutil.rmtree(self.shaders)
        shutil.copytree(original, self.shaders)

    def start(self, capture=False, restore=False):
        """A conversion from the menu, or a restore of the shaders folder
        from the command line."""
        args = [self.binary] + (["--restore", "shaders"] if restore else [])
        proc = subprocess.Popen(args, cwd=self.root,
                                stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE if capture
                                else subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        proc.stdin.write(b"" if restore else KEYS)
        proc.stdin.close()
        return proc

    def run(self, restore=False):
        """A normal run to the end; returns its duration in seconds."""
        began = time.monotonic()
        proc = self.start(restore=restore)
        stderr = proc.stderr.read()
        proc.wait()
        took = time.monotonic() - began
        if proc.returncode != 0:
            raise Failure(f"normal {'restore' if restore else 'run'} exited "
                          f"with {proc.returncode}: "
                          f"{stderr.decode(errors='replace')}")
        return took

    def run_and_kill(self, delay, restore=False):
        """True if the kill hit a running tool, False if it had finished."""
        proc = self.start(restore=restore)
        time.sleep(delay)
        proc.kill()
        proc.stderr.close()
        proc.wait()
        return proc.returncode == -signal.SIGKILL


class Checker:
    def __init__(self, original, converted, reference):
        self.original = original
        self.converted = converted
        # Each shader's hashes as a whole run records them.
        self.reference = reference

    def state_after_kill(self, pack, label):
        """Which shaders are converted, and whether a temporary file or a
        shader set aside was there; fails on anything but the promise of
        pack_state.py."""
        converted, temps, aside = pack_state.check_pack(
            pack.shaders, NAMES, self.original, self.converted,
            self.reference, label)
        return converted, temps + aside

    def finished(self, pack, label):
        pack_state.check_converted(pack.shaders, NAMES, self.original,
                                   self.converted, self.reference, label)

    def restored(self, pack, label):
        pack_state.check_restored(pack.shaders, NAMES, self.original, label)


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
        finish_or_undo(pack, checker, label, i % 3 == 2)
        i += 1
    return hits, i, states


def finish_or_undo(pack, checker, label, undo):
    """A later run finishes the conversion, or a restore undoes it."""
    if undo:
        pack.run(restore=True)
        checker.restored(pack, label + ", then restored")
    else:
        pack.run()
        checker.finished(pack, label)


def after_the_record(pack):
    """Starts a conversion on a fresh copy and returns once its record is
    on the disk, when it starts replacing shaders; and how long that took."""
    record = os.path.join(pack.shaders, pack_state.ORIGINALS,
                          pack_state.RECORD)
    proc = pack.start()
    deadline = time.monotonic() + 60
    while not os.path.exists(record) and proc.poll() is None and \
            time.monotonic() < deadline:
        pass
    return proc


def replacing_kills(pack, original, checker, tries, rng):
    """Every original is kept and the record written before the first
    shader is replaced, so the shaders are replaced in a short stretch at
    the end of the run, which kills spread over the run seldom find. Kills
    aimed at it, at moments after the record appears, find some shaders
    replaced and others not, and a shader between its move aside and its
    rename."""
    pack.reset(original)
    proc = after_the_record(pack)
    began = time.monotonic()
    proc.stderr.read()
    proc.wait()
    stretch = time.monotonic() - began
    hits, states = 0, set()
    for i in range(tries):
        delay = stretch * rng.uniform(0.0, 0.9)
        label = f"kill {delay * 1000:.1f} ms after the record appeared"
        pack.reset(original)
        proc = after_the_record(pack)
        time.sleep(delay)
        proc.kill()
        proc.stderr.close()
        proc.wait()
        converted, temps = checker.state_after_kill(pack, label)
        if proc.returncode == -signal.SIGKILL:
            hits += 1
            states.add((len(converted), temps > 0))
        finish_or_undo(pack, checker, label, i % 2 == 1)
    return hits, states, stretch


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
    return hits


def restore_kills(pack, original, checker, kills):
    """A pack converted whole, then its restore killed at moments spread
    over the restore's length; a restore or a conversion after it finishes
    the job either way."""
    pack.reset(original)
    pack.run()
    duration = pack.run(restore=True)
    checker.restored(pack, "the reference restore")
    hits = 0
    for i in range(kills):
        delay = duration * (i + 0.5) / kills
        label = f"restore killed at {delay * 1000:.1f} ms"
        pack.reset(original)
        pack.run()
        hits += pack.run_and_kill(delay, restore=True)
        checker.state_after_kill(pack, label)
        if i % 2:
            pack.run()
            checker.finished(pack, label + ", then converted")
        else:
            pack.run(restore=True)
            checker.restored(pack, label + ", then restored")
    return hits, duration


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
    parser.add_argument("--aimed", type=int, default=16)
    parser.add_argument("--restore-kills", type=int, default=12)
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
            checker = Checker(contents(original), contents(pack.shaders),
                              pack_state.reference_hashes(
                                  pack.shaders, NAMES, "reference run"))
            check_reference(checker.original, checker.converted)
            pack.reset(original)
            duration = min(duration, pack.run())
            checker.finished(pack, "second reference run")

            hits, kills, states = spread_kills(pack, original, checker,
                                               duration, args.kills, rng)
            aimed, aimed_states, stretch = replacing_kills(
                pack, original, checker, args.aimed, rng)
            cumulative = cumulative_kills(pack, original, checker, duration,
                                          args.cycles, rng)
            concurrent = concurrent_runs(pack, original, checker, duration,
                                         args.rounds, rng)
            restore_hits, restore_took = restore_kills(
                pack, original, checker, args.restore_kills)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1

    print(f"a run over {args.size} takes {duration * 1000:.0f} ms; "
          f"{hits} of {kills} kills on fresh copies hit a running tool, "
          f"{cumulative} of {args.cycles} cumulative kills did, "
          f"{concurrent} runs were killed in {args.rounds} rounds of three "
          f"concurrent runs; a restore takes {restore_took * 1000:.0f} ms, "
          f"and {restore_hits} of {args.restore_kills} kills hit one")
    print(f"shaders are replaced in the last {stretch * 1000:.0f} ms of a "
          f"run, after the record; {aimed} of {args.aimed} kills aimed there "
          f"hit a running tool")
    print("states at kills on fresh copies (files converted, + when a "
          "temporary file or a shader set aside was there): " +
          " ".join(f"{n}{'+' if t else ''}" for n, t in sorted(states)) +
          "; at aimed kills: " +
          " ".join(f"{n}{'+' if t else ''}" for n, t in sorted(aimed_states)))
    if hits < MIN_HITS:
        print(f"FAIL: fewer than {MIN_HITS} kills hit a running tool")
        return 1
    if restore_hits < MIN_RESTORE_HITS:
        print(f"FAIL: fewer than {MIN_RESTORE_HITS} kills hit a restore")
        return 1
    # Spread over the run: while the files are converted into temporary
    # ones, and between the replacing of one shader and the next.
    if not any(t for _, t in states) or \
            len({n for n, _ in states | aimed_states if 0 < n < 12}) < 2:
        print("FAIL: the kills did not spread over the run")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
