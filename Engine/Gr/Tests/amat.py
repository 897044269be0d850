#!/usr/bin/env python3
"""AMAT material images for the material tests, written from the format's
tables alone (no code shared with the engine).

Commands on standard input, one per line; answers on standard output:
  image NAME            -> "NAME <hex>"     a named example or corrupted image
  random SEED COUNT     -> COUNT lines of "<hex>": random and mutated images
  translate SEED COUNT  -> lines "op FILE MODE", "flags FILE LAYER",
                           "sort INDEX ORDER", "mflags FILE DEF",
                           "texarray FILE SOURCE" (all ops and sort indices,
                           COUNT random flag words)
  decode HEX            -> "grmt <10 fields>" or "grmt none", then
                           "layer <op mode> <flags> <source> <transform> <texture>"
                           per 'GRSN' layer (translated), or "grsn none"
'DX9S' chunks are carried as opaque bytes.
"""
import random
import struct
import sys

SIG = b"AMAT"
VERSION = 4

OPS = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 7, 7: 8, 8: 9, 9: 10, 10: 11, 11: 12, 12: 13, 13: 14, 14: 15, 15: 6}
SORT = {0: 1, 1: 2, 2: 3, 3: 4, 4: 7, 5: 5, 6: 6, 7: 10, 8: 11, 9: 15, 10: 16, 11: 9}
MFLAGS = [(0x1, 0x4000), (0x2, 0x80000), (0x4, 0x80000), (0x8, 0x300000), (0x10, 0x40000000),
          (0x20, 0x20000), (0x40, 0x100000), (0x80, 0x4000000), (0x100, 0x400000)]


def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data


def image(*chunks, sig=SIG, version=VERSION):
    return sig + struct.pack("<I", version) + b"".join(chunks)


def grmt(tex_array=1, textures=1, transforms=0, sort_index=1, flags=0, cube=0, masks=(1, 1, 1, 1)):
    return chunk(b"GRMT", struct.pack("<BBBBHH4I", tex_array, textures, transforms, sort_index, flags, cube, *masks))


def grsn(layers):
    """layers: list of (op, texArray, transform, file flags, texture); the
    five arrays follow the header in this order."""
    n = len(layers)
    head = 24
    arrays = [[l[k] for l in layers] for k in range(5)]
    body = b""
    offsets = []
    for k in range(5):
        field = 12 + 4 * k                     # offset of the field from the tag
        start = 8 + head + len(body)           # offset of the array from the tag
        offsets.append(start - field)
        fmt = "<%di" % n if k in (1, 2, 4) else "<%dI" % n
        body += struct.pack(fmt, *arrays[k])
    return chunk(b"GRSN", struct.pack("<I5I", n, *offsets) + body)


def layer_flags(f):
    out = f & 0x3
    if f & 0x200000:
        out |= 0x4
    for bit in range(2, 15):
        if f & (1 << bit):
            out |= 1 << (bit + 1)
    if f & 0x10000:
        out |= 0x20000
    if f & 0x20000:
        out |= 0x40000
    if f & 0x100000:
        out |= 0x200000
    combine = out & 0x7
    if bin(combine).count("1") > 1:
        out &= ~0x7
    if out & 0x28 == 0x28:
        out &= ~0x28
    if out & 0x50 == 0x50:
        out &= ~0x50
    if out & 0x7 == 0:
        out &= ~0x78
    if out & 0x78 == 0:
        out &= ~0x7
    # A texture-less layer needs a combine (add, modulate, modulate x 2).
    if out & 0x200000 and out & 0x7 == 0:
        out &= ~0x200000
    return out


def material_flags(f):
    out = 0
    for bit, d in MFLAGS:
        if f & bit:
            out |= d
    return out


def tex_array(v):
    return v if v >= -3 else -2


EXAMPLES = {
    "minimal": image(grmt(), grsn([(0, 0, -1, 0, 0)])),
    "grsn_example": image(grmt(tex_array=2, textures=2, transforms=1), grsn([(0, 1, 0, 0x22, 1), (15, 0, -1, 0, 0)])),
    "empty16": image(chunk(b"XYZW", b"")),
    "short15": image(chunk(b"XYZW", b""))[:15],
    "twochunks": image(grmt(sort_index=3), grmt(sort_index=8), grsn([(0, 0, -1, 0, 0)])),
    "no_grmt": image(grsn([(0, 0, -1, 0, 0)])),
    "no_grsn": image(grmt()),
    "short7": b"AMAT\x04\x00\x00",
    "bad_signature": b"AMAX" + image(grmt())[4:],
    "bad_version": image(grmt(), version=3),
    "texarrayrange9": image(grmt(tex_array=9), grsn([(0, 0, -1, 0, 0)])),
    "transformrange9": image(grmt(transforms=9), grsn([(0, 0, -1, 0, 0)])),
    "two_textures": image(grmt(textures=2), grsn([(0, 0, -1, 0, 0)])),
    "cube_mask": image(grmt(cube=1), grsn([(0, 0, -1, 0, 0)])),
    "two_transforms": image(grmt(transforms=2), grsn([(0, 0, -1, 0, 0)])),
    "short_grmt": image(chunk(b"GRMT", bytes(23)), grsn([(0, 0, -1, 0, 0)])),
    "grsn_outside": image(grmt(), chunk(b"GRSN", struct.pack("<I5I", 1000, 20, 16, 12, 8, 4) + bytes(20))),
    "grsn_short": image(grmt(), chunk(b"GRSN", struct.pack("<I", 1))),
    "size_past_end": image(grmt(), chunk(b"GRSN", b"")[:4] + struct.pack("<I", 1000)),
    "bad_indices": image(grmt(), grsn([(0, 0, 7, 0, 5)])),
    "dx9s": image(grmt(), grsn([(0, 0, -1, 0, 0)]), chunk(b"DX9S", bytes(range(40)))),
    "translucent": image(grmt(flags=0x80 | 0x100 | 0x1, sort_index=8), grsn([(3, 0, -1, 0, 0)])),
}


