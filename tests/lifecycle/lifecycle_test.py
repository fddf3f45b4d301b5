#!/usr/bin/env python3
"""Lives of a shader pack: a user's steps, at random, through the built
program and by hand, checked after every step against what the user had.

    lifecycle_test.py DUOPTIX [--seed N] [--lives M] [--steps K] [--size SIZE]
                      [--life I] [--without KIND,...] [--keep]

Fixed cases run first, then M lives of up to K steps each. A life
installs the sample pack or a generated one (tools/make_pack.py, SIZE) as
P/shaders, with copies of the program in a folder of its own and beside
`shaders` (for the menu), and a working folder apart. A quarter of the
lives then copy P/shaders as P/shaders-original, the user's own backup,
before any conversion (`user-backup`). Its steps:

    convert          duoptix P, --force, or P/shaders itself
    menu             printf '2\\n3\\n' | P/duoptix
    restore          duoptix --restore [--force] P, or P/shaders
    originals        the originals folder handed to either command
    edit-unconverted an edit of a shader with no conversion in it: it is
                     the shader's latest original from then on
    edit-converted   an edit of a converted shader that keeps the conversion
                     line (a line appended, a byte changed)
    drop-line        an edit of a converted shader that removes the
                     conversion line or changes a byte of it (the stereo
                     uniforms it declares still show the conversion)
    line-above       a line added above the first line of a shader,
                     converted (an edit of it) or not (its latest original)
    reinstall        P/shaders deleted and the pack extracted again,
                     sometimes with a tweak of the user's
    delete-shader    one shader deleted
    delete-folder    P/shaders deleted
    kill             a conversion or a restore killed (SIGKILL) after a
                     random delay up to about the length of a run, aimed
                     by where the kills before it landed; or, for half of
                     them, under strace at a chosen call of a system call
                     that changes the pack (linkat, renameat2, fsync, ...)
                     unless `kill-at-call` is left out or strace missing
    copy             P/shaders, converted, copied beside it, the copy
                     restored (or converted), then deleted
    move             P/shaders renamed, with its originals folder or
                     without it, restored (through either) or converted
                     there, and renamed back
    rename-away      P/shaders renamed away for good, and the pack
                     extracted afresh in its place (twice at most)
    paths            runs started from P, P/shaders or its originals
                     folder, with the path given from there: `x`, `x/`,
                     `./x`, `.`, `..`, `../x` (a switch, not a step)

Every life ends with the missing shaders extracted again, a conversion
with --force and a restore with --force, which must exit 0 and give every
latest original back.

The model holds, per shader, its latest original (its last install, or the
user's edit of it while unconverted) and the user's edits of converted
shaders, which must survive until a restore with --force; and what must
survive for good: a renamed pack's originals and edits, the user's own
backup. A shader is converted when its first line holds the conversion
line, or any line is that line or one of the four stereo uniforms'
declarations, as the program tells. After every step:

- nothing lost: each of those bytes is in some file under P;
- nothing false: a command-line conversion that exits 0 leaves every shader
  converted, and a restore that exits 0 leaves every shader holding its
  latest original; `duoptix P/shaders-original` is refused (2) and changes
  nothing; a restore says a file is "changed since the conversion" (left
  as it is) only if it holds a conversion, and that it holds its original
  already only if it does not (`said`, a check that can be left out); a
  copy's restore changes nothing of the source or of its originals, and a
  restore of a moved pack makes no new P/shaders;
- no `*.duoptix-new*` file left by a run that was not killed, and none at
  all after a conversion or a restore that went through (exit 0, or the
  menu), which removes what killed runs left;
- nothing written outside P and the working folder: the program's own
  folder, a sibling holding the pack's download, and the folder above P
  stay as they were.

A failing life prints the seed, its steps and what went wrong; it replays
with `--seed N --life I` (the moments at which kills land vary from run to
run). `--without` leaves kinds of steps out, and the fixed cases of those
kinds, to look past a fault already known.
"""

import argparse
import hashlib
import os
import random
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
NAMES = make_pack.SHADER_FILES
MARKER = b"//Shaders Converted to 3D Vision by Tavrin & Brenwick"
# The line end the Linux build writes.
MARKER_LINE = MARKER + b"\n"
TEMP_MARK = ".duoptix-new"
RECORD = os.path.join("shaders-original", "Duoptix.record")
MENU_KEYS = b"2\n3\n"
RUN_TIMEOUT = 120
STRACE = shutil.which("strace")

KINDS = ["convert", "menu", "restore", "originals", "edit-unconverted",
         "edit-converted", "drop-line", "line-above", "reinstall",
         "delete-shader", "delete-folder", "kill", "copy", "move",
         "rename-away", "user-backup", "paths"]
# Half the kills, unless left out: those at a system call, under strace.
KILL_AT_CALL = "kill-at-call"
# The check of what a restore says of each file, unless left out.
SAID = "said"
# `user-backup` is no step of its own: a life makes the backup, or not,
# right after the first install. `paths` neither: it lets runs be started
# from inside the pack's folders, with the paths given relative to them.
WEIGHTS = {"convert": 5, "menu": 1, "restore": 4, "originals": 2,
           "edit-unconverted": 3, "edit-converted": 3, "drop-line": 1,
           "line-above": 2, "reinstall": 2, "delete-shader": 2,
           "delete-folder": 1, "kill": 4, "copy": 1, "move": 1,
           "rename-away": 1, "user-backup": 0, "paths": 0}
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
    as a change of it. Files of the test's own size are hashed too."""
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


def temp_files(top):
    return {(rel, st.st_ino) for rel, _, st in walk(top)
            if TEMP_MARK in os.path.basename(rel)}


class Run:
    def __init__(self, argv, rc, out, err, killed, took):
        self.argv, self.rc, self.out, self.err = argv, rc, out, err
        self.killed, self.took = killed, took

    def output(self):
        text = (self.out + self.err).decode(errors="replace").rstrip()
        lines = text.splitlines()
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
        exe = exe or self.exe
        argv = list(prefix) + [exe] + args
        env = None
        if prefix:
            # LeakSanitizer cannot stop a traced process's threads.
            env = dict(os.environ, ASAN_OPTIONS=os.environ.get(
                "ASAN_OPTIONS", "") + ":detect_leaks=0")
        outside = self.outside()
        temps = self.temps()
        out_path = os.path.join(self.io, "out")
        err_path = os.path.join(self.io, "err")
        began = time.monotonic()
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = subprocess.Popen(
                argv, cwd=cwd or self.work, stdout=out, stderr=err, env=env,
                stdin=subprocess.PIPE if keys else subprocess.DEVNULL)
            if keys:
                proc.stdin.write(keys)
                proc.stdin.close()
            if kill_after is not None:
                time.sleep(kill_after)
                proc.kill()
            try:
                proc.wait(RUN_TIMEOUT)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise Failure(f"{' '.join(argv)} did not end in "
                              f"{RUN_TIMEOUT} s")
        took = time.monotonic() - began
        run = Run(argv, proc.returncode, read(out_path), read(err_path),
                  proc.returncode == -signal.SIGKILL, took)
        run.outside_changes = tree_changes(outside, self.outside())
        run.new_temps = sorted(rel for rel, ino in self.temps() - temps)
        return run

    def temps(self):
        return {(os.path.join(os.path.basename(pack), rel), ino)
                for pack in self.packs for rel, ino in temp_files(pack)}

    def files_held(self):
        """The digests of every regular file under the pack's folder."""
        return {digest(read(path)) for _, path, st in walk(self.pack)
                if stat.S_ISREG(st.st_mode)}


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


