#!/usr/bin/env python3
"""Builds pack archives for the zip scenarios and looks inside them.

The archives come from real writers (Info-ZIP, Python's zipfile, 7-Zip,
bsdtar, Java) so that the tool meets what players download; the broken ones
are good archives with a few bytes changed. The checks read the bytes
themselves, not through a zip library, because a library would forgive
exactly what they look for: data descriptors, local headers that disagree
with the central directory, bytes after the end record.

usage:
  zips.py stage SAMPLES TREE [--prefix DIR] [--crlf] [--skip NAME]
  zips.py make WRITER TREE OUT [--comment TEXT] [--stub cat|adjusted]
                                [--ending locator]
  zips.py break KIND SAMPLES OUT
  zips.py check-copy IN OUT EXPECTED LIST PACK_DIR
  zips.py expected-tree IN DIR EXPECTED LIST PACK_DIR
  zips.py names ZIP
  zips.py dump ZIP

Exit status 77: the writer's tool is not installed.
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib
from pathlib import Path

SKIP = 77
HERE = Path(__file__).resolve().parent

LOCAL, CENTRAL, END = b'PK\x03\x04', b'PK\x01\x02', b'PK\x05\x06'
END64, LOCATOR64, DESCRIPTOR = b'PK\x06\x06', b'PK\x06\x07', b'PK\x07\x08'
DATA_DESCRIPTOR_FLAG = 0x08
ZIP64_EXTRA = 0x0001


class Broken(Exception):
    pass


# --- reading ------------------------------------------------------------------

def extra_fields(extra):
    """(id, data) pairs; a malformed tail is kept whole under id None."""
    fields, at = [], 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from('<HH', extra, at)
        if at + 4 + size > len(extra):
            break
        fields.append((kind, extra[at + 4:at + 4 + size]))
        at += 4 + size
    if at < len(extra):
        fields.append((None, extra[at:]))
    return fields


def without_zip64(extra):
    return [f for f in extra_fields(extra) if f[0] != ZIP64_EXTRA]


def zip64_values(extra, wanted):
    """The 8-byte values of the zip64 field, one for each of WANTED."""
    for kind, data in extra_fields(extra):
        if kind == ZIP64_EXTRA:
            values = [struct.unpack_from('<Q', data, 8 * i)[0]
                      for i in range(min(wanted, len(data) // 8))]
            if len(values) < wanted:
                raise Broken('zip64 field too short')
            return values
    raise Broken('zip64 field missing')


class Entry:
    """One central directory record and the local entry it points at."""

    def __init__(self, data, pos, delta):
        if data[pos:pos + 4] != CENTRAL:
            raise Broken(f'no central record at {pos}')
        (self.made_by, self.needed, self.flags, self.method, self.time,
         self.date, self.crc, self.csize, self.usize, nlen, xlen, clen,
         self.disk, self.iattr, self.eattr, self.offset) = struct.unpack_from(
            '<HHHHHHIIIHHHHHII', data, pos + 4)
        self.central_pos = pos
        self.name = bytes(data[pos + 46:pos + 46 + nlen])
        self.extra = bytes(data[pos + 46 + nlen:pos + 46 + nlen + xlen])
        self.comment = bytes(data[pos + 46 + nlen + xlen:pos + 46 + nlen + xlen + clen])
        self.central_end = pos + 46 + nlen + xlen + clen
        self.central_raw = bytes(data[pos:self.central_end])
        # The zip64 field holds only the values whose fixed field is full.
        full = [v == 0xFFFFFFFF for v in (self.usize, self.csize, self.offset)]
        full.append(self.disk == 0xFFFF)
        if any(full):
            values = iter(zip64_values(self.extra, sum(full)))
            if full[0]: self.usize = next(values)
            if full[1]: self.csize = next(values)
            if full[2]: self.offset = next(values)
            if full[3]: self.disk = next(values)
        self.read_local(data, self.offset + delta)

    def read_local(self, data, at):
        if data[at:at + 4] != LOCAL:
            raise Broken(f'{self.name!r}: no local header at {at}')
        (self.l_needed, self.l_flags, self.l_method, self.l_time, self.l_date,
         self.l_crc, self.l_csize, self.l_usize, nlen, xlen) = struct.unpack_from(
            '<HHHHHIIIHH', data, at + 4)
        self.local_pos = at
        self.l_name = bytes(data[at + 30:at + 30 + nlen])
        self.l_extra = bytes(data[at + 30 + nlen:at + 30 + nlen + xlen])
        self.data_pos = at + 30 + nlen + xlen
        self.local_fixed = bytes(data[at:at + 30])
        self.l_zip64 = self.l_csize == 0xFFFFFFFF or self.l_usize == 0xFFFFFFFF
        if self.l_zip64:
            self.l_usize, self.l_csize = zip64_values(self.l_extra, 2)
        self.raw_data = bytes(data[self.data_pos:self.data_pos + self.csize])
        if len(self.raw_data) != self.csize:
            raise Broken(f'{self.name!r}: data cut short')
        self.end = self.data_pos + self.csize
        self.descriptor = None
        if self.l_flags & DATA_DESCRIPTOR_FLAG:
            self.read_descriptor(data)

    def read_descriptor(self, data):
        at = self.end
        signed = data[at:at + 4] == DESCRIPTOR
        if signed:
            at += 4
        wide = self.l_zip64 or ZIP64_EXTRA in [k for k, _ in extra_fields(self.l_extra)]
        form = '<IQQ' if wide else '<III'
        if at + struct.calcsize(form) > len(data):
            raise Broken(f'{self.name!r}: data descriptor cut short')
        self.descriptor = struct.unpack_from(form, data, at)
        self.end = at + struct.calcsize(form)

    def content(self):
        if self.method == 0:
            return self.raw_data
        if self.method == 8:
            d = zlib.decompressobj(-15)
            out = d.decompress(self.raw_data) + d.flush()
            if not d.eof:
                raise Broken(f'{self.name!r}: deflate stream does not end')
            return out
        raise Broken(f'{self.name!r}: method {self.method} not read here')


class Archive:
    """The records of a zip file. STRICT wants it as a writer should leave
    it: end record flush with the end of the file and offsets that need no
    correction; otherwise a stub in front is allowed, as readers allow it."""

    def __init__(self, source, strict):
        data = bytes(source) if isinstance(source, (bytes, bytearray)) else Path(source).read_bytes()
        self.data = data
        end = self.find_end(data, strict)
        (disk, cd_disk, count_here, count, cd_size, cd_offset,
         clen) = struct.unpack_from('<HHHHIIH', data, end + 4)
        self.comment = data[end + 22:end + 22 + clen]
        self.end_pos = end
        self.after_end = data[end + 22 + clen:]
        cd_end = end
        self.zip64 = data[end - 20:end - 16] == LOCATOR64
        if self.zip64:
            (end64_at,) = struct.unpack_from('<Q', data, end - 12)
            cd_end = end - 20 - 56
            if data[cd_end:cd_end + 4] != END64:
                raise Broken('no zip64 end record before its locator')
            count, cd_size, cd_offset = struct.unpack_from('<QQQ', data, cd_end + 32)
            if strict and end64_at != cd_end:
                raise Broken(f'zip64 locator points at {end64_at}, record at {cd_end}')
        if count != count_here or disk or cd_disk:
            raise Broken('multi-disk archive')
        cd_start = cd_end - cd_size
        self.delta = cd_start - cd_offset
        if strict and self.delta:
            raise Broken(f'offsets off by {self.delta}')
        self.cd_start, self.cd_end = cd_start, cd_end
        self.entries, pos = [], cd_start
        for _ in range(count):
            entry = Entry(data, pos, self.delta)
            self.entries.append(entry)
            pos = entry.central_end
        if pos != cd_end:
            raise Broken(f'central directory ends at {pos}, expected {cd_end}')
        self.prefix = data[:min([e.local_pos for e in self.entries] + [cd_start])]

    @staticmethod
    def find_end(data, strict):
        at = len(data)
        while True:
            at = data.rfind(END, 0, at)
            if at < 0:
                raise Broken('no end record')
            clen = struct.unpack_from('<H', data, at + 20)[0] if at + 22 <= len(data) else -1
            if at + 22 + clen == len(data) or (not strict and clen >= 0):
                return at
            if strict:
                raise Broken(f'{len(data) - at - 22 - clen} bytes after the end record')

    def named(self, name):
        return next(e for e in self.entries if e.name == name)


# --- making packs -------------------------------------------------------------

README = (b'VORDEL Shader Pack 10.1 for Cairnholt\n\n'
          b'Put the shaders folder into the game\'s shaderpacks folder.\n')


def texture_bytes():
    # Half noise, half runs: deflate gains on one part and not the other.
    rng = random.Random(1101)
    return bytes(rng.randrange(256) for _ in range(1500)) + bytes(range(256)) * 6


def stage(samples, tree, prefix='', crlf=False, skip=()):
    tree = Path(tree)
    top = tree / prefix if prefix else tree
    shaders = top / 'shaders'
    (shaders / 'world-1').mkdir(parents=True)
    (top / 'textures').mkdir()
    (top / 'README.md').write_bytes(README)
    (top / 'textures' / 'stone.png').write_bytes(texture_bytes())
    for path in sorted(Path(samples).iterdir()):
        if path.name in skip:
            continue
        text = path.read_bytes()
        if crlf:
            text = text.replace(b'\n', b'\r\n')
        (shaders / path.name).write_bytes(text)
    # A file of the pack's name one folder too deep: not the pack's.
    shutil.copy(Path(samples) / 'composite.fsh', shaders / 'world-1' / 'composite.fsh')
    return (prefix + '/' if prefix else '') + 'shaders/'


def tree_items(tree):
    """(path, name in the archive) for every folder and file, parents first."""
    items = []
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        rel = Path(root).relative_to(tree).as_posix()
        if rel != '.':
            items.append((Path(root), rel + '/'))
        for f in sorted(files):
            items.append((Path(root) / f, (f if rel == '.' else rel + '/' + f)))
    return items


def need(tool):
    found = shutil.which(tool)
    if not found:
        print(f'{tool} is not installed', file=sys.stderr)
        sys.exit(SKIP)
    return found


def python_writer(method, streamed=False, zip64=False):
    def write(tree, out, comment):
        sink = None
        if streamed:
            # A pipe cannot seek: zipfile follows each entry's data with a
            # data descriptor, as any streaming writer must.
            sink = subprocess.Popen(['cat'], stdin=subprocess.PIPE, stdout=open(out, 'wb'))
            target = sink.stdin
        else:
            target = out
        with zipfile.ZipFile(target, 'w', method) as zf:
            for path, name in tree_items(tree):
                info = zipfile.ZipInfo.from_file(path, name)
                if name.endswith('/'):
                    zf.writestr(info, b'')
                    continue
                info.compress_type = method
                if name.endswith('README.md'):
                    info.comment = b'read me first'
                with zf.open(info, 'w', force_zip64=zip64) as f:
                    f.write(path.read_bytes())
            zf.comment = comment
        if sink:
            sink.stdin.close()
            sink.wait()
    return write


def tool_writer(*command):
    def write(tree, out, comment):
        tool = need(command[0])
        names = sorted(p.name for p in Path(tree).iterdir())
        subprocess.run([tool, *command[1:], str(out), *names], cwd=tree, check=True,
                       stdout=subprocess.DEVNULL)
        if comment:
            subprocess.run([need('zip'), '-q', '-z', str(out)], input=comment, check=True)
    return write


def seven_zip(tree, out, comment):
    tool = shutil.which('7zz') or shutil.which('7z') or need('7z')
    names = sorted(p.name for p in Path(tree).iterdir())
    subprocess.run([tool, 'a', '-tzip', '-bd', str(out), *names], cwd=tree, check=True,
                   stdout=subprocess.DEVNULL)


def java_writer(tree, out, comment):
    need('java')
    # Compiled classes if the caller has them: from source, Java compiles
    # for seconds first.
    classes = os.environ.get('ZIPCHECK_CLASSES')
    program = ['-cp', classes, 'ZipCheck'] if classes else [
        str(HERE.parent / 'archive' / 'ZipCheck.java')]
    subprocess.run(['java', *program, 'write', str(out), str(tree)], check=True)


WRITERS = {
    'infozip': tool_writer('zip', '-q', '-r'),
    'python-deflated': python_writer(zipfile.ZIP_DEFLATED),
    'python-stored': python_writer(zipfile.ZIP_STORED),
    'python-streamed': python_writer(zipfile.ZIP_DEFLATED, streamed=True),
    'python-zip64': python_writer(zipfile.ZIP_DEFLATED, zip64=True),
    '7z': seven_zip,
    'bsdtar': tool_writer('bsdtar', '--format', 'zip', '-cf'),
    'java': java_writer,
}

STUB = b'#!/bin/sh\necho "self-extracting stub"\nexit 0\n' + bytes(range(256)) * 8


def ending_like_a_locator(data):
    """DATA again, its last central record's extra data ending in an extra
    block that holds a zip64 locator of a second disk, and zip64 end records
    after the directory, as a zip64 writer leaves them: a copy without zip64
    end records would end its directory as a locator starts."""
    a = Archive(data, strict=True)
    last = a.entries[-1]
    if a.zip64 or last.comment:
        raise SystemExit('the last entry has a comment, or there are zip64 end records already')
    block = struct.pack('<HHIIQI', 0xCAFE, 20, 0x07064B50, 1, 0, 2)
    record = bytearray(last.central_raw)
    struct.pack_into('<H', record, 30, len(last.extra) + len(block))
    record += block
    directory = data[a.cd_start:last.central_pos] + bytes(record)
    out = bytearray(data[:a.cd_start]) + directory
    at, count = len(out), len(a.entries)
    out += struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, count, count,
                       len(directory), a.cd_start)
    out += struct.pack('<IIQI', 0x07064B50, 0, at, 1)
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(directory),
                       a.cd_start, len(a.comment)) + a.comment
    return bytes(out)


def make(writer, tree, out, comment=b'', stub=None, ending=None):
    out = Path(out).resolve()
    WRITERS[writer](Path(tree), out, comment)
    if ending == 'locator':
        out.write_bytes(ending_like_a_locator(out.read_bytes()))
    elif ending:
        raise SystemExit(f'no such ending: {ending}')
    if stub:
        out.write_bytes(STUB + out.read_bytes())
        if stub == 'adjusted':
            # zip -A moves every offset past the stub, as made sfx files have it.
            subprocess.run([need('zip'), '-q', '-A', str(out)], check=True)
    # The pack must have what its scenario is about, or the scenario
    # would prove nothing.
    made = Archive(out, strict=False)
    if comment and made.comment.replace(b'\r\n', b'\n').rstrip(b'\n') != comment.rstrip(b'\n'):
        raise SystemExit(f'{writer} wrote the comment {made.comment!r}')
    if stub and (len(made.prefix) != len(STUB) or bool(made.delta) != (stub == 'cat')):
        raise SystemExit(f'stub {stub}: {len(made.prefix)} bytes in front, offsets off by {made.delta}')
    if writer == 'python-streamed' and not all(e.descriptor for e in made.entries):
        raise SystemExit('entries without data descriptors')
    if writer == 'python-zip64' and not any(e.l_zip64 for e in made.entries):
        raise SystemExit('no zip64 extra fields')
    if ending and made.data[made.cd_end - 20:made.cd_end - 16] != LOCATOR64:
        raise SystemExit('the directory does not end as a locator starts')


# --- breaking packs -----------------------------------------------------------

def put(data, at, form, *values):
    struct.pack_into(form, data, at, *values)


def both(entry, field, form, value):
    """Central and local offsets of a field, so that both records agree."""
    local = {'flags': 6, 'method': 8, 'crc': 14, 'csize': 18, 'usize': 22}[field]
    central = {'flags': 8, 'method': 10, 'crc': 16, 'csize': 20, 'usize': 24}[field]
    return [(entry.local_pos + local, form, value), (entry.central_pos + central, form, value)]


def base_pack(samples, method=zipfile.ZIP_DEFLATED, extra=(), streamed=False, methods=None):
    """The sample pack through zipfile, plus EXTRA (name, bytes[, method]);
    METHODS gives some entries a method of their own."""
    buf = io.BytesIO()
    target = buf
    if streamed:
        class Pipe(io.RawIOBase):  # write-only and unseekable
            def writable(self): return True
            def write(self, b): return buf.write(b)
        target = Pipe()
    methods = methods or {}
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')  # duplicate names are wanted here
        with zipfile.ZipFile(target, 'w', method) as zf:
            items = [('README.md', README), ('textures/stone.png', texture_bytes())]
            items += [('shaders/' + p.name, p.read_bytes()) for p in sorted(Path(samples).iterdir())]
            for name, data in items:
                zf.writestr(name, data, methods.get(name, method))
            for item in extra:
                zf.writestr(*item)
    return bytearray(buf.getvalue())


def parsed(data):
    return Archive(data, strict=False)


def edited(data, *edits):
    data = bytearray(data)
    for group in edits:
        for at, form, value in group:
            put(data, at, form, value)
    return data


def with_central(data, archive, record):
    """DATA with RECORD added at the end of the central directory."""
    cd = data[archive.cd_start:archive.cd_end] + record
    n = len(archive.entries) + 1
    end = END + struct.pack('<HHHHIIH', 0, 0, n, n, len(cd), archive.cd_start, 0)
    return data[:archive.cd_start] + cd + end


def with_comment(data, archive, comment):
    return bytes(data[:archive.end_pos + 20]) + struct.pack('<H', len(comment)) + comment


def garbled(data, entry):
    """DATA with ENTRY's compressed bytes no deflate stream at all."""
    data = bytearray(data)
    data[entry.data_pos:entry.end] = bytes([0xFF]) * entry.csize
    return data


