#!/usr/bin/env python3
"""Lives of a shader pack: a user's steps, at random, through the built
program and by hand, checked after every step against what the user had.

    lifecycle_test.py DUOPTIX --hash-tool DUOPTIX_HASH [--seed N]
                      [--lives M] [--steps K] [--size SIZE] [--life I]
                      [--without KIND,...] [--sweep N] [--no-fixed]
                      [--keep]

Fixed cases run first, then M lives of up to K steps each. A life
installs the sample pack or a generated one (tools/make_pack.py, SIZE) as
P/shaders, with copies of the program in a folder of its own and beside
`shaders` (for the menu), and a working folder apart. A conversion in
place keeps the originals inside the pack's shaders folder, in
`duoptix-originals`, with their record; releases 1.3.0 and 1.4.0 kept
them beside the pack, in `shaders-original` or `<X>-original`, and a
folder of that kind is only ever read from now on. A fifth of the lives
start from a pack converted as 1.4.0 left it (`older-release`), a
quarter of the others copy P/shaders as P/shaders-original, the user's
own backup, before any conversion (`user-backup`). Their steps:

    convert          duoptix P, --force, or P/shaders itself
    menu             printf '2\\n3\\n' | P/duoptix
    restore          duoptix --restore [--force] P, or P/shaders
    originals        P/shaders/duoptix-originals, or the folder beside the
                     pack that an older release or the user left, handed
                     to either command: converting it is refused
    edit-unconverted an edit of a shader with no conversion in it: it is
                     the shader's latest original from then on
    edit-converted   an edit of a converted shader that keeps the conversion
                     line (a line appended, a byte changed)
    drop-line        an edit of a converted shader that removes the
                     conversion line or changes a byte of it (the stereo
                     uniforms it declares still show the conversion)
    line-above       a line added above the first line of a shader,
                     converted (an edit of it) or not (its latest original)
    reinstall        P/shaders deleted, its originals with it, and the pack
                     extracted again, sometimes with a tweak of the user's
    extract-over     the pack extracted afresh over P/shaders, files
                     written in place or anew, duoptix-originals left as
                     it is, sometimes with a tweak
    delete-shader    one shader deleted
    delete-folder    P/shaders deleted, its originals with it
    kill             a conversion or a restore killed (SIGKILL) after a
                     random delay up to about the length of a run, aimed
                     by where the kills before it landed; or, for half of
                     them, under strace at a chosen call of a system call
                     that changes the pack (linkat, renameat2, fsync, ...)
                     unless `kill-at-call` is left out or strace missing
    copy             P/shaders, converted, copied beside it with its
                     originals, the copy restored (or converted), then
                     deleted
    two-restores     the same copy restored at once with its source, each
                     from a working folder of its own, then deleted; or
                     the pack itself twice at once, by its name and from
                     inside its originals folder
    move             P/shaders renamed or moved to another folder,
                     restored (by its name or its duoptix-originals) or
                     converted there, and moved back
    rename-away      P/shaders renamed away for good, and the pack
                     extracted afresh in its place (twice at most)
    paths            runs started from P, P/shaders or its originals
                     folder, with the path given from there: `x`, `x/`,
                     `./x`, `.`, `..`, `../x` (a switch, not a step)

Every life ends with `--restore --force` of each pack still converted,
P/shaders and those renamed away, which must give every shader its latest
original and keep every edit, and exit 0 unless all it leaves are missing
shaders whose latest original the user deleted (a killed restore had put
it back).

The model holds, per pack, each shader's latest original (its last
install, or the user's edit of it while unconverted) and the user's edits
of converted shaders, which must survive for good (a forced restore keeps
an edit it replaces in duoptix-originals, as `<name>.edited-<n>`); and,
for good, the user's own backup and the folder 1.4.0 left, which no run
may change at all. A shader is converted when its first line holds the
conversion line, or any line is that line or one of the four stereo
uniforms' declarations, as the program tells. After every step:

- nothing lost: each of those bytes is in some file under the pack's own
  folder, or in a folder an older release or the user left beside it;
- nothing false: a command-line conversion that exits 0 leaves every
  shader converted, and a restore that exits 0 leaves every shader holding
  its latest original; "Every original is back" is said only when it is
  so, and neither it nor "No file holds a conversion" while a shader
  holds one or the counts say a file was left; a restore that exits 0
  says that no file could not be restored; an older release's folder
  "may be deleted" only while no pack beside it holds a converted file;
  converting an originals folder is refused (2) and changes nothing; a
  restore says a file is "changed since the conversion" (left as it is)
  only if it holds a conversion, and that it holds its original already
  only if it does not (`said`, a check that can be left out); a copy's
  restore changes nothing of the source, and a restore of a moved pack
  makes no new P/shaders;
- no `*.duoptix-new*` or set-aside file left by a run that was not killed,
  and none at all in the pack after a conversion or a restore of it that
  went through (exit 0, or the menu), which settles what killed runs left;
- nothing written outside P and the working folder: the program's own
  folder, a sibling holding the pack's download, and the folder above P
  stay as they were.

A failing life prints the seed, its steps and what went wrong; it replays
with `--seed N --life I` (the moments at which timed kills land vary from
run to run). `--without` leaves kinds of steps out, and the fixed cases
of those kinds, to look past a fault already known. `--sweep N` kills
the fixed cases' sweeps at N of their calls only, spread from the seed,
instead of at every one; `--no-fixed` runs the lives alone.
"""

import argparse
import datetime
import hashlib
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools"))
import make_pack  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(
    os.path.abspath(__file__)), "..", ".."))
SAMPLES = os.path.join(SOURCE, "samples", "shaders")
# In the order the program goes through them.
NAMES = make_pack.SHADER_FILES
MARKER = b"//Shaders Converted to 3D Vision by Tavrin & Brenwick"
# The line end the Linux build writes.
MARKER_LINE = MARKER + b"\n"
TEMP_MARK = ".duoptix-new"
SET_ASIDE_MARK = ".set-aside-"
ORIGINALS = "duoptix-originals"
RECORD_NAME = "Duoptix.record"
RECORD = os.path.join(ORIGINALS, RECORD_NAME)
# Where 1.3.0 and 1.4.0 kept the originals of a pack: beside it.
OLDER_SUFFIX = "-original"
OLDER_SHARED = "shaders-original"
MENU_KEYS = b"2\n3\n"
RUN_TIMEOUT = 120
STRACE = shutil.which("strace")

KINDS = ["convert", "menu", "restore", "originals", "edit-unconverted",
         "edit-converted", "drop-line", "line-above", "reinstall",
         "extract-over", "delete-shader", "delete-folder", "kill", "copy",
         "two-restores", "move", "rename-away", "user-backup",
         "older-release", "paths"]
# Half the kills, unless left out: those at a system call, under strace.
KILL_AT_CALL = "kill-at-call"
# The check of what a restore says of each file, unless left out.
SAID = "said"
# `user-backup` and `older-release` are no steps of their own: a life
# starts with the backup, or from a pack 1.4.0 converted, or not. `paths`
# neither: it lets runs be started from inside the pack's folders, with
# the paths given relative to them.
WEIGHTS = {"convert": 5, "menu": 1, "restore": 4, "originals": 2,
           "edit-unconverted": 3, "edit-converted": 3, "drop-line": 1,
           "line-above": 2, "reinstall": 2, "extract-over": 2,
           "delete-shader": 2, "delete-folder": 1, "kill": 4, "copy": 1,
           "two-restores": 1, "move": 1, "rename-away": 1, "user-backup": 0,
           "older-release": 0, "paths": 0}
# Packs renamed away in one life, at most.
RENAMED_AWAY = 2


class Failure(Exception):
    pass


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def digest(data):
    return hashlib.sha256(data).digest()


def converted(data):
    """What a conversion that exits 0 must leave: the conversion line, with
    its line end, on top."""
    return data.startswith(MARKER_LINE)


# The uniform block a conversion adds: a line that declares one of them
# shows the conversion as the conversion line does.
UNIFORMS = (b"uniform float g_depth;", b"uniform float g_eye;",
            b"uniform float g_eye_separation;", b"uniform float g_convergence;")
SIGNS = (MARKER,) + UNIFORMS


def sign_lines(data):
    """The lines of data, without their LF or CR LF, that show a
    conversion: the conversion line, or one of the four uniforms."""
    lines = data.split(b"\n")
    # The last piece has no line feed after it: a CR there is its own.
    lines = [line[:-1] if line.endswith(b"\r") else line
             for line in lines[:-1]] + lines[-1:]
    return [line for line in lines if line in SIGNS]


def marked(data):
    """What the program takes for a converted file, and so the user too:
    the conversion line in its first line, or any line that is the
    conversion line or one of the four uniform declarations."""
    return MARKER in data.split(b"\n", 1)[0] or bool(sign_lines(data))


def first_line(data):
    return data.split(b"\n", 1)[0][:80]


def walk(top):
    """(path relative to top, absolute path, lstat) of everything below top;
    links are not followed."""
    found = []

    def visit(folder, rel):
        with os.scandir(folder) as entries:
            for entry in entries:
                st = entry.stat(follow_symlinks=False)
                path = os.path.join(rel, entry.name) if rel else entry.name
                found.append((path, entry.path, st))
                if stat.S_ISDIR(st.st_mode):
                    visit(entry.path, path)

    if os.path.isdir(top) and not os.path.islink(top):
        visit(top, "")
    return found


def tree(top):
    """What each name below top holds: a file's bytes' digest and mode, a
    link's target, or a folder."""
    state = {}
    for rel, path, st in walk(top):
        if stat.S_ISREG(st.st_mode):
            state[rel] = ("file", digest(read(path)), st.st_mode)
        elif stat.S_ISLNK(st.st_mode):
            state[rel] = ("link", os.readlink(path))
        elif stat.S_ISDIR(st.st_mode):
            state[rel] = ("folder",)
        else:
            state[rel] = ("other", st.st_mode)
    return state


def tree_changes(before, after):
    changes = []
    for name in sorted(set(before) | set(after)):
        if name not in after:
            changes.append(f"{name} removed")
        elif name not in before:
            changes.append(f"{name} created")
        elif before[name] != after[name]:
            changes.append(f"{name} changed")
    return changes


def stat_tree(top, skip):
    """Everything below top but the folders in `skip`, down to the inode,
    link count and change time, so that a hard link made to a file counts
    as a change of it."""
    state = {".": os.lstat(top).st_mtime_ns}
    for rel, path, st in walk(top):
        if rel.split(os.sep)[0] in skip:
            continue
        entry = (stat.S_IFMT(st.st_mode), st.st_mode, st.st_ino, st.st_nlink,
                 st.st_size, st.st_mtime_ns, st.st_ctime_ns)
        if stat.S_ISLNK(st.st_mode):
            entry += (os.readlink(path),)
        state[rel] = entry
    return state


def is_litter(name):
    return TEMP_MARK in name or SET_ASIDE_MARK in name


def temp_files(top):
    """What a run writes for a moment: its temporary files, and the
    shaders it moved aside."""
    return {(rel, st.st_ino) for rel, _, st in walk(top)
            if is_litter(os.path.basename(rel))}


def files_under(top):
    """The digests of every regular file below top."""
    return {digest(read(path)) for _, path, st in walk(top)
            if stat.S_ISREG(st.st_mode)}


class Run:
    def __init__(self, argv, rc, out, err, killed, took):
        self.argv, self.rc, self.out, self.err = argv, rc, out, err
        self.killed, self.took = killed, took

    def text(self):
        return (self.out + self.err).decode(errors="replace")

    def output(self):
        lines = self.text().rstrip().splitlines()
        if len(lines) > 40:
            lines = lines[:20] + ["..."] + lines[-15:]
        return "\n".join("      | " + line for line in lines)


class World:
    """A folder for one life or case: the program in E/, the pack's
    download in S/ (a sibling), the working folder W/, and the packs' own
    folders (P/, L/), the only ones besides W/ that runs may write to."""

    def __init__(self, root, binary, packs=("P",)):
        self.root = root
        self.io = root + ".io"
        os.makedirs(self.io)
        self.exe_dir = os.path.join(root, "E")
        self.work = os.path.join(root, "W")
        self.sibling = os.path.join(root, "S")
        self.packs = [os.path.join(root, name) for name in packs]
        self.pack = self.packs[0]
        for folder in [self.exe_dir, self.work, self.sibling] + self.packs:
            os.makedirs(folder)
        self.exe = os.path.join(self.exe_dir, "duoptix")
        shutil.copy2(binary, self.exe)
        self.allowed = set(packs) | {"W"}

    def rel(self, path):
        """As the user types it, from the working folder."""
        return os.path.relpath(path, self.work)

    def outside(self):
        return stat_tree(self.root, self.allowed)

    def run(self, args, keys=None, exe=None, kill_after=None, prefix=(),
            cwd=None):
        """Runs the program from W/, or from `cwd`, and returns the Run, with
        what it changed outside its folders and which temporary files it
        left."""
        return self.run_together([(args, cwd)], keys, exe, kill_after,
                                 prefix)[0]

    def run_together(self, commands, keys=None, exe=None, kill_after=None,
                     prefix=()):
        """Runs each (args, cwd) of `commands` at once, and returns their
        Runs; what changed outside the folders, and the temporary files
        left, are those of all of them."""
        exe = exe or self.exe
        env = None
        if prefix:
            # LeakSanitizer cannot stop a traced process's threads.
            env = dict(os.environ, ASAN_OPTIONS=os.environ.get(
                "ASAN_OPTIONS", "") + ":detect_leaks=0")
        outside = self.outside()
        temps = self.temps()
        began = time.monotonic()
        started = []
        for number, (args, cwd) in enumerate(commands):
            argv = list(prefix) + [exe] + args
            out = open(os.path.join(self.io, f"out{number}"), "w+b")
            err = open(os.path.join(self.io, f"err{number}"), "w+b")
            proc = subprocess.Popen(
                argv, cwd=cwd or self.work, stdout=out, stderr=err, env=env,
                stdin=subprocess.PIPE if keys else subprocess.DEVNULL)
            if keys:
                proc.stdin.write(keys)
                proc.stdin.close()
            started.append((argv, proc, out, err))
        if kill_after is not None:
            time.sleep(kill_after)
            for _, proc, _, _ in started:
                proc.kill()
        runs = []
        for argv, proc, out, err in started:
            try:
                proc.wait(RUN_TIMEOUT)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise Failure(f"{' '.join(argv)} did not end in "
                              f"{RUN_TIMEOUT} s")
            took = time.monotonic() - began
            out.seek(0)
            err.seek(0)
            runs.append(Run(argv, proc.returncode, out.read(), err.read(),
                            proc.returncode == -signal.SIGKILL, took))
            out.close()
            err.close()
        changes = tree_changes(outside, self.outside())
        new_temps = sorted(rel for rel, ino in self.temps() - temps)
        for run in runs:
            run.outside_changes = changes
            run.new_temps = new_temps
        return runs

    def temps(self):
        return {(os.path.join(os.path.basename(pack), rel), ino)
                for pack in self.packs for rel, ino in temp_files(pack)}

    def files_held(self):
        """The digests of every regular file under the pack's folder."""
        return files_under(self.pack)