# --- the fixed cases --------------------------------------------------------

class Case:
    """A fixed sequence: each run must leave nothing outside its folders and
    no temporary file."""

    def __init__(self, world):
        self.world = world

    def run(self, args, expect=None, what="", cwd=None):
        run = self.world.run(args, cwd=cwd)
        command = "duoptix " + " ".join(args)
        if cwd:
            command = f"(in {self.world.rel(cwd)}) {command}"
        if run.outside_changes:
            raise Failure(f"{command} wrote outside its folders: "
                          f"{run.outside_changes}")
        if run.new_temps:
            raise Failure(f"{command} left temporary files: {run.new_temps}")
        if expect == "nonzero":
            if run.rc == 0:
                raise Failure(f"{command} exited 0 {what}\n{run.output()}")
        elif expect is not None and run.rc != expect:
            raise Failure(f"{command} exited {run.rc}, expected {expect} "
                          f"{what}\n{run.output()}")
        return run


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


def fixed_restore_through_the_originals_folder(world):
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    originals = shaders + "-original"
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    case.run([world.rel(world.pack)], 0, "converting the sample pack")
    expect_converted(shaders, "after the conversion")
    before = tree(world.pack)
    case.run([world.rel(originals)], 2, "converting the originals folder")
    changes = tree_changes(before, tree(world.pack))
    if changes:
        raise Failure(f"converting the originals folder was refused but "
                      f"changed {changes}")
    case.run(["--restore", world.rel(originals)], 0,
             "restoring through the originals folder")
    expect_bytes(shaders, samples, "restored through the originals folder")
    expect_gone(originals, "every original back")


def fixed_reinstall_with_a_tweak(world):
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    pack = world.rel(world.pack)
    install(SAMPLES, shaders)
    case.run([pack], 0, "converting the sample pack")
    shutil.rmtree(shaders)
    install(SAMPLES, shaders)
    tweaked = pack_bytes(SAMPLES)
    tweaked["composite.fsh"] = appended(tweaked["composite.fsh"],
                                        b"// the user's tweak")
    write(os.path.join(shaders, "composite.fsh"), tweaked["composite.fsh"])
    case.run([pack], 0, "converting the reinstalled pack")
    expect_converted(shaders, "the reinstalled pack converted")
    case.run(["--restore", pack], 0, "restoring the reinstalled pack")
    expect_bytes(shaders, tweaked, "the reinstalled pack restored")
    case.run([pack], 0, "converting it again")
    path = os.path.join(shaders, "composite.fsh")
    edit = appended(read(path), b"// edited after the conversion")
    write(path, edit)
    case.run(["--restore", pack], "nonzero",
             "restoring over an edit without --force")
    expect_bytes(shaders, {"composite.fsh": edit},
                 "an edit kept by a restore without --force")
    case.run(["--restore", "--force", pack], 0, "restoring with --force")
    expect_bytes(shaders, tweaked, "restored with --force")


def fixed_loose_packs_side_by_side(world):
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
    expect_bytes(a + "-original", first, "A's originals")
    expect_bytes(b + "-original", second, "B's originals")
    expect_gone(os.path.join(world.pack, "shaders-original"),
                "each pack keeps its own originals")
    case.run(["--restore", world.rel(b)], 0, "restoring B")
    expect_bytes(b, second, "B restored")
    expect_converted(a, "A left alone by B's restore")
    case.run(["--restore", world.rel(a)], 0, "restoring A")
    expect_bytes(a, first, "A restored")
    expect_gone(a + "-original", "A restored")
    expect_gone(b + "-original", "B restored")


def fixed_edit_after_conversion_needs_force(world):
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    pack = world.rel(world.pack)
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    case.run([pack], 0, "converting the sample pack")
    path = os.path.join(shaders, "composite1.fsh")
    data = read(path)
    edit = data[:len(MARKER_LINE) + 3] + b"~" + data[len(MARKER_LINE) + 4:]
    write(path, edit)
    case.run(["--restore", pack], "nonzero",
             "restoring over an edit without --force")
    expect_bytes(shaders, {"composite1.fsh": edit},
                 "the edit kept without --force")
    others = {name: data for name, data in samples.items()
              if name != "composite1.fsh"}
    expect_bytes(shaders, others, "the unedited shaders restored")
    case.run(["--restore", "--force", pack], 0, "restoring with --force")
    expect_bytes(shaders, samples, "restored with --force")
    expect_gone(shaders + "-original", "every original back")


def fixed_linked_shaders(world):
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    stage = os.path.join(world.pack, "stage")
    install(SAMPLES, stage)
    os.makedirs(shaders)
    targets = {}
    for index, name in enumerate(NAMES):
        target = os.path.join("..", "stage", name) if index % 2 else \
            os.path.join(stage, name)
        os.symlink(target, os.path.join(shaders, name))
        targets[name] = target
    staged = stat_tree(stage, set())
    staged_bytes = pack_bytes(stage)
    case.run([world.rel(world.pack)], 0, "converting linked shaders")
    expect_converted(shaders, "linked shaders converted")
    if stat_tree(stage, set()) != staged or pack_bytes(stage) != staged_bytes:
        raise Failure("the conversion changed the staging folder")
    case.run(["--restore", world.rel(world.pack)], 0,
             "restoring linked shaders")
    for name, target in targets.items():
        path = os.path.join(shaders, name)
        if not os.path.islink(path) or os.readlink(path) != target:
            raise Failure(f"{path} did not come back as the link to "
                          f"{target}")
    if stat_tree(stage, set()) != staged or pack_bytes(stage) != staged_bytes:
        raise Failure("the restore changed the staging folder")
    expect_gone(shaders + "-original", "every link back")


def fixed_deleted_folders_restored(world):
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    case.run([world.rel(world.pack)], 0, "converting the sample pack")
    shutil.rmtree(shaders)
    case.run(["--restore", world.rel(world.pack)], 0,
             "restoring a deleted shaders folder")
    expect_bytes(shaders, samples, "a deleted shaders folder restored")
    expect_gone(shaders + "-original", "every original back")
    loose = os.path.join(world.packs[1], "A")
    install(SAMPLES, loose)
    case.run([world.rel(loose)], 0, "converting loose files")
    shutil.rmtree(loose)
    case.run(["--restore", world.rel(loose)], 0,
             "restoring a deleted folder of loose files")
    expect_bytes(loose, samples, "a deleted folder of loose files restored")
    expect_gone(loose + "-original", "every original back")


