#!/usr/bin/env python3
"""Checks the version resource and the manifest inside a Windows .exe,
and that the banner the program prints carries the same notice.

usage: exe_resources.py EXE VERSION CONSOLE_TEXT

CONSOLE_TEXT is what the program printed on starting, for its banner.

Reads the resources with wrestool (Debian package icoutils). Prints one
line per problem and exits 1 if there is any.
"""
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_VERSION = 16
RT_MANIFEST = 24

WANT_STRINGS = {
    "FileDescription": "Duoptix shader pack stereo converter",
    "ProductName": "Duoptix",
    "OriginalFilename": "duoptix.exe",
    "InternalName": "duoptix",
    "LegalCopyright": "(c) 2026 Tavrin. All rights reserved.",
}

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}

problems = []


def problem(text):
    problems.append(text)


def wrestool(*args):
    return subprocess.run(["wrestool", *args], check=True,
                          stdout=subprocess.PIPE).stdout


def parse_node(data, offset):
    """One VS_VERSIONINFO-style node: (key, value bytes, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    # Text values count UTF-16 units, and compilers disagree on whether the
    # terminating zero is counted, so text is read up to its first zero.
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_start:min(value_start + value_bytes, end)]
    children = []
    child = (value_start + value_bytes + 3) & ~3
    while child < end:
        node = parse_node(data, child)
        children.append(node)
        child = (node[3] + 3) & ~3
    return key, value, children, end


def text(value):
    return value.decode("utf-16-le").split("\0", 1)[0]


def check_version(exe, version):
    data = wrestool("-x", "--raw", "--type=%d" % RT_VERSION, exe)
    key, fixed, children, _ = parse_node(data, 0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        problem("version resource: no VS_VERSION_INFO with fixed file info")
        return
    (signature, _, file_ms, file_ls, product_ms, product_ls, _, _, _,
     file_type, _, _, _) = struct.unpack("<13I", fixed)
    if signature != 0xFEEF04BD:
        problem("version resource: bad fixed file info signature")
    numbers = [int(n) for n in version.split(".")]
    numbers += [0] * (4 - len(numbers))
    want_ms = numbers[0] << 16 | numbers[1]
    want_ls = numbers[2] << 16 | numbers[3]
    for name, ms, ls in (("file", file_ms, file_ls),
                         ("product", product_ms, product_ls)):
        if (ms, ls) != (want_ms, want_ls):
            problem("version resource: fixed %s version %d.%d.%d.%d, want %s"
                    % (name, ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF,
                       ".".join(map(str, numbers))))
    if file_type != 1:  # VFT_APP
        problem("version resource: file type %d is not an application"
                % file_type)

    tables = {}
    translations = []
    for block_key, _, block_children, _ in children:
        if block_key == "StringFileInfo":
            for table_key, _, strings, _ in block_children:
                tables[table_key.upper()] = {
                    k: text(v) for k, v, _, _ in strings}
        elif block_key == "VarFileInfo":
            for var_key, var_value, _, _ in block_children:
                if var_key == "Translation":
                    for i in range(0, len(var_value) - 3, 4):
                        translations.append(
                            "%04X%04X" % struct.unpack_from("<HH", var_value, i))
    # Explorer looks the strings up under the language and code page that
    # Translation names; a table under any other pair stays unseen.
    if not translations or translations[0] not in tables:
        problem("version resource: Translation %s names none of the string "
                "tables %s" % (translations, sorted(tables)))
        return
    strings = tables[translations[0]]
    want = dict(WANT_STRINGS, FileVersion=version, ProductVersion=version)
    for name, value in sorted(want.items()):
        if strings.get(name) != value:
            problem("version resource: %s is %r, want %r"
                    % (name, strings.get(name), value))


def check_manifest(exe):
    data = wrestool("-x", "--raw", "--type=%d" % RT_MANIFEST, "--name=1", exe)
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        problem("manifest: not well-formed XML: %s" % error)
        return

    def find(local_name):
        return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == local_name]

    levels = [e.get("level") for e in find("requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problem("manifest: execution level %s, want asInvoker" % levels)
    long_paths = [(e.text or "").strip().lower() for e in find("longPathAware")]
    if long_paths != ["true"]:
        problem("manifest: longPathAware %s, want true" % long_paths)
    systems = {(e.get("Id") or "").lower() for e in find("supportedOS")}
    if systems != SUPPORTED_OS:
        problem("manifest: supportedOS %s, want %s"
                % (sorted(systems), sorted(SUPPORTED_OS)))


def main():
    exe, version, console = sys.argv[1:]
    listing = wrestool("-l", exe).decode()
    entries = re.findall(r"--type=(\d+) --name=(\S+)", listing)
    versions = [name for kind, name in entries if int(kind) == RT_VERSION]
    manifests = [name for kind, name in entries if int(kind) == RT_MANIFEST]
    # Windows reads resource 1 only; a second manifest means two toolchains
    # both added one, and the one that wins is not ours to choose.
    if manifests != ["1"]:
        problem("manifests %s, want exactly one, resource 1" % manifests)
    if len(versions) != 1:
        problem("%d version resources, want one" % len(versions))
    if versions:
        check_version(exe, version)
    if "1" in manifests:
        check_manifest(exe)

    # The notice in Explorer's details and the one the program prints at
    # start are meant to be the same words.
    with open(console, encoding="ascii", errors="replace") as f:
        notice = "Duoptix " + WANT_STRINGS["LegalCopyright"]
        if notice not in f.read().splitlines():
            problem("the program's banner has no line %r" % notice)

    for line in problems:
        print("exe_resources: " + line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
