#!/usr/bin/env python3
"""Writes a synthetic shader pack of a chosen size for load and crash tests.

    make_pack.py SHADERS_DIR SIZE [--seed N]

SIZE is a byte count with an optional K or M suffix (1M = 1048576). The
twelve files that a conversion run rewrites are created in SHADERS_DIR; the
two composite shaders take most of the size, and every line rule of the
converter fires in them many times over. The same size and seed always give
the same bytes, so a pack can be regenerated instead of stored.

The text only looks like GLSL; it is not meant to compile.
"""

import argparse
import os
import random
import sys

# The twelve file names in the order a run processes them, kept once for
# all the tests in tests/shader_files.txt.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                       "tests", "shader_files.txt")) as _names:
    SHADER_FILES = _names.read().split()
VERTEX_FILES = [name for name in SHADER_FILES if name.endswith(".vsh")]
COMPOSITE = "composite.fsh"
COMPOSITE1 = "composite1.fsh"

# Share of the total size per file: the composite shaders are the long ones,
# composite1 the longest, as in the real pack.
VERTEX_SHARE = 0.02
COMPOSITE_SHARE = 0.30

# Lines that trigger the converter's rules, byte for byte. Note the tab in
# the ComputeFakeSkyReflection header.
VERSION = "#version 120"
POSITION = "\tgl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex;"
WORLD_POSITION = "\tvec4 worldposition = vec4(0.0f);"
CURRENT_DECL = ("\tvec3 currentPosition = convertCameraSpaceToScreenSpace"
                "(cameraSpaceVectorPosition);")
CURRENT_ASSIGN = ("\t\tcurrentPosition = convertCameraSpaceToScreenSpace"
                  "(cameraSpaceVectorPosition);")
CLOUD_PLANE = "void CloudPlane(inout SurfaceStruct surface)"
FAKE_SKY = "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {"
WORLD_VECTOR = ("\tvec4 worldVector = gbufferModelViewInverse * "
                "(-GetViewSpacePosition(texcoord.st));")
VIEW_SPACE = "\tsurface.viewSpacePosition = GetViewSpacePosition(texcoord.st);"

# Near misses: each differs from a rule's pattern by one detail and must come
# through unchanged.
NEAR_MISSES = [
    "\tgl_Position=ftransform();",
    "\tgl_Position += vec4(0.0);",
    "vec4 ComputeFakeSkyReflection(in SurfaceStruct surface) {",
    "\tvec4 worldposition = vec4(0.0);",
    "void CloudPlane(in SurfaceStruct surface)",
]

IDENTS = ["color", "normal", "texcoord", "lmcoord", "viewPos", "worldPos",
          "fogFactor", "depth", "sunlight", "skylight", "albedo", "specular",
          "shadowPos", "reflection", "noise", "wave", "cloudDensity"]
TYPES = ["float", "vec2", "vec3", "vec4"]
FUNCS = ["texture2D(gcolor, texcoord.st)", "normalize(normal)",
         "mix(color, fogColor, fogFactor)", "dot(normal, sunVector)",
         "pow(skylight, 2.2)", "clamp(depth, 0.0, 1.0)",
         "gbufferProjectionInverse * vec4(texcoord.st, depth, 1.0)",
         "texture2D(gdepthtex, texcoord.st).x"]


def filler_pool(rng, count):
    """Ordinary statements; most lines of every file are drawn from these."""
    pool = []
    for _ in range(count):
        kind = rng.randrange(6)
        a, b = rng.choice(IDENTS), rng.choice(IDENTS)
        n = rng.randrange(100000)
        if kind == 0:
            pool.append(f"\t{rng.choice(TYPES)} {a}{n} = {rng.choice(FUNCS)};")
        elif kind == 1:
            pool.append(f"\t{a} = {b} * {n / 1000.0:.3f};")
        elif kind == 2:
            pool.append(f"\t// {a} adjusted for {b}, step {n}")
        elif kind == 3:
            pool.append(f"\tif ({a}.x > {n / 100000.0:.5f}) {b} += {a};")
        elif kind == 4:
            pool.append("")
        else:
            pool.append(f"\t\t{a}{n}.rgb *= vec3({rng.random():.4f});")
    return pool


