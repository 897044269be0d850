#!/usr/bin/env python3
"""The cloud layer's disc and alpha image written from their formulas
(EnvCloudsTest.cpp compares them value by value):

- disc.txt: 169 lines "x y alpha u v": the centre (0, 0, 255, 0, 0), then
  rings k = 0..6 of 24 vertices, t = k / 6, radius 28072 t, alpha
  truncate((1 - t^2) x 255), vertex i at angle 2 pi i / 23, texture
  (0.5 t cos, 0.5 t sin);
- discidx.txt: the fan (0, i + 1, i + 2), i < 23, and (0, 24, 1), then per
  ring pair f < 6 and i < 23 with v = 24f + i + 1, w = 24f + (i + 1) mod 24
  + 1: (v, w + 24, w), (v, v + 24, w + 24);
- alpha.txt: the alpha image of the ramp grid of RAMP_W x RAMP_H stored
  heights (-(column x 10 + row x 3)) for altitude A and band B: half the
  rounded-up size, texel (col, row) from sample (col W / (W/2), row H /
  (H/2)) (integer division), alpha 1 - min(1, (h - F) / G2) when h > F
  (F = A - 2AB, G2 = 2AB), else 1, truncated x 255, in float32.

  cloud_model.py OUTDIR
"""
import math
import os
import sys

import numpy as np

RAMP_W, RAMP_H = 40, 24
A, B = 300.0, 0.23


def disc():
    rows = [(0.0, 0.0, 255, 0.0, 0.0)]
    for k in range(7):
        t = k / 6
        for i in range(24):
            a = 2 * math.pi * i / 23
            rows.append((28072 * t * math.cos(a), 28072 * t * math.sin(a), int((1 - t * t) * 255),
                         0.5 * t * math.cos(a), 0.5 * t * math.sin(a)))
    idx = []
    for i in range(23):
        idx += [0, i + 1, i + 2]
    idx += [0, 24, 1]
    for f in range(6):
        for i in range(23):
            v, w = 24 * f + i + 1, 24 * f + (i + 1) % 24 + 1
            idx += [v, w + 24, w, v, v + 24, w + 24]
    return rows, idx


def pow2(v):
    p = 1
    while p < v:
        p *= 2
    return p


def alpha_image():
    """In float32, as the client computes it (truncation meets exact
    thirds here)."""
    f32 = np.float32
    iw, ih = pow2(RAMP_W) // 2, pow2(RAMP_H) // 2
    a, b = f32(A), f32(B)
    f, g2 = a - f32(2) * a * b, f32(2) * a * b
    out = []
    for row in range(ih):
        for col in range(iw):
            x, y = min(col * RAMP_W // iw, RAMP_W - 1), min(row * RAMP_H // ih, RAMP_H - 1)
            h = f32(x * 10 + y * 3)
            alpha = f32(1) - min(f32(1), (h - f) / g2) if h > f else f32(1)
            out.append(int(f32(alpha * f32(255))))
    return iw, ih, out


def main(out):
    rows, idx = disc()
    with open(os.path.join(out, 'disc.txt'), 'w') as fh:
        for r in rows:
            fh.write('%.5f %.5f %d %.8f %.8f\n' % r)
    with open(os.path.join(out, 'discidx.txt'), 'w') as fh:
        fh.write(' '.join(map(str, idx)) + '\n')
    iw, ih, alpha = alpha_image()
    with open(os.path.join(out, 'alpha.txt'), 'w') as fh:
        fh.write('%d %d %s\n' % (iw, ih, ' '.join(map(str, alpha))))


if __name__ == '__main__':
    main(sys.argv[1])
