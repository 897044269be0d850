#!/usr/bin/env python3
"""Cloth records for MdlClothTest.cpp, written and read back with
Tools/MdlPack.py.

  pack OUT            writes a packed cloth section (head and two records):
                      a 6 x 4 grid pinned along one edge with one texture set,
                      bending on, a reduced mesh asked for; and a 3 x 3 grid
                      with no texture set, no reduced mesh, a word table over
                      every vertex
  check PACKED OUT    reads the unpacked section OUT with MdlPack's reader,
                      compares it with the packed records and prints "ok" or
                      the first difference
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools"))
import MdlPack  # noqa: E402


def grid(cols, rows, sets):
    """Vertices of a cols x rows grid, the first row first (those are the
    locked ones), and its triangles."""
    vertices = []
    for y in range(rows):
        for x in range(cols):
            uvs = [(x / (cols - 1), y / (rows - 1))] * sets
            vertices.append((float(x), float(y) * 1.25, 0.1 * math.sin(x + y), uvs))
    indices = []
    for y in range(rows - 1):
        for x in range(cols - 1):
            a = y * cols + x
            b, c, d = a + 1, a + cols, a + cols + 1
            indices += [a, b, d, a, d, c]
    return vertices, indices


def records():
    v1, i1 = grid(6, 4, 1)
    v2, i2 = grid(3, 3, 0)
    first = {"a": [7, 8], "b": [9], "copied0": 0, "flags": 0, "copied1": 0x01020304, "copied2": 5, "bending": 1,
             "sets": 1, "locked": 6, "words": [100 + k for k in range(6)], "vertices": v1, "indices": i1,
             "c": [bytes(range(36))], "d": [(7, 255), (20, 51), (3, 9)]}
    second = {"a": [], "b": [], "copied0": 0, "flags": MdlPack.CLOTH_FLAG_NO_REDUCED | MdlPack.CLOTH_FLAG_ALL_WORDS,
              "copied1": 0, "copied2": 0, "bending": 0, "sets": 0, "locked": 3,
              "words": [200 + k for k in range(9)], "vertices": v2, "indices": i2, "c": [], "d": []}
    return [first, second]


def check(packed_path, out_path):
    recs = records()
    with open(out_path, "rb") as f:
        data = f.read()
    try:
        got = MdlPack.read_unpacked_cloth_section(data)
    except ValueError as e:
        return "reader refused: %s" % e
    if len(got) != len(recs):
        return "%d records, %d packed" % (len(got), len(recs))
    for k, (p, u) in enumerate(zip(recs, got)):
        nv, ni = len(p["vertices"]), len(p["indices"])
        if (u["nv"], u["ni"], u["locked"], u["sets"], u["bending"]) != (nv, ni, p["locked"], p["sets"], p["bending"]):
            return "record %d: counts differ" % k
        if u["copied"] != (p["copied0"], p["copied1"], p["copied2"]):
            return "record %d: copied fields differ" % k
        if u["a"] != struct.pack("<%dI" % len(p["a"]), *p["a"]) or u["b"] != struct.pack("<%dI" % len(p["b"]), *p["b"]):
            return "record %d: tables A and B differ" % k
        if u["c"] != b"".join(p["c"]):
            return "record %d: C records differ" % k
        if sorted(struct.unpack("<%dI" % (len(u["words"]) // 4), u["words"])) != sorted(p["words"]):
            return "record %d: word table is not a permutation of the packed one" % k
        if (u["flags"] & ~MdlPack.CLOTH_FLAG_NO_REDUCED) != (p["flags"] & ~MdlPack.CLOTH_FLAG_NO_REDUCED):
            return "record %d: flags differ" % k
        if p["flags"] & MdlPack.CLOTH_FLAG_NO_REDUCED and not u["flags"] & MdlPack.CLOTH_FLAG_NO_REDUCED:
            return "record %d: lost the no-reduced flag" % k
        # The vertices are the packed ones, renumbered: same multiset.
        size = 12 + 8 * p["sets"]
        packed_vertices = sorted(
            struct.pack("<3f", x, y, z) + b"".join(struct.pack("<2f", *uv) for uv in uvs[:p["sets"]])
            for x, y, z, uvs in p["vertices"])
        unpacked_vertices = sorted(u["vertices"][i * size:(i + 1) * size] for i in range(nv))
        if packed_vertices != unpacked_vertices:
            return "record %d: vertices are not the packed ones" % k
        weights = struct.unpack("<%df" % (len(u["weights"]) // 4), u["weights"])
        if p["d"] and len(weights) != nv - p["locked"]:
            return "record %d: %d weights" % (k, len(weights))
        # A weight names a free vertex; one for a locked vertex has no place.
        expect = sorted(value for vertex, value in p["d"] if value and vertex >= p["locked"])
        if sorted(round(w * 255) for w in weights if w) != expect:
            return "record %d: weights differ" % k
        if u["f"] == 0:
            return "record %d: no constraints" % k
    return "ok"


if __name__ == "__main__":
    if sys.argv[1] == "pack":
        with open(sys.argv[2], "wb") as f:
            f.write(MdlPack.cloth_section(records()))
    else:
        print(check(sys.argv[2], sys.argv[3]))
