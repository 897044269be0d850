"""Oracle of the avatars' ray-cylinder test: for each line of input
(cx cy ox oy oz radius zlow zhigh dx dy dz), print "hit t" or "miss".

Independent of the C++ formula: the crossings of the ray's ground track
with the circle come from numpy's polynomial roots in double precision, and
the height band is tested on 4001 samples of the ray between them (z grows
downwards; the band is zlow < z < zhigh). Only the part of the ray ahead of
its origin counts."""
import sys

import numpy as np


def main():
    out = []
    for line in sys.stdin:
        v = [float(w) for w in line.split()]
        if not v:
            continue
        cx, cy, ox, oy, oz, r, zlo, zhi, dx, dy, dz = v
        ex, ey = ox - cx, oy - cy
        roots = np.roots([dx * dx + dy * dy, 2 * (dx * ex + dy * ey), ex * ex + ey * ey - r * r])
        if np.iscomplexobj(roots) and np.any(np.abs(roots.imag) > 0):
            out.append("miss")
            continue
        t1, t2 = sorted(roots.real)
        if t2 < 0:
            out.append("miss")
            continue
        ts = np.linspace(t1, t2, 4001)
        z = oz + ts * dz
        inside = (z > zlo) & (z < zhi)
        out.append("hit %.9g" % t1 if inside.any() else "miss")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
