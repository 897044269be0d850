# The health bar's vertices, from the bar's description: for each input
# line "fill enlarged" prints 16 lines "x y z u1 v1 u2 v2" (four quads of
# four vertices: start/end along y, each at z = +1.5 then -1.5).
import sys

import numpy as np


def vertices(fill, enlarged):
    fill = np.float32(fill)
    k = np.float32(1.0 / 63.0) if fill >= np.float32(2.0 / 63.0) else fill / np.float32(2)
    quads = [(0.0, 0.0, k, 2), (k, k, fill - 2 * k, 2), (fill - k, 1 - k, k, 2), (fill, fill, 1 - fill, 3)]
    out = []
    for a, b, c, r in quads:
        for end in (0, 1):
            y = (a + c * end) * 27 - 13.5
            u1 = (b * 252 + 2) / 256 + end * c * 252 / 256
            u2 = (a * 252 + 2) / 256 + end * c * 252 / 256
            for z, dv in ((1.5, 0.0), (-1.5, 0.21875)):
                v1 = (r * 32 + 2) / 128 + dv
                v2 = (enlarged * 32 + 2) / 128 + dv
                out.append((0.0, y, z, u1, v1, u2, v2))
    return np.array(out, dtype=np.float64)


for line in sys.stdin:
    if not line.strip():
        continue
    f, e = line.split()
    for row in vertices(float(f), int(e)):
        print(" ".join("%.9g" % v for v in row))