def fixed_kill_after_keeping_then_folder_deleted(world):
    """A conversion killed once it has kept every original and replaced no
    shader, then the folder deleted: what it kept of a reinstall with a
    tweak is the shader's latest original, and a restore must not put an
    older one in its place."""
    if not STRACE:
        print("skip fixed case kill_after_keeping_then_folder_deleted: "
              "strace is not installed")
        return
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    pack = world.rel(world.pack)
    install(SAMPLES, shaders)
    case.run([pack], 0, "converting the sample pack")
    shutil.rmtree(shaders)
    install(SAMPLES, shaders)
    tweaked = pack_bytes(SAMPLES)
    tweaked["gbuffers_water.vsh"] = appended(
        tweaked["gbuffers_water.vsh"], b"// the user's tweak")
    write(os.path.join(shaders, "gbuffers_water.vsh"),
          tweaked["gbuffers_water.vsh"])
    # Its first rename puts the first converted shader in place.
    killed = world.run([pack], prefix=(
        STRACE, "-f", "-qq", "-o", os.devnull, "-e",
        "inject=rename:signal=KILL:when=1"))
    if not killed.killed:
        raise Failure(f"the conversion was not killed at its first rename "
                      f"(exit {killed.rc})\n{killed.output()}")
    shutil.rmtree(shaders)
    run = case.run(["--restore", pack])
    if digest(tweaked["gbuffers_water.vsh"]) not in world.files_held():
        raise Failure(f"duoptix --restore {pack} (exit {run.rc}) lost the "
                      f"tweaked gbuffers_water.vsh, its latest original, "
                      f"which the killed conversion had kept\n{run.output()}")
    if run.rc == 0:
        expect_bytes(shaders, tweaked, "restored with exit 0")


def originals_left(folder):
    """Each kept file of an originals folder but its record and the log,
    by name: what a restore of another folder must leave as it is."""
    return {rel: entry for rel, entry in tree(folder).items()
            if rel not in ("Duoptix.record", "Duoptix.log")}


def expect_held(world, wanted, what):
    """Every one of those bytes is still in some file under the pack's
    folder: nothing the user had is lost."""
    held = world.files_held()
    for name, data in wanted.items():
        if digest(data) not in held:
            raise Failure(f"LOST: {what}: {name} ({len(data)} bytes) is in "
                          f"no file under {world.pack}")


def fixed_line_above_the_conversion_line(world):
    """A line added above the conversion line: the file still holds its
    conversion, so it is never converted again, and its original is the
    one the conversion kept."""
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    pack = world.rel(world.pack)
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    case.run([pack], 0, "converting the sample pack")
    path = os.path.join(shaders, "gbuffers_basic.vsh")
    edit = b"// my tweak\n" + read(path)
    write(path, edit)
    case.run([pack], 0, "converting it again")
    if read(path) != edit:
        raise Failure(f"the second conversion changed {path}, which holds "
                      f"its conversion below a line of the user's: "
                      f"{len(sign_lines(read(path)))} sign lines now")
    expect_held(world, samples, "the originals after a second conversion")
    run = case.run(["--restore", pack], "nonzero",
                   "restoring over the user's line without --force")
    expect_bytes(shaders, {"gbuffers_basic.vsh": edit},
                 "the user's line kept by a restore without --force")
    if "Every original is back" in run.out.decode(errors="replace"):
        raise Failure(f"FALSE: the restore said every original is back, "
                      f"with the user's line still there\n{run.output()}")
    expect_held(world, samples, "the originals after a restore")
    case.run(["--restore", "--force", pack], 0, "restoring with --force")
    expect_bytes(shaders, samples, "restored with --force")
    expect_gone(shaders + "-original", "every original back")


def fixed_copy_of_a_converted_pack(world):
    """A copy of a converted pack, restored, then deleted: the source's
    originals stay where they are."""
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    originals = shaders + "-original"
    copy = os.path.join(world.pack, "A")
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    case.run([world.rel(world.pack)], 0, "converting the sample pack")
    shutil.copytree(shaders, copy)
    kept = originals_left(originals)
    source = tree(shaders)
    run = case.run(["--restore", world.rel(copy)], None, "restoring the copy")
    if run.rc == 0:
        expect_bytes(copy, samples, "the copy restored with exit 0")
    if originals_left(originals) != kept or tree(shaders) != source:
        raise Failure(f"restoring the copy (exit {run.rc}) took from the "
                      f"source's originals: "
                      f"{tree_changes(kept, originals_left(originals))}"
                      f"\n{run.output()}")
    shutil.rmtree(copy)
    expect_held(world, samples, "the source's originals, the copy deleted")
    case.run(["--restore", world.rel(world.pack)], 0,
             "restoring the source, the copy deleted")
    expect_bytes(shaders, samples, "the source restored")


def fixed_pack_renamed_away(world):
    """A converted pack renamed away, a fresh one extracted with a tweak and
    converted: the old pack's originals are kept, and come back to it."""
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    old = os.path.join(world.pack, "shaders-old")
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    case.run([world.rel(world.pack)], 0, "converting the sample pack")
    os.rename(shaders, old)
    install(SAMPLES, shaders)
    tweaked = dict(samples)
    tweaked["gbuffers_basic.vsh"] = appended(samples["gbuffers_basic.vsh"],
                                             b"// my tweak")
    write(os.path.join(shaders, "gbuffers_basic.vsh"),
          tweaked["gbuffers_basic.vsh"])
    case.run([world.rel(world.pack)], 0, "converting the fresh pack")
    expect_held(world, samples, "the renamed pack's originals")
    case.run(["--restore", world.rel(world.pack)], 0,
             "restoring the fresh pack")
    expect_bytes(shaders, tweaked, "the fresh pack restored")
    expect_held(world, samples, "the renamed pack's originals")
    case.run(["--restore", world.rel(old)], 0, "restoring the renamed pack")
    expect_bytes(old, samples, "the renamed pack restored")


def fixed_users_own_backup(world):
    """The user's own copy named shaders-original, made before the first
    conversion, then a shader tweaked: no file of the backup is replaced
    or deleted, and the tweak comes back."""
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    backup = shaders + "-original"
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    shutil.copytree(shaders, backup)
    backed_up = tree(backup)
    tweaked = dict(samples)
    tweaked["gbuffers_basic.vsh"] = appended(samples["gbuffers_basic.vsh"],
                                             b"// my tweak")
    write(os.path.join(shaders, "gbuffers_basic.vsh"),
          tweaked["gbuffers_basic.vsh"])
    case.run([world.rel(world.pack)], 0, "converting beside the backup")
    expect_converted(shaders, "converted beside the backup")

    def backup_whole(when):
        now = tree(backup)
        changed = [name for name, entry in backed_up.items()
                   if now.get(name) != entry]
        if changed:
            raise Failure(f"{when}: the user's backup lost or changed "
                          f"{changed}")

    backup_whole("after the conversion")
    case.run(["--restore", world.rel(world.pack)], 0, "restoring")
    expect_bytes(shaders, tweaked, "restored beside the backup")
    backup_whole("after the restore")


