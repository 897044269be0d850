#!/usr/bin/env python3
"""The ground-cover batches' programs (Tools/ClusterPrograms) run by
d3dtok.py's interpreter against numpy models of the looks they must
compute, written here from the formulas:

- program pair, pixel: C = atlas x grConstColor; colour = a (C x ambient) +
  (1 - a) (C x diffuse-plus-ambient), alpha included, a the light
  texture's alpha;
- built-in definitions, pixel: a (atlas x ambient) + (1 - a) (atlas x
  diffuse-plus-ambient), doubled for the bright pair; alpha = atlas alpha x
  grModelColor alpha;
- the sway: offset = A sin(f q + phase) per component of the phase pair q
  (the program's cosine polynomial of theta = 2 pi frac((f q + phase) /
  2 pi + 0.25) - pi), x and y moved by w x offset; the program pair also
  moves z by w x grZhot.x;
- clip position = view-projection x displaced position; light coordinates
  = the two texture-transform rows x (world-view x the undisplaced
  position, 1) in the program pair, the two columns of the engine's
  two-dimensional texture transform x (x, y, 1, 0) of the displaced
  position in the definitions; the definitions' fog = max(1 - V.z H.y,
  min(R.w - V.z R.z, H.w - P.z H.z)) with V = world-view x position.
The generated C++ table of names must be the program pair's."""
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import d3dtok  # noqa: E402
import mk_amat  # noqa: E402

RNG = np.random.default_rng(20261216)
failures = []


def close(got, want, tol, what):
    got, want = np.asarray(got, float), np.asarray(want, float)
    bad = np.abs(got - want) > tol
    if bad.any():
        i = np.argwhere(bad)[0]
        failures.append("%s at %s: %r, expected %r" % (what, tuple(i), got[tuple(i)], want[tuple(i)]))


def pixel(tokens, consts, texels):
    env = {"consts": consts, "colors": [], "textures": {str(k): {"texel": list(t)} for k, t in texels.items()}}
    m = d3dtok.Machine(*d3dtok.decode(tokens), env, 1)
    m.run()
    return m.regs["r0"].v[0]


def check_pixels():
    prog = mk_amat.cluster_pixel("cluster.psh")
    plain = mk_amat.cluster_pixel("builtin.psh")
    bright = mk_amat.cluster_pixel("builtin_bright.psh")
    for run in range(60):
        a = [0.0, 1.0, RNG.random()][run % 3]
        light = np.array([*RNG.random(3), a])
        atlas = RNG.random(4)
        colour, amb, dif = RNG.random(4), RNG.random(4) * 0.5, RNG.random(4)
        texels = {0: light, 1: atlas}
        got = pixel(prog, [colour.tolist(), amb.tolist(), dif.tolist()], texels)
        c = atlas * colour
        close(got, a * (c * amb) + (1 - a) * (c * dif), 1e-5, "program pair's pixel program, a=%g" % a)
        got = pixel(plain, [colour.tolist(), amb.tolist(), dif.tolist()], texels)
        want = a * (atlas * amb) + (1 - a) * (atlas * dif)
        close(got[:3], want[:3], 1e-5, "built-in colour, a=%g" % a)
        close(got[3], atlas[3] * colour[3], 1e-5, "built-in alpha")
        got = pixel(bright, [colour.tolist(), amb.tolist(), dif.tolist()], texels)
        # Within the range a version 1 register keeps.
        if (2 * want[:3] <= 1).all():
            close(got[:3], 2 * want[:3], 1e-5, "bright built-in colour, a=%g" % a)
        close(got[3], atlas[3] * colour[3], 1e-5, "bright built-in alpha")


def vertex(tokens, inputs, consts, dialect):
    env = {"consts": consts, "inputs": inputs}
    n = len(inputs[0])
    m = d3dtok.Machine(*d3dtok.decode(tokens, dialect), env, n)
    m.run()
    return m.regs


