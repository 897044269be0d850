# Independent model of the image control's placement: for each input line
#   style W H imageW imageH u0 v0 us vs
# prints "x0 y0 x1 y1 u0 v0 u1 v1 mx0 my0 mx1 my1": the quad, its texture
# corners (origin and origin + size) and the mapping rectangle. Written from
# the description of the stretch, fit and fill modes with numpy vectors.
import sys

import numpy as np

for line in sys.stdin:
    if not line.strip():
        continue
    f = line.split()
    style = int(f[0], 0)
    W, H, iw, ih, u0, v0, us, vs = map(float, f[1:])
    frame = np.array([W, H])
    origin = np.array([u0, v0])
    size = np.array([us, vs])
    m, o = W / H, iw / ih
    l = np.ones(2)
    quad = np.array([0.0, 0.0, W, H])
    if style & 0x2000:
        if m > o:
            l[0] = o / m
        else:
            l[1] = m / o
        ext = frame * l
        lo = (frame - ext) / 2
        quad = np.concatenate([lo, lo + ext])
        mapping = quad
    elif style & 0x1800:
        if m > o:
            l[1] = o / m
        else:
            l[0] = m / o
        if style & 0x800 and not style & 0x1000:
            origin = origin + size * (1 - l) / 2
            lo = (frame - frame * l) / 2
        else:
            lo = np.zeros(2)
        size = size * l
        mapping = np.concatenate([lo, lo + frame * l])
    else:
        mapping = quad
    out = np.concatenate([quad, origin, origin + size, mapping])
    print(" ".join("%.6f" % v for v in out))
