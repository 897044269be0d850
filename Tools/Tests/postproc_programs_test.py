#!/usr/bin/env python3
"""The post-processing vertex programs run by d3dtok.py's interpreter against
the geometry they must compute, written here from the formulas: clip
position (2x - 1, 1 - 2y, 0, 1) and the half-texel-shifted coordinates for
the unit quad, and the distortion grid's ripple with its edge fade (the sine
by reduction and polynomial, checked against math.sin)."""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import d3dtok  # noqa: E402

PASSES = os.path.join(os.path.dirname(HERE), "PostProcPasses")
S = (1 / 800, 1 / 600)


def run(name, pts, consts):
    with open(os.path.join(PASSES, name)) as f:
        tokens = d3dtok.assemble(f.read())
    d3dtok.check(tokens)
    m = d3dtok.Machine(*d3dtok.decode(tokens), {"consts": consts, "inputs": {0: [[x, y, 0, 1] for x, y in pts]}},
                       len(pts))
    m.run()
    return m.regs


def close(a, b, tol, what):
    if abs(a - b) > tol:
        sys.exit("%s: %r, expected %r" % (what, a, b))


def main():
    quad = [(0, 0), (1, 0), (0, 1), (1, 1)]
    for name in ("quad.vsh", "quad2.vsh"):
        regs = run(name, quad, [[S[0], S[1], 0, 0]])
        for k, (x, y) in enumerate(quad):
            for c, want in enumerate((2 * x - 1, 1 - 2 * y, 0, 1)):
                close(regs["oPos"].v[k][c], want, 1e-6, "%s oPos %d.%d" % (name, k, c))
            close(regs["oT0"].v[k][0], x + S[0] / 2, 1e-7, name + " oT0")
            if name == "quad2.vsh":
                close(regs["oT1"].v[k][1], y + S[1] / 8, 1e-7, name + " oT1")

    pts = [(i / 39, j / 39) for i in range(40) for j in range(40)]
    for A, F, P in ((0.02, 3.0, 0.7), (0.05, 11.0, -40.0), (0.0, 1.0, 0.0)):
        consts = [[S[0], S[1], 0, 0], [A, F * math.pi, P, 0]]
        regs = run("distortion.vsh", pts, consts)
        a, f, p = consts[1][:3]
        for k, (x, y) in enumerate(pts):
            dx, dy = x - 0.5, y - 0.5
            r = math.hypot(dx, dy)
            s1 = math.sin(r * f + p)
            s2 = math.sin(1.41421 * (dx + dy) * f + p)
            s3 = math.sin(1.41421 * (dy - dx) * f + p)
            ox = dx / r * a * s1 + 1.41421 * a * s2 - 1.41421 * a * s3
            oy = dy / r * a * s1 + 1.41421 * a * s2 + 1.41421 * a * s3
            e = min(10 * min(x, 1 - x), 1) * min(10 * min(y, 1 - y), 1)
            e = 0 if e < 0.001 else e
            want = (2 * (x + ox * e / 3) - 1, 1 - 2 * (y + oy * e / 3), 0, 1)
            for c in range(4):
                close(regs["oPos"].v[k][c], want[c], 2e-5, "distortion oPos (%g, %g).%d" % (x, y, c))
            close(regs["oT0"].v[k][0], x + S[0] / 2, 1e-6, "distortion oT0")
    print("ok")


main()