def check_vertices():
    n = 200
    pos = np.stack([RNG.uniform(-3000, 3000, n), RNG.uniform(-3000, 3000, n), RNG.uniform(-300, 0, n)], 1)
    atlas = RNG.random((n, 2))
    w = RNG.choice([0.0, 1.0, RNG.random()], n)
    q = np.stack([RNG.uniform(-5000, 5000, n), RNG.uniform(-5000, 5000, n)], 1)
    phase = 2.5
    A, f = 16.0, 0.2
    offset = A * np.sin(f * q + phase)
    vp = RNG.normal(size=(4, 4))
    wv = RNG.normal(size=(4, 4)) * 0.01
    wv[3] = (1, 2, 3, 1)
    tt = RNG.normal(size=(4, 4)) * 0.001
    zhot = (0.75, 0, 1, 0)
    inputs = {0: [list(p) + [1.0] for p in pos], 7: [list(t) + [0.0, 1.0] for t in atlas],
              8: [[0.0, x, 0.0, 1.0] for x in w], 9: [list(v) + [0.0, 1.0] for v in q]}
    p4 = np.concatenate([pos, np.ones((n, 1))], 1)

    # The program pair's vertex program (registers as the 17 names).
    consts = [[0] * 4, [0] * 4, [0] * 4, [A, f, 0, phase], [0.15915494, 0.25, 0.001, 0],
              [6.2831855, -3.1415927, 1, -0.5], [-2.523985e-07, 2.47609e-05, -0.0013888397, 0.041666642],
              list(zhot)] + [list(r) for r in vp.T] + [list(r) for r in wv.T[:3]] + [list(r) for r in tt.T[:2]]
    tokens = d3dtok.assemble(mk_amat.cluster_text("cluster.vsh"))
    d3dtok.check(tokens, dialect=8)
    regs = vertex(tokens, inputs, consts, 8)
    moved = p4.copy()
    moved[:, :2] += w[:, None] * offset
    moved[:, 2] += w * zhot[0]
    moved[:, 3] = zhot[2]
    clip = moved @ vp
    close(regs["oPos"].v / np.abs(clip).max(1)[:, None], clip / np.abs(clip).max(1)[:, None], 2e-3,
          "program pair: clip position")
    V = p4 @ wv
    V[:, 3] = zhot[2]
    close(regs["oT0"].v[:, :2], (V @ tt)[:, :2], 1e-4, "program pair: light coordinates")
    close(regs["oT1"].v[:, :2], atlas, 0, "program pair: atlas coordinates")

    # The built-in definitions' vertex stages.
    haze, params = (0, 0.0004, 0.002, 0.3), (0, 0, 0.0003, 1.1)
    base = [list(r) for r in vp.T] + [list(r) for r in wv.T[:3]] + [list(r) for r in tt.T[:2]]
    base += [list(haze), list(params), [A, f, 0, phase]]
    for name, sway in (("builtin.vsh", False), ("builtin_detail.vsh", True)):
        regs = vertex(mk_amat.cluster_vertex9(name), inputs, base, 9)
        moved = p4.copy()
        if sway:
            moved[:, :2] += w[:, None] * offset
        clip = moved @ vp
        close(regs["oPos"].v / np.abs(clip).max(1)[:, None], clip / np.abs(clip).max(1)[:, None], 2e-3,
              name + ": clip position")
        # The engine's two-dimensional transform: u = x m00 + y m01 + m03.
        flat = np.stack([moved[:, 0], moved[:, 1], np.ones(n), np.zeros(n)], 1)
        close(regs["oT0"].v[:, :2], flat @ tt[:, :2], 1e-4, name + ": light coordinates")
        close(regs["oT0"].v[:, 2:], np.tile([0.0, 1.0], (n, 1)), 0, name + ": light coordinates' z and w")
        V = moved @ wv
        V[:, 3] = 1
        close(regs["oT1"].v[:, :2], atlas, 0, name + ": atlas coordinates")
        fog = np.maximum(1 - V[:, 2] * haze[1],
                         np.minimum(params[3] - V[:, 2] * params[2], haze[3] - moved[:, 2] * haze[2]))
        close(regs["oFog"].v[:, 0], fog, 1e-4, name + ": fog")


def check_names():
    text = mk_amat.cluster_source()
    table = text[text.index("g_znClusterConstNames"):]
    table = table[:table.index("};")]
    names = re.findall(r'"([^"]+)"', table)
    if names != mk_amat.CLUSTER_NAMES:
        failures.append("the generated name table differs: %r" % names)


def main():
    check_pixels()
    check_vertices()
    check_names()
    if failures:
        kinds = {}
        for f in failures:
            kinds.setdefault(f.split(" at ")[0], f)
        print("\n".join(list(kinds.values())[:20]))
        sys.exit("%d failures" % len(failures))
    print("ok")


main()
