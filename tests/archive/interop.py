"""Python's side of the zip interop test.

  interop.py make SOURCE OUT      archives made by Python's zipfile, and by
                                  hand where no tool makes the layout
  interop.py check SOURCE COPY    COPY holds SOURCE's files, the .txt ones
                                  in capitals, and zipfile finds it sound
"""
import io
import os
import struct
import sys
import zipfile
import zlib

PASSWORD = b"secret"


def files_of(source):
    found = []
    for folder, _, names in os.walk(source):
        for name in names:
            path = os.path.join(folder, name)
            found.append(os.path.relpath(path, source).replace(os.sep, "/"))
    return sorted(found)


def read(source, name):
    with open(os.path.join(source, name), "rb") as f:
        return f.read()


class Unseekable(io.RawIOBase):
    """A pipe, as far as zipfile can tell: it writes data descriptors."""

    def __init__(self, path):
        self.file = open(path, "wb")

    def writable(self):
        return True

    def write(self, data):
        return self.file.write(data)

    def close(self):
        self.file.close()
        super().close()


def method_for(name):
    return zipfile.ZIP_STORED if name.endswith(".bin") else zipfile.ZIP_DEFLATED


def make_with_zipfile(source, path, streamed, zip64):
    target = Unseekable(path) if streamed else path
    with zipfile.ZipFile(target, "w") as archive:
        archive.comment = b"made by python"
        archive.writestr(zipfile.ZipInfo("shaders/"), b"")
        for name in files_of(source):
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 17, 12, 30, 0))
            info.compress_type = method_for(name)
            with archive.open(info, "w", force_zip64=zip64) as entry:
                entry.write(read(source, name))
    if streamed:
        target.close()


def make_by_hand(source, path, stub, last_extra=b""):
    """Every size and offset in zip64 form, in both headers, and zip64 end
    records: what a zip64 writer makes of entries that would not need it.
    The last central record's extra data ends in LAST_EXTRA."""
    out = bytearray(stub)
    central = bytearray()
    names = files_of(source)
    for name in names:
        data = read(source, name)
        crc = zlib.crc32(data)
        packed = data
        method = 0
        if name.endswith(".txt"):
            compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = compressor.compress(data) + compressor.flush()
            method = 8
        offset = len(out) - len(stub)
        raw_name = name.encode()
        local_extra = struct.pack("<HHQQ", 1, 16, len(data), len(packed))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, method, 0x6000,
                           0x58A1, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(raw_name),
                           len(local_extra))
        out += raw_name + local_extra + packed
        central_extra = struct.pack("<HHQQQ", 1, 24, len(data), len(packed),
                                    offset)
        if name == names[-1]:
            central_extra += last_extra
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 45,
                               0, method, 0x6000, 0x58A1, crc, 0xFFFFFFFF,
                               0xFFFFFFFF, len(raw_name), len(central_extra),
                               0, 0, 0, 0o100644 << 16, 0xFFFFFFFF)
        central += raw_name + central_extra
    count = len(files_of(source))
    directory = len(out) - len(stub)
    out += central
    record = len(out) - len(stub)
    out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count,
                       count, len(central), directory)
    out += struct.pack("<IIQI", 0x07064B50, 0, record, 1)
    comment = b"made by hand"
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF,
                       0xFFFFFFFF, 0xFFFFFFFF, len(comment)) + comment
    with open(path, "wb") as f:
        f.write(out)


def unknown_block(data):
    return struct.pack("<HH", 0xCAFE, len(data)) + data


# What ends the central directory of a copy that has no zip64 end records,
# and what a reader takes for a zip64 locator there: one of a second disk,
# and one of a zip64 end record, both in an extra block.
LOCATOR_OF_A_SECOND_DISK = unknown_block(
    struct.pack("<IIQI", 0x07064B50, 1, 0, 2))
RECORD_OF_NO_ENTRIES = unknown_block(
    struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 0, 0, 0, 0) +
    struct.pack("<IIQI", 0x07064B50, 0, 0, 1))


def make(source, out):
    make_with_zipfile(source, os.path.join(out, "python.zip"), False, False)
    make_with_zipfile(source, os.path.join(out, "python-stream.zip"), True,
                      False)
    make_with_zipfile(source, os.path.join(out, "python-zip64.zip"), False,
                      True)
    make_with_zipfile(source, os.path.join(out, "python-zip64-stream.zip"),
                      True, True)
    make_by_hand(source, os.path.join(out, "zip64-by-hand.zip"), b"")
    make_by_hand(source, os.path.join(out, "zip64-by-hand-stub.zip"),
                 b"MZ self-extractor stub" + bytes(200))
    make_by_hand(source, os.path.join(out, "zip64-locator-in-extra.zip"), b"",
                 LOCATOR_OF_A_SECOND_DISK)
    make_by_hand(source, os.path.join(out, "zip64-record-in-extra.zip"), b"",
                 RECORD_OF_NO_ENTRIES)


def check(source, copy):
    expected = {name: read(source, name) for name in files_of(source)}
    with zipfile.ZipFile(copy) as archive:
        archive.setpassword(PASSWORD)
        bad = archive.testzip()
        if bad is not None:
            sys.exit("%s: bad CRC in %s" % (copy, bad))
        seen = set()
        for info in archive.infolist():
            if info.is_dir():
                continue
            if info.flag_bits & 0x08 and not info.flag_bits & 0x01:
                sys.exit("%s: %s still has a data descriptor" %
                         (copy, info.filename))
            data = archive.read(info)
            want = expected.get(info.filename)
            if want is None:
                sys.exit("%s: unexpected entry %s" % (copy, info.filename))
            if info.filename.endswith(".txt") and not info.flag_bits & 0x01:
                want = want.upper()
            if data != want:
                sys.exit("%s: %s has other contents" % (copy, info.filename))
            seen.add(info.filename)
        missing = set(expected) - seen
        if missing:
            sys.exit("%s: entries lost: %s" % (copy, sorted(missing)))


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("make", "check"):
        sys.exit(__doc__)
    (make if sys.argv[1] == "make" else check)(sys.argv[2], sys.argv[3])