def fixed_shared_folder_of_loose_files(world):
    """1.3.0's shared shaders-original, holding loose pack A's originals
    without a record: converting and restoring a `shaders` beside it
    deletes none of them, and A still restores from it."""
    case = Case(world)
    loose = os.path.join(world.pack, "A")
    shaders = os.path.join(world.pack, "shaders")
    shared = shaders + "-original"
    install(SAMPLES, loose)
    samples = pack_bytes(SAMPLES)
    theirs = {name: appended(data, b"// pack A") for name, data in
              samples.items()}
    for name, data in theirs.items():
        write(os.path.join(loose, name), data)
    case.run([world.rel(loose)], 0, "converting A")
    # As 1.3.0 kept them: in shaders-original, with no record.
    os.rename(loose + "-original", shared)
    os.remove(os.path.join(shared, "Duoptix.record"))
    kept = originals_left(shared)
    install(SAMPLES, shaders)
    case.run([world.rel(world.pack)], 0, "converting shaders beside them")
    expect_held(world, theirs, "A's originals, shaders converted")
    if {name: originals_left(shared).get(name) for name in kept} != kept:
        raise Failure("converting shaders replaced or moved A's originals")
    case.run(["--restore", world.rel(world.pack)], 0, "restoring shaders")
    expect_bytes(shaders, samples, "shaders restored")
    expect_held(world, theirs, "A's originals, shaders restored")
    case.run(["--restore", world.rel(loose)], 0, "restoring A")
    expect_bytes(loose, theirs, "A restored from the shared folder")


def fixed_pack_moved_with_its_originals(world):
    """A pack and its originals folder renamed together: a restore through
    the originals folder restores the moved pack, and makes no new folder
    under the old name."""
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    moved = os.path.join(world.pack, "mypack")
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    case.run([world.rel(world.pack)], 0, "converting the sample pack")
    os.rename(shaders, moved)
    os.rename(shaders + "-original", moved + "-original")
    case.run(["--restore", world.rel(moved + "-original")], 0,
             "restoring through the moved originals folder")
    expect_gone(shaders, "a restore of the moved pack")
    expect_bytes(moved, samples, "the moved pack restored")
    expect_gone(moved + "-original", "every original back")


def fixed_pack_moved_without_its_originals(world):
    """A converted pack renamed, its originals folder left, one shader
    deleted: a restore of the renamed pack that exits 0 has given every
    original back, the deleted shader's too."""
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    moved = os.path.join(world.pack, "mypack")
    install(SAMPLES, shaders)
    samples = pack_bytes(SAMPLES)
    case.run([world.rel(world.pack)], 0, "converting the sample pack")
    os.remove(os.path.join(shaders, "composite1.fsh"))
    os.rename(shaders, moved)
    run = case.run(["--restore", world.rel(moved)], None,
                   "restoring the renamed pack")
    expect_held(world, samples, "after the restore")
    if run.rc == 0:
        expect_bytes(moved, samples, "the renamed pack restored with exit 0")
    expect_gone(shaders, "a restore of the renamed pack")


def fixed_paths_as_typed(world):
    """The same conversion and restore whatever form the path takes, run
    from the pack's folder or from inside the folder named."""
    case = Case(world)
    shaders = os.path.join(world.pack, "shaders")
    originals = shaders + "-original"
    samples = pack_bytes(SAMPLES)
    # (run from, the pack as given, run from, the originals as given)
    forms = [
        (world.pack, "shaders", world.pack, "shaders-original"),
        (world.pack, "shaders/", world.pack, "shaders-original/"),
        (world.pack, "./shaders", world.pack, "./shaders-original"),
        (world.pack, ".", originals, "."),
        (shaders, ".", shaders, "../shaders-original"),
        (shaders, "..", world.work, "../P/./shaders-original/"),
        (world.work, "../P/shaders/../shaders", world.pack, "../P"),
    ]
    for convert_in, pack, restore_in, folder in forms:
        for leftover in (shaders, originals):
            if os.path.lexists(leftover):
                shutil.rmtree(leftover)
        install(SAMPLES, shaders)
        case.run([pack], 0, "converting", cwd=convert_in)
        expect_converted(shaders, f"converted as {pack!r}")
        run = case.run(["--restore", folder], 0, "restoring", cwd=restore_in)
        expect_bytes(shaders, samples, f"restored as {folder!r}")
        text = run.out.decode(errors="replace")
        if "Every original is back" not in text:
            raise Failure(f"restored as {folder!r}, but it does not say "
                          f"every original is back\n{run.output()}")
        left = sorted(originals_left(originals)) if \
            os.path.isdir(originals) else []
        if left:
            raise Failure(f"restored as {folder!r}, but {left} are left in "
                          f"the originals folder")


def fixed_pack_named_like_an_originals_folder(world):
    """A pristine copy named mypack-original is a pack: it converts and
    restores, and nothing takes it for mypack's originals."""
    case = Case(world)
    mypack = os.path.join(world.pack, "mypack")
    copy = mypack + "-original"
    install(SAMPLES, mypack)
    install(SAMPLES, copy)
    samples = pack_bytes(SAMPLES)
    before = tree(world.pack)
    case.run(["--check", world.rel(copy)], 0, "checking the copy")
    if tree(world.pack) != before:
        raise Failure(f"--check changed {tree_changes(before, tree(world.pack))}")
    case.run([world.rel(copy)], 0, "converting the copy")
    expect_converted(copy, "the copy converted")
    expect_bytes(mypack, samples, "mypack left alone")
    case.run(["--restore", world.rel(copy)], 0, "restoring the copy")
    expect_bytes(copy, samples, "the copy restored")
    expect_bytes(mypack, samples, "mypack left alone")


