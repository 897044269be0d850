#!/usr/bin/env python3
"""The sky's geometry written from its formulas (EnvSkyTest.cpp compares
the dome and the sun sprite vertex by vertex):

- dome.txt: 264 lines "x y z grey u v" of the dome of radius 33941 (rings
  of the ring table, 24 vertices each, vertex 23 repeating vertex 0 with
  u = 0; grey = max((1 - m)^2 x 255, 1) truncated);
- domeidx.txt: the 1380 indices, (a, b + 24, b) and (a, a + 24, b + 24)
  per ring k < 10 and i < 23 with a = 24k + i, b = 24k + (i + 1) mod 24;
- sprite.txt: for each of a few (angle, size) pairs the four corners
  centre +- right x s +- up x s (s = size x 25000, centre = -d x radius,
  d = (cos a, 0, sin a), right = normalise(d.y, -d.x, 0), up = right x d),
  as a set of points (their order is the implementer's).

  sky_model.py OUTDIR
"""
import math
import os
import sys

import numpy as np

RADIUS = 33941.0
RINGS = [(0, 1, 1.0), (0.03125, 1, 0.96875), (0.0625, 1, 0.9375), (0.125, 1, 0.875), (0.25, 1, 0.75),
         (1, 1, 0.25), (1, 0.5, 0.125), (1, 0.25, 0.0625), (1, 0.125, 0.03125), (1, 0.0625, 0.015625),
         (1, 0, 0.001953125)]
SPRITES = [(0.7853982, 0.1), (2.0, 0.05), (-0.3, 0.2)]


def dome():
    rows = []
    for h, r, m in RINGS:
        grey = int(max((1 - m) ** 2 * 255, 1))
        for i in range(24):
            j = 0 if i == 23 else i
            a = 2 * math.pi * j / 23
            u = 0.0 if i == 23 else 1 - i / 23
            rows.append((RADIUS * r * math.cos(a), RADIUS * r * math.sin(a), -RADIUS * h, grey, u, m))
    idx = []
    for k in range(10):
        for i in range(23):
            a, b = 24 * k + i, 24 * k + (i + 1) % 24
            idx += [a, b + 24, b, a, a + 24, b + 24]
    return rows, idx


def sprite(angle, size):
    d = np.array([math.cos(angle), 0.0, math.sin(angle)])
    centre = -d * RADIUS
    right = np.array([d[1], -d[0], 0.0])
    right /= np.linalg.norm(right)
    up = np.cross(right, d)
    s = size * 25000
    return [centre + right * a * s + up * b * s for a in (-1, 1) for b in (-1, 1)]


def main(out):
    rows, idx = dome()
    with open(os.path.join(out, 'dome.txt'), 'w') as f:
        for row in rows:
            f.write('%.6f %.6f %.6f %d %.8f %.9f\n' % row)
    with open(os.path.join(out, 'domeidx.txt'), 'w') as f:
        f.write(' '.join(map(str, idx)) + '\n')
    with open(os.path.join(out, 'sprite.txt'), 'w') as f:
        for angle, size in SPRITES:
            f.write('%.9g %.9g %s\n' % (angle, size, ' '.join('%.4f' % v for p in sprite(angle, size) for v in p)))


if __name__ == '__main__':
    main(sys.argv[1])
