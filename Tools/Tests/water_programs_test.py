#!/usr/bin/env python3
"""The water's programs (Tools/WaterPrograms) run by d3dtok.py's
interpreter against numpy models of the looks they must compute, written
here from the formulas:

- first pass, pixel: C = f R + (1 - f) A, R the (bump-offset) reflection
  texel, f the falloff texel's alpha, A the absorption colour; then
  C = s.a S + (1 - s.a) C with S the surface colour; then C + T P, T the
  surface texel and P the pattern strength (within the range a version 1
  register keeps);
- glint pass, pixel: C = G x specular colour x f, G the glint texel;
- vertex: clip = world-view-projection x position; bump coordinates =
  stage 0's rows x (x, y, 1, 1) of the plane coordinates; reflection
  coordinates = stage 1's three rows x (world-view x position, 1); the
  falloff coordinate = |cos| of the angle between the vertical and the ray
  from the surface point (world x position) to the camera, 0 as its v; the
  first pass's surface coordinates = stage 3's rows x (x, y, 1, 1).
The generated C++ tables of names must be the generator's."""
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
    env = {"consts": consts, "colors": [], "textures": {str(k): {"texel": list(t)} for k, t in texels.items()},
           "bump": {k: [0, 0, 0, 0, 1, 0] for k in range(4)}}
    m = d3dtok.Machine(*d3dtok.decode(tokens), env, 1)
    m.run()
    return m.regs["r0"].v[0]


def check_pixels():
    first = mk_amat.water_program(["water.psh"])
    glint = mk_amat.water_program(["glint.psh"])
    for run in range(80):
        # The falloff's ends (looking down, grazing), the surface colour's
        # alpha ends and random values between.
        f = [0.0, 1.0, RNG.random()][run % 3]
        sa = [0.0, 1.0, RNG.random()][(run // 3) % 3]
        refl, absorb, surf = RNG.random(4), RNG.random(4), np.array([*RNG.random(3), sa])
        tex = RNG.random(4)
        pattern = np.full(4, [0.0, 0.5, RNG.random()][run % 3 == 2 and 2 or (run // 9) % 2])
        specular = np.array([*RNG.random(3), 1.0])
        bump = [*(RNG.random(2) * 2 - 1), 0, 1]
        glint_texel = np.array([RNG.random()] * 3 + [1.0])
        consts = [surf.tolist(), pattern.tolist(), absorb.tolist(), specular.tolist(), [0.2, 0.3, 0.4, 1], [1] * 4]
        got = pixel(first, consts, {0: bump, 1: refl, 2: [0, 0, 0, f], 3: tex})
        c = f * refl + (1 - f) * absorb
        c = sa * surf + (1 - sa) * c
        want = c + tex * pattern
        # The frame keeps at most 1: compare where the sum stays within it.
        keep = want <= 1
        close(got[keep], want[keep], 1e-5, "first pass, f=%g, surface alpha=%g" % (f, sa))
        got = pixel(glint, consts, {0: bump, 1: glint_texel, 2: [0, 0, 0, f], 3: tex})
        close(got, glint_texel * specular * f, 1e-5, "glint pass, f=%g" % f)


def vertex(tokens, inputs, consts):
    env = {"consts": consts, "inputs": inputs}
    m = d3dtok.Machine(*d3dtok.decode(tokens, 8), env, len(inputs[0]))
    m.run()
    return m.regs


def check_vertices():
    n = 200
    # A disc around the origin at a surface height, a camera above or below.
    pos = np.stack([RNG.uniform(-30000, 30000, n), RNG.uniform(-30000, 30000, n), np.zeros(n)], 1)
    p4 = np.concatenate([pos, np.ones((n, 1))], 1)
    wvp = RNG.normal(size=(4, 4))
    wv = RNG.normal(size=(4, 4)) * 0.01
    world = np.eye(4)
    world[:3, 3] = (RNG.uniform(-500, 500), RNG.uniform(-500, 500), -120.0)   # rows: x' = row . (p, 1)
    t0, t1, t3 = RNG.normal(size=(2, 4)) * 0.001, RNG.normal(size=(3, 4)) * 0.01, RNG.normal(size=(2, 4)) * 0.001
    zhot = [0.0, 0.5, 1.0, 0.25]
    for camera in ([100.0, -250.0, -900.0], [-40.0, 30.0, 400.0], [5000.0, 5000.0, -121.0]):
        consts = ([list(r) for r in wvp] + [list(r) for r in wv[:3]] + [zhot] + [list(r) for r in t0] +
                  [list(r) for r in t1] + [list(r) for r in t3] + [list(r) for r in world[:3]] +
                  [camera + [1.0]] + [[0.5] * 4] * 6)
        inputs = {0: p4.tolist(), 7: [[x, y, 0.0, 1.0] for x, y in pos[:, :2]]}
        plane = np.stack([pos[:, 0], pos[:, 1], np.ones(n), np.ones(n)], 1)
        for files, surface in ((["base.vsh", "surface.vsh"], True), (["base.vsh"], False)):
            tokens = d3dtok.assemble(mk_amat.water_text(files))
            d3dtok.check(tokens, dialect=8)
            regs = vertex(tokens, inputs, consts)
            what = "+".join(files) + " camera %r" % (camera,)
            clip = p4 @ wvp.T
            scale = np.abs(clip).max(1)[:, None]
            close(regs["oPos"].v / scale, clip / scale, 2e-3, what + ": clip position")
            close(regs["oT0"].v[:, :2], plane @ t0.T, 1e-3, what + ": bump coordinates")
            v = np.concatenate([p4 @ wv[:3].T, np.ones((n, 1))], 1)
            close(regs["oT1"].v[:, :3], v @ t1.T, 1e-3, what + ": projective coordinates")
            ray = np.array(camera) - p4 @ world[:3].T
            cos = np.abs(ray[:, 2]) / np.linalg.norm(ray, axis=1)
            close(regs["oT2"].v[:, 0], cos, 2e-3, what + ": falloff coordinate")
            close(regs["oT2"].v[:, 1], 0.0, 0, what + ": falloff row")
            if surface:
                close(regs["oT3"].v[:, :2], plane @ t3.T, 1e-3, what + ": surface coordinates")


def check_names():
    with open(os.path.join(os.path.dirname(HERE), "..", "Engine", "Map", "MapWaterMatData.cpp")) as f:
        text = f.read()
    for table, want in (("g_mapWaterVertexNames", mk_amat.WATER_VERTEX_NAMES),
                        ("g_mapWaterPixelNames", mk_amat.WATER_PIXEL_NAMES)):
        body = text[text.index(table + "["):]
        body = body[:body.index("};")]
        names = re.findall(r'"([^"]+)"', body)
        if names != want:
            failures.append("the generated table %s differs: %r" % (table, names))
    # The vertex programs read the four water constants by their engine
    # names; the pixel programs by theirs.
    for name in ("waterFresnel", "waterPattern", "waterAbsorption", "waterSpecularColor"):
        if name not in mk_amat.WATER_VERTEX_NAMES[19:] or name not in mk_amat.WATER_PIXEL_NAMES[:4]:
            failures.append("%s is not among the programs' names" % name)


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
