#!/usr/bin/env python3
"""The terrain materials' programs (Tools/TerrainPrograms) run by d3dtok.py's
interpreter against numpy models of the looks they must compute, written
here from the formulas:

- layer colour c: the atlas slots laid over each other by their alpha (a
  baked chunk: the colour texture); a = the light texture's alpha;
- plain look of the program form: lerp(k1 c, k2 c, a) (so k1 c at a = 0, k2 c
  at a = 1); built-in variant 0: c saturate((1 - a) k1 + k2); variant 1:
  2 c ((1 - a) k1 + k2), twice variant 0 where neither saturates;
- reflection pass colour f x strength with s = clamp((W.z h + step.x)
  step.y, 0, 1), f = 1 - s^2 (3 - 2 s): 1 up to an elevation of 0.944 x the
  shiny height, 0 from 1.056 x; the reflected eye vector R = 2 (N . E) N - E;
- the bump pass's three rows from the normal's tangent frame and the shiny
  texture's coordinates (W.x, W.y) / scale;
- the built-in definitions' vertex shaders (Direct3D 9) also give the
  linear fog -depth x fog.z + fog.w."""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import d3dtok  # noqa: E402
import mk_amat  # noqa: E402

RNG = np.random.default_rng(20261215)
failures = []


def close(got, want, tol, what):
    got, want = np.asarray(got, float), np.asarray(want, float)
    bad = np.abs(got - want) > tol
    if bad.any():
        i = np.argwhere(bad)[0]
        failures.append("%s at %s: %r, expected %r" % (what, tuple(i), got[tuple(i)], want[tuple(i)]))


def pixel(name, colours, texels):
    tokens = mk_amat.terrain_pixel(name)
    env = {"consts": [], "colors": colours, "textures": {str(k): {"texel": list(t)} for k, t in texels.items()}}
    m = d3dtok.Machine(*d3dtok.decode(tokens), env, len(colours[0]))
    m.run()
    return m.regs["r0"].v if "r0" in m.regs else m.regs["oC0"].v


def lay_over(slots):
    c = np.array(slots[0], float)
    for s in slots[1:]:
        s = np.array(s, float)
        c = c + s[3] * (s - c)
    return c


def check_plain_looks():
    n = 64
    for run in range(40):
        blended = run % 2 == 0
        layers = [RNG.random(4) for _ in range(3 if blended else 1)]
        a = [0.0, 1.0, RNG.random()][run % 3] if run < 30 else RNG.random()
        light = np.array([*RNG.random(3), a])
        texels = {k: t for k, t in enumerate(layers + [light])}
        k1, k2 = RNG.random((n, 4)), RNG.random((n, 4)) * 0.6
        c = lay_over(layers)
        kind = "blended" if blended else "baked"
        got = pixel("%s_plain.psh" % kind, [k1.tolist(), k2.tolist()], texels)
        want = k1 * c + a * (k2 * c - k1 * c)
        close(got, want, 1e-5, "%s plain look, a=%g" % (kind, a))
        if a == 0.0:
            close(got, k1 * c, 1e-5, kind + " plain look at light alpha 0")
        if a == 1.0:
            close(got, k2 * c, 1e-5, kind + " plain look at light alpha 255")
        v0 = pixel("%s_builtin0.psh" % kind, [k1.tolist(), k2.tolist()], texels)
        v1 = pixel("%s_builtin1.psh" % kind, [k1.tolist(), k2.tolist()], texels)
        sum_ = (1 - a) * k1 + k2
        close(v0, c * np.clip(sum_, 0, 1), 1e-5, kind + " built-in variant 0")
        # The frame keeps 0..1; where (1 - a) k1 + k2 passes 1 a device may
        # clamp the sum (the range of a version 1 temporary), so only the
        # channels below it are compared.
        below = sum_ <= 1
        close(np.clip(v1, 0, 1)[below], np.clip(2 * c * sum_, 0, 1)[below], 1e-5, kind + " built-in variant 1")
        # Twice as bright where neither saturates.
        free = (sum_ <= 1) & (2 * c * sum_ <= 1)
        close(v1[free], 2 * v0[free], 1e-5, kind + " variant 1 against twice variant 0")
    half = pixel("half.psh", [[[0, 0, 0, 0]]], {})
    close(half, [[0.5] * 4], 0, "display mode 4's second pass")


def vertex(tokens, positions, normals, consts, dialect):
    env = {"consts": consts, "inputs": {0: [list(p) + [1.0] for p in positions], 3: [list(v) + [0.0] for v in normals]}}
    m = d3dtok.Machine(*d3dtok.decode(tokens, dialect), env, len(positions))
    m.run()
    return m.regs