def random_image(rng):
    n = rng.randint(0, 6)
    layers = [(rng.randint(0, 17), rng.randint(-8, 3), rng.randint(-2, 3), rng.getrandbits(32) & 0x3FFFFF,
               rng.randint(-1, 3)) for _ in range(n)]
    chunks = []
    if rng.random() < 0.9:
        chunks.append(grmt(rng.randint(0, 9), rng.randint(0, 4), rng.randint(0, 9), rng.randint(0, 13),
                           rng.getrandbits(9), rng.getrandbits(4), [rng.getrandbits(4) for _ in range(4)]))
    if n and rng.random() < 0.9:
        chunks.append(grsn(layers))
    if rng.random() < 0.3:
        chunks.append(chunk(b"DX9S", bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 64)))))
    rng.shuffle(chunks)
    return image(*chunks)


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        kind = rng.randint(0, 3)
        if kind == 0 and data:
            data[rng.randrange(len(data))] ^= 1 << rng.randint(0, 7)
        elif kind == 1 and len(data) >= 4:
            p = rng.randrange(len(data) - 3)
            data[p:p + 4] = struct.pack("<I", rng.choice([0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, rng.getrandbits(32)]))
        elif kind == 2:
            data = data[:rng.randint(0, len(data))]
        else:
            data += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 16)))
    return bytes(data)


def decode(data):
    out = []

    def find(tag):
        if len(data) < 16:
            return None
        pos = 8
        while pos < len(data):
            if len(data) - pos < 8:
                return None
            size = struct.unpack_from("<I", data, pos + 4)[0]
            if size > len(data) - pos - 8:
                return None
            if data[pos:pos + 4] == tag:
                return pos, size
            pos += 8 + size
        return None

    g = find(b"GRMT")
    if g and g[1] >= 24:
        fields = struct.unpack_from("<BBBBHH4I", data, g[0] + 8)
        out.append("grmt " + " ".join(str(v) for v in fields))
    else:
        out.append("grmt none")
    s = find(b"GRSN")
    layers = None
    if s and s[1] >= 24:
        n = struct.unpack_from("<I", data, s[0] + 8)[0]
        starts = []
        for k in range(5):
            field = 12 + 4 * k
            start = field + struct.unpack_from("<I", data, s[0] + field)[0]
            if start + 4 * n > 8 + s[1]:
                starts = None
                break
            starts.append(s[0] + start)
        if starts is not None and n:
            layers = []
            for i in range(n):
                op, ta, tr, fl, tx = [struct.unpack_from("<I" if k in (0, 3) else "<i", data, starts[k] + 4 * i)[0]
                                      for k in range(5)]
                layers.append("layer %d %d %d %d %d" % (OPS.get(op, 0), layer_flags(fl), tex_array(ta), tr, tx))
    out += layers if layers is not None else ["grsn none"]
    return out


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "image":
            print(words[1], EXAMPLES[words[1]].hex())
        elif words[0] == "random":
            rng = random.Random(int(words[1]))
            seeds = list(EXAMPLES.values())
            for _ in range(int(words[2])):
                if rng.random() < 0.5:
                    print(mutate(rng, rng.choice(seeds)).hex() or "-")
                else:
                    data = random_image(rng)
                    print((mutate(rng, data) if rng.random() < 0.5 else data).hex() or "-")
        elif words[0] == "translate":
            rng = random.Random(int(words[1]))
            for op in range(18):
                print("op", op, OPS.get(op, 0))
            for index in range(14):
                print("sort", index, SORT.get(index, 2))
            for v in (-1, -2, -3, -4, -7, 0, 5):
                print("texarray", v, tex_array(v))
            for _ in range(int(words[2])):
                f = rng.getrandbits(32) & rng.choice([0x3, 0x7F, 0x3FFFFF, 0xFFFFFFFF])
                print("flags", f, layer_flags(f))
                m = rng.getrandbits(16)
                print("mflags", m, material_flags(m))
        elif words[0] == "decode":
            print("\n".join(decode(bytes.fromhex(words[1]) if len(words) > 1 else b"")))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
