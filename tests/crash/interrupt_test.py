#!/usr/bin/env python3
"""Stops conversion runs with signals at random moments and checks that
nothing is left behind.

    interrupt_test.py DUOPTIX [--size 64M] [--tries 3] [--zip-tries 2]
                              [--kills 6]

A generated pack is converted once as a folder and once as a pack .zip, to
learn the expected bytes and how long a run takes. Then:

- signals: SIGINT, SIGTERM and SIGHUP, each sent at random moments of
  folder runs (from the command line and from the menu; once twice in a
  row, which ends the run at once), each on a fresh copy, and of .zip runs.
  A run that was running when the signal came must end by that signal
  (which shells show as 128 plus its number), after saying what it left
  undone; every shader must be its original or its converted bytes, and
  every one converted must have its original kept in duoptix-originals
  and named in the record there (pack_state.py); no temporary file may be
  left, nor any original kept for a shader left as it was, nor any copy
  but a whole one; and a later run must finish the job;
- kills: SIGKILL at moments spread over a .zip run, kill after kill beside
  the same archive. No handler runs, yet nothing may be left beside the
  archive but a whole copy. Then, with a dead run's temporary copy planted
  beside it, one more run writes the copy and leaves nothing else.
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
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools"))
import make_pack  # noqa: E402

import pack_state  # noqa: E402
from pack_state import Failure, read  # noqa: E402

NAMES = make_pack.SHADER_FILES
ORIGINALS = pack_state.ORIGINALS
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
COPY = "pack-3D.zip"
# A dead run's temporary copy: its lock is free.
LEFTOVER = COPY + ".duoptix-new-0123456789abcdef"


def contents(shaders):
    return {name: read(os.path.join(shaders, name)) for name in NAMES}


def zip_pack(shaders, archive):
    # Quickly: how the download was compressed matters not.
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED,
                         compresslevel=1) as z:
        for name in NAMES:
            z.write(os.path.join(shaders, name), "shaders/" + name)


class Run:
    """The tool started in `cwd` with ARGS (and KEYS on stdin for the menu),
    and what became of it."""

    def __init__(self, binary, cwd, args, keys=b""):
        self.proc = subprocess.Popen([binary] + args, cwd=cwd,
                                     stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.proc.stdin.write(keys)
        self.proc.stdin.close()
        self.proc.stdin = None
        self.began = time.monotonic()

    def finish(self, sig=None, delay=0.0, twice=False):
        if sig is not None:
            time.sleep(max(0.0, self.began + delay - time.monotonic()))
            self.proc.send_signal(sig)
            if twice:
                self.proc.send_signal(sig)
        out, err = self.proc.communicate()
        self.took = time.monotonic() - self.began
        self.out = out.decode(errors="replace")
        self.err = err.decode(errors="replace")
        self.status = self.proc.returncode
        return self


class Folder:
    """A working folder: the tool's copy and a `shaders` folder beside it,
    and a separate working directory."""

    def __init__(self, root, binary, original):
        self.root = root
        self.app = os.path.join(root, "app")
        self.work = os.path.join(root, "work")
        self.shaders = os.path.join(self.app, "shaders")
        self.binary = os.path.join(self.app, "duoptix")
        self.original = original
        os.makedirs(self.work)
        os.makedirs(self.app)
        shutil.copy2(binary, self.binary)

    def reset(self):
        # The originals go with the shaders folder they are kept in.
        shutil.rmtree(self.shaders, ignore_errors=True)
        shutil.copytree(self.original, self.shaders)

    def start(self, menu):
        if menu:
            return Run(self.binary, self.work, [], b"2\n3\n")
        return Run(self.binary, self.work, ["../app/shaders"])


class Archive:
    """A pack .zip beside the tool; the copy goes beside it."""

    def __init__(self, root, binary, archive):
        self.app = os.path.join(root, "app")
        self.work = os.path.join(root, "work")
        self.binary = os.path.join(self.app, "duoptix")
        self.archive = os.path.join(self.app, "pack.zip")
        self.copy = os.path.join(self.app, COPY)
        os.makedirs(self.work)
        os.makedirs(self.app)
        shutil.copy2(binary, self.binary)
        shutil.copy2(archive, self.archive)

    def reset(self):
        if os.path.exists(self.copy):
            os.remove(self.copy)

    def start(self):
        return Run(self.binary, self.work, [self.archive])

    def beside(self):
        return sorted(os.listdir(self.app))


def interrupted_as_asked(run, sig, label):
    """True if the signal found the run at work; fails unless it ended by
    that signal then, or finished first."""
    if run.status == 0:
        return False
    if run.status != -sig:
        raise Failure(f"{label}: ended with {run.status}, not by "
                      f"{signal.Signals(sig).name}; stderr: {run.err}")
    return True


def check_folder(folder, original, converted, reference, run, label,
                 at_once=False):
    """Each shader whole and as the run reported it, its original kept and
    recorded once converted, and nothing else left: no temporary file, and
    nothing kept for a shader left as it was. A run ended at once may not
    have said what it did last, nor taken back what it kept, nor put back
    a shader it had set aside; the next run settles that."""
    done, temps, _ = pack_state.check_pack(folder.shaders, NAMES, original,
                                           converted, reference, label)
    if temps:
        raise Failure(f"{label}: temporary files left in the folder")
    now = {name: read(os.path.join(folder.shaders, name))
           for name in NAMES if os.path.exists(os.path.join(folder.shaders,
                                                            name))}
    for name in NAMES:
        entry = "\\shaders\\" + name
        reported = f"File {entry} converted to Stereo 3D!" in run.out
        # A signal before the handlers were in place ends the run at once,
        # before it touched anything or said a word.
        if name in done:
            if not reported and not at_once:
                raise Failure(f"{label}: {name} converted, not reported")
        elif reported:
            raise Failure(f"{label}: {name} reported, not converted")
        if f"    {entry}\n" in run.out and now.get(name) != original[name]:
            raise Failure(f"{label}: {name} said left as it was, but was "
                          f"changed")
    if at_once:
        return
    kept_folder = os.path.join(folder.shaders, ORIGINALS)
    record = pack_state.record_of(folder.shaders, label)
    listed = sorted([pack_state.RECORD] +
                    [record.latest[name][0] for name in done]) if done else []
    kept = sorted(os.listdir(kept_folder)) if os.path.isdir(kept_folder) \
        else []
    if kept != listed:
        raise Failure(f"{label}: {ORIGINALS} holds {kept}, for "
                      f"{len(done)} shaders converted")


def signal_folder(folder, original, converted, reference, duration, tries,
                  rng):
    hits = 0
    said = 0
    for sig in SIGNALS:
        for i in range(tries):
            menu = i % 2 == 1
            # A second signal ends the run at once, but for its temporary
            # files, which go first.
            twice = i == 2
            delay = duration * rng.uniform(0.05, 0.9)
            label = (f"{signal.Signals(sig).name}{' twice' if twice else ''}"
                     f" at {delay * 1000:.0f} ms into a folder run from the "
                     f"{'menu' if menu else 'command line'}")
            folder.reset()
            run = folder.start(menu).finish(sig, delay, twice)
            hit = interrupted_as_asked(run, sig, label)
            hits += hit
            said += hit and "Interrupted: " in run.out
            check_folder(folder, original, converted, reference, run, label,
                         twice)
            later = folder.start(False).finish()
            if later.status != 0:
                raise Failure(f"{label}: the later run ended with "
                              f"{later.status}: {later.err}")
            pack_state.check_converted(folder.shaders, NAMES, original,
                                       converted, reference,
                                       label + ", then a later run")
    return hits, said


def check_beside_archive(place, reference, label):
    beside = place.beside()
    allowed = ["duoptix", "pack.zip"]
    if COPY in beside:
        if read(place.copy) != reference:
            raise Failure(f"{label}: the copy is not whole")
        allowed.append(COPY)
    if beside != sorted(allowed):
        raise Failure(f"{label}: left beside the archive: "
                      f"{sorted(set(beside) - set(allowed))}")


def signal_archive(place, reference, duration, tries, rng):
    """An interrupted .zip run leaves nothing at all, so each try finds the
    archive alone again; one later run then writes the copy."""
    hits = 0
    place.reset()
    for sig in SIGNALS:
        for _ in range(tries):
            delay = duration * rng.uniform(0.05, 0.9)
            label = (f"{signal.Signals(sig).name} at {delay * 1000:.0f} ms "
                     f"into a .zip run")
            run = place.start().finish(sig, delay)
            if interrupted_as_asked(run, sig, label):
                hits += 1
                if os.path.exists(place.copy):
                    raise Failure(f"{label}: a copy was written")
                if run.out != "Interrupted: nothing was written.\n":
                    raise Failure(f"{label}: said {run.out!r}")
            check_beside_archive(place, reference, label)
            place.reset()
    later = place.start().finish()
    if later.status != 0 or not os.path.exists(place.copy):
        raise Failure(f"the run after the signals ended with "
                      f"{later.status}: {later.err}")
    check_beside_archive(place, reference, "the run after the signals")
    return hits


def kill_archive(place, reference, duration, kills):
    hits = 0
    place.reset()
    for i in range(kills):
        delay = duration * (i + 0.5) / kills
        label = f"SIGKILL {i + 1} at {delay * 1000:.0f} ms into a .zip run"
        run = place.start().finish(signal.SIGKILL, delay)
        if run.status == -signal.SIGKILL:
            hits += 1
        elif run.status != 0:
            raise Failure(f"{label}: ended with {run.status}: {run.err}")
        check_beside_archive(place, reference, label)
        place.reset()
    with open(os.path.join(place.app, LEFTOVER), "wb") as f:
        f.write(b"PK\x03\x04 half a copy a killed run left")
    later = place.start().finish()
    if later.status != 0:
        raise Failure(f"the run after the kills ended with {later.status}: "
                      f"{later.err}")
    check_beside_archive(place, reference, "the run after the kills")
    if not os.path.exists(place.copy):
        raise Failure("the run after the kills wrote no copy")
    return hits


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("duoptix")
    parser.add_argument("--size", default="64M")
    parser.add_argument("--tries", type=int, default=3)
    parser.add_argument("--zip-tries", type=int, default=2)
    parser.add_argument("--kills", type=int, default=6)
    parser.add_argument("--seed", type=int, default=11)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    with tempfile.TemporaryDirectory(prefix="duoptix-interrupt-") as tmp:
        original = os.path.join(tmp, "original")
        make_pack.make_pack(original, make_pack.parse_size(args.size),
                            args.seed)
        archive = os.path.join(tmp, "pack.zip")
        zip_pack(original, archive)
        folder = Folder(os.path.join(tmp, "folder"), args.duoptix, original)
        place = Archive(os.path.join(tmp, "zip"), args.duoptix, archive)
        try:
            # The reference conversions; the faster of two runs sets the
            # time scale, so that late signals still find the tool running.
            folder.reset()
            took = folder.start(False).finish().took
            converted = contents(folder.shaders)
            hashes = pack_state.reference_hashes(folder.shaders, NAMES,
                                                 "the reference run")
            folder.reset()
            folder_duration = min(took, folder.start(False).finish().took)
            first = place.start().finish()
            if first.status != 0 or not os.path.exists(place.copy):
                raise Failure(f"the reference .zip run failed: {first.err}")
            reference = read(place.copy)
            zip_duration = first.took

            folder_hits, said = signal_folder(
                folder, contents(original), converted, hashes,
                folder_duration, args.tries, rng)
            zip_hits = signal_archive(place, reference, zip_duration,
                                      args.zip_tries, rng)
            kill_hits = kill_archive(place, reference, zip_duration,
                                     args.kills)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1

    runs = len(SIGNALS) * args.tries
    zip_runs = len(SIGNALS) * args.zip_tries
    print(f"a folder run over {args.size} takes {folder_duration * 1000:.0f}"
          f" ms, a .zip run {zip_duration * 1000:.0f} ms")
    print(f"signals: {folder_hits} of {runs} folder runs stopped ({said} "
          f"after saying what was left undone), {zip_hits} of {zip_runs} "
          f".zip runs; SIGKILL: {kill_hits} of {args.kills} .zip runs killed")
    if folder_hits < runs // 2 or zip_hits < zip_runs // 2 or \
            kill_hits < args.kills // 2:
        print("FAIL: too few signals found a run at work")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