def shiny_constants(height, strength, scale, nscale, wvp, world, camera, fog):
    """The constant file in register order: the world-view-projection and
    world rows (transposed matrices), then the terrain's constants as the
    terrain sets them, grZhot (0, 0, 1, 0), the camera; registers 15-18 the
    view depth rows and the fog parameters of the built-in shaders."""
    c = [list(r) for r in wvp.T] + [list(r) for r in world.T[:3]]
    c += [[-1 / (2 * height), 0, 0, 0], [-0.472, 17.857141, -2, 3], [0, 0, 1, 0], [strength] * 4,
          list(camera) + [1], [1 / scale] * 4, [1, 0, 0, 0], [nscale, 0, 0, 0]]
    view = np.eye(4)
    view[3, 2] = 40.0   # depth = z + 40 (row vectors)
    wv = world @ view
    c += [list(r) for r in wv.T[:3]] + [list(fog)]
    return c, wv


def check_reflection(dialect):
    height, strength, scale, nscale = 800.0, 0.75, 512.0, 1.5
    world = np.eye(4)
    world[3, :3] = (3072.0, -6144.0, 0.0)   # row vectors: the chunk's offset
    wvp = np.diag([0.5, 0.25, 0.001, 1.0])
    wvp[3, :] = (1, 2, 3, 1)
    camera = np.array([100.0, 200.0, -5000.0])
    fog = (0, 0, 0.001, 0.9)
    consts, wv = shiny_constants(height, strength, scale, nscale, wvp, world, camera, fog)
    elev = np.concatenate([np.linspace(0, 2 * height, 201), [0.944 * height, 1.056 * height]])
    n = len(elev)
    pos = np.stack([RNG.uniform(-3000, 3000, n), RNG.uniform(-3000, 3000, n), -elev], 1)
    nrm = RNG.normal(size=(n, 3))
    nrm[:, 2] = -np.abs(nrm[:, 2]) - 0.2
    nrm /= np.linalg.norm(nrm, axis=1)[:, None]
    for name in ("reflect.vsh", "bump_reflect.vsh"):
        what = "%s (Direct3D %d)" % (name, dialect)
        if dialect == 8:
            tokens = d3dtok.assemble(mk_amat.terrain_text(name))
            d3dtok.check(tokens, dialect=8)
        else:
            tokens = mk_amat.terrain_vertex9(name)
        regs = vertex(tokens, pos, nrm, consts, dialect)
        p4 = np.concatenate([pos, np.ones((n, 1))], 1)
        close(regs["oPos"].v, p4 @ wvp, 1e-3, what + " position")
        W = (p4 @ world)[:, :3]
        s = np.clip((W[:, 2] * (-1 / (2 * height)) - 0.472) * 17.857141, 0, 1)
        f = 1 - s * s * (3 - 2 * s)
        close(regs["oD0"].v, np.repeat((f * strength)[:, None], 4, 1), 2e-5, what + " pass colour")
        e = -W[:, 2]
        close(f[e <= 0.944 * height], 1, 1e-5, what + " full reflection up to 0.944 h")
        close(f[e >= 1.056 * height], 0, 1e-5, what + " no reflection from 1.056 h")
        close(regs["oD0"].v[-2], [strength] * 4, 1e-5, what + " at 0.944 h")
        close(regs["oD0"].v[-1], [0] * 4, 1e-5, what + " at 1.056 h")
        E = camera - W
        E /= np.linalg.norm(E, axis=1)[:, None]
        if name == "reflect.vsh":
            N = nrm @ world[:3, :3]
            N /= np.linalg.norm(N, axis=1)[:, None]
            R = 2 * np.sum(N * E, 1)[:, None] * N - E
            close(regs["oT0"].v[:, :3], R, 1e-4, what + " reflected eye vector")
        else:
            close(regs["oT0"].v[:, :2], W[:, :2] / scale, 1e-4, what + " shiny coordinates")
            L = np.sqrt(nrm[:, 1] ** 2 + nrm[:, 2] ** 2)
            T = np.stack([-nrm[:, 2], nrm[:, 1], np.zeros(n)], 1) / L[:, None]
            nx, ny, nz = nrm.T
            B = np.stack([ny * T[:, 1] - nz * T[:, 0], nz * T[:, 2] - nx * T[:, 1], nx * T[:, 0] - ny * T[:, 2]], 1)
            rows = [np.stack([B[:, 0] * nscale, B[:, 1] * nscale, B[:, 2], E[:, 0]], 1),
                    np.stack([np.zeros(n), T[:, 0] * nscale, T[:, 1], E[:, 1]], 1),
                    np.stack([nx * nscale, ny * nscale, nz, E[:, 2]], 1)]
            for k, row in enumerate(rows):
                close(regs["oT%d" % (k + 1)].v, row, 1e-4, "%s row %d" % (what, k + 1))
        if dialect == 9:
            depth = (p4 @ wv)[:, 2]
            close(regs["oFog"].v[:, 0], -depth * fog[2] + fog[3], 1e-4, what + " fog")


def main():
    check_plain_looks()
    check_reflection(8)
    check_reflection(9)
    if failures:
        print("\n".join(failures[:20]))
        sys.exit("%d failures" % len(failures))
    print("ok")


main()