def flipped(data, entry, at):
    data = bytearray(data)
    data[entry.data_pos + at] ^= 0x20
    return data


def running_into_next(data):
    """README swallows the next entry's local header, with a CRC that fits
    what it now covers: valid alone, overlapping the next."""
    a = parsed(data)
    r = a.named(b'README.md')
    nxt = min((e for e in a.entries if e.local_pos > r.local_pos), key=lambda e: e.local_pos)
    size = nxt.data_pos - r.data_pos
    crc = zlib.crc32(data[r.data_pos:r.data_pos + size])
    return edited(data, both(r, 'csize', '<I', size), both(r, 'usize', '<I', size),
                  both(r, 'crc', '<I', crc))


def entry_inside_another(samples):
    """A stored entry whose data is a whole entry of its own, which the
    central directory lists too: the two share bytes."""
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, 'w', zipfile.ZIP_STORED) as zf:
        zf.writestr('textures/hidden.png', texture_bytes()[:300])
    hidden = parsed(inner.getvalue()).entries[0]
    data = base_pack(samples, extra=[
        ('textures/atlas.png', inner.getvalue()[:hidden.end], zipfile.ZIP_STORED)])
    a = parsed(data)
    record = bytearray(hidden.central_raw)
    put(record, 42, '<I', a.named(b'textures/atlas.png').data_pos)
    return with_central(data, a, bytes(record))