def install(source, shaders):
    """As an archive tool extracts: new files with the download's times."""
    shutil.copytree(source, shaders, copy_function=shutil.copy2)


def pack_bytes(folder):
    return {name: read(os.path.join(folder, name)) for name in NAMES}


def appended(data, line):
    if data and not data.endswith(b"\n"):
        data += b"\n"
    return data + line + b"\n"


def byte_changed(data, position, rng):
    old = data[position:position + 1]
    new = rng.choice([b for b in b"xyzXYZ019_;" if bytes([b]) != old])
    return data[:position] + bytes([new]) + data[position + 1:]


def strace_kill(call, number):
    """A prefix that kills the run at the number-th call of `call`: strace
    counts each system call apart."""
    return (STRACE, "-f", "-qq", "-o", os.devnull, "-e",
            f"inject={call}:signal=KILL:when={number}")


# --- what a restore says ----------------------------------------------------

class Section:
    """What a run that restored several packs said of one of them, from its
    "Restoring <pack>" line to the next: its exit status tells of them all,
    not of one."""

    def __init__(self, run, text):
        self.argv = run.argv
        self.killed = run.killed
        self.rc = None
        self.said = text

    def text(self):
        return self.said

    @staticmethod
    def split(run, cwd):
        """The run's sections by the real path of their pack; none if it
        restored a single pack."""
        sections = {}
        pack = None
        for line in run.text().splitlines(keepends=True):
            if line.startswith("Restoring "):
                pack = os.path.realpath(os.path.join(
                    cwd, line[len("Restoring "):].rstrip("\n")))
                sections[pack] = Section(run, "")
            elif pack is not None:
                sections[pack].said += line
        return sections



SUMMARY = re.compile(
    r"(\d+) restored, (\d+) already original, (\d+) changed since the "
    r"conversion, (\d+) without an original, (\d+) could not be restored")
EVERY_BACK = "Every original is back"
YOUR_OWN = "No file holds a conversion; these files are your own"


def unescaped(field):
    return re.sub(r"\\x([0-9a-f]{2})",
                  lambda found: chr(int(found.group(1), 16)), field)


def recorded_latest(shaders):
    """Per shader, the latest original that the pack's own record names
    and whose kept file is there: ("hash", its hash) or ("link", the
    link's target)."""
    latest = {}
    try:
        text = read(os.path.join(shaders, RECORD)).decode(errors="replace")
    except OSError:
        return latest
    for line in text.splitlines():
        fields = line.split(" ")
        if fields[0] not in ("original", "original-link") or \
                len(fields) != 8:
            continue
        if os.path.lexists(os.path.join(shaders, ORIGINALS,
                                        unescaped(fields[3]))):
            latest[fields[1]] = ("link" if fields[0].endswith("-link") else
                                 "hash", unescaped(fields[5]))
    return latest


def holds_recorded(path, kind, value):
    if kind == "link":
        return os.path.islink(path) and os.readlink(path) == value
    return os.path.isfile(path) and not os.path.islink(path) and \
        HASHES.of(read(path)) == value


def false_claims(run, folder, latest=None, shown=None, recorded=None):
    """What a restore of the pack at `folder` said of it as a whole that is
    not so: "Every original is back", or that no file holds a conversion,
    while one does, or a count says a file was left; "Every original is
    back" while a shader does not hold its latest original: (`latest`)
    the bytes the user last had unconverted, or (`recorded`, as the pack's
    own record named it before the run) the one kept, where the file is a
    text of the user's own instead; an exit 0 with a file that could not
    be restored, or with one left holding a conversion."""
    if run.killed:
        return []
    shown = shown or " ".join(run.argv[-3:])
    text = run.text()
    problems = []
    counts = [tuple(int(n) for n in found.groups())
              for found in SUMMARY.finditer(text)]
    holding = [name for name in NAMES
               if os.path.isfile(os.path.join(folder, name)) and
               not os.path.islink(os.path.join(folder, name)) and
               marked(read(os.path.join(folder, name)))]
    for claim in (EVERY_BACK, YOUR_OWN):
        if claim not in text:
            continue
        if holding:
            problems.append(f"FALSE: {shown} said {claim!r}, but "
                            f"{', '.join(holding)} still hold a conversion")
        left = [count for count in counts if any(count[2:])]
        if left:
            problems.append(f"FALSE: {shown} said {claim!r}, but its counts "
                            f"say files were left: {left}")
        if run.rc not in (0, None):
            problems.append(f"FALSE: {shown} said {claim!r}, and exited "
                            f"{run.rc}")
    if EVERY_BACK in text and latest:
        for name, data in latest.items():
            path = os.path.join(folder, name)
            if data is None:
                continue
            if not os.path.isfile(path) or os.path.islink(path):
                problems.append(f"FALSE: {shown} said {EVERY_BACK!r}, but "
                                f"{name} is missing")
            elif read(path) != data:
                problems.append(f"FALSE: {shown} said {EVERY_BACK!r}, but "
                                f"{name} does not hold its latest original")
    if EVERY_BACK in text and recorded:
        for name, (kind, value) in sorted(recorded.items()):
            if not holds_recorded(os.path.join(folder, name), kind, value):
                problems.append(
                    f"FALSE: {shown} said {EVERY_BACK!r}, but {name} does "
                    f"not hold the latest original its record named: it "
                    f"holds the user's own text instead")
    # An older release's folder may go only when no pack beside it holds a
    # file with a conversion in it: their originals would go with it.
    for older in re.findall(r"^(.*), where an older release of Duoptix kept "
                            r"these originals, is needed no more: it may be "
                            r"deleted\.$", text, re.M):
        parent = os.path.dirname(os.path.join(os.path.dirname(folder),
                                              older))
        for entry in sorted(os.listdir(parent)):
            pack = os.path.join(parent, entry)
            if entry.endswith(OLDER_SUFFIX) or not os.path.isdir(pack):
                continue
            held = [name for name in NAMES
                    if os.path.isfile(os.path.join(pack, name)) and
                    marked(read(os.path.join(pack, name)))]
            if held:
                problems.append(f"FALSE: {shown} said {older} may be "
                                f"deleted, but {entry} beside it still holds "
                                f"converted files: {', '.join(held)}")
    if run.rc == 0:
        if any(count[4] for count in counts):
            problems.append(f"FALSE: {shown} exited 0, but it says a file "
                            f"could not be restored")
        if holding:
            problems.append(f"FALSE: {shown} exited 0, but "
                            f"{', '.join(holding)} still hold a conversion")
    return problems


def said_problems(run, folder, before, describe, shown, together=False):
    """What a restore says of each file is so: "changed since the
    conversion" (left as it is!) only of a file that holds a conversion,
    and that it holds its original already, or holds no conversion (left
    as it is.), only of one that holds none. Of two runs on one pack at
    once (`together`), the other may restore a file between what this one
    saw and the end: a file held a conversion when it was seen if it held
    one before both, and none if it holds none after both."""
    problems = []
    for line in run.text().splitlines():
        for said, converted_file in ((" was left as it is!", True),
                                     (" was left as it is.", False),
                                     (" holds its original already.", False)):
            if not (line.startswith("File ") and line.endswith(said)):
                continue
            name = line[len("File "):-len(said)].split("\\")[-1]
            path = os.path.join(folder, name)
            if name not in NAMES or os.path.islink(path) or \
                    not os.path.isfile(path):
                continue
            data = read(path)
            if together and converted_file:
                data = before.get(name, data)
            if marked(data) != converted_file:
                was = before.get(name)
                problems.append(
                    f"FALSE: {shown} said {line!r}, but {name} holds "
                    f"{describe(data)}, which has "
                    f"{'no' if converted_file else 'a'} conversion in it" +
                    ("" if was is None or was == data else
                     f" (it held {describe(was)} before)"))
    return problems


# --- folders as older releases left them ------------------------------------

class Hashes:
    """The hash that the originals' record keeps of a file, as the program
    computes it, from the helper built with the tests."""

    def __init__(self, tool):
        self.tool = tool
        self.known = {}

    def of(self, data):
        key = digest(data)
        if key not in self.known:
            done = subprocess.run([self.tool, "-"], input=data,
                                  stdout=subprocess.PIPE, check=True)
            self.known[key] = done.stdout.split()[0].decode()
        return self.known[key]


HASHES = None


def escaped(text):
    """A name as a record writes it: each byte that would end a field or a
    line as \\xHH."""
    return "".join(f"\\x{byte:02x}" if byte <= 0x20 or byte in (0x5c, 0x7f)
                   else chr(byte) for byte in os.fsencode(text))


CONVERSIONS = {}


def conversion_of(world, texts):
    """What the program writes in place of each of `texts` (name to
    bytes): the converted text 1.4.0 wrote too. Converted once, in a
    folder outside the world's."""
    key = tuple((name, digest(texts[name])) for name in NAMES)
    if key not in CONVERSIONS:
        scratch = os.path.join(world.io, "convert")
        folder = os.path.join(scratch, "shaders")
        os.makedirs(folder)
        for name, data in texts.items():
            write(os.path.join(folder, name), data)
        subprocess.run([world.exe, folder], cwd=scratch, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        CONVERSIONS[key] = pack_bytes(folder)
        shutil.rmtree(scratch)
    return dict(CONVERSIONS[key])


def convert_as_an_older_release(world, shaders, originals=None, record=True):
    """Converts the pack at `shaders` in place as release 1.4.0 did: each
    original kept, by a second name, in `<shaders>-original` beside it
    (shaders-original for a pack named shaders), its converted text
    written in its place, and a version 2 record that names the pack's
    folder; with `record` False, as 1.3.0 did, with no record. Returns the
    originals folder, which no run may change from then on."""
    originals = originals or shaders + OLDER_SUFFIX
    texts = pack_bytes(shaders)
    conversions = conversion_of(world, texts)
    os.makedirs(originals)
    now = datetime.datetime.now(datetime.timezone.utc)
    lines = ["Duoptix originals record 2",
             "folder " + escaped(os.path.basename(shaders)),
             "release 1.4.0",
             "converted " + now.strftime("%Y-%m-%dT%H:%M:%SZ")]
    for name in NAMES:
        shader = os.path.join(shaders, name)
        os.link(shader, os.path.join(originals, name))
        write(shader + TEMP_MARK, conversions[name])
        os.replace(shader + TEMP_MARK, shader)
        written = os.stat(shader)
        lines.append(f"file {name} original {HASHES.of(texts[name])} "
                     f"converted {HASHES.of(conversions[name])} written "
                     f"{written.st_dev}:{written.st_ino} kept {escaped(name)}")
    if record:
        body = ("\n".join(lines) + "\n").encode()
        write(os.path.join(originals, RECORD_NAME),
              body + b"end " + HASHES.of(body).encode() + b"\n")
    return originals


# --- the fixed cases --------------------------------------------------------

THIS = "this release"
OLDER = "1.4.0"


class Case:
    """A fixed sequence: each run must leave nothing outside its folders,
    no temporary file, and the folders an older release or the user left
    beside a pack as they were; each restore must say nothing false."""

    def __init__(self, world, mode=THIS):
        self.world = world
        self.mode = mode
        self.shaders = os.path.join(world.pack, "shaders")
        self.frozen = {}

    def freeze(self, folder):
        self.frozen[folder] = tree(folder)

    def check(self, run, command):
        if run.outside_changes:
            raise Failure(f"{command} wrote outside its folders: "
                          f"{run.outside_changes}")
        if not run.killed and run.new_temps:
            raise Failure(f"{command} left temporary files: {run.new_temps}")
        for folder, was in self.frozen.items():
            now = tree(folder)
            if now != was:
                raise Failure(f"{command} changed {folder}, which it may "
                              f"only read: {tree_changes(was, now)}")

    def shown(self, args, cwd=None):
        command = "duoptix " + " ".join(args)
        if cwd:
            command = f"(in {self.world.rel(cwd)}) {command}"
        return command

    def run(self, args, expect=None, what="", cwd=None, prefix=()):
        run = self.world.run(args, cwd=cwd, prefix=prefix)
        command = self.shown(args, cwd)
        self.check(run, command)
        expect_status(run, command, expect, what)
        return run

    def restore(self, args, expect=None, what="", cwd=None, folder=None,
                latest=None):
        """A restore of the pack at `folder` (P/shaders): nothing it says
        of the pack or of a file may be false; `latest`, per shader, the
        bytes of its latest original."""
        folder = folder or self.shaders
        before = {name: read(os.path.join(folder, name)) for name in NAMES
                  if os.path.isfile(os.path.join(folder, name))}
        recorded = recorded_latest(folder)
        run = self.world.run(args, cwd=cwd)
        command = self.shown(args, cwd)
        self.check(run, command)
        problems = false_claims(run, folder, latest, command,
                                recorded) + said_problems(
            run, folder, before, lambda data: "a converted text"
            if marked(data) else f"first line {first_line(data)!r}", command)
        if run.rc == 0:
            left = sorted(rel for rel, _ in temp_files(folder))
            if left:
                problems.append(f"{command} went through, but temporary "
                                f"files are left: {left}")
        if problems:
            raise Failure("\n".join(problems) + "\n" + run.output())
        expect_status(run, command, expect, what)
        return run

    def killed(self, args, call, number, what, cwd=None):
        run = self.world.run(args, cwd=cwd, prefix=strace_kill(call, number))
        command = f"{self.shown(args, cwd)}, killed at its {call} " \
                  f"number {number}"
        self.check(run, command)
        if not run.killed:
            raise Failure(f"{command} {what} was not killed (exit {run.rc})"
                          f"\n{run.output()}")
        return command

    def converted_by(self, shaders=None):
        """The pack converted in place: by this build, or as 1.4.0 left
        it."""
        shaders = shaders or self.shaders
        if self.mode == THIS:
            self.run([self.world.rel(shaders)], 0, "converting the pack")
            expect_converted(shaders, "after the conversion")
        else:
            self.freeze(convert_as_an_older_release(self.world, shaders))


def expect_status(run, command, expect, what):
    if expect == "nonzero":
        if run.rc == 0:
            raise Failure(f"{command} exited 0 {what}\n{run.output()}")
    elif expect is not None and run.rc != expect:
        raise Failure(f"{command} exited {run.rc}, expected {expect} "
                      f"{what}\n{run.output()}")


def expect_bytes(folder, wanted, what):
    for name, data in wanted.items():
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path):
            raise Failure(f"{what}: {path} is not a file")
        if read(path) != data:
            raise Failure(f"{what}: {path} holds other bytes "
                          f"(first line {first_line(read(path))!r})")