# Each with its packs' folders and the kind of step it shares with the
# lives, if any: `--without KIND` leaves it out as well.
FIXED = [
    ("restore_through_the_originals_folder",
     fixed_restore_through_the_originals_folder, ("P",), None),
    ("reinstall_with_a_tweak", fixed_reinstall_with_a_tweak, ("P",), None),
    ("loose_packs_side_by_side", fixed_loose_packs_side_by_side, ("L",),
     None),
    ("edit_after_conversion_needs_force",
     fixed_edit_after_conversion_needs_force, ("P",), None),
    ("linked_shaders", fixed_linked_shaders, ("P",), None),
    ("deleted_folders_restored", fixed_deleted_folders_restored,
     ("P", "L"), None),
    ("kill_after_keeping_then_folder_deleted",
     fixed_kill_after_keeping_then_folder_deleted, ("P",), "kill-at-call"),
    ("line_above_the_conversion_line", fixed_line_above_the_conversion_line,
     ("P",), "line-above"),
    ("copy_of_a_converted_pack", fixed_copy_of_a_converted_pack, ("P",),
     "copy"),
    ("pack_renamed_away", fixed_pack_renamed_away, ("P",), "rename-away"),
    ("users_own_backup", fixed_users_own_backup, ("P",), "user-backup"),
    ("shared_folder_of_loose_files", fixed_shared_folder_of_loose_files,
     ("P",), None),
    ("pack_moved_with_its_originals", fixed_pack_moved_with_its_originals,
     ("P",), "move"),
    ("pack_moved_without_its_originals",
     fixed_pack_moved_without_its_originals, ("P",), "move"),
    ("paths_as_typed", fixed_paths_as_typed, ("P",), "paths"),
    ("pack_named_like_an_originals_folder",
     fixed_pack_named_like_an_originals_folder, ("P",), None),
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


class Latest(dict):
    """Per shader, its latest original; with every version that ever was
    (`history`), and the shaders whose latest the user deleted while the
    originals folder held the same bytes (`loose`)."""

    def __init__(self):
        super().__init__()
        self.history = {}
        self.loose = set()

    def __setitem__(self, name, version):
        super().__setitem__(name, version)
        self.loose.discard(name)
        if version is not None:
            self.history.setdefault(name, {})[version.digest] = version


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
        return (f"{self.count} {self.way}: {self.mid_run} landed mid-run (the "
                f"pack changed, its record not yet written; "
                f"{self.left_pieces} of them left a temporary or set-aside "
                f"file), {self.untouched} before the run changed the pack, "
                f"{self.at_the_end} after its record was written, "
                f"{self.finished} after the run had ended")


# The calls that change the pack, and about how often a run of twelve
# files makes each: a kill at one lands at a known point of the run.
CALLS = {
    "convert": [("linkat", 12), ("renameat2", 12), ("fdatasync", 13),
                ("fsync", 4), ("rename", 13), ("unlink", 24)],
    "restore": [("renameat2", 24), ("unlink", 14), ("fsync", 4),
                ("rmdir", 1)],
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
        self.shaders = os.path.join(world.pack, "shaders")
        self.originals = self.shaders + "-original"
        self.menu_exe = os.path.join(world.pack, "duoptix")
        shutil.copy2(world.exe, self.menu_exe)
        # Per shader, its latest original, or None once the user deleted
        # the only copy of it.
        self.latest = Latest()
        # The user's edits of converted shaders that must survive.
        self.edits = {}
        # Bytes the user had that are no shader of P/shaders any more but
        # must survive all the same, by digest: the originals and edits of
        # a pack renamed away, the user's own backup.
        self.others = {}
        self.renamed_away = 0
        self.ended = False
        self.paths = "paths" in self.kinds
        # Whether the step before was a conversion that exited 0, with no
        # user's edit of a converted file and no kill since the last
        # restore that went through: then every shader holds the converted
        # text its record names.
        self.just_converted = False
        self.killed_since_restore = False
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

    def shader(self, name):
        return os.path.join(self.shaders, name)

    def present(self):
        return [name for name in NAMES if os.path.isfile(self.shader(name))
                and not os.path.islink(self.shader(name))]

    def gone_by_hand(self, name, data):
        """The user overwrote or deleted a shader that held `data`: an edit
        of theirs that it held is theirs to lose."""
        self.edits.pop((name, digest(data)), None)

    def lose_latest_if_alone(self, name, data):
        """So is its latest original, if neither the shaders folder nor the
        originals folder holds it still (a pack renamed away may hold the
        same bytes: they are that pack's). If the originals folder does,
        it may be there as an original older than the one the program
        keeps as the latest: a restore may give back either."""
        latest = self.latest.get(name)
        if latest and latest.digest == digest(data):
            if latest.digest not in self.pack_held():
                self.latest[name] = None
            else:
                self.latest.loose.add(name)
        self.lose_others_if_alone()

    def pack_held(self):
        return {digest(read(path)) for top in (self.shaders, self.originals)
                for _, path, st in walk(top) if stat.S_ISREG(st.st_mode)}

    def lose_others_if_alone(self):
        """And whatever else the user deleted the last copy of."""
        held = self.world.files_held()
        for key in [key for key in self.others if key not in held]:
            del self.others[key]

    def adopt(self):
        """A shader whose latest original the user deleted has what a run
        brought back from an older one as its latest."""
        for name in NAMES:
            if self.latest.get(name) is None and name in self.present():
                data = read(self.shader(name))
                if not marked(data):
                    self.latest[name] = self.note(
                        data, f"an older original brought back at step "
                              f"{len(self.steps)}")

    # Checks.

    def check_kept(self):
        held = self.world.files_held()
        for name in NAMES:
            latest = self.latest.get(name)
            if latest and latest.digest not in held:
                self.problems.append(
                    f"LOST: the latest original of {name}, {latest}, is in "
                    f"no file under {self.world.pack}")
        for (name, _), edit in sorted(self.edits.items()):
            if edit.digest not in held:
                self.problems.append(
                    f"LOST: the user's edit of converted {name}, {edit}, is "
                    f"in no file under {self.world.pack}")
        for key, other in self.others.items():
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

    def check_converted(self, command):
        for name in NAMES:
            path = self.shader(name)
            if os.path.islink(path) or not os.path.isfile(path):
                self.problems.append(f"FALSE: {command} exited 0, but "
                                     f"{name} is missing")
                continue
            data = read(path)
            # Converted is what the conversion's own test of the first line
            # says: it holds the conversion line.
            if not marked(data):
                self.problems.append(
                    f"FALSE: {command} exited 0, but {name} is not converted: "
                    f"it holds {self.describe(data)}, first line "
                    f"{first_line(data)!r}")
        self.check_no_temps(command)

    def check_no_temps(self, command):
        """A run that went through has written beside every temporary file
        a killed run left, and so removed it."""
        # Those in a pack renamed away are that pack's, for its runs.
        left = sorted(os.path.join(os.path.basename(top), rel)
                      for top in (self.shaders, self.originals)
                      for rel, _ in temp_files(top))
        if left:
            self.problems.append(f"{command} went through, but temporary "
                                 f"files are left: {left}")

    def check_restored(self, command):
        for name in NAMES:
            latest = self.latest.get(name)
            if latest is None:
                continue
            path = self.shader(name)
            if not os.path.lexists(path) and name in self.latest.loose:
                # The user deleted it; what holds its bytes still may be
                # no original kept for this pack (the user's backup).
                continue
            if os.path.islink(path) or not os.path.isfile(path):
                self.problems.append(
                    f"FALSE: {command} exited 0, but {name} is missing; its "
                    f"latest original is {latest}")
                continue
            data = read(path)
            if digest(data) != latest.digest and name in self.latest.loose \
                    and digest(data) in self.latest.history[name]:
                # The latest the user deleted, held as an older original:
                # the program's latest is one it kept.
                self.latest[name] = self.latest.history[name][digest(data)]
            elif digest(data) != latest.digest:
                self.problems.append(
                    f"FALSE: {command} exited 0, but {name} holds "
                    f"{self.describe(data)}, not its latest original, "
                    f"{latest}")
        self.check_no_temps(command)

    # Steps through the program.

    def pack_arg(self):
        """The pack as the user gives it, and the folder the run is started
        from: the working folder, or, where paths are tried, the pack's
        folder or the shaders folder, with the path relative to it."""
        target = self.rng.choice([self.world.pack, self.world.pack,
                                  self.shaders])
        if self.paths and self.rng.random() < 0.4:
            return self.relative(target)
        return (target if self.rng.random() < 0.3 else
                self.world.rel(target)), None

    def relative(self, target):
        """`target` given from a folder of the pack's as `x`, `x/`, `./x`,
        `.`, `..` or through `..`."""
        inside = [self.world.pack]
        if os.path.isdir(self.shaders) and not os.path.islink(self.shaders):
            inside.append(self.shaders)
        if os.path.isdir(self.originals):
            inside.append(self.originals)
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

    def program(self, args, keys=None, kill_after=None, prefix=(),
                cwd=None):
        # The command line works the same from the copy beside `shaders`.
        beside = keys is not None or self.rng.random() < 0.2
        exe = self.menu_exe if beside else self.world.exe
        run = self.world.run(args, keys=keys, exe=exe, kill_after=kill_after,
                             prefix=prefix, cwd=cwd)
        self.runs += 1
        self.last_run = run
        shown = ("P/duoptix" if beside else "duoptix") + "".join(
            " " + arg for arg in args)
        if keys is not None:
            shown = "printf '2\\n3\\n' | " + shown
        if cwd is not None:
            shown = f"(in {self.world.rel(cwd)}) {shown}"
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
        for name in self.present():
            signs = sign_lines(read(self.shader(name)))
            twice = sorted({line for line in signs if signs.count(line) > 1})
            if twice:
                self.problems.append(
                    f"FALSE: after {command}, {name} is converted twice: "
                    f"{', '.join(repr(line.decode()) for line in twice)} "
                    f"more than once")

    def step_convert(self):
        args = ["--force"] if self.rng.random() < 0.3 else []
        arg, cwd = self.pack_arg()
        run, shown = self.program(args + [arg], cwd=cwd)
        if run.rc == 0:
            self.check_converted(shown)
            self.just_converted = not self.edits and \
                not self.killed_since_restore

    def step_menu(self):
        # The menu ends with 0 whatever it did: its status says nothing.
        run, shown = self.program([], keys=MENU_KEYS)
        self.check_no_temps(shown)

    def restore(self, args, cwd=None, folder=None):
        if "--force" in args:
            # Edits of converted files from before it may go.
            self.edits.clear()
        folder = folder or self.shaders
        before = {name: read(os.path.join(folder, name)) for name in NAMES
                  if os.path.isfile(os.path.join(folder, name))}
        run, shown = self.program(args, cwd=cwd)
        if not run.killed and self.check_what_is_said:
            self.check_said(run, shown, folder, before)
        return run, shown

    def check_said(self, run, shown, folder, before):
        """What a restore says of each file is so: "changed since the
        conversion" (left as it is) only of a file that holds a conversion,
        and "holds its original already" only of one that holds none."""
        for line in (run.out + run.err).decode(errors="replace").splitlines():
            for said, converted_file in (
                    (" was left as it is!", True),
                    (" holds its original already.", False)):
                if not (line.startswith("File ") and line.endswith(said)):
                    continue
                name = line[len("File "):-len(said)].split("\\")[-1]
                path = os.path.join(folder, name)
                if name not in NAMES or not os.path.isfile(path):
                    continue
                data = read(path)
                if marked(data) != converted_file:
                    was = before.get(name)
                    self.problems.append(
                        f"FALSE: {shown} said {line!r}, but {name} holds "
                        f"{self.describe(data)}, which has "
                        f"{'no' if converted_file else 'a'} conversion in "
                        f"it" + ("" if was is None or was == data else
                                 f" (it held {self.describe(was)} before)"))

    def step_restore(self):
        args = ["--restore"] + (["--force"] if self.rng.random() < 0.35
                                else [])
        arg, cwd = self.pack_arg()
        run, shown = self.restore(args + [arg], cwd)
        if run.rc == 0:
            self.check_restored(shown)
            self.killed_since_restore = False

    def step_originals(self):
        target, cwd = self.world.rel(self.originals), None
        if self.paths and self.rng.random() < 0.4 and \
                os.path.isdir(self.originals):
            target, cwd = self.relative(self.originals)
        if self.rng.random() < 0.35:
            before = tree(self.world.pack)
            run, shown = self.program([target], cwd=cwd)
            if run.rc != 2:
                self.problems.append(f"FALSE: {shown} exited {run.rc}, not "
                                     f"refused with 2")
            changes = tree_changes(before, tree(self.world.pack))
            if changes:
                self.problems.append(f"{shown} changed the pack: {changes}")
            return
        args = ["--restore"] + (["--force"] if self.rng.random() < 0.3
                                else [])
        run, shown = self.restore(args + [target], cwd)
        if run.rc == 0:
            self.check_restored(shown)

    def step_kill(self):
        # A run with work to do, mostly, for the kill to land in it.
        present = len(self.present())
        marked_count = len(self.converted_names())
        unconverted = present > marked_count
        kept = os.path.isdir(self.originals)
        restore = kept if kept != unconverted else self.rng.random() < 0.5
        force = self.rng.random() < 0.3
        args = (["--restore"] if restore else []) + \
            (["--force"] if force else []) + [self.world.rel(self.world.pack)]
        road = "restore" if restore else "convert"
        before = tree(self.world.pack)
        if restore and force:
            self.edits.clear()
        at_call = self.rng.random() < 0.5
        if at_call and self.kill_at_calls:
            kills = self.kills["call"]
            call, most = self.rng.choice(CALLS[road])
            # Fewer files to do make fewer calls.
            files = marked_count + len(NAMES) - present if restore else \
                present - marked_count
            number = self.rng.randint(1, max(1, most * files // len(NAMES)))
            run, shown = self.program(args, prefix=(
                STRACE, "-f", "-qq", "-o", os.devnull, "-e",
                f"inject={call}:signal=KILL:when={number}"))
            self.steps[-1] = self.steps[-1].replace(
                " ->", f", SIGKILL at its {call} number {number} ->", 1)
        else:
            kills = self.kills["timer"]
            delay = self.rng.uniform(0.0, 1.0) * self.durations[road]
            run, shown = self.program(args, kill_after=delay)
        kills.count += 1
        self.killed_since_restore = True
        if not run.killed:
            kills.finished += 1
            if kills.way == "timed kills":
                # The machine's load changes how long a run takes: the
                # delays follow where the kills land.
                self.durations[road] *= 0.85
            if run.rc == 0:
                if restore:
                    self.check_restored(shown)
                else:
                    self.check_converted(shown)
            return
        after = tree(self.world.pack)
        if before == after:
            kills.untouched += 1
            if kills.way == "timed kills":
                self.durations[road] *= 1.1
            return
        # Both roads write the record last: a kill that finds it as it was
        # came before the end of the run's work.
        pieces = any(TEMP_MARK in name or ".set-aside-" in name
                     for name in after)
        if before.get(RECORD) == after.get(RECORD) or pieces:
            kills.mid_run += 1
            kills.left_pieces += pieces
        else:
            kills.at_the_end += 1

    # Steps by hand.

    def save(self, name, data):
        """As an editor saves: over the file, or as a new file renamed over
        its name."""
        path = self.shader(name)
        if self.rng.random() < 0.5:
            write(path, data)
            how = "saved in place"
        else:
            write(path + ".swp", data)
            os.replace(path + ".swp", path)
            how = "saved as a new file"
        # What the file held before is the user's to lose.
        self.lose_others_if_alone()
        return how

    def step_edit_unconverted(self):
        names = [name for name in self.present()
                 if not marked(read(self.shader(name)))]
        if not names:
            return False
        name = self.rng.choice(names)
        old = read(self.shader(name))
        number = len(self.steps) + 1
        if self.rng.random() < 0.6 or not old:
            new = appended(old, b"// the user's tweak, step %d" % number)
            how = "a line appended"
        else:
            position = self.rng.randrange(len(old))
            new = byte_changed(old, position, self.rng)
            how = f"byte {position} changed"
        self.gone_by_hand(name, old)
        saved = self.save(name, new)
        self.latest[name] = self.note(
            new, f"the user's edit of unconverted {name} at step {number}")
        self.steps.append(f"edit unconverted {name}: {how}, {saved}")
        return True

    def edit_converted(self, name, new, how):
        old = read(self.shader(name))
        number = len(self.steps) + 1
        self.gone_by_hand(name, old)
        saved = self.save(name, new)
        edit = self.note(new, f"the user's edit of converted {name} at step "
                              f"{number} ({how})")
        self.edits[(name, edit.digest)] = edit
        self.steps.append(f"edit converted {name}: {how}, {saved}")

    def converted_names(self):
        return [name for name in self.present()
                if marked(read(self.shader(name)))]

    def step_edit_converted(self):
        names = self.converted_names()
        if not names:
            return False
        name = self.rng.choice(names)
        old = read(self.shader(name))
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
        names = self.converted_names()
        if not names:
            return False
        name = self.rng.choice(names)
        old = read(self.shader(name))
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
        self.gone_by_hand(name, old)
        saved = self.save(name, new)
        self.latest[name] = self.note(
            new, f"{name} without its conversion line at step {number}")
        self.steps.append(f"conversion line gone from {name}: {how}, {saved}")
        return True

    def step_reinstall(self):
        number = len(self.steps) + 1
        for name in self.present():
            self.gone_by_hand(name, read(self.shader(name)))
        if os.path.lexists(self.shaders):
            shutil.rmtree(self.shaders)
            self.lose_others_if_alone()
        install(self.source, self.shaders)
        tweaked = self.rng.sample(NAMES, self.rng.choice([0, 0, 1, 2]))
        for name in NAMES:
            data = read(self.shader(name))
            what = f"{name} as installed at step {number}"
            if name in tweaked:
                if self.rng.random() < 0.7:
                    data = appended(data, b"// installed with the user's "
                                          b"tweak, step %d" % number)
                else:
                    data = byte_changed(data, self.rng.randrange(len(data)),
                                        self.rng)
                write(self.shader(name), data)
                what = f"{name} as installed with a tweak at step {number}"
            self.latest[name] = self.note(data, what)
        self.steps.append("reinstall the pack" + (
            f", tweaking {', '.join(tweaked)}" if tweaked else ""))
        return True

    def step_delete_shader(self):
        names = self.present()
        if not names:
            return False
        name = self.rng.choice(names)
        data = read(self.shader(name))
        self.gone_by_hand(name, data)
        os.remove(self.shader(name))
        self.lose_latest_if_alone(name, data)
        self.steps.append(f"delete {name}")
        return True

    def step_delete_folder(self):
        if not os.path.isdir(self.shaders):
            return False
        held = {name: read(self.shader(name)) for name in self.present()}
        shutil.rmtree(self.shaders)
        for name, data in held.items():
            self.gone_by_hand(name, data)
            self.lose_latest_if_alone(name, data)
        self.lose_others_if_alone()
        self.steps.append("delete P/shaders")
        return True

    def step_line_above(self):
        """A line added above the first line: of a converted file, it leaves
        the conversion in it, below, and is an edit of a converted file; of
        an unconverted one, it is the file's latest original."""
        names = self.present()
        if not names:
            return False
        name = self.rng.choice(names)
        old = read(self.shader(name))
        number = len(self.steps) + 1
        new = b"// my tweak, step %d\n" % number + old
        how = "a line added above the first line"
        if marked(old):
            self.edit_converted(name, new, how)
            return True
        self.gone_by_hand(name, old)
        saved = self.save(name, new)
        self.latest[name] = self.note(
            new, f"the user's edit of unconverted {name} at step {number} "
                 f"({how})")
        self.steps.append(f"edit unconverted {name}: {how}, {saved}")
        return True

    def step_copy(self):
        """A copy of the converted pack's shaders folder beside it, restored
        (or, now and then, converted), then deleted: the source's shaders
        and the originals kept for them stay as they are, and a restore of
        the copy that exits 0 leaves in it only bytes the user had."""
        if not self.converted_names() or os.path.islink(self.shaders):
            return False
        copy = os.path.join(self.world.pack,
                            self.rng.choice(["A", "shaders-copy", "backup"]))
        if os.path.lexists(copy) or os.path.lexists(copy + "-original"):
            return False
        shutil.copytree(self.shaders, copy, symlinks=True)
        self.steps.append(f"copy P/shaders as P/{os.path.basename(copy)}")
        source = tree(self.shaders)
        kept = originals_left(self.originals) \
            if os.path.isdir(self.originals) else {}
        copied = {name: read(os.path.join(copy, name)) for name in NAMES
                  if os.path.isfile(os.path.join(copy, name))}
        convert = self.rng.random() < 0.25
        if convert:
            run, shown = self.program([self.world.rel(copy)])
        else:
            args = ["--restore"] + (["--force"] if self.rng.random() < 0.3
                                    else [])
            # Not the source's edits: --force here is for the copy alone.
            edits = dict(self.edits)
            run, shown = self.restore(args + [self.world.rel(copy)],
                                      folder=copy)
            self.edits = edits
            if run.rc == 0:
                for name, was in copied.items():
                    data = read(os.path.join(copy, name))
                    if marked(data) or digest(data) not in self.known:
                        self.problems.append(
                            f"FALSE: {shown} exited 0, but {name} of the "
                            f"copy holds {self.describe(data)} (it held "
                            f"{self.describe(was)})")
        now = originals_left(self.originals) \
            if os.path.isdir(self.originals) else {}
        if now != kept:
            self.problems.append(
                f"{shown} changed the source's originals folder, "
                f"{self.originals}: {tree_changes(kept, now)}")
        if tree(self.shaders) != source:
            self.problems.append(
                f"{shown} changed the source, {self.shaders}: "
                f"{tree_changes(source, tree(self.shaders))}")
        self.check_kept()
        shutil.rmtree(copy)
        deleted = f"delete P/{os.path.basename(copy)}"
        if os.path.isdir(copy + "-original"):
            # What a conversion of the copy kept goes with it: its bytes
            # would stand in for the source's originals otherwise.
            shutil.rmtree(copy + "-original")
            deleted += " and its originals folder"
        self.lose_others_if_alone()
        self.steps.append(deleted)
        return True

    def step_move(self):
        """P/shaders renamed, with its originals folder or without it, a
        restore or a conversion of it where it is now, and the folders
        renamed back. A restore through the moved originals folder restores
        the moved pack, and no run makes a new P/shaders meanwhile."""
        if not os.path.isdir(self.shaders) or os.path.islink(self.shaders):
            return False
        home, home_originals = self.shaders, self.originals
        moved = os.path.join(self.world.pack,
                             self.rng.choice(["mypack", "shaders-moved"]))
        with_originals = os.path.isdir(self.originals) and \
            self.rng.random() < 0.6
        os.rename(home, moved)
        if with_originals:
            os.rename(home_originals, moved + "-original")
        self.steps.append(f"rename P/shaders to P/{os.path.basename(moved)}"
                          + (" with its originals folder" if with_originals
                             else ", its originals folder left"))
        self.shaders, self.originals = moved, moved + "-original"
        # Its files are the converted text its record names.
        strict = self.just_converted
        try:
            choice = self.rng.random()
            if with_originals and choice < 0.4:
                args = ["--restore", self.world.rel(self.originals)]
            elif not with_originals or choice < 0.8:
                args = ["--restore", self.world.rel(moved)]
            else:
                args = [self.world.rel(moved)]
            if self.rng.random() < 0.3:
                args.insert(len(args) - 1, "--force")
            if args[0] == "--restore":
                run, shown = self.restore(args)
                if run.rc == 0:
                    self.check_restored(shown)
            else:
                run, shown = self.program(args)
                if run.rc == 0:
                    self.check_converted(shown)
            if os.path.lexists(home):
                if strict:
                    self.problems.append(
                        f"FALSE: {shown} made a new {home} while the pack "
                        f"it names stands as {moved}, converted")
                else:
                    # The moved pack's files were not all the converted
                    # text the record names: it may restore into the
                    # folder the record names. Two packs from here on: the
                    # life ends.
                    self.steps.append(f"the run made a new {home}: the "
                                      f"life ends here")
                    self.ended = True
                return True
        finally:
            self.shaders, self.originals = home, home_originals
        os.rename(moved, home)
        self.steps.append(f"rename P/{os.path.basename(moved)} back to "
                          f"P/shaders")
        if os.path.isdir(moved + "-original") and \
                not os.path.lexists(home_originals):
            os.rename(moved + "-original", home_originals)
            self.steps.append(f"rename P/{os.path.basename(moved)}-original "
                              f"back to P/shaders-original")
        return True

    def step_rename_away(self):
        """P/shaders renamed away, and the pack extracted afresh in its
        place: the old pack's originals and the user's edits in it are
        still the user's, and must never be deleted."""
        if self.renamed_away >= RENAMED_AWAY or \
                not os.path.isdir(self.shaders):
            return False
        self.renamed_away += 1
        away = os.path.join(self.world.pack, f"shaders-old{self.renamed_away}")
        for name in NAMES:
            latest = self.latest.get(name)
            if latest is not None:
                self.others.setdefault(latest.digest, latest)
        for edit in self.edits.values():
            self.others.setdefault(edit.digest, edit)
        self.edits.clear()
        os.rename(self.shaders, away)
        self.steps.append(f"rename P/shaders to P/{os.path.basename(away)}")
        return self.step_reinstall()

    def make_backup(self):
        """The user's own copy of the pack as shaders-original, before any
        conversion, and now and then a shader tweaked after it."""
        shutil.copytree(self.shaders, self.originals, copy_function=shutil.copy2)
        for name in NAMES:
            data = read(os.path.join(self.originals, name))
            self.others.setdefault(digest(data), Version(
                data, f"{name} in the user's own backup, shaders-original"))
        self.steps.append("copy P/shaders as P/shaders-original, the user's "
                          "own backup")
        if self.rng.random() < 0.5:
            self.step_edit_unconverted()

    def end(self):
        """Every life ends with a restore --force of a pack that is still
        converted: every latest original comes back, with exit 0. Shaders
        missing are extracted again first, and the pack converted."""
        if os.path.islink(self.shaders):
            return
        missing = [name for name in NAMES if name not in self.present()]
        if missing:
            os.makedirs(self.shaders, exist_ok=True)
            for name in missing:
                shutil.copy2(os.path.join(self.source, name),
                             self.shader(name))
                self.latest[name] = self.note(
                    read(self.shader(name)), f"{name} as extracted again at "
                                             f"the end")
            self.steps.append(f"extract {', '.join(missing)} again")
        self.last_run = None
        run, shown = self.program(["--force", self.world.rel(self.world.pack)])
        if run.rc == 0:
            self.check_converted(shown)
        if self.problems:
            return
        if not self.converted_names():
            if run.rc != 0 and b"nothing was converted" in run.out + run.err:
                # Refused, saying why (an originals folder whose record
                # names another pack): nothing to restore.
                self.steps.append("the pack was refused: no last restore")
                return
            self.problems.append(f"{shown} (exit {run.rc}) left no shader "
                                 f"converted")
            return
        run, shown = self.restore(["--restore", "--force",
                                   self.world.rel(self.world.pack)])
        if run.rc != 0:
            self.problems.append(f"the last restore, {shown}, exited "
                                 f"{run.rc}, not 0")
        self.check_restored(shown)
        self.check_kept()

    def live(self, steps):
        install(self.source, self.shaders)
        for name in NAMES:
            self.latest[name] = self.note(read(self.shader(name)),
                                          f"{name} as first installed")
        self.steps.append("install the pack")
        if "user-backup" in self.kinds and self.rng.random() < 0.25:
            self.make_backup()
        while len(self.steps) <= steps and not self.problems:
            kind = self.rng.choices(
                self.kinds, [WEIGHTS[kind] for kind in self.kinds])[0]
            self.last_run = None
            converted_before = self.just_converted
            self.just_converted = False
            took = getattr(self, "step_" + kind.replace("-", "_"))()
            if took is False:
                self.just_converted = converted_before
                continue
            if self.ended:
                break
            if self.last_run is not None:
                self.adopt()
            self.check_kept()
        if not self.problems and not self.ended:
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


def main():
    parser = argparse.ArgumentParser(
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("duoptix")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--lives", type=int, default=20)
    parser.add_argument("--steps", type=int, default=30)
    parser.add_argument("--size", default="4M",
                        help="the size of a generated pack")
    parser.add_argument("--life", type=int,
                        help="run this life alone (and no fixed case)")
    parser.add_argument("--without", default="",
                        help="kinds of steps to leave out, comma-separated")
    parser.add_argument("--keep", action="store_true",
                        help="keep the run's folders, failing lives' too")
    args = parser.parse_args()
    binary = os.path.abspath(args.duoptix)
    without = {kind for kind in args.without.split(",") if kind}
    unknown = without - set(KINDS) - {KILL_AT_CALL, SAID}
    if unknown:
        parser.error(f"unknown kinds {sorted(unknown)}; the kinds are "
                     f"{', '.join(KINDS + [KILL_AT_CALL, SAID])}")

    began = time.monotonic()
    failures = []
    tmp = tempfile.mkdtemp(prefix="duoptix-lifecycle-")
    try:
        if args.life is None:
            for name, case, packs, kind in FIXED:
                if kind in without:
                    print(f"skip fixed case {name}: {kind} is left out")
                    continue
                world = World(os.path.join(tmp, "case-" + name), binary,
                              packs)
                try:
                    case(world)
                    print(f"ok   fixed case {name}")
                except Failure as failure:
                    failures.append(f"FAIL fixed case {name}: {failure}"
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
            ok = life.live(args.steps)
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
    if STRACE:
        print(kills["call"].text())
    else:
        print("strace is not installed: no kill at a system call")
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
