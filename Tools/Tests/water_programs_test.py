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
The stored material's pair (stored.psh, stored.vsh) computes the first
pass's look: pixel, the reflection read at t1.xy / t1.w plus stage 1's bump
matrix times the bump texel, then the same C; vertex, the same outputs from
the engine's named matrices (grTexTrans0 and grTexTrans3 in their
two-dimensional form: u = row . (x, y, 1)), the reflection's coordinates in
x, y and w, and the fog of the engine's other stages:
max(1 - V.z H.y, min(R.w - V.z R.z, H.w - P.z H.z)).
The generated C++ tables of names must be the generator's, and the stored
material's named constants the registers its programs read."""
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


def check_stored_pixels():
    tokens = mk_amat.water_stored_program("stored.psh")
    text = mk_amat.water_text(["stored.psh"])
    # The first phase alone, its coordinate written out.
    first = d3dtok.assemble(text[:text.index("\nphase")] + "\nmov r0, r1\n")
    d3dtok.check(first)
    for run in range(60):
        f = [0.0, 1.0, RNG.random()][run % 3]
        sa = [0.0, 1.0, RNG.random()][(run // 3) % 3]
        refl, absorb, surf = RNG.random(4), RNG.random(4), np.array([*RNG.random(3), sa])
        tex = RNG.random(4)
        pattern = np.full(4, [0.0, 0.25, RNG.random()][(run // 9) % 3])
        bump = [*(RNG.random(2) * 2 - 1), 0, 1]
        matrix = list(RNG.uniform(-0.5, 0.5, 4))
        t1 = [RNG.uniform(-3, 3), RNG.uniform(-3, 3), RNG.uniform(-1, 1), RNG.uniform(0.5, 4)]
        consts = [surf.tolist(), pattern.tolist(), absorb.tolist()] + [[0, 0, 0, 0]] * 5
        env = {"consts": consts, "colors": [], "texcoords": [[0, 0, 0, 1], t1, [0.5, 0, 0, 1], [0, 0, 0, 1]],
               "textures": {"0": {"texel": bump}, "1": {"texel": list(refl)}, "2": {"texel": [0, 0, 0, f]},
                            "3": {"texel": list(tex)}},
               "bump": {k: (matrix if k == 1 else [0, 0, 0, 0]) for k in range(6)}}
        m = d3dtok.Machine(*d3dtok.decode(first), env, 1)
        m.run()
        want = [t1[0] / t1[3] + matrix[0] * bump[0] + matrix[2] * bump[1],
                t1[1] / t1[3] + matrix[1] * bump[0] + matrix[3] * bump[1]]
        close(m.regs["r0"].v[0][:2], want, 1e-4, "stored, reflection coordinates")
        m = d3dtok.Machine(*d3dtok.decode(tokens), env, 1)
        m.run()
        c = f * refl + (1 - f) * absorb
        c = sa * surf + (1 - sa) * c
        want = c + tex * pattern
        keep = want <= 1
        close(m.regs["r0"].v[0][keep], want[keep], 1e-5, "stored, f=%g, surface alpha=%g" % (f, sa))


def check_stored_vertices():
    n = 200
    tokens = mk_amat.water_stored_program("stored.vsh")
    regs_of = {name: (first, count) for name, first, count in mk_amat.WATER_STORED_VERTEX_CONSTANTS}
    pos = np.stack([RNG.uniform(-30000, 30000, n), RNG.uniform(-30000, 30000, n), np.zeros(n)], 1)
    p4 = np.concatenate([pos, np.ones((n, 1))], 1)
    world = np.eye(4)
    world[:3, 3] = (RNG.uniform(-500, 500), RNG.uniform(-500, 500), -120.0)
    rows = {"grWorldViewProj": RNG.normal(size=(4, 4)), "grWorldView": RNG.normal(size=(3, 4)) * 0.01,
            "grWorld": world[:3], "grTexTrans0": RNG.normal(size=(2, 4)) * 0.001,
            "grTexTrans1": RNG.normal(size=(3, 4)) * 0.01, "grTexTrans3": RNG.normal(size=(2, 4)) * 0.001,
            "grHazeHeight": np.array([[0.0, 0.0004, 0.001, 0.3]]), "grHazeParams": np.array([[0, 0, 0.0002, 1.5]])}
    for camera in ([100.0, -250.0, -900.0], [-40.0, 30.0, 400.0], [5000.0, 5000.0, -121.0]):
        rows["grCameraPosition"] = np.array([camera + [1.0]])
        consts = [[0.0] * 4 for _ in range(20)]
        for name, (first, count) in regs_of.items():
            for k in range(count):
                consts[first + k] = list(rows[name][k])
        m = d3dtok.Machine(*d3dtok.decode(tokens), {"consts": consts, "inputs": {
            0: p4.tolist(), 7: [[x, y, 0.0, 1.0] for x, y in pos[:, :2]]}}, n)
        m.run()
        regs = m.regs
        what = "stored.vsh camera %r" % (camera,)
        clip = p4 @ rows["grWorldViewProj"].T
        scale = np.abs(clip).max(1)[:, None]
        close(regs["oPos"].v / scale, clip / scale, 2e-3, what + ": clip position")
        plane = np.stack([pos[:, 0], pos[:, 1], np.ones(n)], 1)
        # Two-dimensional form: the engine loads register k with (m_k0,
        # m_k1, m_k3, 0) of the layer's matrix, so u = register . (x, y, 1, 0).
        two = lambda t: plane @ t[:, :3].T
        close(regs["oT0"].v[:, :2], two(rows["grTexTrans0"]), 1e-3, what + ": bump coordinates")
        close(regs["oT3"].v[:, :2], two(rows["grTexTrans3"]), 1e-3, what + ": surface coordinates")
        v = np.concatenate([p4 @ rows["grWorldView"].T, np.ones((n, 1))], 1)
        proj = v @ rows["grTexTrans1"].T
        close(regs["oT1"].v[:, [0, 1, 3]], proj, 1e-3, what + ": projective coordinates")
        wp = p4 @ world[:3].T
        ray = np.array(camera) - wp
        cos = np.abs(ray[:, 2]) / np.linalg.norm(ray, axis=1)
        close(regs["oT2"].v[:, 0], cos, 2e-3, what + ": falloff coordinate")
        h, r = rows["grHazeHeight"][0], rows["grHazeParams"][0]
        fog = np.maximum(1 - v[:, 2] * h[1], np.minimum(r[3] - v[:, 2] * r[2], h[3] - wp[:, 2] * h[2]))
        close(regs["oFog"].v[:, 0], fog, 1e-3, what + ": fog")


def check_names():
    text = mk_amat.water_source()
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
    check_stored_pixels()
    check_stored_vertices()
    check_names()
    if failures:
        kinds = {}
        for f in failures:
            kinds.setdefault(f.split(" at ")[0], f)
        print("\n".join(list(kinds.values())[:20]))
        sys.exit("%d failures" % len(failures))
    print("ok")


main()