def expect_converted(folder, what):
    for name in NAMES:
        path = os.path.join(folder, name)
        if os.path.islink(path) or not os.path.isfile(path) or \
                not converted(read(path)):
            raise Failure(f"{what}: {path} is not converted")


def expect_gone(path, what):
    if os.path.lexists(path):
        raise Failure(f"{what}: {path} is still there")


def expect_held(world, wanted, what):
    """Every one of those bytes is still in some file under the pack's
    folder: nothing the user had is lost."""
    held = world.files_held()
    for name, data in wanted.items():
        if digest(data) not in held:
            raise Failure(f"LOST: {what}: {name} ({len(data)} bytes) is in "
                          f"no file under {world.pack}")


def expect_edit_kept(shaders, name, edit, run):
    """A forced restore keeps the edit it replaced in the pack's originals
    folder, as <name>.edited-<n>, and says where."""
    folder = os.path.join(shaders, ORIGINALS)
    kept = [entry for entry in (os.listdir(folder) if os.path.isdir(folder)
                                else [])
            if re.fullmatch(re.escape(name) + r"\.edited-\d+", entry) and
            read(os.path.join(folder, entry)) == edit]
    if not kept:
        raise Failure(f"LOST: the edit of {name} that duoptix "
                      f"{' '.join(run.argv[1:])} "
                      f"replaced is kept as no {name}.edited-<n> in "
                      f"{folder}\n{run.output()}")
    if not any(entry in run.text() for entry in kept):
        raise Failure(f"duoptix {' '.join(run.argv[1:])} kept the edit of "
                      f"{name} as "
                      f"{kept[0]}, but does not say so\n{run.output()}")


def originals_left(folder):
    """Each kept file of an originals folder but its record and the log,
    by name."""
    return {rel: entry for rel, entry in tree(folder).items()
            if rel not in (RECORD_NAME, "Duoptix.log")}


def clear(folder):
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


# The calls that change what is on the disk: a kill at each of them lands
# between two changes.
CHANGING = ("linkat", "link", "symlink", "symlinkat", "openat", "write",
            "fdatasync", "fsync", "rename", "renameat", "renameat2",
            "unlink", "unlinkat", "mkdir", "mkdirat", "rmdir")
TRACED = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")


def calls_of(world, args, cwd=None):
    """The calls a run makes that change something, in order, as (name,
    its number among the calls of that name, what it was given): a kill
    at (name, number) lands there when the run is made again from the
    same state."""
    trace = os.path.join(world.io, "trace")
    world.run(args, cwd=cwd, prefix=(STRACE, "-f", "-qq", "-o", trace, "-e",
                                     "trace=" + ",".join(CHANGING)))
    counts = {}
    calls = []
    with open(trace, errors="replace") as lines:
        for line in lines:
            found = TRACED.match(line)
            if not found:
                continue
            name, given, result = found.groups()
            counts[name] = counts.get(name, 0) + 1
            changes = result != "-1" and (
                name != "openat" or "O_CREAT" in given) and (
                name != "write" or not re.match(r"[12],", given))
            if changes:
                calls.append((name, counts[name], given))
    return calls


def spread(points, sweep, seed, keep=()):
    """`sweep` of the points, spread evenly from an offset the seed
    chooses, with those in `keep`; all of them if `sweep` is None."""
    if sweep is None or sweep >= len(points):
        return points
    step = len(points) / sweep
    offset = random.Random(seed).random() * step
    chosen = {int(offset + i * step) for i in range(sweep)}
    return [point for i, point in enumerate(points)
            if i in chosen or point[:2] in keep]


def is_rename(call):
    return call[0] in ("rename", "renameat", "renameat2")


def destination(given):
    """Where a rename sends its file: the second path it was given."""
    paths = re.findall(r'"((?:[^"\\]|\\.)*)"', given)
    return paths[1] if len(paths) > 1 else ""


def into_the_pack(call, shaders):
    """A rename that puts a file in a shader's place."""
    where = destination(call[2])
    return is_rename(call) and os.path.basename(where) in NAMES and \
        os.path.basename(os.path.dirname(where)) == os.path.basename(shaders)


# The eight ways 1.4.0 lost what the user had, or said what was not so,
# each from a conversion by this build and from a folder as 1.4.0 left it.

def fixed_forced_restore_over_an_edit(world, mode, options):
    """Converted; a line appended to composite.fsh; --restore --force:
    every original is back, and the edit is kept in the pack's originals
    folder, where the restore says it is."""
    case = Case(world, mode)
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    path = os.path.join(case.shaders, "composite.fsh")
    edit = appended(read(path), b"// my edit")
    write(path, edit)
    run = case.restore(["--restore", "--force", "shaders"], 0,
                       "restoring over an edit", cwd=world.pack,
                       latest=samples)
    expect_bytes(case.shaders, samples, "restored with --force")
    if EVERY_BACK not in run.text():
        raise Failure(f"every original is back, but the restore does not "
                      f"say so\n{run.output()}")
    expect_edit_kept(case.shaders, "composite.fsh", edit, run)


def fixed_fresh_copy_where_the_pack_was(world, mode, options):
    """Converted; renamed to `old`; a fresh copy of the pack as `shaders`:
    its restore changes nothing, of it or of `old`, and `old` then gets
    every original back."""
    case = Case(world, mode)
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    old = os.path.join(world.pack, "old")
    os.rename(case.shaders, old)
    install(SAMPLES, case.shaders)
    before = tree(world.pack)
    case.restore(["--restore", world.rel(case.shaders)], 0,
                 "restoring a fresh copy", latest=samples)
    changes = tree_changes(before, tree(world.pack))
    if changes:
        raise Failure(f"restoring the fresh copy changed {changes}")
    case.restore(["--restore", world.rel(old)], 0, "restoring the old pack",
                 folder=old, latest=samples)
    expect_bytes(old, samples, "the old pack restored")


def fixed_copy_restored_after_its_source(world, mode, options):
    """Converted; copied as A; a line appended to the source's
    composite.fsh; the source restored, which leaves that file and A as
    they are; A restored, every file of it; the source restored with
    --force."""
    case = Case(world, mode)
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    copy = os.path.join(world.pack, "A")
    shutil.copytree(case.shaders, copy, symlinks=True)
    path = os.path.join(case.shaders, "composite.fsh")
    edit = appended(read(path), b"// my line")
    write(path, edit)
    copied = tree(copy)
    run = case.restore(["--restore", world.rel(case.shaders)], "nonzero",
                       "restoring over an edit without --force",
                       latest=samples)
    expect_bytes(case.shaders, {"composite.fsh": edit},
                 "the edit left without --force")
    others = {name: data for name, data in samples.items()
              if name != "composite.fsh"}
    expect_bytes(case.shaders, others, "the unedited files restored")
    if "no original of it is kept" in run.text():
        raise Failure(f"FALSE: the restore says no original of "
                      f"composite.fsh is kept\n{run.output()}")
    if tree(copy) != copied:
        raise Failure(f"restoring the source changed A: "
                      f"{tree_changes(copied, tree(copy))}")
    case.restore(["--restore", world.rel(copy)], 0, "restoring A",
                 folder=copy, latest=samples)
    expect_bytes(copy, samples, "A restored")
    run = case.restore(["--restore", "--force", world.rel(case.shaders)], 0,
                       "restoring the source with --force", latest=samples)
    expect_bytes(case.shaders, samples, "the source restored with --force")
    expect_edit_kept(case.shaders, "composite.fsh", edit, run)


def fixed_copy_restore_killed(world, mode, options):
    """Converted; copied as A; the restore of A killed at its second
    rename, and at every call up to its last rename: the next restore of A
    gives every file of it back, leaving nothing of the killed run's, and
    the source's restore then too, taking nothing of A's."""
    samples = pack_bytes(SAMPLES)
    copy = os.path.join(world.pack, "A")

    def ready():
        clear(world.pack)
        case = Case(world, mode)
        install(SAMPLES, case.shaders)
        case.converted_by()
        shutil.copytree(case.shaders, copy, symlinks=True)
        return case

    ready()
    args = ["--restore", world.rel(copy)]
    calls = calls_of(world, args)
    renames = [i for i, call in enumerate(calls) if is_rename(call)]
    if len(renames) < 2:
        raise Failure(f"the restore of A made {len(renames)} renames")
    points = spread(calls[:renames[-1] + 1], options.sweep, options.seed,
                    keep={calls[renames[1]][:2]})
    for call, number, _ in points:
        case = ready()
        killed = case.killed(args, call, number, "restoring A")
        try:
            case.restore(args, 0, "restoring A again", folder=copy,
                         latest=samples)
            expect_bytes(copy, samples, "A restored again")
            restored = tree(copy)
            case.restore(["--restore", world.rel(case.shaders)], 0,
                         "restoring the source", latest=samples)
            expect_bytes(case.shaders, samples, "the source restored")
            if tree(copy) != restored:
                raise Failure(f"restoring the source changed A: "
                              f"{tree_changes(restored, tree(copy))}")
        except Failure as failure:
            raise Failure(f"after {killed}: {failure}")


def fixed_reinstall_converted_killed(world, mode, options):
    """Converted; deleted; extracted again with a line appended to
    composite1.fsh; converted, killed at every call from its first keep
    to its last rename and on to its end; a line added on top of
    composite1.fsh; --restore --force gives every shader its latest
    original, the reinstall's, and keeps the line on top where it was an
    edit."""
    path = os.path.join(world.pack, "shaders", "composite1.fsh")
    latest = pack_bytes(SAMPLES)
    latest["composite1.fsh"] = appended(latest["composite1.fsh"],
                                        b"// tweaked on reinstall")

    def ready():
        clear(world.pack)
        case = Case(world, mode)
        install(SAMPLES, case.shaders)
        case.converted_by()
        shutil.rmtree(case.shaders)
        install(SAMPLES, case.shaders)
        write(path, latest["composite1.fsh"])
        return case

    case = ready()
    args = [world.rel(case.shaders)]
    calls = calls_of(world, args)
    keeps = [i for i, call in enumerate(calls) if call[0] == "linkat"]
    places = [i for i, call in enumerate(calls)
              if into_the_pack(call, case.shaders)]
    if not keeps or not places:
        raise Failure("the conversion of the reinstall kept or replaced "
                      "nothing")
    # To the end of the run: what it does once every shader is replaced
    # must leave every original reachable too.
    for call, number, _ in spread(calls[keeps[0]:], options.sweep,
                                  options.seed):
        case = ready()
        killed = case.killed(args, call, number, "converting the reinstall")
        wanted = dict(latest)
        # Killed while it was moved aside, it is missing for a moment.
        old = read(path) if os.path.isfile(path) else None
        if old is not None:
            write(path, b"// my line on top\n" + old)
            if not marked(old):
                wanted["composite1.fsh"] = read(path)
        try:
            run = case.restore(["--restore", "--force", args[0]], 0,
                               "restoring with --force", latest=wanted)
            expect_bytes(case.shaders, wanted, "restored with --force")
            if EVERY_BACK not in run.text() and YOUR_OWN not in run.text():
                raise Failure(f"nothing holds a conversion, but the restore "
                              f"does not say so\n{run.output()}")
            if old is not None and marked(old):
                expect_edit_kept(case.shaders, "composite1.fsh",
                                 b"// my line on top\n" + old, run)
        except Failure as failure:
            raise Failure(f"after {killed}: {failure}")


