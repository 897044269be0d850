"""A model of the water's generated textures and disc, written from their
definitions: the falloff alpha (256 x 4), the sun glint (256 x 256) and the
generated bump pairs (256 x 256, amplitude 0.75 per level), every mip
level down to 1 x 1, and the disc's vertices and indices.

Writes falloff.bin, glint.bin, bump.bin (levels one after the other) and
disc.txt (vertex count, index count, then the indices) into a folder.
"""
import math
import os

import numpy as np


def levels(w, h):
    out = []
    while True:
        out.append((w, h))
        if w == 1 and h == 1:
            return out
        w, h = max(w // 2, 1), max(h // 2, 1)


def eighth(x):
    """x to the 8th power by three squarings (exact the same way anywhere)."""
    x2 = x * x
    x4 = x2 * x2
    return x4 * x4


def falloff(w, h):
    u = np.arange(w, dtype=np.float64)
    x = 1.0 + u / w
    v = np.floor(255.0 / eighth(x)).astype(np.uint8)
    return np.tile(v, (h, 1))


def glint(w, h):
    v, u = np.mgrid[0:h, 0:w].astype(np.float64)
    dx, dy = u / w - 0.5, v / h - 0.5
    d = np.sqrt(dx * dx + dy * dy)
    value = np.clip(255.0 * eighth(1.0 - 1.6666666 * d), 0, 255)
    return np.floor(value).astype(np.uint8)


def half_away(x):
    return np.sign(x) * np.floor(np.abs(x) + 0.5)


def bump(w, h, factor):
    v, u = np.mgrid[0:h, 0:w].astype(np.float64)
    x, y = u / w - 0.5, v / h - 0.5
    a, b = (0.85 * x - y) * 150.0, (0.85 * y - x) * 80.0
    c, d = (x + y) * 140.0, (x + y) * 55.0
    one = (24 * np.cos(c) + 32 * np.cos(b) + 24 * np.cos(a) + 32 * np.cos(d)) * factor
    two = (24 * np.sin(c) + 32 * np.sin(b) + 24 * np.sin(a) + 32 * np.sin(d)) * factor
    return np.stack([half_away(one), half_away(two)], axis=-1).astype(np.int8)


def disc():
    count = 1 + 16 * 24
    idx = []
    for i in range(23):
        idx += [0, i + 2, i + 1]
    idx += [0, 1, 24]
    for e in range(15):
        for i in range(23):
            v, w = 24 * e + i + 1, 24 * e + (i + 1) % 24 + 1
            idx += [v, w, w + 24, v, w + 24, v + 24]
    return count, idx


def main(out):
    with open(os.path.join(out, 'falloff.bin'), 'wb') as f:
        for w, h in levels(256, 4):
            f.write(falloff(w, h).tobytes())
    with open(os.path.join(out, 'glint.bin'), 'wb') as f:
        for w, h in levels(256, 256):
            f.write(glint(w, h).tobytes())
    with open(os.path.join(out, 'bump.bin'), 'wb') as f:
        factor = 1.0
        for w, h in levels(256, 256):
            f.write(bump(w, h, factor).tobytes())
            factor *= 0.75
    count, idx = disc()
    with open(os.path.join(out, 'disc.txt'), 'w') as f:
        f.write('%d %d\n%s\n' % (count, len(idx), ' '.join(map(str, idx))))
