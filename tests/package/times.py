#!/usr/bin/env python3
"""Checks that every time in the Windows download is the source's time:
each zip entry's time and the PE header's time stamp of duoptix.exe in it.

usage: times.py ZIP EPOCH

EPOCH is SOURCE_DATE_EPOCH, or the commit's time. A zip entry keeps a DOS
time, local and in steps of two seconds: Info-ZIP's zip rounds an odd
second up, and the package is made with TZ=UTC. Prints one line per
problem and exits 1 if there is any.
"""
import struct
import sys
import time
import zipfile

problems = []
path, epoch = sys.argv[1], int(sys.argv[2])

want = time.gmtime((epoch + 1) & ~1)[:6]
with zipfile.ZipFile(path) as archive:
    for info in archive.infolist():
        if info.date_time != want:
            problems.append("%s is dated %s, want %s (the source's time, UTC)"
                            % (info.filename, info.date_time, want))
    exe = archive.read("duoptix.exe")

if exe[:2] != b"MZ":
    problems.append("duoptix.exe is no PE file")
else:
    header = struct.unpack_from("<I", exe, 0x3C)[0]
    if exe[header:header + 4] != b"PE\0\0":
        problems.append("duoptix.exe has no PE header")
    else:
        stamp = struct.unpack_from("<I", exe, header + 8)[0]
        if stamp != epoch:
            problems.append("duoptix.exe's PE time stamp is %d, want %d"
                            % (stamp, epoch))

for problem in problems:
    print("package: " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