def descriptor_differs(samples):
    data = base_pack(samples, streamed=True)
    r = parsed(data).named(b'README.md')
    return edited(data, [(r.data_pos + r.csize + 4, '<I', r.crc ^ 1)])  # past its signature


def encrypted_by_infozip(samples, out):
    """Real ZipCrypto on every entry, the shaders included."""
    zip_tool = need('zip')
    with tempfile.TemporaryDirectory() as tree:
        stage(samples, tree)
        Path(out).unlink(missing_ok=True)
        subprocess.run([zip_tool, '-q', '-r', '-P', 'cairnholt', str(Path(out).resolve()),
                        'README.md', 'shaders', 'textures'], cwd=tree, check=True)
    return Path(out).read_bytes()


def no_shaders_folder(samples):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as zf:
        zf.writestr('README.md', README)
        for path in sorted(samples.iterdir()):
            zf.writestr('shader/' + path.name, path.read_bytes())
    return buf.getvalue()


def zip_of(items, method=zipfile.ZIP_DEFLATED):
    """An archive of (name, bytes) items."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', method) as zf:
        for name, data in items:
            zf.writestr(name, data)
    return buf.getvalue()


def shader_items(samples, folder):
    return [(folder + p.name, p.read_bytes()) for p in sorted(samples.iterdir())]


def break_pack(kind, samples, out):
    S = 'shaders/composite.fsh'
    samples = Path(samples)
    good = base_pack(samples)
    stored = base_pack(samples, zipfile.ZIP_STORED)
    a, st = parsed(good), parsed(stored)
    shader, readme = a.named(S.encode()), a.named(b'README.md')
    other_composite = (samples.parent / 'other-release' / 'shaders' / 'composite.fsh').read_bytes()
    n = len(a.entries) - 1
    kinds = {
        'unbroken': lambda: good,
        'not-a-zip': lambda: b'This is the pack. Honest.\n' * 40,
        'empty': lambda: b'',
        'cut-in-half': lambda: good[:len(good) // 2],
        'cut-in-directory': lambda: good[:a.cd_start + 60],
        'cut-last-byte': lambda: good[:-1],
        'bytes-missing-inside': lambda: good[:shader.data_pos + 10] + good[shader.data_pos + 110:],
        'encrypted-flag': lambda: edited(good, both(shader, 'flags', '<H', shader.flags | 1)),
        'encrypted-zipcrypto': lambda: encrypted_by_infozip(samples, out),
        'bzip2': lambda: base_pack(samples, methods={S: zipfile.ZIP_BZIP2}),
        'lzma': lambda: base_pack(samples, methods={S: zipfile.ZIP_LZMA}),
        'crc-wrong': lambda: edited(good, both(shader, 'crc', '<I', shader.crc ^ 0x10000)),
        'data-flipped': lambda: flipped(stored, st.named(S.encode()), 100),
        'size-wrong': lambda: edited(good, both(shader, 'usize', '<I', shader.usize + 1)),
        'deflate-garbage': lambda: garbled(good, shader),
        'other-data-flipped': lambda: flipped(stored, st.named(b'README.md'), 3),
        'other-deflate-garbage': lambda: garbled(good, a.named(b'textures/stone.png')),
        'runs-into-next': lambda: running_into_next(stored),
        'entry-inside-another': lambda: entry_inside_another(samples),
        'two-records-one-entry': lambda: with_central(good, a, readme.central_raw),
        'duplicate-shader': lambda: base_pack(samples, extra=[(S, other_composite)]),
        'duplicate-readme': lambda: base_pack(samples, extra=[('README.md', b'another read-me\n')]),
        'local-name-differs': lambda: edited(good, [(readme.local_pos + 30, '<B', ord('r'))]),
        'local-shader-name-differs': lambda: edited(
            good, [(shader.local_pos + 30 + len(S) - 5, '<B', ord('X'))]),
        'local-method-differs': lambda: edited(good, [(readme.local_pos + 8, '<H', 0)]),
        'local-crc-differs': lambda: edited(good, [(readme.local_pos + 14, '<I', readme.crc ^ 1)]),
        'local-shader-crc-differs': lambda: edited(
            good, [(shader.local_pos + 14, '<I', shader.crc ^ 1)]),
        'local-size-differs': lambda: edited(good, [(readme.local_pos + 22, '<I', readme.usize + 7)]),
        'descriptor-differs': lambda: descriptor_differs(samples),
        'end-count-wrong': lambda: edited(good, [(a.end_pos + 8, '<H', n), (a.end_pos + 10, '<H', n)]),
        # Python's zipfile takes the last end record signature for the end
        # record, and a copy keeps the comment.
        'end-signature-in-comment': lambda: with_comment(
            good, a, b'VORDEL 10.1 PK\x05\x06 for Cairnholt'),
        'no-shaders-folder': lambda: no_shaders_folder(samples),
        # Not broken, but holding no pack where the tool looks for one.
        'pack-inside-a-zip': lambda: zip_of(
            [('README.md', README), ('VORDEL.zip', bytes(good))], zipfile.ZIP_STORED),
        'shaders-at-root': lambda: zip_of([('README.md', README)] + shader_items(samples, '')),
        'foreign-shaders-folder': lambda: zip_of(
            [('VORDEL/shaders/', b''), ('VORDEL/shaders/final.glsl', b'void main() {}\n'),
             ('VORDEL/shaders/world-1/composite.fsh', b'#version 120\n')]),
        'five-shaders-folders': lambda: zip_of(
            sum((shader_items(samples, f'{c}/shaders/') for c in 'ABCDE'), [])),
        # A folder entry where a shader's file would be.
        'shader-is-a-folder': lambda: zip_of([('README.md', README)] + [
            (name + '/', b'') if name.endswith('/composite.fsh') else (name, data)
            for name, data in shader_items(samples, 'shaders/')]),
        'line-too-long': lambda: zip_of([('README.md', README)] + [
            (name, b'x' * (1100 * 1024) + b'\n' if name.endswith('/composite.fsh') else data)
            for name, data in shader_items(samples, 'shaders/')]),
    }
    if kind not in kinds:
        raise SystemExit(f'no such broken pack: {kind}')
    Path(out).write_bytes(bytes(kinds[kind]()))


# --- checking a converted copy ------------------------------------------------

def first_line_end(text):
    i = text.find(b'\n')
    return b'\r\n' if i > 0 and text[i - 1:i] == b'\r' else b'\n'


def shader_names(archive, shader_list, pack_dir):
    wanted = {(pack_dir + f).encode() for f in Path(shader_list).read_text().split()}
    return {e.name for e in archive.entries if e.name in wanted}


def expected_content(entry_in, expected_dir, pack_dir):
    name = entry_in.name.decode()[len(pack_dir):]
    text = (Path(expected_dir) / name).read_bytes()
    if first_line_end(entry_in.content()) == b'\r\n':
        text = text.replace(b'\n', b'\r\n')
    return text


def deflated(text):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(text) + c.flush()


def local_fields(e, sizes_from_central):
    """The local header's fields as a copy must keep them. Where the sizes
    came after the data, the copy puts them in the header, so a zip64
    field may change."""
    crc, csize, usize = ((e.crc, e.csize, e.usize) if sizes_from_central
                         else (e.l_crc, e.l_csize, e.l_usize))
    extra = without_zip64(e.l_extra) if sizes_from_central else e.l_extra
    return dict(needed=e.l_needed, flags=e.l_flags & ~DATA_DESCRIPTOR_FLAG, method=e.l_method,
                time=e.l_time, date=e.l_date, crc=crc, csize=csize, usize=usize,
                name=e.l_name, extra=extra, data=e.raw_data)


def central_fields(e):
    return dict(made_by=e.made_by, needed=e.needed, flags=e.flags & ~DATA_DESCRIPTOR_FLAG,
                method=e.method, time=e.time, date=e.date, crc=e.crc, csize=e.csize,
                usize=e.usize, disk=e.disk, iattr=e.iattr, eattr=e.eattr, name=e.name,
                extra=without_zip64(e.extra), comment=e.comment)


def differences(what, got, want, ignored=()):
    return [f'{what}: {k} is {got[k]!r:.80}, input had {want[k]!r:.80}'
            for k in want if k not in ignored and got[k] != want[k]]


def check_well_formed(out):
    """Faults of OUT as an archive on its own, whatever its input."""
    faults = []
    ordered = sorted(out.entries, key=lambda e: e.local_pos)
    at = len(out.prefix)
    for e in ordered:
        n = e.name.decode(errors='replace')
        if e.local_pos != at:
            faults.append(f'{n}: local header at {e.local_pos}, the previous entry ends at {at}')
        at = e.end
        if (e.flags | e.l_flags) & DATA_DESCRIPTOR_FLAG or e.descriptor:
            faults.append(f'{n}: data descriptor (flag bit 3)')
        if e.l_name != e.name:
            faults.append(f'{n}: local name {e.l_name!r}')
        for field in ['method', 'flags', 'crc', 'csize', 'usize']:
            local = getattr(e, 'l_' + field)
            if local != getattr(e, field):
                faults.append(f'{n}: local {field} {local}, central {getattr(e, field)}')
        if e.method in (0, 8):
            try:
                text = e.content()
            except Broken as err:
                faults.append(str(err))
                continue
            if zlib.crc32(text) != e.crc or len(text) != e.usize:
                faults.append(f'{n}: data disagrees with its CRC or size')
    if at != out.cd_start:
        faults.append(f'the last entry ends at {at}, the central directory starts at {out.cd_start}')
    names = [e.name for e in out.entries]
    if len(set(names)) != len(names):
        faults.append('duplicate names')
    return faults


def check_copy(in_path, out_path, expected_dir, shader_list, pack_dir):
    inp = Archive(in_path, strict=False)
    try:
        out = Archive(out_path, strict=True)
    except Broken as err:
        return [f'{out_path}: {err}']
    faults = check_well_formed(out)
    if out.comment != inp.comment:
        faults.append(f'archive comment {out.comment!r}, input had {inp.comment!r}')
    if out.prefix not in (b'', inp.prefix):
        faults.append(f'{len(out.prefix)} bytes before the first entry that the input did not have')
    if [e.name for e in out.entries] != [e.name for e in inp.entries]:
        faults.append('entry names or their order differ from the input\'s')
        return faults
    in_order = [e.name for e in sorted(inp.entries, key=lambda e: e.local_pos)]
    if [e.name for e in sorted(out.entries, key=lambda e: e.local_pos)] != in_order:
        faults.append('local entries are not in the input\'s order')
    shaders = shader_names(inp, shader_list, pack_dir)
    if not shaders:
        faults.append(f'no shader entries under {pack_dir} in the input')
    for i, o in zip(inp.entries, out.entries):
        n = i.name.decode(errors='replace')
        if i.name in shaders:
            want = expected_content(i, expected_dir, pack_dir)
            # Everything but what the new text changes: method, time,
            # attributes and extra data stay.
            new_text = ['crc', 'csize', 'usize', 'data']
            faults += differences(n + ' local header', local_fields(o, True),
                                  local_fields(i, True), new_text)
            faults += differences(n + ' central record', central_fields(o),
                                  central_fields(i), new_text)
            try:
                got = o.content()
            except Broken as err:
                faults.append(str(err))
                continue
            if got != want:
                faults.append(f'{n}: not the expected conversion (first line {got[:60]!r})')
            elif o.method == 8 and o.raw_data != deflated(want):
                faults.append(f'{n}: deflated otherwise than by zlib level 6')
            continue
        descriptor = bool(i.l_flags & DATA_DESCRIPTOR_FLAG)
        faults += differences(n + ' local header', local_fields(o, descriptor),
                              local_fields(i, descriptor))
        faults += differences(n + ' central record', central_fields(o), central_fields(i))
    # And through Python's own reader, which tests every entry's CRC.
    try:
        with zipfile.ZipFile(out_path) as zf:
            bad = zf.testzip()
            if bad:
                faults.append(f'zipfile: {bad} fails its CRC')
    except (zipfile.BadZipFile, OSError, EOFError) as err:
        faults.append(f'zipfile: {err}')
    return faults


def expected_tree(in_path, tree, expected_dir, shader_list, pack_dir):
    """The files the converted copy should unpack to."""
    inp = Archive(in_path, strict=False)
    shaders = shader_names(inp, shader_list, pack_dir)
    with zipfile.ZipFile(in_path) as zf:
        for e in inp.entries:
            name = e.name.decode()
            target = Path(tree) / name
            if name.endswith('/'):
                target.mkdir(parents=True, exist_ok=True)
                continue
            target.parent.mkdir(parents=True, exist_ok=True)
            if e.name in shaders:
                target.write_bytes(expected_content(e, expected_dir, pack_dir))
            else:
                target.write_bytes(zf.read(name))


def dump(path):
    a = Archive(path, strict=False)
    print(f'prefix {len(a.prefix)} delta {a.delta} zip64 {a.zip64} comment {a.comment!r} '
          f'after end {len(a.after_end)}')
    for e in a.entries:
        print(f'{e.local_pos:6} {e.name.decode(errors="replace"):45} m{e.method} f{e.flags:#06x} '
              f'lf{e.l_flags:#06x} crc {e.crc:08x} {e.csize}/{e.usize} x{len(e.extra)}/'
              f'{len(e.l_extra)} dd {e.descriptor}')


def main(argv):
    cmd, args = argv[0], argv[1:]
    options = {}
    positional = []
    it = iter(args)
    for a in it:
        if a.startswith('--'):
            options[a[2:]] = True if a in ('--crlf',) else next(it)
        else:
            positional.append(a)
    if cmd == 'stage':
        skip = [options['skip']] if 'skip' in options else []
        print(stage(positional[0], positional[1], options.get('prefix', ''),
                    options.get('crlf', False), skip))
    elif cmd == 'make':
        make(positional[0], positional[1], positional[2],
             options.get('comment', '').encode(), options.get('stub'),
             options.get('ending'))
    elif cmd == 'break':
        break_pack(*positional)
    elif cmd == 'check-copy':
        faults = check_copy(*positional)
        for f in faults:
            print(f)
        return 1 if faults else 0
    elif cmd == 'expected-tree':
        expected_tree(*positional)
    elif cmd == 'names':
        for e in Archive(positional[0], strict=False).entries:
            print(e.name.decode())
    elif cmd == 'dump':
        dump(positional[0])
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