def fixed_new_file_converted_killed(world, mode, options):
    """Converted; a line added on top of converted composite.fsh; an
    unconverted composite1.fsh copied in; converted, killed at its first
    rename, and at every rename after it; composite.fsh deleted: --restore
    gives every shader its original, composite.fsh its own, never a
    converted text."""
    samples = pack_bytes(SAMPLES)

    def ready():
        clear(world.pack)
        case = Case(world, mode)
        install(SAMPLES, case.shaders)
        case.converted_by()
        top = os.path.join(case.shaders, "composite.fsh")
        write(top, b"// my line on top\n" + read(top))
        shutil.copy(os.path.join(SAMPLES, "composite1.fsh"),
                    os.path.join(case.shaders, "composite1.fsh"))
        return case

    case = ready()
    args = [world.rel(case.shaders)]
    calls = calls_of(world, args)
    renames = [call for call in calls if is_rename(call)]
    if not renames:
        raise Failure("the conversion of composite1.fsh made no rename")
    for call, number, _ in spread(renames, options.sweep, options.seed,
                                  keep={renames[0][:2]}):
        case = ready()
        killed = case.killed(args, call, number,
                             "converting composite1.fsh")
        os.remove(os.path.join(case.shaders, "composite.fsh"))
        try:
            case.restore(["--restore", args[0]], 0, "restoring",
                         latest=samples)
            expect_bytes(case.shaders, samples, "restored")
        except Failure as failure:
            raise Failure(f"after {killed}: {failure}")


def fixed_two_restores_at_once(world, mode, options):
    """Converted; copied as A; A and the source restored at once, each
    from a working folder of its own: both give every original back, and
    neither says what is not so."""
    samples = pack_bytes(SAMPLES)
    copy = os.path.join(world.pack, "A")
    for _ in range(4):
        clear(world.pack)
        case = Case(world, mode)
        install(SAMPLES, case.shaders)
        case.converted_by()
        shutil.copytree(case.shaders, copy, symlinks=True)
        commands = [(["--restore", "A"], world.pack),
                    (["--restore", world.rel(case.shaders)], world.work)]
        recorded = [recorded_latest(copy), recorded_latest(case.shaders)]
        runs = world.run_together(commands)
        for (args, cwd), run, folder, named in zip(
                commands, runs, (copy, case.shaders), recorded):
            command = case.shown(args, cwd) + ", at once with the other"
            case.check(run, command)
            problems = false_claims(run, folder, samples, command, named)
            if problems:
                raise Failure("\n".join(problems) + "\n" + run.output())
            expect_status(run, command, 0, "")
            expect_bytes(folder, samples, command)


def fixed_renamed_pack_restored(world, mode, options):
    """Converted; a shader deleted; renamed to mypack. From this build,
    mypack restores by its name and by its originals folder; from 1.4.0,
    restoring shaders-original restores mypack. Each gives the deleted
    shader back too, and neither makes a new `shaders`."""
    case = Case(world, mode)
    samples = pack_bytes(SAMPLES)
    mypack = os.path.join(world.pack, "mypack")
    install(SAMPLES, case.shaders)
    case.converted_by()
    os.remove(os.path.join(case.shaders, "composite1.fsh"))
    os.rename(case.shaders, mypack)
    if mode == THIS:
        given = [mypack, os.path.join(mypack, ORIGINALS)]
    else:
        given = [case.shaders + OLDER_SUFFIX]
    for number, folder in enumerate(given):
        if number:
            case.converted_by(mypack)
            os.remove(os.path.join(mypack, "composite1.fsh"))
        case.restore(["--restore", world.rel(folder)], 0,
                     f"restoring {os.path.basename(folder)}", folder=mypack,
                     latest=samples)
        expect_bytes(mypack, samples, "mypack restored")
        expect_gone(case.shaders, "a restore of the renamed pack")


# Cases of this build, some from 1.4.0 too.

def fixed_restore_through_the_originals_folder(world, mode, options):
    """Converting the originals folder is refused, changing nothing, and
    restoring it restores its pack; with nothing left in it, this build's
    goes, and 1.4.0's stays as it was."""
    case = Case(world, mode)
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    originals = os.path.join(case.shaders, ORIGINALS) if mode == THIS \
        else case.shaders + OLDER_SUFFIX
    before = tree(world.pack)
    case.run([world.rel(originals)], 2, "converting the originals folder")
    changes = tree_changes(before, tree(world.pack))
    if changes:
        raise Failure(f"converting the originals folder was refused but "
                      f"changed {changes}")
    case.restore(["--restore", world.rel(originals)], 0,
                 "restoring through the originals folder", latest=samples)
    expect_bytes(case.shaders, samples, "restored through the originals "
                                        "folder")
    expect_gone(os.path.join(case.shaders, ORIGINALS), "every original back")


def fixed_reinstall_with_a_tweak(world, mode, options):
    case = Case(world)
    pack = world.rel(world.pack)
    install(SAMPLES, case.shaders)
    case.run([pack], 0, "converting the sample pack")
    shutil.rmtree(case.shaders)
    install(SAMPLES, case.shaders)
    tweaked = pack_bytes(SAMPLES)
    tweaked["composite.fsh"] = appended(tweaked["composite.fsh"],
                                        b"// the user's tweak")
    write(os.path.join(case.shaders, "composite.fsh"),
          tweaked["composite.fsh"])
    case.run([pack], 0, "converting the reinstalled pack")
    expect_converted(case.shaders, "the reinstalled pack converted")
    case.restore(["--restore", pack], 0, "restoring the reinstalled pack",
                 latest=tweaked)
    expect_bytes(case.shaders, tweaked, "the reinstalled pack restored")
    case.run([pack], 0, "converting it again")
    path = os.path.join(case.shaders, "composite.fsh")
    edit = appended(read(path), b"// edited after the conversion")
    write(path, edit)
    case.restore(["--restore", pack], "nonzero",
                 "restoring over an edit without --force", latest=tweaked)
    expect_bytes(case.shaders, {"composite.fsh": edit},
                 "an edit kept by a restore without --force")
    run = case.restore(["--restore", "--force", pack], 0,
                       "restoring with --force", latest=tweaked)
    expect_bytes(case.shaders, tweaked, "restored with --force")
    expect_edit_kept(case.shaders, "composite.fsh", edit, run)


def fixed_loose_packs_side_by_side(world, mode, options):
    """Two folders of loose files side by side: each keeps its own
    originals, inside it, and restores from them alone."""
    case = Case(world)
    a = os.path.join(world.pack, "A")
    b = os.path.join(world.pack, "B")
    install(SAMPLES, a)
    install(SAMPLES, b)
    first = pack_bytes(SAMPLES)
    second = {name: appended(data, b"// pack B: " + name.encode())
              for name, data in first.items()}
    for name, data in second.items():
        write(os.path.join(b, name), data)
    case.run([world.rel(a), world.rel(b)], 0, "converting A and B")
    expect_converted(a, "A converted")
    expect_converted(b, "B converted")
    expect_bytes(os.path.join(a, ORIGINALS), first, "A's originals")
    expect_bytes(os.path.join(b, ORIGINALS), second, "B's originals")
    if sorted(os.listdir(world.pack)) != ["A", "B"]:
        raise Failure(f"converting A and B wrote beside them: "
                      f"{sorted(os.listdir(world.pack))}")
    case.restore(["--restore", world.rel(b)], 0, "restoring B", folder=b,
                 latest=second)
    expect_bytes(b, second, "B restored")
    expect_converted(a, "A left alone by B's restore")
    case.restore(["--restore", world.rel(a)], 0, "restoring A", folder=a,
                 latest=first)
    expect_bytes(a, first, "A restored")
    expect_gone(os.path.join(a, ORIGINALS), "A restored")
    expect_gone(os.path.join(b, ORIGINALS), "B restored")


def fixed_edit_after_conversion_needs_force(world, mode, options):
    case = Case(world, mode)
    pack = world.rel(world.pack)
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    path = os.path.join(case.shaders, "composite1.fsh")
    data = read(path)
    edit = data[:len(MARKER_LINE) + 3] + b"~" + data[len(MARKER_LINE) + 4:]
    write(path, edit)
    case.restore(["--restore", pack], "nonzero",
                 "restoring over an edit without --force", latest=samples)
    expect_bytes(case.shaders, {"composite1.fsh": edit},
                 "the edit kept without --force")
    others = {name: data for name, data in samples.items()
              if name != "composite1.fsh"}
    expect_bytes(case.shaders, others, "the unedited shaders restored")
    run = case.restore(["--restore", "--force", pack], 0,
                       "restoring with --force", latest=samples)
    expect_bytes(case.shaders, samples, "restored with --force")
    expect_edit_kept(case.shaders, "composite1.fsh", edit, run)


def fixed_linked_shaders(world, mode, options):
    """Shaders that are links into a staging folder come back as the same
    links, the staging folder untouched; a shaders folder that is a link
    keeps its originals in the folder it leads to."""
    case = Case(world)
    stage = os.path.join(world.pack, "stage")
    install(SAMPLES, stage)
    os.makedirs(case.shaders)
    targets = {}
    for index, name in enumerate(NAMES):
        target = os.path.join("..", "stage", name) if index % 2 else \
            os.path.join(stage, name)
        os.symlink(target, os.path.join(case.shaders, name))
        targets[name] = target
    staged = stat_tree(stage, set())
    staged_bytes = pack_bytes(stage)
    case.run([world.rel(world.pack)], 0, "converting linked shaders")
    expect_converted(case.shaders, "linked shaders converted")
    if stat_tree(stage, set()) != staged or pack_bytes(stage) != staged_bytes:
        raise Failure("the conversion changed the staging folder")
    case.restore(["--restore", world.rel(world.pack)], 0,
                 "restoring linked shaders")
    for name, target in targets.items():
        path = os.path.join(case.shaders, name)
        if not os.path.islink(path) or os.readlink(path) != target:
            raise Failure(f"{path} did not come back as the link to "
                          f"{target}")
    if stat_tree(stage, set()) != staged or pack_bytes(stage) != staged_bytes:
        raise Failure("the restore changed the staging folder")
    expect_gone(os.path.join(case.shaders, ORIGINALS), "every link back")
    # A shaders folder that is a link keeps its originals in the folder it
    # leads to, and stays the link.
    shutil.rmtree(case.shaders)
    real = os.path.join(world.pack, "real")
    install(SAMPLES, real)
    os.symlink("real", case.shaders)
    case.run([world.rel(world.pack)], 0, "converting a linked folder")
    expect_converted(real, "a linked folder converted")
    expect_bytes(os.path.join(real, ORIGINALS), pack_bytes(SAMPLES),
                 "the originals kept in the folder the link leads to")
    case.restore(["--restore", world.rel(world.pack)], 0,
                 "restoring a linked folder", folder=real,
                 latest=pack_bytes(SAMPLES))
    expect_bytes(real, pack_bytes(SAMPLES), "a linked folder restored")
    if os.readlink(case.shaders) != "real" or \
            sorted(os.listdir(world.pack)) != ["real", "shaders", "stage"]:
        raise Failure(f"the linked folder's run changed what is beside it: "
                      f"{sorted(os.listdir(world.pack))}")


def fixed_deleted_folders_restored(world, mode, options):
    """A pack deleted after its conversion: this build's originals went
    with it, and a restore makes nothing and claims nothing; 1.4.0's stay
    beside it, and a restore brings the pack back from them, a shaders
    folder and a folder of loose files alike."""
    case = Case(world, mode)
    samples = pack_bytes(SAMPLES)
    loose = os.path.join(world.packs[1], "A")
    for pack, given in ((case.shaders, world.pack), (loose, loose)):
        install(SAMPLES, pack)
        case.converted_by(pack)
        shutil.rmtree(pack)
        before = tree(os.path.dirname(pack))
        run = case.restore(["--restore", world.rel(given)], None,
                           "restoring a deleted folder", folder=pack,
                           latest=samples)
        if mode == THIS:
            changes = tree_changes(before, tree(os.path.dirname(pack)))
            if changes or "restored to its original" in run.text():
                raise Failure(f"restoring a deleted folder, whose originals "
                              f"went with it, changed {changes}"
                              f"\n{run.output()}")
        else:
            expect_status(run, "restoring a deleted folder", 0, "")
            expect_bytes(pack, samples, "a deleted folder restored")


def fixed_kill_after_keeping_then_shaders_deleted(world, mode, options):
    """Converted; extracted afresh over the folder with a tweak, so that
    the first conversion's originals are older ones; converted again,
    killed once it has kept and recorded every original and replaced no
    shader; the shaders deleted: a restore must put the tweak back, the
    latest original, never an older one in its place."""
    if not STRACE:
        print("skip fixed case kill_after_keeping_then_shaders_deleted: "
              "strace is not installed")
        return
    case = Case(world)
    pack = world.rel(world.pack)
    install(SAMPLES, case.shaders)
    case.run([pack], 0, "converting the sample pack")
    tweaked = pack_bytes(SAMPLES)
    tweaked["gbuffers_water.vsh"] = appended(
        tweaked["gbuffers_water.vsh"], b"// the user's tweak")
    for name, data in tweaked.items():
        write(os.path.join(case.shaders, name), data)
    # Its first renameat2 moves the first shader aside, once the record
    # names every original.
    killed = case.killed([pack], "renameat2", 1, "converting the tweak")
    for name in NAMES:
        os.remove(os.path.join(case.shaders, name))
    run = case.restore(["--restore", pack], None, "restoring",
                       latest=tweaked)
    if digest(tweaked["gbuffers_water.vsh"]) not in world.files_held():
        raise Failure(f"LOST: after {killed}, duoptix --restore {pack} "
                      f"(exit {run.rc}) lost the tweaked gbuffers_water.vsh, "
                      f"its latest original\n{run.output()}")
    water = os.path.join(case.shaders, "gbuffers_water.vsh")
    if os.path.isfile(water) and read(water) != tweaked["gbuffers_water.vsh"]:
        raise Failure(f"after {killed}, duoptix --restore {pack} (exit "
                      f"{run.rc}) put an older original of "
                      f"gbuffers_water.vsh in place of its latest"
                      f"\n{run.output()}")
    if run.rc == 0:
        expect_bytes(case.shaders, tweaked, "restored with exit 0")


