#!/usr/bin/env python3
"""Writes and reads the map's "Occluders" chunk: the header (u32 magic
"BCUF", u32 version 1), then sub-chunk 0 with a compact header (its id
byte only): u16 N and N records of byte c (vertex count), u32 value and c
points of three floats. Nothing follows.

  OccludersChunk.py check      writes random chunks and reads them back
"""
import struct
import sys

MAGIC = 0x46554342
VERSION = 1


def write(occluders, magic=MAGIC, version=VERSION):
    """occluders: (value, [(x, y, z), ...]) each."""
    out = struct.pack('<II', magic, version) + bytes([0]) + struct.pack('<H', len(occluders))
    for value, points in occluders:
        out += bytes([len(points)]) + struct.pack('<I', value)
        for p in points:
            out += struct.pack('<3f', *p)
    return out


def read(data):
    """The (value, points) records; ValueError on a bad chunk."""
    if len(data) < 11:
        raise ValueError('short chunk')
    magic, version = struct.unpack_from('<II', data, 0)
    if magic != MAGIC or version != VERSION:
        raise ValueError('not an occluders chunk of version 1')
    if data[8] != 0:
        raise ValueError('sub-chunk 0 missing')
    (n,) = struct.unpack_from('<H', data, 9)
    at = 11
    out = []
    for _ in range(n):
        if at + 5 > len(data):
            raise ValueError('cut record')
        c = data[at]
        (value,) = struct.unpack_from('<I', data, at + 1)
        at += 5
        if at + 12 * c > len(data):
            raise ValueError('cut record')
        points = [struct.unpack_from('<3f', data, at + 12 * k) for k in range(c)]
        at += 12 * c
        out.append((value, points))
    return out


def check():
    import random
    rng = random.Random(7)
    for _ in range(50):
        occ = [(rng.getrandbits(32), [tuple(float(struct.unpack('<f', struct.pack('<f', rng.uniform(-1e4, 1e4)))[0])
                                             for _ in range(3)) for _ in range(rng.choice([3, 4, 4, 5]))])
               for _ in range(rng.randrange(0, 20))]
        if read(write(occ)) != occ:
            return 1
    return 0


if __name__ == '__main__':
    if sys.argv[1:] == ['check']:
        sys.exit(check())
    sys.stderr.write(__doc__)
    sys.exit(2)
