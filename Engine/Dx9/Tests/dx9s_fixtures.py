"""'DX9S' chunk fixtures for the chunk-program tests, written with
Tools/mk_amat.py (layout) and Tools/d3dtok.py (programs).

Prints for each name a line "chunk HEX" and then a line "range FIELD BYTES
NAME?" for every self-relative offset field of the chunk with the byte
length of what it names (0 and NAME? = 1 for a zero-terminated name), found
by walking the chunk with the layout below
(not with the writer's labels), so a test can move each range one byte past
the chunk's end.

Named fixtures:
  base        two textures, a pixel and a vertex shader with constants,
              techniques "high" (vs 1.1 / ps 2.0, two passes, the second
              with a generated vertex shader and three stages) and "low".
  stages:<n>  one technique of one pass with n stages.
  badstate    a pass naming render state 7, which has no default.
  badsampler  a texture naming sampler state 3, which has no default.
  tech:<list> techniques only, for the choice tables: <list> is
              name/vs/ps entries joined by ",", e.g. "high/0101/0200".
"""
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.environ["KV_TOOLS"])
import d3dtok  # noqa: E402
import mk_amat  # noqa: E402

PS = d3dtok.assemble("""ps_2_0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mul r0, r0, c0
mov oC0, r0
""")
VS = d3dtok.assemble("""vs_1_1
dcl_position v0
dcl_texcoord v1
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
mov oT0, v1
""")

BILINEAR = {5: 2, 6: 2, 7: 0}
CLAMP = {1: 3, 2: 3, 5: 2, 6: 2}


def base():
    shaders = [(PS, [("matTint", 0, 1)]), (VS, [("grWorldViewProj", 0, 4), ("matScroll", 4, 1)])]
    textures = [(7, BILINEAR), (9, CLAMP), (11, {})]
    stages = [(0x10000, 0x1), (0x100 | 0x10000, 0x102), (0xFFFFFFFF, 0xFFFFFFFF)]
    high = ("high", 0x0101, 0x0200, [
        ({19: 5, 20: 6, 27: 1}, [0, 1], 0, 1, 0x300, 0x1 | 0x100),
        ({}, [1, 2], 0, 2, 0x200, 0x2 | 0x80, stages),
    ])
    low = ("low", 0x0101, 0x0101, [({}, [0], 0, 1, 0, 0)])
    return mk_amat.dx9s(textures, shaders, [high, low])


def techniques(listing):
    shaders = [(PS, [])]
    techs = []
    for entry in listing.split(","):
        name, vs, ps = entry.split("/")
        techs.append((name, int(vs, 16), int(ps, 16), [({}, [], 0, 1, 0, 0)]))
    return mk_amat.dx9s([], shaders, techs)


def single(states=None, texture_states=None, stages=()):
    shaders = [(PS, [("matTint", 0, 1)])]
    textures = [(3, texture_states or BILINEAR)]
    tech = ("high", 0x0101, 0x0200, [(states or {}, [0], 0, 1, 0, 0, list(stages))])
    return mk_amat.dx9s(textures, shaders, [tech])


def build(name):
    if name == "base":
        return base()
    kind, _, arg = name.partition(":")
    if kind == "stages":
        return single(stages=[(0x10000, 0xFFFFFFFF)] * int(arg))
    if kind == "badstate":
        return single(states={7: 1})
    if kind == "badsampler":
        return single(texture_states={3: 1})
    return techniques(arg)


def u32(data, pos):
    return struct.unpack_from("<I", data, pos)[0]


def target(data, field):
    return field + struct.unpack_from("<i", data, field)[0]


def ranges(data):
    """Every offset field with the length it names, by the chunk layout."""
    out = []

    def add(field, length, name=0):
        out.append([field, length, name])
        return target(data, field)

    textures = add(12, 4 * u32(data, 8))
    for i in range(u32(data, 8)):
        tex = add(textures + 4 * i, 12)
        if u32(data, tex + 4):
            add(tex + 8, 4 * u32(data, tex + 4))
    shaders = add(20, 4 * u32(data, 16))
    for i in range(u32(data, 16)):
        rec = add(shaders + 4 * i, 8 + u32(data, target(data, shaders + 4 * i) + 4))
        add(rec + 12, 4 * u32(data, rec + 8))
        count = u32(data, rec + 16)
        if count:
            add(rec + 20, 4 * count)
            names = add(rec + 24, 4 * count)
            for k in range(count):
                add(names + 4 * k, 0, 1)
    techs = add(28, 4 * u32(data, 24))
    for t in range(u32(data, 24)):
        tech = add(techs + 4 * t, 28)
        add(tech + 8, 0, 1)
        passes = add(tech + 20, 4 * u32(data, tech + 16))
        for p in range(u32(data, tech + 16)):
            rec = add(passes + 4 * p, 52)
            if u32(data, rec + 8):
                add(rec + 12, 4 * u32(data, rec + 8))
            if u32(data, rec + 16):
                add(rec + 20, 4 * u32(data, rec + 16))
            if u32(data, rec + 32):
                add(rec + 36, 4 * u32(data, rec + 32))
                add(rec + 40, 4 * u32(data, rec + 32))
    return out


def main():
    for name in sys.stdin.read().split():
        data = build(name)
        print("chunk", data.hex())
        for field, length, is_name in ranges(data):
            print("range", field, length, is_name)


main()
