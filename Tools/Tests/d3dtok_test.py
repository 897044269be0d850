#!/usr/bin/env python3
"""Tests of Tools/d3dtok.py: token encodings worked out by hand from the
public token description, the checker's limits, the interpreter against
the instructions' public definitions, and round trips over random
programs and mutated streams.

usage: d3dtok_test.py TOOLS_DIR
"""
import math
import random
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import d3dtok as d  # noqa: E402
import numpy as np  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)


def f(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


# ---- Encodings: each expected word built from the field positions of the public description.
def dst(rtype, num, mask=0xF, mod=0, shift=0):
    return 0x80000000 | (rtype & 7) << 28 | (rtype & 0x18) << 8 | num | mask << 16 | mod << 20 | shift << 24


def src(rtype, num, swizzle=0xE4, mod=0, rel=False):
    return 0x80000000 | (rtype & 7) << 28 | (rtype & 0x18) << 8 | num | swizzle << 16 | mod << 24 | \
        (0x2000 if rel else 0)


ENCODINGS = [
    ("vs_1_1\nmov r0, v0", [0xFFFE0101, 1, 0x800F0000, 0x90E40000, 0xFFFF]),
    ("vs_1_1\ndef c0, 1.0, 0, -2, 0.5", [0xFFFE0101, 0x51, 0xA00F0000, 0x3F800000, 0, f(-2.0), f(0.5), 0xFFFF]),
    ("vs_1_1\ndcl_texcoord3 v7", [0xFFFE0101, 0x1F, 0x80030005, 0x900F0007, 0xFFFF]),
    ("vs_1_1\nmad oPos.xz, -r1.yzwx, c[a0.x + 5].w, v2",
     [0xFFFE0101, 4, dst(4, 0, 0x5), src(0, 1, 0x39, 1), src(2, 5, 0xFF, 0, True), src(1, 2), 0xFFFF]),
    ("vs_2_0\nmov r0, c[a0.y + 5]", [0xFFFE0200, 0x03000001, 0x800F0000, src(2, 5, rel=True), src(3, 0, 0x55), 0xFFFF]),
    ("vs_2_0\nloop aL, i2", [0xFFFE0200, 0x0200001B, src(15, 0), src(7, 2), 0xFFFF]),
    ("vs_2_0\ndefb b3, true", [0xFFFE0200, 0x0200002F, dst(14, 3), 1, 0xFFFF]),
    ("vs_2_0\nsincos r0.xy, r1.w, c1, c2",
     [0xFFFE0200, 0x04000025, dst(0, 0, 3), src(0, 1, 0xFF), src(2, 1), src(2, 2), 0xFFFF]),
    ("ps_1_1\ntex t0\n+mov r0.a, c0", [0xFFFF0101, 0x42, dst(3, 0), 0x40000001, dst(0, 0, 8), src(2, 0), 0xFFFF]),
    ("ps_1_1\nmul_sat_x2 r0, t0_bx2, 1-r1.a",
     [0xFFFF0101, 5, dst(0, 0, 0xF, 1, 1), src(3, 0, 0xE4, 4), src(0, 1, 0xFF, 6), 0xFFFF]),
    ("ps_1_1\nsub_d2 r0.rgb, -v0_bias, -c1_bx2",
     [0xFFFF0101, 3, dst(0, 0, 7, 0, 0xF), src(1, 0, 0xE4, 3), src(2, 1, 0xE4, 5), 0xFFFF]),
    ("ps_1_4\ntexld r1, t2_dw.xyw\nphase\ntexcrd r0.rg, t1_dz",
     [0xFFFF0104, 0x42, dst(0, 1), src(3, 2, 0xF4, 10), 0xFFFD, 0x40, dst(0, 0, 3), src(3, 1, 0xE4, 9), 0xFFFF]),
    ("ps_2_0\ndcl_2d s0\ndcl t1.xy\ntexldp r0, t1, s0\nmov oC0, r0\nmov oDepth, r0.x",
     [0xFFFF0200, 0x0200001F, 0x90000000, dst(10, 0), 0x0200001F, 0x80000000, dst(3, 1, 3),
      0x03010042, dst(0, 0), src(3, 1), src(10, 0), 0x02000001, dst(8, 0), src(0, 0),
      0x02000001, dst(9, 0), src(0, 0, 0x00), 0xFFFF]),
    ("ps_2_0\ncomment 0xabcdef01, 0x2", [0xFFFF0200, 0x0002FFFE, 0xABCDEF01, 2, 0xFFFF]),
]
for text, words in ENCODINGS:
    got = d.assemble(text)
    check(got == words, "encoding of %r: %s" % (text, " ".join("%08x" % w for w in got)))
    check(d.assemble(d.disassemble(got)) == got, "round trip of %r" % text)
check(dst(8, 0) == 0x800F0800 and src(10, 0) == 0xA0E40800, "register types above 7 use bits 11-12")

# ---- The checker: refused and accepted at the limits.
MOVS = "\n".join("mov r0, v0" for _ in range(127))
REFUSED = [
    ("vs_1_1\ndcl_position v0\nmov r12, v0\nmov oPos, v0", "r12"),
    ("vs_1_1\ndcl_position v0\nmov oPos, v0\n" + MOVS + "\nmov r0, v0", "129 slots"),
    ("vs_1_1\ndcl_position v0\nmov oPos, c256", "c256"),
    ("vs_1_1\ndcl_position v0\nmov a0.y, v0.x\nmov oPos, v0", "a0.y"),
    ("ps_1_1\n" + "\n".join("mov r0, v0" for _ in range(9)), "9 arithmetic"),
    ("ps_1_1\ntex t0\nmov r0, t2", "t2 before its texture instruction"),
    ("ps_2_0\ndcl t0\ndcl_2d s0\n" + "\n".join("texld r0, t0, s0" for _ in range(33)) + "\nmov oC0, r0", "33 tex"),
    ("ps_2_0\ndcl t0\ndcl_2d s16\ntexld r0, t0, s16\nmov oC0, r0", "s16"),
    ("ps_2_0\ndcl t0\nmov r0, t0\ndcl v0\nmov oC0, r0", "dcl after an instruction"),
    ("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov r0, v0\nrep i0\nrep i1\nendrep\nendrep", "loops nested twice"),
    ("vs_1_1\ndcl_position v0\nmov oPos.xyz, v0", "oPos not fully written"),
    ("ps_1_4\ntexld r0, t0\nmov r1, v0\nphase\ntexld r1, r0\nmov r0, r1", "v in phase 1"),
]
ACCEPTED = [
    "vs_1_1\ndcl_position v0\nmov r11, v0\nmov oPos, c255",
    "vs_1_1\ndcl_position v0\nmov oPos, v0\n" + MOVS,
    "ps_2_0\ndcl t0\n" + "\n".join("add r0, t0, t0" for _ in range(63)) + "\nmov oC0, r0",
    "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\nmul r0, t3, v0",
]
for text, why in REFUSED:
    try:
        d.check(d.assemble(text))
        check(False, "accepted: " + why)
    except (d.CheckError, d.DecodeError):
        pass
for text in ACCEPTED:
    try:
        d.check(d.assemble(text))
    except (d.CheckError, d.DecodeError) as e:
        check(False, "refused (%s): %s" % (e, text.splitlines()[1]))
try:
    d.check(d.assemble("vs_2_0\ndcl_position v0\nmov oPos, v0"), max_vs=(1, 1))
    check(False, "vs_2_0 under a vs 1.1 device")
except d.CheckError:
    pass
for words, why in (([0xFFFE0101, 1, 0x800F0000, 0x90E40000], "no end token"),
                   ([0xFFFE0101, 0xF000, 0xFFFF], "engine macro opcode"),
                   ([0xFFFE0200, 0x05000001, 0x800F0000, 0x90E40000, 0xFFFF], "a wrong length")):
    try:
        d.check(words)
        check(False, "accepted " + why)
    except (d.CheckError, d.DecodeError):
        pass


# ---- The interpreter against the public definitions.
def run(text, lanes=1, **env):
    base = {"inputs": {}, "consts": [[0.0] * 4] * 256, "ints": [[0] * 4] * 16, "bools": [0] * 16,
            "colors": [[[0.0] * 4], [[0.0] * 4]], "texcoords": [[[0.0] * 4]] * 8, "textures": {},
            "bump": [[0.0] * 6] * 8}
    base.update(env)
    return d.interpret(d.assemble(text), base, lanes)


def near(a, b, tol=1e-6):
    return all(math.isclose(x, y, rel_tol=tol, abs_tol=tol) or (math.isinf(x) and x == y) for x, y in zip(a, b))


V = "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\n"
x = [0.7, -1.3, 2.25, 3.5]
m = run(V + "lit r0, v1\nmov oT0, r0\nlogp r1, v1.w\nmov oT1, r1\nexpp r2, v1.z\nmov oT2, r2", inputs={1: [x]})
check(near(m.regs["oT0"].v[0], [1, 0.7, 0, 1]), "lit with y <= 0")
check(near(m.regs["oT1"].v[0], [math.log2(3.5)] * 4, 1e-9), "vs_2_0 logp is log2|x| in every component")
m = run("vs_1_1\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nlogp r1, v1.w\nmov oT1, r1\nexpp r2, v1.z\n"
        "mov oT2, r2\nlit r3, v1.zxzy\nmov oT3, r3", inputs={1: [x]})
check(near(m.regs["oT1"].v[0], [1, 3.5 / 2, math.log2(3.5), 1], 1e-9), "vs_1_1 logp: exponent, mantissa, log")
check(near(m.regs["oT2"].v[0], [4, 0.25, 2 ** 2.25, 1], 1e-9), "vs_1_1 expp: 2^floor, fraction, 2^x")
check(near(m.regs["oT3"].v[0], [1, 2.25, 0.7 ** -1.3, 1], 1e-9), "lit: (1, x, y^w, 1)")
m = run(V + "rcp r0, c0.x\nmov oT0, r0\nlog r1, c0.y\nmov oT1, r1\nrsq r2, c1.x\nmov oT2, r2",
        consts=[[0.0, 0.0, 0, 0], [-4.0, 0, 0, 0]] + [[0.0] * 4] * 254)
check(m.regs["oT0"].v[0, 0] == math.inf and not m.regs["oT0"].b.any(), "rcp of 0 is +inf")
check(m.regs["oT1"].v[0, 0] == -math.inf, "log of 0 is -inf")
check(near(m.regs["oT2"].v[0], [0.5] * 4), "rsq uses |x|")
consts = [[float(i), 0, 0, 0] for i in range(256)]
m = run("vs_1_1\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov a0.x, v1.x\nmov oT0, c[a0.x + 10]",
        lanes=4, inputs={1: [[-10.5, 0, 0, 0], [-11.0, 0, 0, 0], [245.99, 0, 0, 0], [246.0, 0, 0, 0]]},
        consts=consts)
check(list(m.regs["oT0"].v[:, 0]) == [0.0, 0.0, 255.0, 0.0], "vs_1_1 mov a0.x floors; outside 0-255 reads 0")
m = run(V + "mova a0.x, v1.x\nmov oT0, c[a0.x + 10]", lanes=3, consts=consts,
        inputs={1: [[2.4, 0, 0, 0], [2.6, 0, 0, 0], [-2.6, 0, 0, 0]]})
check(list(m.regs["oT0"].v[:, 0]) == [12.0, 13.0, 7.0], "mova rounds to nearest")
m = run(V + "defi i0, 3, 5, 2, 0\nmov r0, c0\nloop aL, i0\nadd r0, r0, c[aL + 0]\nendloop\nmov oT0, r0",
        consts=consts)
check(m.regs["oT0"].v[0, 0] == 5 + 7 + 9, "loop: count i.x, aL from i.y in steps of i.z")
m = run(V + "mov r0, c1\nrep i0\nadd r0, r0, r0\nendrep\ncallnz l0, b1\ncall l1\nmov oT0, r0\nret\n"
        "label l0\nmov r0.y, c5.x\nret\nlabel l1\nmov r0.z, c7.x\nret", consts=consts,
        ints=[[4, 0, 0, 0]] + [[0] * 4] * 15, bools=[0, 0] + [0] * 14)
check(near(m.regs["oT0"].v[0], [16, 0, 7, 0]), "rep repeats i.x times; callnz skips on false; call")
DEVNULL = [[0.0] * 4]
m = run("ps_1_1\ndef c0, 0.6, 0.2, 2.0, 0.75\ndef c1, -1.5, 0.5, 0.25, -0.5\nmov_x4 r1, c0\nmul r0, c0_bx2, 1-c1\n"
        "cnd r1, r0.a, r1, c1\nadd r0.rgb, r1, c0_bias\n+mov r0.a, r1")
check(near(m.regs["r1"].v[0], [2.4, 0.8, 4.0, 3.0]), "ps_1_x constants read within [-1, 1]")
check(near(m.regs["r0"].v[0], [2.5, 0.5, 4.5, 3.0]), "_bx2, 1-x, cnd on r0.a, _bias, co-issue")
m = run("ps_1_1\ndef c0, 1, 1, 1, 1\nmul_x8 r0, c0, c0\nmul_x8 r0, r0, c0\nmov_d8 r1, r0")
check(near(m.regs["r1"].v[0], [1.0] * 4), "ps_1_x results are clamped to [-8, 8]")
m = run("ps_1_4\ndef c0, 0.6, 0.4, -0.1, 0\ncnd r0, c0, c0.r, c0.g\ncmp r1, c0, c0.r, c0.g\nmov r0.a, r1.b")
check(near(m.regs["r0"].v[0], [0.6, 0.4, 0.4, 0.4]), "ps_1_4 cnd per component, cmp")
m = run("ps_1_1\ntexcoord t0\ntexkill t1\nmov r0, t0", texcoords=[[[1.5, -0.5, 0.25, 9]], [[0, 0, -0.01, 0]]] +
        [[[0.0] * 4]] * 6)
check(near(m.regs["t0"].v[0] if "t0" in m.regs else m.tex_regs[0].v[0], [1, 0, 0.25, 1]), "texcoord clamps")
check(bool(m.killed[0]), "texkill on a negative z")
tex = {"0": {"texel": [0.2, 0.4, 0.6, 0.8]}, "1": {"texel": [0.5, 0.5, 1.0, 1.0]}}
m = run("ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3 t3, t0_bx2\nmov r0, t3",
        texcoords=[[[0.0] * 4], [[1, 0, 0, 0]], [[0, 1, 0, 0]], [[0, 0, 1, 0]]] + [[[0.0] * 4]] * 4,
        textures=tex)
check(near(m.regs["r0"].v[0], [-0.6, -0.2, 0.2, 1.0]), "texm3x3 gives the three rows' dot products")

# ---- Round trips and mutated streams.
rng = random.Random(5)
streams = [t for _, t in d.corpus()]
for kind in ("vs_1_1", "vs_2_0", "ps_1_1", "ps_1_3", "ps_1_4", "ps_2_0"):
    for p in d.generate(kind, 15, 11):
        streams.append(p["tokens"])
        check(d.assemble(d.disassemble(p["tokens"])) == p["tokens"], "round trip of a random %s" % kind)
for n in range(3000):
    s = list(rng.choice(streams))
    for _ in range(rng.randrange(1, 4)):
        k = rng.randrange(len(s))
        r = rng.random()
        if r < 0.5:
            s[k] ^= 1 << rng.randrange(32)
        elif r < 0.7:
            s[k] = rng.getrandbits(32)
        elif r < 0.85:
            del s[k]
        else:
            s.insert(k, rng.choice(s))
    try:
        version, instrs = d.check(s)
        d.assemble(d.disassemble(s))
    except (d.CheckError, d.DecodeError, d.AsmError):
        pass
    except Exception as e:  # noqa: BLE001
        check(False, "mutated stream %d: %r" % (n, e))
        break

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("ok")