class Writer:
    """Collects lines until the file has reached its byte budget."""

    def __init__(self, rng, pool, budget, crlf_every=0):
        self.rng, self.pool, self.budget = rng, pool, budget
        self.crlf_every = crlf_every
        self.parts = []
        self.size = 0
        self.count = 0

    def full(self):
        return self.size >= self.budget

    def line(self, text):
        self.count += 1
        end = "\r\n" if self.crlf_every and self.count % self.crlf_every == 0 \
            else "\n"
        self.parts.append(text + end)
        self.size += len(text) + len(end)

    def filler(self, low, high):
        for text in self.rng.choices(self.pool, k=self.rng.randint(low, high)):
            self.line(text)

    def data(self, final_line_end=True):
        text = "".join(self.parts)
        if not final_line_end:
            text = text.rstrip("\r\n")
        return text.encode("latin-1")


def vertex_shader(rng, pool, budget, crlf_every):
    w = Writer(rng, pool, budget, crlf_every)
    w.line(VERSION)
    w.line("varying vec4 texcoord;")
    while not w.full():
        w.line(f"void stage{w.count}() {{")
        w.filler(3, 40)
        w.line(POSITION)
        w.filler(0, 10)
        if rng.random() < 0.2:
            w.line(rng.choice(NEAR_MISSES))
        if rng.random() < 0.05:
            # Only the first version line of a file gets the uniforms.
            w.line(VERSION)
        w.line("}")
    return w


def composite_shader(rng, pool, budget):
    w = Writer(rng, pool, budget, crlf_every=97)
    w.line(VERSION)
    while not w.full():
        w.line(f"vec4 deferred{w.count}(in SurfaceStruct surface) {{")
        w.filler(5, 40)
        w.line(WORLD_POSITION)
        w.filler(0, 20)
        # composite1's patterns, which must not fire here.
        w.line(rng.choice([CURRENT_DECL, WORLD_VECTOR, VIEW_SPACE, FAKE_SKY]))
        w.filler(0, 5)
        if rng.random() < 0.3:
            w.line(POSITION)
        w.line("}")
    return w


def composite1_shader(rng, pool, budget):
    w = Writer(rng, pool, budget)
    w.line(VERSION)
    while not w.full():
        w.line(CLOUD_PLANE)
        w.line("{")
        w.line("\t//Initialize view ray")
        w.filler(2, 20)
        w.line(WORLD_VECTOR)
        w.filler(2, 30)
        w.line("}")
        w.line(FAKE_SKY)
        w.line("\tvec4 dropped = vec4(0.0);")
        w.filler(2, 20)
        w.line(VIEW_SPACE)
        w.filler(2, 30)
        w.line(CURRENT_DECL)
        w.filler(1, 10)
        w.line(CURRENT_ASSIGN)
        w.filler(1, 10)
        w.line(rng.choice([WORLD_POSITION, POSITION] + NEAR_MISSES))
        w.line("}")
    return w


def parse_size(text):
    scale = {"K": 1 << 10, "M": 1 << 20}.get(text[-1:].upper(), 1)
    digits = text[:-1] if scale > 1 else text
    return int(float(digits) * scale)


def make_pack(directory, total, seed=1):
    rng = random.Random(seed)
    pool = filler_pool(rng, 4096)
    os.makedirs(directory, exist_ok=True)
    files = {}
    for index, name in enumerate(VERTEX_FILES):
        # A few files with Windows line ends, one without a final line end.
        crlf_every = 1 if name == "gbuffers_basic.vsh" else 0
        w = vertex_shader(rng, pool, int(total * VERTEX_SHARE), crlf_every)
        files[name] = w.data(final_line_end=(index != 3))
    files[COMPOSITE] = composite_shader(
        rng, pool, int(total * COMPOSITE_SHARE)).data()
    rest = total - sum(len(data) for data in files.values())
    files[COMPOSITE1] = composite1_shader(rng, pool, max(rest, 0)).data()
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", help="the shaders folder to write")
    parser.add_argument("size", help="total size, e.g. 64M, 512K or 1000")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    files = make_pack(args.directory, parse_size(args.size), args.seed)
    total = sum(len(data) for data in files.values())
    largest = max(len(data) for data in files.values())
    print(f"{args.directory}: {len(files)} files, {total} bytes, "
          f"largest {largest} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
