"""Reference vertices of the frame content models, in float64 numpy.

Reads one request per line from standard input and prints one line per
request: the set of (x, y, u, v) corners of the model's patches, each corner
as four numbers, sorted. Texture coordinates have v growing downwards while
frame y grows upwards, so a patch's bottom edge takes the larger v.

  quad x0 y0 x1 y1 uA vA uB vB
  texquad x0 y0 x1 y1 W H sx sy sw sh
  nine x0 y0 x1 y1 l b r t W H
"""
import sys

import numpy as np


def corners(xs, us, ys, vs):
    """Patches between consecutive lines; each line pair carries the
    coordinates seen from that patch (us[i] = (near, far))."""
    out = set()
    for i in range(len(xs) - 1):
        for j in range(len(ys) - 1):
            for (x, u) in ((xs[i], us[i][1]), (xs[i + 1], us[i + 1][0])):
                for (y, v) in ((ys[j], vs[j][1]), (ys[j + 1], vs[j + 1][0])):
                    out.add(tuple(round(float(c), 5) for c in (x, y, u, v)))
    return sorted(out)


def axis(p0, p1, near, far, size, flip):
    """Lines and the texture coordinates at them (as seen from the patches
    before and after each line) of one nine-grid axis."""
    p0, p1, near, far, size = np.float64([p0, p1, near, far, size])
    h = 0.5 / size
    fwd = p0 <= p1
    pa = p0 + near if fwd else p0 - near
    pb = p1 - far if fwd else p1 + far
    if (pa <= pb) if fwd else (pa >= pb):
        t = np.array([h, h + (1 - 2 * h) * near / size, h + (1 - 2 * h) * (1 - far / size), 1 - h])
        lines = [p0, pa, pb, p1]
        pairs = [(0, 0), (1, 1), (2, 2), (3, 3)]
    else:
        # The borders meet where the extent divides as near : far; the
        # texture is cut at the same distances from its edges.
        s = p0 + near / (near + far) * (p1 - p0)
        t = np.array([h, abs(s - p0) / size, 1 - abs(p1 - s) / size, 1 - h])
        lines = [p0, s, p1]
        pairs = [(0, 0), (1, 2), (3, 3)]
    if flip:  # v: the bottom border shows the bottom of the texture
        t = 1 - t
    return lines, [(t[a], t[b]) for a, b in pairs]


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        op, n = parts[0], [float(x) for x in parts[1:]]
        if op == "quad":
            x0, y0, x1, y1, ua, va, ub, vb = n
            pts = corners([x0, x1], [(ua, ua), (ub, ub)], [y0, y1], [(vb, vb), (va, va)])
        elif op == "texquad":
            x0, y0, x1, y1, w, h, sx, sy, sw, sh = n
            ua, ub = sx / w + 0.5 / w, (sx + sw) / w - 0.5 / w
            va, vb = sy / h + 0.5 / h, (sy + sh) / h - 0.5 / h
            pts = corners([x0, x1], [(ua, ua), (ub, ub)], [y0, y1], [(vb, vb), (va, va)])
        elif op == "nine":
            x0, y0, x1, y1, l, b, r, t, w, h = n
            xs, us = axis(x0, x1, l, r, w, False)
            ys, vs = axis(y0, y1, b, t, h, True)
            pts = corners(xs, us, ys, vs)
        else:
            raise SystemExit("unknown request " + op)
        print(" ".join("%.5f" % c for p in pts for c in p))


main()
