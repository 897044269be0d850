"""Numpy models for the shader tests, written from the formulas they check
(not from the Host's code):

- reflection: the terrain's reflection program:
  N' = 2t - 1 of the shiny texel t, N = (row1 . N', row2 . N', row3 . N'),
  R = 2 N (N . E) / (N . N) - E with E from the rows' fourth components, and
  the cube texel a point sample in direction R reads (public face table);
- postproc: the engine's post-processing passes (downsample, the 4-tap
  blur, saturation and tint) on an image, with bilinear sampling at
  Direct3D's texel centres and clamped addressing.

Run as a module: `reflection SEED` prints cases; `postproc` reads the
image and the device's results and prints "ok" or the differences.
"""
import random
import struct
import sys

import numpy as np

import gfx_model


def hexf(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(x)))[0]


def f32(x):
    return float(np.float32(x))


def reflection(seed, cases=9, edge=16):
    """Cases of the reflection program whose result is a whole texel away
    from any face or texel boundary, with their expected texels."""
    rng = random.Random(seed)
    normal = [[rng.randrange(256) for _ in range(4)] for _ in range(16)]   # r, g, b, a of a 4x4 map
    cube = [[[rng.randrange(256) for _ in range(3)] + [255] for _ in range(edge * edge)] for _ in range(6)]
    out = ["normal " + " ".join("%d %d %d %d" % tuple(t) for t in normal)]
    for face in range(6):
        out.append("cube %d " % face + " ".join("%d %d %d %d" % tuple(t) for t in cube[face]))
    made = 0
    while made < cases:
        texel = rng.randrange(16)
        t = np.array(normal[texel][:3], float) / 255.0
        n_prime = 2.0 * t - 1.0
        # rows as the terrain's vertex program builds them from a vertex
        # normal n, its tangent frame and the normal scale s_n
        n = np.array([rng.uniform(-1, 1) for _ in range(3)])
        n /= np.linalg.norm(n)
        s_n = rng.uniform(0.5, 1.5)
        length = np.hypot(n[1], n[2])
        if length < 0.2:
            continue
        tan = np.array([-n[2], n[1], 0.0]) / length
        bi = np.array([n[1] * tan[1] - n[2] * tan[0], n[2] * tan[2] - n[0] * tan[1], n[0] * tan[0] - n[1] * tan[2]])
        rows = [np.array([bi[0] * s_n, bi[1] * s_n, bi[2]]), np.array([0.0, tan[0] * s_n, tan[1]]),
                np.array([n[0] * s_n, n[1] * s_n, n[2]])]
        e = np.array([rng.uniform(-1, 1) for _ in range(3)])
        rows = [np.array([f32(x) for x in r]) for r in rows]
        e = np.array([f32(x) for x in e])
        nn = np.array([r.dot(n_prime) for r in rows])
        if nn.dot(nn) < 0.05:
            continue
        r = 2.0 * nn * nn.dot(e) / nn.dot(nn) - e
        a = np.sort(np.abs(r))
        if a[2] < 1e-3 or a[1] > 0.9 * a[2]:
            continue   # too close to a face edge
        axis = int(np.argmax(np.abs(r)))
        face, x, y = gfx_model.cube_lookup(r, edge)
        _, (sa, ss), (ta, ts) = gfx_model.CUBE[face]
        s = (ss * r[sa] / abs(r[axis]) + 1) / 2 * edge
        tt = (ts * r[ta] / abs(r[axis]) + 1) / 2 * edge
        if min(s % 1, 1 - s % 1, tt % 1, 1 - tt % 1) < 0.1:
            continue   # too close to a texel edge
        want = cube[face][y * edge + x]
        tcs = " ".join(" ".join(hexf(v) for v in (rows[k][0], rows[k][1], rows[k][2], e[k])) for k in range(3))
        out.append("case %d %d %s %d %d %d %d" % (made, texel, tcs, want[0], want[1], want[2], want[3]))
        made += 1
    return "\n".join(out) + "\n"


LUM = np.array([0.2125, 0.7154, 0.0721])
BLUR_OFFSETS = (-2.24766, -0.444672, 1.33924, 3.0)
BLUR_WEIGHTS = (0.147914, 0.487427, 0.328026, 0.0366328)


