#!/usr/bin/env python3
"""The strip progress bar's geometry and the direction marks, written from
their description with numpy float32 arithmetic.

Reads cases from standard input, one per line:
  strip x0 y0 x1 y1 s0 t0 s1 t1 width edge_start edge_end value maximum
  marks x0 y0 x1 y1 count s spacing cell_w cell_h
and writes one line per case: for a strip "V I v... i..." (V vertices of
five floats, I indices); for marks "N r..." (N rectangles x0 y0 x1 y1).
"""
import sys

import numpy as np

f32 = np.float32


def fraction(value, maximum):
    if maximum == 0:
        return f32(0)
    # Server-fed values: the fraction stays inside the bar.
    return f32(np.clip(f32(value) / f32(maximum), 0, 1))


def strip(x0, y0, x1, y1, s0, t0, s1, t1, width, es, ee, value, maximum):
    f = fraction(value, maximum)
    d = f32(ee - es)
    g = f32(np.floor(x0 + f * (x1 - x0 - d) + f32(0.5)))
    lo, hi = min(g, g + d), max(g, g + d)
    p0 = lo - f32(es)
    p1 = hi + f32(width) - f32(ee)
    left, right = max(x0, p0), min(x1, p1)
    s_l = s0 + (s1 - s0) * (left - p0) / f32(width)
    s_r = s1 - (s1 - s0) * (p1 - right) / f32(width)
    pairs = []
    if p0 > x0:
        pairs.append((x0, s0))
    pairs += [(left, s_l), (right, s_r)]
    if p1 < x1:
        pairs.append((x1, s1))
    vertices = []
    for x, s in pairs:
        vertices += [x, y1, 0, s, t0, x, y0, 0, s, t1]
    indices = []
    for q in range(len(pairs) - 1):
        a, b, c, e = 2 * q, 2 * q + 1, 2 * q + 2, 2 * q + 3
        indices += [a, c, b, c, e, b]
    return vertices, indices


def marks(x0, y0, x1, y1, count, s, spacing, cell_w, cell_h):
    w = f32(cell_w) / f32(cell_h) * s
    n = abs(int(count))
    total = f32(n + 1) * w
    cx, cy = (x0 + x1) / f32(2), (y0 + y1) / f32(2)
    gap = spacing + 2 * w if spacing > 0 else 3 * w
    out = []
    if count > 0:
        first = min(cx + gap / f32(2), x1 - total)
        for i in range(n):
            a = first + f32(i) * w
            if a < x0 or a + w > x1:
                break
            out.append((a, cy - s / f32(2), a + w, cy + s / f32(2)))
    else:
        last = max(cx - gap / f32(2), x0 + total)
        for i in range(n):
            b = last - f32(i) * w
            if b - w < x0 or b > x1:
                break
            out.append((b - w, cy - s / f32(2), b, cy + s / f32(2)))
    return out


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        args = [f32(w) for w in words[1:]]
        if words[0] == "strip":
            vertices, indices = strip(*args)
            print(len(vertices) // 5, len(indices), *[repr(float(v)) for v in vertices], *indices)
        else:
            rects = marks(*args)
            print(len(rects), *[repr(float(v)) for r in rects for v in r])


if __name__ == "__main__":
    main()
