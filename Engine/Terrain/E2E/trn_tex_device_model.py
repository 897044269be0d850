#!/usr/bin/env python3
"""The numpy model of TrnTexDeviceTest's ridge scene, written from the scene's
description, and its comparison with a captured frame.

  trn_tex_device_model.py FRAME W H MODE LOOK DIFFUSE AMBIENT EYE(3) TARGET(3) [--shade X0 X1]

FRAME holds W x H pixels of 4 bytes (blue, green, red, alpha). The scene: a
terrain over x, y in 0..6144 whose elevation is 0.25 min(x, 6144 - x) (z
points down, so z = -elevation); one layer of pure red (RGB565 0xf800,
which decodes to 255, 0, 0); no intensity data, so every light texel holds
the constant intensity min(1, 0.55 + 0.7 sin 40 degrees) = 1: the darkness a
is 0, except with --shade, where every shadow sample of the ground with
x in [X0, X1) is set: there each light texel is 0 and a is 1. A sun of
diffuse colour DIFFUSE and ambient colour AMBIENT (white)
shines along (0.6, 0, 0.8); the engine's first colour input is the sun's
diffuse light k1 = DIFFUSE max(0, n . -L), the second its ambient k2 =
AMBIENT. The camera looks from EYE at TARGET with up (0, 0, -1) and a
diagonal field of view of 0.8 radians over the frame's shape. The looks, with c the layer colour:
  mode 0, variant 0: c saturate((1 - a) k1 + k2);
  mode 0, variant 1: 2 c ((1 - a) k1 + k2), saturated by the frame;
  mode 0, look 2 (the program form, on a device with the materials
  capability): lerp(k1 c, k2 c, a); that back end's first colour input is
  the sun's diffuse light plus its ambient colour;
  mode 1: c plus the overlay texture (0, 64, 32), saturated;
  mode 3: c times the solid texture of colour 0 (black) in a wireframe
  pass over c: c between the wires, black on them.
Sample points: the sky a few pixels above the projected far edge (the
clear colour, exactly), and the two slopes (facing the sun and facing
away), near (the south chunks) and far (the north ones), each within 3
units. The south chunks are blended, the north ones baked; in display
modes 1 and 3 only the blended ones are compared (see the test).
Prints "ok" or one line per mismatch."""
import sys

import numpy as np

CLEAR = (0x20, 0x30, 0x48)
EYE = np.zeros(3)
TARGET = np.zeros(3)
UP = np.array([0.0, 0.0, -1.0])
FOV = 0.8
SUN = np.array([0.6, 0.0, 0.8])
RED = np.array([255.0, 0.0, 0.0])
OVERLAY = np.array([0.0, 64.0, 32.0])


def elevation(x):
    return 0.25 * np.minimum(x, 6144.0 - x)


def project(points, w, h):
    """World points -> pixel (column, row) centres."""
    f = TARGET - EYE
    f /= np.linalg.norm(f)
    r = np.cross(UP, f)
    r /= np.linalg.norm(r)
    u = np.cross(f, r)
    d = points - EYE
    x, y, z = d @ r, d @ u, d @ f
    # Half extents at unit distance: a diagonal of tan(fov / 2), shaped w:h.
    half_diag = np.tan(FOV / 2)
    hh = half_diag / np.hypot(w / h, 1.0)
    hw = hh * w / h
    col = (x / z / hw + 1) / 2 * w
    row = (1 - y / z / hh) / 2 * h
    return col, row


def normal(x):
    """The up normal of the slope at x (west of the ridge rises eastwards)."""
    s = 0.25 if x < 3072 else -0.25
    n = np.array([-s, 0.0, -1.0])
    return n / np.linalg.norm(n)


def look(x, mode, variant, diffuse, ambient, a=0.0):
    L = SUN / np.linalg.norm(SUN)
    k1 = diffuse * max(0.0, float(normal(x) @ -L))
    k2 = ambient
    c = RED / 255.0
    if mode == 0:
        s = (1 - a) * k1 + k2
        if variant == 2:
            k1 += ambient
            return np.minimum(1.0, k1 * c + a * (k2 * c - k1 * c)) * 255.0
        out = c * min(1.0, s) if variant == 0 else np.minimum(1.0, 2 * c * s)
        return out * 255.0
    if mode == 1:
        return np.minimum(255.0, RED + OVERLAY)
    raise SystemExit("no model of mode %d" % mode)


def main(argv):
    path, w, h, mode, variant, diffuse, ambient = argv[1], int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5]), \
        float(argv[6]), float(argv[7])
    EYE[:] = [float(v) for v in argv[8:11]]
    TARGET[:] = [float(v) for v in argv[11:14]]
    shade = (float(argv[15]), float(argv[16])) if argv[14:15] == ['--shade'] else None
    frame = np.fromfile(path, np.uint8).reshape(h, w, 4)
    rgb = frame[..., [2, 1, 0]].astype(float)
    bad = []
    # The sky: 4 pixels above the far edge's projection, wherever that lies
    # in the frame.
    xs = np.linspace(0.0, 6144.0, 257)
    col, row = project(np.stack([xs, np.full_like(xs, 6144.0), -elevation(xs)], 1), w, h)
    skies = 0
    for px in range(4, w - 4, 12):
        k = np.argmin(np.abs(col - (px + 0.5)))
        py = int(np.floor(row[k])) - 4
        if 0 <= py < h:
            skies += 1
            if tuple(rgb[py, px].astype(int)) != CLEAR:
                bad.append("sky at (%d, %d): %s" % (px, py, rgb[py, px]))
    if skies < 8:
        bad.append("only %d sky samples in the frame" % skies)
    # The slopes, two samples on each, near and far, away from the ridge,
    # the edges and the chunk seams.
    near = [(2100.0, 1200.0), (2500.0, 2200.0), (3644.0, 2200.0), (4044.0, 1200.0)]
    # Far away the level of detail joins a slope's cells into triangles
    # reaching the ridge, whose vertices carry the ridge's mean normal; the
    # far samples lie nearer the edges, where that weighs least.
    far = [(1200.0, 4300.0), (2500.0, 3700.0), (3644.0, 3700.0), (4944.0, 4300.0)]
    for x, y in near + (far if mode == 0 else []):
        c, r = project(np.array([[x, y, -elevation(x)]]), w, h)
        px, py = int(c[0]), int(r[0])
        if not (8 <= px < w - 8 and 8 <= py < h - 8):
            bad.append("ground (%g, %g) outside the frame: (%d, %d)" % (x, y, px, py))
            continue
        if mode == 3:
            # The solid texture is laid over in a pass of its own drawn as
            # wireframe: a pixel is the layer colour, or black on a wire;
            # around the sample both are found.
            window = rgb[py - 6:py + 7, px - 6:px + 7].reshape(-1, 3)
            lit = np.abs(window - RED).max(1) <= 3
            wire = np.abs(window).max(1) <= 3
            if not (lit | wire).all() or not lit.any() or not wire.any():
                bad.append("ground (%g, %g) around pixel (%d, %d): %d layer, %d wire of %d" %
                           (x, y, px, py, lit.sum(), wire.sum(), len(window)))
            continue
        a = 1.0 if shade and shade[0] <= x < shade[1] else 0.0
        want = look(x, mode, variant, diffuse, ambient, a)
        got = rgb[py, px]
        if np.abs(got - want).max() > 3:
            bad.append("ground (%g, %g) at pixel (%d, %d): %s, model %s" % (x, y, px, py, got, np.round(want, 1)))
    print("ok" if not bad else "\n".join(bad))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
