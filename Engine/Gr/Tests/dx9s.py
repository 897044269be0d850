#!/usr/bin/env python3
"""Decodes 'DX9S' chunks (as a back end receives them, tag and size first)
from the chunk's tables alone, for the post-processing tests.

Input: hex of a chunk a line. Output per chunk: "textures N", then per
texture record "texture VALUE SAMPLERS..." (state=value), then per technique
"technique NAME VS PS PASSES", per pass "pass RS TEXTURES PS VS", and per
shader record "shader INDEX NAME=REG/COUNT..." followed by its disassembly
(d3dtok.py from the directory given as the first argument) and "end, valid" (H03's checker) or the reason it is not.
"""
import struct
import sys

sys.path.insert(0, sys.argv[1] if len(sys.argv) > 1 else ".")
import d3dtok  # noqa: E402


def decode(d):
    def u32(p):
        return struct.unpack_from("<I", d, p)[0]

    def at(p):   # the target of the offset field at p
        return p + struct.unpack_from("<i", d, p)[0]

    def cstr(p):
        return d[p:d.index(b"\0", p)].decode()

    end = 8 + u32(4)
    assert end == len(d)
    out = []
    ntex, nsh, ntech = u32(8), u32(16), u32(24)
    out.append("textures %d" % ntex)
    for i in range(ntex):
        r = at(at(12) + 4 * i)
        words = [u32(at(r + 8) + 4 * k) for k in range(u32(r + 4))]
        mask, values = words[0], words[1:]
        states = [n for n in range(32) if mask >> n & 1]
        assert len(states) == len(values)
        out.append("texture %d %s" % (u32(r), " ".join("%d=%d" % sv for sv in zip(states, values))))
    for t in range(ntech):
        r = at(at(28) + 4 * t)
        assert d[r:r + 4] == b"TECH"
        vs, ps = struct.unpack_from("<HH", d, r + 24)
        out.append("technique %s 0x%04x 0x%04x %d" % (cstr(at(r + 8)), vs, ps, u32(r + 16)))
        for p in range(u32(r + 16)):
            q = at(at(r + 20) + 4 * p)
            assert d[q:q + 4] == b"PASS"
            rs = [u32(at(q + 12) + 4 * k) for k in range(u32(q + 8))]
            texs = [u32(at(q + 20) + 4 * k) for k in range(u32(q + 16))]
            states = [n for n in range(64) if rs[n // 32] >> (n % 32) & 1]
            assert len(states) + 2 == len(rs)
            out.append("pass %s textures %s ps %d vs %d stages %d" % (
                " ".join("%d=%d" % sv for sv in zip(states, rs[2:])) or "-",
                " ".join(map(str, texs)), u32(q + 24), u32(q + 28), u32(q + 32)))
    for s in range(nsh):
        r = at(at(20) + 4 * s)
        tokens = [u32(at(r + 12) + 4 * k) for k in range(u32(r + 8))]
        names = []
        for k in range(u32(r + 16)):
            w = u32(at(r + 20) + 4 * k)
            names.append("%s=%d/%d" % (cstr(at(at(r + 24) + 4 * k)), w & 0xFFFF, w >> 16))
        out.append(" ".join(["shader %d" % s] + names))
        out.append(d3dtok.disassemble(tokens).rstrip("\n"))
        try:
            d3dtok.check(tokens)
            out.append("end, valid")
        except (d3dtok.DecodeError, d3dtok.CheckError) as e:
            out.append("end, invalid: %s" % e)
    return out


for line in sys.stdin:
    if line.strip():
        print("\n".join(decode(bytes.fromhex(line.strip()))))