def bilinear(image, u, v):
    """A LINEAR sample of image (h, w, 4) at (u, v), texel centres at
    (i + 1/2) / size, CLAMP addressing."""
    h, w = image.shape[:2]
    x, y = u * w - 0.5, v * h - 0.5
    x0, y0 = int(np.floor(x)), int(np.floor(y))
    fx, fy = x - x0, y - y0

    def at(i, j):
        return image[min(max(j, 0), h - 1), min(max(i, 0), w - 1)]
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) +
                                                                              fx * at(x0 + 1, y0 + 1))


def downsample(src, w, h):
    """The downsample into a w x h target: the average a of four samples
    at (x, y) + S(1, 1), (3, 1), (1, 3), (3, 3) with S = 1 / the source size,
    (x, y) the destination pixel's corner; colour = a L(a)."""
    sh, sw = src.shape[:2]
    out = np.zeros((h, w, 4))
    for j in range(h):
        for i in range(w):
            x, y = i / w, j / h
            taps = [bilinear(src, x + dx / sw, y + dy / sh) for dx, dy in ((1, 1), (3, 1), (1, 3), (3, 3))]
            a = sum(taps) / 4
            out[j, i] = a * LUM.dot(a[:3])
    return out


def blur(src, horizontal):
    """The blur: four taps along one axis at the offsets times one texel
    from the half-texel-shifted coordinate, weighted."""
    h, w = src.shape[:2]
    out = np.zeros_like(src)
    for j in range(h):
        for i in range(w):
            u, v = (i + 0.5) / w, (j + 0.5) / h
            acc = np.zeros(4)
            for o, k in zip(BLUR_OFFSETS, BLUR_WEIGHTS):
                acc += k * (bilinear(src, u + o / w, v) if horizontal else bilinear(src, u, v + o / h))
            out[j, i] = acc
    return out


def tint(scene, saturation, color, strength):
    """The saturation-and-tint: D = k s + (1 - k) L(s); m = L(s)^2;
    T = m (1 - (1 - D)(1 - t)) + (1 - m) D t; colour = q T + (1 - q) D."""
    out = np.zeros_like(scene)
    t = np.array(color)
    for j in range(scene.shape[0]):
        for i in range(scene.shape[1]):
            s = scene[j, i, :3]
            lum = LUM.dot(s)
            d = saturation * s + (1 - saturation) * lum
            m = lum * lum
            tt = m * (1 - (1 - d) * (1 - t)) + (1 - m) * d * t
            out[j, i, :3] = strength * tt + (1 - strength) * d
            out[j, i, 3] = scene[j, i, 3]
    return out


def postproc(lines):
    """Checks the device's passes ("image W H HEX", "got NAME W H floats",
    "params ...") against the formulas; returns the report."""
    image = None
    got = {}
    params = {}
    for line in lines:
        p = line.split()
        if not p:
            continue
        if p[0] == "image":
            w, h = int(p[1]), int(p[2])
            raw = bytes.fromhex(p[3])
            image = np.frombuffer(raw, np.uint8).reshape(h, w, 4).astype(float) / 255.0   # r, g, b, a
        elif p[0] == "got":
            w, h = int(p[2]), int(p[3])
            got[p[1]] = np.array([float(x) for x in p[4:]]).reshape(h, w, 4)
        elif p[0] == "params":
            params = {p[k]: float(p[k + 1]) for k in range(1, len(p), 2)}
    expected = {}
    if "down" in got:
        h, w = got["down"].shape[:2]
        expected["down"] = downsample(image, w, h)
    if "blurx" in got:
        expected["blurx"] = blur(image, True)
    if "blury" in got:
        expected["blury"] = blur(image, False)
    if "tint" in got:
        expected["tint"] = tint(image, params["saturation"], (params["r"], params["g"], params["b"]),
                                params["strength"])
    report = []
    for name, want in expected.items():
        diff = np.abs(np.clip(want, 0, 1) - got[name])
        bad = np.argwhere(diff > 2.0 / 255)
        for j, i, c in bad[:10]:
            report.append("%s (%d, %d).%s: expected %.5f, got %.5f" % (name, i, j, "rgba"[c], want[j, i, c],
                                                                       got[name][j, i, c]))
        if len(want) == 0:
            report.append("%s: nothing to compare" % name)
    if not expected:
        report.append("no results")
    return "ok\n" if not report else "\n".join(report) + "\n"


def main():
    if sys.argv[1] == "reflection":
        sys.stdout.write(reflection(int(sys.argv[2])))
    elif sys.argv[1] == "postproc":
        sys.stdout.write(postproc(sys.stdin.read().splitlines()))


if __name__ == "__main__":
    main()
