"""Test oracle for the glyph converters' choice of table entry, written from
their rules on their own. Each input line is "effects width height
coverage-hex"; the output line holds the table index of every pixel, row
by row."""

import sys


def ramp(v):
    return 0 if v == 0 else v // 16 + 1


def index(effects, w, h, cov, i, j):
    at = lambda y, x: cov[y * w + x]
    p = at(i, j)
    if effects == 0:
        return p
    if effects == 1:
        left = at(i, j - 1) if j > 0 else 0
        return max(p, left) if left else p
    if effects == 4:
        return 255 - p
    if effects in (8, 64):
        r = 1 if effects == 8 else 2
        total = sum(at(y, x) for y in range(i - r, i + r + 1) for x in range(j - r, j + r + 1)
                    if 0 <= y < h and 0 <= x < w)
        s = min(255, total // (2 if effects == 8 else 12))
        return ramp(s) * 256 + p
    if effects == 16:
        q = at(i - 1, j - 1) if i > 0 and j > 0 else 0
        return ramp(q) * 256 + p
    if effects == 32:
        q = at(i + 1, j + 1) if i + 1 < h and j + 1 < w else 0
        return ramp(q) * 256 + p
    raise ValueError(effects)


for line in sys.stdin:
    if not line.strip():
        continue
    effects, w, h, hexdata = line.split()
    effects, w, h = int(effects), int(w), int(h)
    cov = bytes.fromhex(hexdata)
    print(" ".join(str(index(effects, w, h, cov, i, j)) for i in range(h) for j in range(w)))