def fixed_line_above_the_conversion_line(world, mode, options):
    """A line added above the conversion line: the file still holds its
    conversion, so it is never converted again, and its original is the
    one the conversion kept."""
    case = Case(world, mode)
    pack = world.rel(world.pack)
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    path = os.path.join(case.shaders, "gbuffers_basic.vsh")
    edit = b"// my tweak\n" + read(path)
    write(path, edit)
    case.run([pack], 0, "converting it again")
    if read(path) != edit:
        raise Failure(f"the second conversion changed {path}, which holds "
                      f"its conversion below a line of the user's: "
                      f"{len(sign_lines(read(path)))} sign lines now")
    expect_held(world, samples, "the originals after a second conversion")
    case.restore(["--restore", pack], "nonzero",
                 "restoring over the user's line without --force",
                 latest=samples)
    expect_bytes(case.shaders, {"gbuffers_basic.vsh": edit},
                 "the user's line kept by a restore without --force")
    expect_held(world, samples, "the originals after a restore")
    run = case.restore(["--restore", "--force", pack], 0,
                       "restoring with --force", latest=samples)
    expect_bytes(case.shaders, samples, "restored with --force")
    expect_edit_kept(case.shaders, "gbuffers_basic.vsh", edit, run)


def fixed_copy_of_a_converted_pack(world, mode, options):
    """A copy of a converted pack, a shader of it deleted, restored, then
    deleted: the copy gets every original back, that shader's too, and the
    source, its originals inside it, stays as it is, and restores."""
    case = Case(world, mode)
    copy = os.path.join(world.pack, "A")
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    shutil.copytree(case.shaders, copy, symlinks=True)
    os.remove(os.path.join(copy, "gbuffers_water.vsh"))
    source = tree(case.shaders)
    case.restore(["--restore", world.rel(copy)], 0, "restoring the copy",
                 folder=copy, latest=samples)
    expect_bytes(copy, samples, "the copy restored")
    if tree(case.shaders) != source:
        raise Failure(f"restoring the copy changed the source: "
                      f"{tree_changes(source, tree(case.shaders))}")
    shutil.rmtree(copy)
    expect_held(world, samples, "the source's originals, the copy deleted")
    case.restore(["--restore", world.rel(world.pack)], 0,
                 "restoring the source, the copy deleted", latest=samples)
    expect_bytes(case.shaders, samples, "the source restored")


def fixed_pack_renamed_away(world, mode, options):
    """A converted pack renamed away, a fresh one extracted with a tweak and
    converted: each restores its own originals, the renamed one with
    --force over an edit made in it."""
    case = Case(world, mode)
    old = os.path.join(world.pack, "shaders-old")
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    os.rename(case.shaders, old)
    install(SAMPLES, case.shaders)
    tweaked = dict(samples)
    tweaked["gbuffers_basic.vsh"] = appended(samples["gbuffers_basic.vsh"],
                                             b"// my tweak")
    write(os.path.join(case.shaders, "gbuffers_basic.vsh"),
          tweaked["gbuffers_basic.vsh"])
    case.run([world.rel(world.pack)], 0, "converting the fresh pack")
    expect_held(world, samples, "the renamed pack's originals")
    case.restore(["--restore", world.rel(world.pack)], 0,
                 "restoring the fresh pack", latest=tweaked)
    expect_bytes(case.shaders, tweaked, "the fresh pack restored")
    expect_held(world, samples, "the renamed pack's originals")
    path = os.path.join(old, "composite.fsh")
    edit = appended(read(path), b"// edited in the renamed pack")
    write(path, edit)
    run = case.restore(["--restore", "--force", world.rel(old)], 0,
                       "restoring the renamed pack, edited, with --force",
                       folder=old, latest=samples)
    expect_bytes(old, samples, "the renamed pack restored")
    expect_edit_kept(old, "composite.fsh", edit, run)


def fixed_users_own_backup(world, mode, options):
    """The user's own copy named shaders-original, made before the first
    conversion, then a shader tweaked: no run changes the backup, and the
    tweak comes back."""
    case = Case(world)
    backup = case.shaders + OLDER_SUFFIX
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    shutil.copytree(case.shaders, backup)
    case.freeze(backup)
    tweaked = dict(samples)
    tweaked["gbuffers_basic.vsh"] = appended(samples["gbuffers_basic.vsh"],
                                             b"// my tweak")
    write(os.path.join(case.shaders, "gbuffers_basic.vsh"),
          tweaked["gbuffers_basic.vsh"])
    case.run([world.rel(world.pack)], 0, "converting beside the backup")
    expect_converted(case.shaders, "converted beside the backup")
    case.run([world.rel(backup)], 2, "converting the backup")
    case.restore(["--restore", world.rel(world.pack)], 0, "restoring",
                 latest=tweaked)
    expect_bytes(case.shaders, tweaked, "restored beside the backup")


def fixed_shared_folder_of_loose_files(world, mode, options):
    """1.3.0's shared shaders-original, holding loose pack A's originals
    without a record: converting and restoring a `shaders` beside it
    changes none of them, and A restores from them, by what they convert
    to."""
    case = Case(world)
    loose = os.path.join(world.pack, "A")
    shared = case.shaders + OLDER_SUFFIX
    install(SAMPLES, loose)
    samples = pack_bytes(SAMPLES)
    theirs = {name: appended(data, b"// pack A") for name, data in
              samples.items()}
    for name, data in theirs.items():
        write(os.path.join(loose, name), data)
    case.freeze(convert_as_an_older_release(world, loose, shared,
                                            record=False))
    install(SAMPLES, case.shaders)
    case.run([world.rel(world.pack)], 0, "converting shaders beside them")
    case.restore(["--restore", world.rel(world.pack)], 0, "restoring shaders",
                 latest=samples)
    expect_bytes(case.shaders, samples, "shaders restored")
    case.restore(["--restore", world.rel(loose)], 0, "restoring A",
                 folder=loose, latest=theirs)
    expect_bytes(loose, theirs, "A restored from the shared folder")


def fixed_pack_moved(world, mode, options):
    """A converted pack renamed, then moved into another folder with a
    shader deleted: its originals go with it, and it restores where it is,
    every file of it, with no new folder under the old name."""
    case = Case(world)
    samples = pack_bytes(SAMPLES)
    install(SAMPLES, case.shaders)
    moved = case.shaders
    for place in ("mypack", os.path.join("games", "shaders")):
        case.run([world.rel(case.shaders)], 0, "converting the pack")
        target = os.path.join(world.pack, place)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.rename(case.shaders, target)
        if place != "mypack":
            os.remove(os.path.join(target, "composite1.fsh"))
        case.restore(["--restore", world.rel(target)], 0,
                     "restoring the moved pack", folder=target,
                     latest=samples)
        expect_bytes(target, samples, "the moved pack restored")
        expect_gone(moved, "a restore of the moved pack")
        os.rename(target, moved)


def fixed_paths_as_typed(world, mode, options):
    """The same conversion and restore whatever form the path takes, run
    from the pack's folder or from inside the folder named."""
    case = Case(world)
    shaders = case.shaders
    originals = os.path.join(shaders, ORIGINALS)
    samples = pack_bytes(SAMPLES)
    # (run from, the pack as given, run from, the originals as given)
    forms = [
        (world.pack, "shaders", world.pack, "shaders/duoptix-originals"),
        (world.pack, "shaders/", shaders, "duoptix-originals/"),
        (world.pack, "./shaders", shaders, "./duoptix-originals"),
        (world.pack, ".", originals, "."),
        (shaders, ".", originals, ".."),
        (shaders, "..", world.work, "../P/./shaders/duoptix-originals/"),
        (world.work, "../P/shaders/../shaders", originals, "../.."),
    ]
    for convert_in, pack, restore_in, folder in forms:
        if os.path.lexists(shaders):
            shutil.rmtree(shaders)
        install(SAMPLES, shaders)
        case.run([pack], 0, "converting", cwd=convert_in)
        expect_converted(shaders, f"converted as {pack!r}")
        run = case.restore(["--restore", folder], 0, "restoring",
                           cwd=restore_in, latest=samples)
        expect_bytes(shaders, samples, f"restored as {folder!r}")
        if EVERY_BACK not in run.text():
            raise Failure(f"restored as {folder!r}, but it does not say "
                          f"every original is back\n{run.output()}")
        left = sorted(originals_left(originals)) if \
            os.path.isdir(originals) else []
        if left:
            raise Failure(f"restored as {folder!r}, but {left} are left in "
                          f"the originals folder")


def fixed_fresh_extract_over_the_pack(world, mode, options):
    """Converted; the pack extracted afresh over its folder, one shader
    tweaked: nothing holds a conversion, and a restore says the tweaked
    file is the user's own, leaving every shader as it is; converted again
    and restored, the tweak comes back, and the original the first
    conversion kept of that shader is kept still, an older one."""
    case = Case(world)
    install(SAMPLES, case.shaders)
    samples = pack_bytes(SAMPLES)
    case.converted_by()
    tweaked = dict(samples)
    tweaked["gbuffers_water.vsh"] = appended(samples["gbuffers_water.vsh"],
                                             b"// tweaked on extracting")
    for name, data in tweaked.items():
        write(os.path.join(case.shaders, name), data)
    run = case.restore(["--restore", world.rel(case.shaders)], 0,
                       "restoring the fresh extract", latest=tweaked)
    expect_bytes(case.shaders, tweaked, "the fresh extract left as it is")
    own = [line for line in run.text().splitlines() if YOUR_OWN in line]
    if not own or "gbuffers_water.vsh" not in own[0]:
        raise Failure(f"the restore does not say that the tweaked file is "
                      f"the user's own\n{run.output()}")
    case.run([world.rel(case.shaders)], 0, "converting the fresh extract")
    expect_converted(case.shaders, "the fresh extract converted")
    run = case.restore(["--restore", world.rel(case.shaders)], 0,
                       "restoring it", latest=tweaked)
    expect_bytes(case.shaders, tweaked, "the fresh extract restored")
    if EVERY_BACK not in run.text():
        raise Failure(f"every original is back, but the restore does not "
                      f"say so\n{run.output()}")
    expect_held(world, samples, "the first conversion's originals")


def fixed_pack_named_like_an_originals_folder(world, mode, options):
    """A pristine copy named mypack-original is a pack: it converts and
    restores, and nothing takes it for mypack's originals."""
    case = Case(world)
    mypack = os.path.join(world.pack, "mypack")
    copy = mypack + OLDER_SUFFIX
    install(SAMPLES, mypack)
    install(SAMPLES, copy)
    samples = pack_bytes(SAMPLES)
    before = tree(world.pack)
    case.run(["--check", world.rel(copy)], 0, "checking the copy")
    if tree(world.pack) != before:
        raise Failure(f"--check changed "
                      f"{tree_changes(before, tree(world.pack))}")
    case.run([world.rel(copy)], 0, "converting the copy")
    expect_converted(copy, "the copy converted")
    expect_bytes(mypack, samples, "mypack left alone")
    case.run([world.rel(mypack)], 0, "converting mypack")
    case.restore(["--restore", "--force", world.rel(mypack)], 0,
                 "restoring mypack", folder=mypack, latest=samples)
    expect_bytes(mypack, samples, "mypack restored")
    expect_converted(copy, "the copy left alone")
    case.restore(["--restore", world.rel(copy)], 0, "restoring the copy",
                 folder=copy, latest=samples)
    expect_bytes(copy, samples, "the copy restored")


