"""What a pack converted in place holds, as the crash and interrupt tests
check it after a run was killed or stopped.

A conversion in place keeps each original in the folder duoptix-originals
inside the shaders folder, and names it in the record there before the
shader is replaced; each shader is then moved aside into that folder and
its converted text takes its name. So, at any moment:

- every shader holds its original or its converted bytes, or, for the
  moment between the move aside and the rename, is missing while a file
  set aside holds those bytes;
- every shader that holds its converted bytes has its original kept, named
  in the record as its latest original, with the hashes a whole run gives.

The record's hashes are the program's own (XXH3-128); a whole run's record
gives the ones every later record must hold.
"""

import os

ORIGINALS = "duoptix-originals"
RECORD = "Duoptix.record"
HEADING = "Duoptix originals record 3"
TEMP_SUFFIX = ".duoptix-new"
SET_ASIDE = ".set-aside-"


class Failure(Exception):
    pass


def read(path):
    with open(path, "rb") as f:
        return f.read()


def unescaped(field):
    """A name as the record writes it: each byte that would end a field or
    a line as \\xHH."""
    out = bytearray()
    data = field.encode("latin-1")
    i = 0
    while i < len(data):
        if data[i:i + 2] == b"\\x":
            out.append(int(data[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(data[i])
            i += 1
    return out.decode("utf-8", errors="surrogateescape")


class Record:
    """The record's entries: each shader's latest original (kept name,
    original hash, converted hash), the older ones and the edits."""

    def __init__(self, text, label):
        lines = text.split("\n")
        if not text.endswith("\n") or lines[0] != HEADING or \
                not lines[-2].startswith("end ") or len(lines[-2]) != 36:
            raise Failure(f"{label}: the record is not whole: {text[:200]!r}")
        self.latest, self.older, self.edits = {}, [], []
        for line in lines[1:-2]:
            fields = line.split(" ")
            kind = fields[0]
            if kind in ("release", "converted") and len(fields) == 2:
                continue
            if kind == "original" and len(fields) == 8:
                name = fields[1]
                if name in self.latest:
                    raise Failure(f"{label}: the record names two latest "
                                  f"originals of {name}")
                self.latest[name] = (unescaped(fields[3]), fields[5],
                                     fields[7])
            elif kind == "older" and len(fields) == 6:
                self.older.append((fields[1], unescaped(fields[3])))
            elif kind == "edit" and len(fields) == 6:
                self.edits.append((fields[1], unescaped(fields[3])))
            else:
                raise Failure(f"{label}: a line of the record is not "
                              f"understood: {line!r}")


def record_of(shaders, label):
    """The pack's record, or None where it has none (yet)."""
    path = os.path.join(shaders, ORIGINALS, RECORD)
    if not os.path.exists(path):
        return None
    return Record(read(path).decode("latin-1"), label)


def reference_hashes(shaders, names, label):
    """From a whole run's record: each shader's original and converted
    hashes, which every later record must give."""
    record = record_of(shaders, label)
    if record is None or set(record.latest) != set(names):
        raise Failure(f"{label}: the reference run did not record every "
                      f"original")
    return {name: entry[1:] for name, entry in record.latest.items()}


def shader_of(name, names):
    """The shader whose kept file, set-aside file or edit `name` is."""
    for shader in names:
        if name == shader or name.startswith(shader + "."):
            return shader
    return None


def check_pack(shaders, names, original, converted, reference, label):
    """The state after a run that may have been killed at any moment; fails
    unless it keeps the promise above. Returns the shaders converted, how
    many temporary files were in the shaders folder, and how many shaders
    were set aside."""
    allowed = set(names) | {name + TEMP_SUFFIX for name in names} | \
        {ORIGINALS}
    stray = sorted(set(os.listdir(shaders)) - allowed)
    if stray:
        raise Failure(f"{label}: unexpected files {stray}")
    kept_folder = os.path.join(shaders, ORIGINALS)
    kept = sorted(os.listdir(kept_folder)) if os.path.isdir(kept_folder) \
        else []
    stray = [name for name in kept if not name.startswith(RECORD) and
             shader_of(name, names) is None]
    if stray:
        raise Failure(f"{label}: unexpected files in {ORIGINALS}: {stray}")
    record = record_of(shaders, label)
    done, temps, aside = set(), 0, 0
    for name in names:
        path = os.path.join(shaders, name)
        if os.path.exists(path + TEMP_SUFFIX):
            temps += 1
        if not os.path.lexists(path):
            set_aside = [read(os.path.join(kept_folder, k)) for k in kept
                         if k.startswith(name + SET_ASIDE)]
            if original[name] not in set_aside and \
                    converted[name] not in set_aside:
                raise Failure(f"{label}: {name} is missing, and no file set "
                              f"aside holds it")
            # Set aside only once its original is kept and recorded.
            aside += 1
        elif not os.path.isfile(path):
            raise Failure(f"{label}: {name} is no file")
        else:
            data = read(path)
            if data == original[name]:
                continue
            if data != converted[name]:
                raise Failure(f"{label}: {name} is neither original nor "
                              f"converted ({len(data)} bytes)")
            done.add(name)
        entry = record.latest.get(name) if record else None
        if entry is None:
            raise Failure(f"{label}: {name} is converted or set aside, but "
                          f"the record names no original of it")
        keeper = os.path.join(kept_folder, entry[0])
        if not os.path.isfile(keeper) or read(keeper) != original[name]:
            raise Failure(f"{label}: {name} is converted or set aside, but "
                          f"its original is not kept as {entry[0]}")
        if entry[1:] != reference[name]:
            raise Failure(f"{label}: the record's hashes of {name} are not a "
                          f"whole run's")
    return done, temps, aside


def check_converted(shaders, names, original, converted, reference, label):
    """After a run that finished: every shader converted, its original
    kept and named in the record as its latest, with a whole run's hashes,
    and nothing in either folder that the record does not list. A run
    after one killed with every original kept but no shader replaced
    keeps each original again and lists the first keeping as older: that
    may stay, as long as it holds the original's bytes."""
    wrong = [name for name in names
             if read(os.path.join(shaders, name)) != converted[name]]
    if wrong:
        raise Failure(f"{label}: after a whole run, wrong content in {wrong}")
    if sorted(os.listdir(shaders)) != sorted(list(names) + [ORIGINALS]):
        raise Failure(f"{label}: after a whole run, left in the folder: "
                      f"{sorted(set(os.listdir(shaders)) - set(names))}")
    kept_folder = os.path.join(shaders, ORIGINALS)
    record = record_of(shaders, label)
    if record is None or record.edits:
        raise Failure(f"{label}: after a whole run, no record, or one that "
                      f"lists edits")
    listed = [RECORD]
    for name in names:
        entry = record.latest.get(name)
        if entry is None or entry[1:] != reference[name]:
            raise Failure(f"{label}: the record's entry of {name} is {entry}")
        listed.append(entry[0])
    listed += [kept for _, kept in record.older]
    for name, kept in [(n, e[0]) for n, e in record.latest.items()] + \
            record.older:
        if read(os.path.join(kept_folder, kept)) != original[name]:
            raise Failure(f"{label}: {kept}, kept for {name}, is not its "
                          f"original")
    if sorted(os.listdir(kept_folder)) != sorted(listed):
        raise Failure(f"{label}: after a whole run, {ORIGINALS} holds "
                      f"{sorted(set(os.listdir(kept_folder)) - set(listed))},"
                      f" which the record does not list")


def check_restored(shaders, names, original, label):
    """After a restore that finished: every shader its original, and
    nothing else left, duoptix-originals included."""
    wrong = [name for name in names
             if not os.path.isfile(os.path.join(shaders, name)) or
             read(os.path.join(shaders, name)) != original[name]]
    if wrong:
        raise Failure(f"{label}: after a restore, not original: {wrong}")
    left = sorted(set(os.listdir(shaders)) - set(names))
    if left:
        raise Failure(f"{label}: left after a restore: {left}")