BOTH = (THIS, OLDER)
# Each with its packs' folders, the kind of step it shares with the lives,
# if any (`--without KIND` leaves it out as well), and the releases whose
# conversion it starts from.
FIXED = [
    ("forced_restore_over_an_edit", fixed_forced_restore_over_an_edit,
     ("P",), None, BOTH),
    ("fresh_copy_where_the_pack_was", fixed_fresh_copy_where_the_pack_was,
     ("P",), "rename-away", BOTH),
    ("copy_restored_after_its_source", fixed_copy_restored_after_its_source,
     ("P",), "copy", BOTH),
    ("copy_restore_killed", fixed_copy_restore_killed, ("P",),
     "kill-at-call", BOTH),
    ("reinstall_converted_killed", fixed_reinstall_converted_killed, ("P",),
     "kill-at-call", BOTH),
    ("new_file_converted_killed", fixed_new_file_converted_killed, ("P",),
     "kill-at-call", BOTH),
    ("two_restores_at_once", fixed_two_restores_at_once, ("P",),
     "two-restores", BOTH),
    ("renamed_pack_restored", fixed_renamed_pack_restored, ("P",), "move",
     BOTH),
    ("restore_through_the_originals_folder",
     fixed_restore_through_the_originals_folder, ("P",), "originals", BOTH),
    ("reinstall_with_a_tweak", fixed_reinstall_with_a_tweak, ("P",), None,
     (THIS,)),
    ("loose_packs_side_by_side", fixed_loose_packs_side_by_side, ("L",),
     None, (THIS,)),
    ("edit_after_conversion_needs_force",
     fixed_edit_after_conversion_needs_force, ("P",), None, BOTH),
    ("linked_shaders", fixed_linked_shaders, ("P",), None, (THIS,)),
    ("deleted_folders_restored", fixed_deleted_folders_restored,
     ("P", "L"), "delete-folder", BOTH),
    ("kill_after_keeping_then_shaders_deleted",
     fixed_kill_after_keeping_then_shaders_deleted, ("P",), "kill-at-call",
     (THIS,)),
    ("line_above_the_conversion_line", fixed_line_above_the_conversion_line,
     ("P",), "line-above", BOTH),
    ("copy_of_a_converted_pack", fixed_copy_of_a_converted_pack, ("P",),
     "copy", BOTH),
    ("pack_renamed_away", fixed_pack_renamed_away, ("P",), "rename-away",
     BOTH),
    ("users_own_backup", fixed_users_own_backup, ("P",), "user-backup",
     (THIS,)),
    ("shared_folder_of_loose_files", fixed_shared_folder_of_loose_files,
     ("P",), "older-release", (THIS,)),
    ("pack_moved", fixed_pack_moved, ("P",), "move", (THIS,)),
    ("paths_as_typed", fixed_paths_as_typed, ("P",), "paths", (THIS,)),
    ("fresh_extract_over_the_pack", fixed_fresh_extract_over_the_pack,
     ("P",), "extract-over", (THIS,)),
    ("pack_named_like_an_originals_folder",
     fixed_pack_named_like_an_originals_folder, ("P",), None, (THIS,)),
]


# --- the random lives -------------------------------------------------------

class Version:
    """Bytes the user had, and where they came from, for the report."""

    def __init__(self, data, what):
        self.digest = digest(data)
        self.size = len(data)
        self.what = what

    def __str__(self):
        return f"{self.what} ({self.size} bytes)"


class PackModel:
    """What the user had in one pack's shaders folder: per shader its
    latest original, or None once the user deleted the last copy of it,
    with every version that ever was (`history`) and the shaders whose
    latest the user deleted while the pack's originals folder held the
    same bytes (`loose`); and the user's edits of converted shaders, which
    must survive until the user overwrites or deletes them."""

    def __init__(self, path):
        self.path = path
        self.latest = {}
        self.history = {}
        self.loose = set()
        self.edits = {}

    def set_latest(self, name, version):
        self.latest[name] = version
        self.loose.discard(name)
        if version is not None:
            self.history.setdefault(name, {})[version.digest] = version

    def clone(self, path):
        copy = PackModel(path)
        copy.latest = dict(self.latest)
        copy.history = {name: dict(versions)
                        for name, versions in self.history.items()}
        copy.loose = set(self.loose)
        copy.edits = dict(self.edits)
        return copy

    def shader(self, name):
        return os.path.join(self.path, name)

    def originals(self):
        return os.path.join(self.path, ORIGINALS)

    def present(self):
        return [name for name in NAMES if os.path.isfile(self.shader(name))
                and not os.path.islink(self.shader(name))]

    def converted_names(self):
        return [name for name in self.present()
                if marked(read(self.shader(name)))]

    def name(self):
        return os.path.basename(self.path)


class Kills:
    """Where the kills of one way landed."""

    def __init__(self, way):
        self.way = way
        self.count = 0
        self.finished = 0
        self.untouched = 0
        self.mid_run = 0
        self.left_pieces = 0
        self.at_the_end = 0

    def text(self):
        return (f"{self.count} {self.way}: {self.mid_run} landed before the "
                f"run wrote its record, the pack changed "
                f"({self.left_pieces} of them left a temporary or set-aside "
                f"file), {self.at_the_end} after it, {self.untouched} before "
                f"the run changed the pack, {self.finished} after the run "
                f"had ended")


# The calls that change the pack, and about how often a run of twelve
# files makes each: a kill at one lands at a known point of the run.
CALLS = {
    "convert": [("linkat", 12), ("renameat2", 24), ("fdatasync", 13),
                ("fsync", 3), ("rename", 1), ("unlink", 24), ("write", 26)],
    "restore": [("renameat2", 24), ("unlink", 26), ("fsync", 3),
                ("rmdir", 1), ("write", 26)],
}


class Life:
    def __init__(self, world, rng, source, durations, kills, without):
        self.world = world
        self.rng = rng
        self.source = source
        self.durations = durations
        self.kills = kills
        self.kill_at_calls = STRACE and KILL_AT_CALL not in without
        self.kinds = [kind for kind in KINDS if kind not in without]
        self.home = os.path.join(world.pack, "shaders")
        self.older = self.home + OLDER_SUFFIX
        self.pack = PackModel(self.home)
        # Packs renamed away: theirs stay theirs.
        self.away = []
        self.menu_exe = os.path.join(world.pack, "duoptix")
        shutil.copy2(world.exe, self.menu_exe)
        # The folders beside the pack that no run may change: the user's
        # own backup, or the originals 1.4.0 kept; what they hold is kept
        # for good.
        self.frozen = {}
        self.forever = {}
        self.renamed_away = 0
        self.paths = "paths" in self.kinds
        self.check_what_is_said = SAID not in without
        self.known = {}
        self.steps = []
        self.problems = []
        self.last_run = None
        self.runs = 0

    # What the user had.

    def note(self, data, what):
        version = Version(data, what)
        self.known.setdefault(version.digest, version)
        return version

    def describe(self, data):
        known = self.known.get(digest(data))
        if known:
            return str(known)
        return "a converted text" if marked(data) else \
            f"bytes never seen (first line {first_line(data)!r})"

    def models(self):
        return [self.pack] + self.away

    def held(self, model):
        """What is kept for a pack: its own folder's files, and those of
        the folders no run changes."""
        held = files_under(model.path)
        for folder in self.frozen:
            held |= files_under(folder)
        return held

    def gone_by_hand(self, model, name, data):
        """The user overwrote or deleted a shader that held `data`: an edit
        of theirs that it held is theirs to lose."""
        model.edits.pop((name, digest(data)), None)

    def lose_latest_if_alone(self, model, name, data):
        """So is its latest original, if nothing kept for the pack holds it
        still. If something does, it may be there as an original older
        than the one the program keeps as the latest: a restore may give
        back either."""
        latest = model.latest.get(name)
        if latest and latest.digest == digest(data):
            if latest.digest not in self.held(model):
                model.set_latest(name, None)
            else:
                model.loose.add(name)

    def adopt(self):
        """A shader whose latest original the user deleted has what a run
        brought back from an older one as its latest."""
        for model in self.models():
            for name in model.present():
                if model.latest.get(name) is None:
                    data = read(model.shader(name))
                    if not marked(data):
                        model.set_latest(name, self.note(
                            data, f"an older original brought back at step "
                                  f"{len(self.steps)}"))

    # Checks.

    def check_kept(self):
        for model in self.models():
            held = self.held(model)
            for name in NAMES:
                latest = model.latest.get(name)
                if latest and latest.digest not in held:
                    self.problems.append(
                        f"LOST: the latest original of {model.name()}/"
                        f"{name}, {latest}, is in no file under "
                        f"{model.path} or kept beside it")
            for (name, _), edit in sorted(model.edits.items()):
                if edit.digest not in held:
                    self.problems.append(
                        f"LOST: the user's edit of converted "
                        f"{model.name()}/{name}, {edit}, is in no file "
                        f"under {model.path} or kept beside it")
        held = self.world.files_held()
        for key, other in self.forever.items():
            if key not in held:
                self.problems.append(f"LOST: {other} is in no file under "
                                     f"{self.world.pack}")

    def check_run(self, run, command):
        if run.outside_changes:
            self.problems.append(f"{command} wrote outside the pack's and "
                                 f"the working folder: {run.outside_changes}")
        if not run.killed and run.new_temps:
            self.problems.append(f"{command} left temporary files: "
                                 f"{run.new_temps}")
        for folder, was in self.frozen.items():
            now = tree(folder)
            if now != was:
                self.problems.append(
                    f"{command} changed {folder}, which no run may change: "
                    f"{tree_changes(was, now)}")

    def check_converted(self, model, command):
        for name in NAMES:
            path = model.shader(name)
            if os.path.islink(path) or not os.path.isfile(path):
                self.problems.append(f"FALSE: {command} exited 0, but "
                                     f"{name} is missing")
                continue
            data = read(path)
            if not marked(data):
                self.problems.append(
                    f"FALSE: {command} exited 0, but {name} is not converted: "
                    f"it holds {self.describe(data)}, first line "
                    f"{first_line(data)!r}")
        self.check_no_temps(model, command)

    def check_no_temps(self, model, command):
        """A run that went through has settled every temporary or set-aside
        file a killed run left in its pack."""
        left = sorted(rel for rel, _ in temp_files(model.path))
        if left:
            self.problems.append(f"{command} went through, but temporary "
                                 f"files are left in {model.name()}: {left}")

    def check_restored(self, model, command):
        for name in NAMES:
            latest = model.latest.get(name)
            if latest is None:
                continue
            path = model.shader(name)
            if not os.path.lexists(path) and name in model.loose:
                # The user deleted it; what holds its bytes still may be
                # an older original, which never goes back by itself.
                continue
            if os.path.islink(path) or not os.path.isfile(path):
                self.problems.append(
                    f"FALSE: {command} exited 0, but {name} is missing; its "
                    f"latest original is {latest}")
                continue
            data = read(path)
            if digest(data) != latest.digest and name in model.loose \
                    and digest(data) in model.history[name]:
                # The latest the user deleted, held as an older original:
                # the program's latest is one it kept.
                model.set_latest(name, model.history[name][digest(data)])
            elif digest(data) != latest.digest:
                self.problems.append(
                    f"FALSE: {command} exited 0, but {name} holds "
                    f"{self.describe(data)}, not its latest original, "
                    f"{latest}")
        self.check_no_temps(model, command)

    def check_claims(self, run, model, shown, before, together=False):
        """Nothing a restore said of the pack or of a file is false;
        `before`, what the pack held before the run, as before() tells;
        `together`, another run restored the pack at the same time."""
        files, recorded = before
        latest = {name: None for name in NAMES}
        for name, version in model.latest.items():
            path = model.shader(name)
            if version is not None and os.path.isfile(path) and \
                    digest(read(path)) == version.digest:
                latest[name] = read(path)
            elif version is not None and name not in model.loose:
                # Said to be back, it must be these bytes: known by digest.
                latest[name] = b"\0not the latest original\0"
        self.problems += false_claims(run, model.path, latest, shown,
                                      recorded)
        if self.check_what_is_said:
            self.problems += said_problems(run, model.path, files,
                                           self.describe, shown, together)

    # Steps through the program.

    def pack_arg(self):
        """The pack as the user gives it, and the folder the run is started
        from: the working folder, or, where paths are tried, the pack's
        folder or the shaders folder, with the path relative to it."""
        target = self.rng.choice([self.world.pack, self.world.pack,
                                  self.home])
        if self.paths and self.rng.random() < 0.4:
            return self.relative(target)
        return (target if self.rng.random() < 0.3 else
                self.world.rel(target)), None

    def relative(self, target):
        """`target` given from a folder of the pack's as `x`, `x/`, `./x`,
        `.`, `..` or through `..`."""
        inside = [self.world.pack]
        for folder in (self.home, os.path.join(self.home, ORIGINALS)):
            if os.path.isdir(folder) and not os.path.islink(folder):
                inside.append(folder)
        cwd = self.rng.choice(inside)
        if cwd == target:
            arg = self.rng.choice([".", "./", "../" + os.path.basename(cwd)])
        else:
            arg = os.path.relpath(target, cwd)
            if arg == "..":
                arg = self.rng.choice(["..", "../", "../."])
            elif not arg.startswith(".."):
                arg = self.rng.choice([arg, arg + "/", "./" + arg])
            else:
                arg = self.rng.choice([arg, arg + "/"])
        return arg, cwd

    def shown(self, args, keys=None, beside=False, cwd=None):
        shown = ("P/duoptix" if beside else "duoptix") + "".join(
            " " + arg for arg in args)
        if keys is not None:
            shown = "printf '2\\n3\\n' | " + shown
        if cwd is not None:
            shown = f"(in {self.world.rel(cwd)}) {shown}"
        return shown

    def program(self, args, keys=None, kill_after=None, prefix=(),
                cwd=None):
        # The command line works the same from the copy beside `shaders`.
        beside = keys is not None or self.rng.random() < 0.2
        exe = self.menu_exe if beside else self.world.exe
        run = self.world.run(args, keys=keys, exe=exe, kill_after=kill_after,
                             prefix=prefix, cwd=cwd)
        self.runs += 1
        self.last_run = run
        shown = self.shown(args, keys, beside, cwd)
        if kill_after is not None:
            shown = f"{shown}, SIGKILL after {kill_after * 1000:.1f} ms"
        status = "killed" if run.killed else f"exit {run.rc}"
        self.steps.append(f"{shown} -> {status}")
        self.check_run(run, shown)
        self.check_once(shown)
        return run, shown

    def check_once(self, command):
        """No shader is ever converted twice: each line that shows the
        conversion is in it once at most."""
        for model in self.models():
            for name in model.present():
                signs = sign_lines(read(model.shader(name)))
                twice = sorted({line for line in signs
                                if signs.count(line) > 1})
                if twice:
                    self.problems.append(
                        f"FALSE: after {command}, {model.name()}/{name} is "
                        f"converted twice: "
                        f"{', '.join(repr(line.decode()) for line in twice)}"
                        f" more than once")

    def step_convert(self):
        args = ["--force"] if self.rng.random() < 0.3 else []
        arg, cwd = self.pack_arg()
        run, shown = self.program(args + [arg], cwd=cwd)
        if run.rc == 0:
            self.check_converted(self.pack, shown)

    def step_menu(self):
        # The menu ends with 0 whatever it did: its status says nothing.
        run, shown = self.program([], keys=MENU_KEYS)
        self.check_no_temps(self.pack, shown)

    def before(self, model):
        """What the pack holds before a restore: its shaders' bytes, and
        the latest originals its record names."""
        return ({name: read(model.shader(name)) for name in model.present()},
                recorded_latest(model.path))

    def restore(self, args, cwd=None, model=None):
        model = model or self.pack
        before = self.before(model)
        run, shown = self.program(args, cwd=cwd)
        if not run.killed:
            self.check_claims(run, model, shown, before)
            if run.rc == 0:
                self.check_restored(model, shown)
        return run, shown

    def step_restore(self):
        args = ["--restore"] + (["--force"] if self.rng.random() < 0.35
                                else [])
        arg, cwd = self.pack_arg()
        self.restore(args + [arg], cwd)

    def step_originals(self):
        """The pack's own originals folder, or the folder beside it that
        1.4.0 or the user left, handed to a conversion, which is refused,
        or to a restore, which restores its pack."""
        folders = [folder for folder in
                   (os.path.join(self.home, ORIGINALS), self.older)
                   if os.path.isdir(folder)]
        if not folders:
            return False
        folder = self.rng.choice(folders)
        target, cwd = self.world.rel(folder), None
        if self.paths and self.rng.random() < 0.4 and folder != self.older:
            target, cwd = self.relative(folder)
        if self.rng.random() < 0.35:
            before = tree(self.world.pack)
            run, shown = self.program([target], cwd=cwd)
            if run.rc != 2:
                self.problems.append(f"FALSE: {shown} exited {run.rc}, not "
                                     f"refused with 2")
            changes = tree_changes(before, tree(self.world.pack))
            if changes:
                self.problems.append(f"{shown} changed the pack: {changes}")
            return True
        args = ["--restore"] + (["--force"] if self.rng.random() < 0.3
                                else [])
        if folder != self.older:
            self.restore(args + [target], cwd)
            return True
        # An older folder restores each pack beside it that holds a
        # converted text it lists, the pack it names if none does.
        befores = {model.path: self.before(model) for model in self.models()}
        trees = {model.path: tree(model.path) for model in self.models()}
        run, shown = self.program(args + [target], cwd=cwd)
        if run.killed:
            return True
        sections = Section.split(run, cwd or self.world.work)
        if sections:
            restored = [(model, sections[os.path.realpath(model.path)])
                        for model in self.models()
                        if os.path.realpath(model.path) in sections]
        else:
            # A single pack, which the run does not name: the one it
            # changed, or P/shaders where no other pack stands beside.
            changed = [model for model in self.models()
                       if tree(model.path) != trees[model.path]]
            if not changed and not self.away:
                changed = [self.pack]
            restored = [(changed[0], run)] if len(changed) == 1 else []
        for model, said in restored:
            self.check_claims(said, model, shown, befores[model.path])
            if run.rc == 0:
                self.check_restored(model, shown)
        return True

    def step_kill(self):
        # A run with work to do, mostly, for the kill to land in it.
        present = len(self.pack.present())
        marked_count = len(self.pack.converted_names())
        unconverted = present > marked_count
        kept = os.path.isdir(os.path.join(self.home, ORIGINALS)) or \
            os.path.isdir(self.older)
        restore = kept if kept != unconverted else self.rng.random() < 0.5
        force = self.rng.random() < 0.3
        args = (["--restore"] if restore else []) + \
            (["--force"] if force else []) + [self.world.rel(self.world.pack)]
        road = "restore" if restore else "convert"
        before = tree(self.world.pack)
        held = self.before(self.pack)
        at_call = self.rng.random() < 0.5
        if at_call and self.kill_at_calls:
            kills = self.kills["call"]
            call, most = self.rng.choice(CALLS[road])
            # Fewer files to do make fewer calls.
            files = marked_count + len(NAMES) - present if restore else \
                present - marked_count
            number = self.rng.randint(1, max(1, most * files // len(NAMES)))
            run, shown = self.program(args, prefix=strace_kill(call, number))
            self.steps[-1] = self.steps[-1].replace(
                " ->", f", SIGKILL at its {call} number {number} ->", 1)
        else:
            kills = self.kills["timer"]
            delay = self.rng.uniform(0.0, 1.0) * self.durations[road]
            run, shown = self.program(args, kill_after=delay)
        kills.count += 1
        if not run.killed:
            kills.finished += 1
            if kills.way == "timed kills":
                # The machine's load changes how long a run takes: the
                # delays follow where the kills land.
                self.durations[road] *= 0.85
            if run.rc == 0:
                if restore:
                    self.check_claims(run, self.pack, shown, held)
                    self.check_restored(self.pack, shown)
                else:
                    self.check_converted(self.pack, shown)
            return
        after = tree(self.world.pack)
        if before == after:
            kills.untouched += 1
            if kills.way == "timed kills":
                self.durations[road] *= 1.1
            return
        record = os.path.join("shaders", RECORD)
        pieces = any(is_litter(name) for name in after)
        if before.get(record) == after.get(record):
            kills.mid_run += 1
            kills.left_pieces += pieces
        else:
            kills.at_the_end += 1

    # Steps by hand.

    def save(self, name, data):
        """As an editor saves: over the file, or as a new file renamed over
        its name."""
        path = self.pack.shader(name)
        if self.rng.random() < 0.5:
            write(path, data)
            how = "saved in place"
        else:
            write(path + ".swp", data)
            os.replace(path + ".swp", path)
            how = "saved as a new file"
        return how

    def step_edit_unconverted(self):
        names = [name for name in self.pack.present()
                 if not marked(read(self.pack.shader(name)))]
        if not names:
            return False
        name = self.rng.choice(names)
        old = read(self.pack.shader(name))
        number = len(self.steps) + 1
        if self.rng.random() < 0.6 or not old:
            new = appended(old, b"// the user's tweak, step %d" % number)
            how = "a line appended"
        else:
            position = self.rng.randrange(len(old))
            new = byte_changed(old, position, self.rng)
            how = f"byte {position} changed"
        self.gone_by_hand(self.pack, name, old)
        saved = self.save(name, new)
        self.pack.set_latest(name, self.note(
            new, f"the user's edit of unconverted {name} at step {number}"))
        self.steps.append(f"edit unconverted {name}: {how}, {saved}")
        return True

    def edit_converted(self, name, new, how):
        old = read(self.pack.shader(name))
        number = len(self.steps) + 1
        self.gone_by_hand(self.pack, name, old)
        saved = self.save(name, new)
        edit = self.note(new, f"the user's edit of converted {name} at step "
                              f"{number} ({how})")
        self.pack.edits[(name, edit.digest)] = edit
        self.steps.append(f"edit converted {name}: {how}, {saved}")

    def step_edit_converted(self):
        names = self.pack.converted_names()
        if not names:
            return False
        name = self.rng.choice(names)
        old = read(self.pack.shader(name))
        if self.rng.random() < 0.5 or len(old) <= len(MARKER_LINE):
            new = appended(old, b"// the user's edit, step %d" %
                           (len(self.steps) + 1))
            how = "a line appended"
        else:
            position = self.rng.randrange(len(MARKER_LINE), len(old))
            new = byte_changed(old, position, self.rng)
            how = f"byte {position} changed"
        self.edit_converted(name, new, how)
        return True

    def step_drop_line(self):
        """The conversion line removed or broken. The file still declares
        the stereo uniforms, so it is still a converted file, edited; one
        that held no sign of the conversion any more would be the user's
        own, unconverted file, its latest original from then on, as a new
        install would be."""
        names = self.pack.converted_names()
        if not names:
            return False
        name = self.rng.choice(names)
        old = read(self.pack.shader(name))
        if self.rng.random() < 0.5:
            new = old[len(MARKER_LINE):]
            how = "the conversion line removed"
        else:
            # Its line end included: the line can grow instead.
            position = self.rng.randrange(len(MARKER_LINE))
            new = byte_changed(old, position, self.rng)
            how = f"byte {position} of the conversion line changed"
        if marked(new):
            self.edit_converted(name, new, how)
            return True
        number = len(self.steps) + 1
        self.gone_by_hand(self.pack, name, old)
        saved = self.save(name, new)
        self.pack.set_latest(name, self.note(
            new, f"{name} without its conversion line at step {number}"))
        self.steps.append(f"conversion line gone from {name}: {how}, {saved}")
        return True

    def tweaks(self, number):
        """The shaders a new install is tweaked in by the user, and how."""
        tweaked = {}
        for name in self.rng.sample(NAMES, self.rng.choice([0, 0, 1, 2])):
            data = read(os.path.join(self.source, name))
            if self.rng.random() < 0.7:
                data = appended(data, b"// installed with the user's "
                                      b"tweak, step %d" % number)
            else:
                data = byte_changed(data, self.rng.randrange(len(data)),
                                    self.rng)
            tweaked[name] = data
        return tweaked

    def step_reinstall(self):
        number = len(self.steps) + 1
        for name in self.pack.present():
            self.gone_by_hand(self.pack, name, read(self.pack.shader(name)))
        if os.path.lexists(self.home):
            shutil.rmtree(self.home)
            # The edits a forced restore kept went with the folder.
            self.pack.edits.clear()
        install(self.source, self.home)
        tweaked = self.tweaks(number)
        for name in NAMES:
            what = f"{name} as installed at step {number}"
            if name in tweaked:
                write(self.pack.shader(name), tweaked[name])
                what = f"{name} as installed with a tweak at step {number}"
            self.pack.set_latest(name, self.note(
                read(self.pack.shader(name)), what))
        self.steps.append("reinstall the pack" + (
            f", tweaking {', '.join(tweaked)}" if tweaked else ""))
        return True

    def step_extract_over(self):
        """The download extracted over P/shaders as an archive tool does
        when told to replace: each file written in place or created anew,
        anything else left as it is, duoptix-originals too."""
        if not os.path.isdir(self.home) or os.path.islink(self.home):
            return False
        number = len(self.steps) + 1
        tweaked = self.tweaks(number)
        in_place = self.rng.random() < 0.5
        for name in NAMES:
            path = self.pack.shader(name)
            data = tweaked.get(name) or read(os.path.join(self.source, name))
            if os.path.lexists(path):
                if os.path.isfile(path) and not os.path.islink(path):
                    self.gone_by_hand(self.pack, name, read(path))
                if not in_place or os.path.islink(path):
                    os.remove(path)
            write(path, data)
            what = f"{name} as extracted over the pack at step {number}" + \
                (" with a tweak" if name in tweaked else "")
            self.pack.set_latest(name, self.note(data, what))
        self.steps.append(
            f"extract the pack over P/shaders, "
            f"{'in place' if in_place else 'as new files'}" +
            (f", tweaking {', '.join(tweaked)}" if tweaked else ""))
        return True

    def step_delete_shader(self):
        names = self.pack.present()
        if not names:
            return False
        name = self.rng.choice(names)
        data = read(self.pack.shader(name))
        self.gone_by_hand(self.pack, name, data)
        os.remove(self.pack.shader(name))
        self.lose_latest_if_alone(self.pack, name, data)
        self.steps.append(f"delete {name}")
        return True

    def step_delete_folder(self):
        if not os.path.isdir(self.home):
            return False
        shutil.rmtree(self.home)
        # Its originals went with it.
        self.pack.edits.clear()
        for name in NAMES:
            latest = self.pack.latest.get(name)
            if latest is not None and latest.digest not in \
                    self.held(self.pack):
                self.pack.set_latest(name, None)
            elif latest is not None:
                self.pack.loose.add(name)
        self.steps.append("delete P/shaders")
        return True

    def step_line_above(self):
        """A line added above the first line: of a converted file, it leaves
        the conversion in it, below, and is an edit of a converted file; of
        an unconverted one, it is the file's latest original."""
        names = self.pack.present()
        if not names:
            return False
        name = self.rng.choice(names)
        old = read(self.pack.shader(name))
        number = len(self.steps) + 1
        new = b"// my tweak, step %d\n" % number + old
        how = "a line added above the first line"
        if marked(old):
            self.edit_converted(name, new, how)
            return True
        self.gone_by_hand(self.pack, name, old)
        saved = self.save(name, new)
        self.pack.set_latest(name, self.note(
            new, f"the user's edit of unconverted {name} at step {number} "
                 f"({how})"))
        self.steps.append(f"edit unconverted {name}: {how}, {saved}")
        return True

    def make_copy(self):
        """P/shaders, converted, copied beside it with its originals; the
        copy's model, or None."""
        if not self.pack.converted_names() or os.path.islink(self.home):
            return None
        copy = os.path.join(self.world.pack,
                            self.rng.choice(["A", "shaders-copy", "backup"]))
        if os.path.lexists(copy):
            return None
        shutil.copytree(self.home, copy, symlinks=True)
        self.steps.append(f"copy P/shaders as P/{os.path.basename(copy)}")
        return self.pack.clone(copy)

    def drop_copy(self, model):
        shutil.rmtree(model.path)
        self.steps.append(f"delete P/{model.name()}")

    def step_copy(self):
        """A copy of the converted pack beside it, restored (or, now and
        then, converted), then deleted: the source stays as it is, its
        originals too, and a restore of the copy that exits 0 gives every
        shader of the copy its latest original."""
        copy = self.make_copy()
        if copy is None:
            return False
        source = tree(self.home)
        if self.rng.random() < 0.25:
            run, shown = self.program([self.world.rel(copy.path)])
            if run.rc == 0:
                self.check_converted(copy, shown)
        else:
            args = ["--restore"] + (["--force"] if self.rng.random() < 0.3
                                    else [])
            run, shown = self.restore(args + [self.world.rel(copy.path)],
                                      model=copy)
        if tree(self.home) != source:
            self.problems.append(
                f"{shown} changed the source, {self.home}: "
                f"{tree_changes(source, tree(self.home))}")
        self.drop_copy(copy)
        return True

    def step_two_restores(self):
        """A copy of the converted pack and the pack restored at once, the
        copy from the working folder and the pack from P; now and then the
        pack itself twice, by its name and from inside its originals
        folder, which take turns: what each says is so, and each that
        exits 0 gives every original of its own pack back."""
        originals = os.path.join(self.home, ORIGINALS)
        if self.rng.random() < 0.25 and os.path.isdir(originals) and \
                self.pack.converted_names():
            copy = None
            packs = ((self.pack, self.world.work, self.world.pack),
                     (self.pack, originals, originals))
        else:
            copy = self.make_copy()
            if copy is None:
                return False
            packs = ((copy, self.world.work, copy.path),
                     (self.pack, self.world.pack, self.home))
        commands = []
        for _, cwd, given in packs:
            args = ["--restore"] + (["--force"] if self.rng.random() < 0.3
                                    else [])
            commands.append((args + [os.path.relpath(given, cwd)], cwd))
        befores = [self.before(model) for model, _, _ in packs]
        runs = self.world.run_together(commands)
        self.runs += 2
        self.last_run = runs[-1]
        for (args, cwd), run, (model, _, _), before in zip(
                commands, runs, packs, befores):
            shown = self.shown(args, cwd=cwd) + ", at once with the other"
            self.steps.append(f"{shown} -> exit {run.rc}")
            self.check_run(run, shown)
            self.check_claims(run, model, shown, before, copy is None)
            if run.rc == 0:
                self.check_restored(model, shown)
        if copy is not None:
            self.drop_copy(copy)
        return True

    def step_move(self):
        """P/shaders renamed, or moved into another folder, restored there
        (by its name or its originals folder) or converted, and moved back:
        its originals go with it, and no run makes a new P/shaders
        meanwhile."""
        if not os.path.isdir(self.home) or os.path.islink(self.home):
            return False
        moved = os.path.join(self.world.pack, self.rng.choice(
            ["mypack", "shaders-moved", os.path.join("games", "shaders")]))
        os.makedirs(os.path.dirname(moved), exist_ok=True)
        os.rename(self.home, moved)
        self.steps.append(f"move P/shaders to {self.world.rel(moved)}")
        self.pack.path = moved
        try:
            choice = self.rng.random()
            originals = os.path.join(moved, ORIGINALS)
            if choice < 0.3 and os.path.isdir(originals):
                args = ["--restore", self.world.rel(originals)]
            elif choice < 0.8:
                args = ["--restore", self.world.rel(moved)]
            else:
                args = [self.world.rel(moved)]
            if self.rng.random() < 0.3:
                args.insert(len(args) - 1, "--force")
            if args[0] == "--restore":
                run, shown = self.restore(args)
            else:
                run, shown = self.program(args)
                if run.rc == 0:
                    self.check_converted(self.pack, shown)
            if os.path.lexists(self.home):
                self.problems.append(f"FALSE: {shown} made a new {self.home} "
                                     f"while the pack stands as {moved}")
                return True
        finally:
            self.pack.path = self.home
        os.rename(moved, self.home)
        if os.path.dirname(moved) != self.world.pack:
            os.rmdir(os.path.dirname(moved))
        self.steps.append(f"move {self.world.rel(moved)} back to P/shaders")
        return True

    def step_rename_away(self):
        """P/shaders renamed away, and the pack extracted afresh in its
        place: the old pack keeps its originals and edits, in it."""
        if self.renamed_away >= RENAMED_AWAY or \
                not os.path.isdir(self.home):
            return False
        self.renamed_away += 1
        away = os.path.join(self.world.pack, f"shaders-old{self.renamed_away}")
        os.rename(self.home, away)
        self.pack.path = away
        self.away.append(self.pack)
        self.pack = PackModel(self.home)
        self.steps.append(f"rename P/shaders to P/{os.path.basename(away)}")
        return self.step_reinstall()

    def make_backup(self):
        """The user's own copy of the pack as shaders-original, before any
        conversion, and now and then a shader tweaked after it."""
        shutil.copytree(self.home, self.older, copy_function=shutil.copy2)
        self.keep_forever(self.older, "in the user's own backup, "
                                      "shaders-original")
        self.steps.append("copy P/shaders as P/shaders-original, the user's "
                          "own backup")
        if self.rng.random() < 0.5:
            self.step_edit_unconverted()

    def keep_forever(self, folder, what):
        self.frozen[folder] = tree(folder)
        for name in NAMES:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                data = read(path)
                self.forever.setdefault(digest(data), Version(
                    data, f"{name} {what}"))

    def convert_as_an_older_release(self):
        """The pack as 1.4.0 left it converted: its originals in
        P/shaders-original beside it, with a version 2 record."""
        convert_as_an_older_release(self.world, self.home)
        self.keep_forever(self.older, "kept by 1.4.0 in shaders-original")
        self.steps.append("the pack converted by 1.4.0, its originals in "
                          "P/shaders-original")

    def end(self):
        """Every life ends with a restore --force of each pack that is still
        converted: every shader gets its latest original back, every edit
        is kept, with exit 0."""
        for model in self.models():
            if os.path.islink(model.path) or not model.converted_names():
                continue
            self.last_run = None
            run, shown = self.restore(["--restore", "--force",
                                       self.world.rel(model.path)],
                                      model=model)
            left = re.findall(r"^File (?:.*\\)?(\S+) (?:could not be restored|"
                              r"was left as it is)!$", run.text(), re.M)
            # Only a missing shader whose latest original the user deleted
            # may be left: the run says that its original is gone.
            lost = [name for name in left
                    if (model.latest.get(name) is None or
                        name in model.loose) and
                    not os.path.lexists(model.shader(name))]
            if run.rc != 0 and (not left or lost != left):
                self.problems.append(f"the last restore, {shown}, exited "
                                     f"{run.rc}, not 0")
            elif run.rc != 0:
                self.check_restored(model, shown)
            self.check_kept()
            if self.problems:
                return

    def live(self, steps):
        install(self.source, self.home)
        for name in NAMES:
            self.pack.set_latest(name, self.note(
                read(self.pack.shader(name)), f"{name} as first installed"))
        self.steps.append("install the pack")
        if "older-release" in self.kinds and self.rng.random() < 0.2:
            self.convert_as_an_older_release()
        elif "user-backup" in self.kinds and self.rng.random() < 0.25:
            self.make_backup()
        while len(self.steps) <= steps and not self.problems:
            kind = self.rng.choices(
                self.kinds, [WEIGHTS[kind] for kind in self.kinds])[0]
            self.last_run = None
            took = getattr(self, "step_" + kind.replace("-", "_"))()
            if took is False:
                continue
            if self.last_run is not None:
                self.adopt()
            self.check_kept()
        if not self.problems:
            self.end()
        return not self.problems

    def report(self, header):
        lines = [header]
        lines += [f"    {i}. {step}" for i, step in
                  enumerate(self.steps, 1)]
        lines.append("  what went wrong:")
        lines += [f"    {problem}" for problem in self.problems]
        if self.last_run is not None:
            lines.append("  the last run said:")
            lines.append(self.last_run.output())
        return "\n".join(lines)


def calibrate(binary, tmp, source):
    """How long a conversion and a restore of the pack take here, so that
    kills land within a run whatever the build and the machine's load."""
    world = World(os.path.join(tmp, "calibrate"), binary)
    shaders = os.path.join(world.pack, "shaders")
    durations = {"convert": [], "restore": []}
    for _ in range(2):
        if os.path.exists(shaders):
            shutil.rmtree(shaders)
        install(source, shaders)
        durations["convert"].append(world.run([world.rel(world.pack)]).took)
        durations["restore"].append(
            world.run(["--restore", world.rel(world.pack)]).took)
    shutil.rmtree(world.root)
    shutil.rmtree(world.io)
    return {road: min(times) for road, times in durations.items()}


class Options:
    def __init__(self, seed, sweep):
        self.seed = seed
        self.sweep = sweep


def main():
    global HASHES
    parser = argparse.ArgumentParser(
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("duoptix")
    parser.add_argument("--hash-tool", required=True,
                        help="duoptix_hash, built with the tests")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--lives", type=int, default=20)
    parser.add_argument("--steps", type=int, default=30)
    parser.add_argument("--size", default="4M",
                        help="the size of a generated pack")
    parser.add_argument("--life", type=int,
                        help="run this life alone (and no fixed case)")
    parser.add_argument("--without", default="",
                        help="kinds of steps to leave out, comma-separated")
    parser.add_argument("--sweep", type=int,
                        help="kill each fixed sweep at this many of its "
                             "calls, not at every one")
    parser.add_argument("--no-fixed", action="store_true",
                        help="run the lives alone")
    parser.add_argument("--keep", action="store_true",
                        help="keep the run's folders, failing lives' too")
    args = parser.parse_args()
    binary = os.path.abspath(args.duoptix)
    HASHES = Hashes(os.path.abspath(args.hash_tool))
    without = {kind for kind in args.without.split(",") if kind}
    unknown = without - set(KINDS) - {KILL_AT_CALL, SAID}
    if unknown:
        parser.error(f"unknown kinds {sorted(unknown)}; the kinds are "
                     f"{', '.join(KINDS + [KILL_AT_CALL, SAID])}")
    if KILL_AT_CALL not in without and not STRACE:
        print("strace is not installed: no kill at a system call")
        without.add(KILL_AT_CALL)
    options = Options(args.seed, args.sweep)

    began = time.monotonic()
    failures = []
    tmp = tempfile.mkdtemp(prefix="duoptix-lifecycle-")
    try:
        if args.life is None and not args.no_fixed:
            for name, case, packs, kind, modes in FIXED:
                for mode in modes:
                    label = name + ("" if mode == THIS else ", from 1.4.0")
                    if kind in without:
                        print(f"skip fixed case {label}: {kind} is left out")
                        continue
                    world = World(os.path.join(
                        tmp, f"case-{name}-{mode.replace(' ', '-')}"),
                        binary, packs)
                    try:
                        case(world, mode, options)
                        print(f"ok   fixed case {label}")
                    except Failure as failure:
                        failures.append(f"FAIL fixed case {label}: {failure}"
                                        + (f" (kept in {world.root})"
                                           if args.keep else ""))
                        print(failures[-1])

        generated = {}

        def generated_pack(seed):
            if seed not in generated:
                folder = os.path.join(tmp, f"pack-{seed}")
                make_pack.make_pack(folder, make_pack.parse_size(args.size),
                                    seed)
                generated[seed] = folder
            return generated[seed]

        calibrated = {"sample": calibrate(binary, tmp, SAMPLES),
                      "generated": calibrate(binary, tmp, generated_pack(1))}
        # Where the kills are aimed, from there on.
        durations = {pack: dict(roads) for pack, roads in calibrated.items()}
        kills = {"timer": Kills("timed kills"),
                 "call": Kills("kills at a system call")}
        lives = [args.life] if args.life is not None else range(1, args.lives
                                                                 + 1)
        steps = runs = 0
        for number in lives:
            rng = random.Random(args.seed * 1000003 + number)
            sample = rng.random() < 0.3
            pack_seed = rng.randrange(1, 4)
            source = SAMPLES if sample else generated_pack(pack_seed)
            kind = "sample" if sample else \
                f"generated, {args.size}, seed {pack_seed}"
            world = World(os.path.join(tmp, f"life-{number}"), binary)
            staged = os.path.join(world.sibling, "download")
            shutil.copytree(source, staged, copy_function=shutil.copy2)
            life = Life(world, rng, staged,
                        durations["sample" if sample else "generated"], kills,
                        without)
            try:
                ok = life.live(args.steps)
            except Failure as failure:
                life.problems.append(str(failure))
                ok = False
            steps += len(life.steps)
            runs += life.runs
            if ok:
                print(f"ok   life {number} ({kind} pack): "
                      f"{len(life.steps)} steps")
                shutil.rmtree(world.root)
                shutil.rmtree(world.io)
                continue
            replay = (f"--seed {args.seed} --life {number} --steps "
                      f"{args.steps} --size {args.size}" +
                      (f" --without {args.without}" if args.without else ""))
            failures.append(life.report(
                f"FAIL life {number} of seed {args.seed} ({kind} pack); "
                f"replay with {replay}" +
                (f"; kept in {world.root}" if args.keep else "") +
                "\n  steps:"))
            print(failures[-1])
            if not args.keep:
                shutil.rmtree(world.root)
                shutil.rmtree(world.io)
    finally:
        if not args.keep:
            shutil.rmtree(tmp, ignore_errors=True)

    print(f"{len(lives)} lives, {steps} steps, {runs} runs of the program, "
          f"in {time.monotonic() - began:.0f} s; a run took "
          f"{calibrated['generated']['convert'] * 1000:.0f} ms to convert and "
          f"{calibrated['generated']['restore'] * 1000:.0f} ms to restore a "
          f"generated pack at the start")
    print(kills["timer"].text())
    if KILL_AT_CALL not in without:
        print(kills["call"].text())
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
