"""A numpy model of a shore chain's strip within one cell and of the wave
curves, step by step in float32, written from the shore's description (not
from the engine's code)."""
import math

import numpy as np

F = np.float32
OUTER = 0x00FFFFFF


def _normal(points, k, closed):
    n = len(points)
    reach = 1 if closed and n < 8 else 2
    sx, sy = F(0), F(0)
    for s in range(k - reach, k + reach):
        a, b = s, s + 1
        if closed:
            a, b = a % n, b % n
        elif a < 0 or b >= n:
            continue
        (x0, y0), (x1, y1) = points[a], points[b]
        sx = F(sx + F(-(F(y1) - F(y0))))
        sy = F(sy + F(F(x1) - F(x0)))
    length = np.sqrt(F(F(sx * sx) + F(sy * sy)))
    if length > 0:
        sx, sy = F(sx / length), F(sy / length)
    return sx, sy


def strip(chain, cell, tex_w, tex_h):
    """(vertices [(x, y, z, colour, u, v)], indices) or None."""
    pts = [(F(x), F(y)) for x, y in chain['points']]
    n = len(pts)
    closed = bool(chain.get('flags', 0) & 1)
    segments = n if closed else n - 1
    w = F(F(tex_h) * F(0.85714287))
    inner = (int(math.floor(F(F(chain['opacity']) * F(255))))) << 24 | 0xFFFFFF
    h = F(chain['height'])
    z_in, z_out = F(h - F(1)), F(F(h - F(1)) / F(2))

    def inside(p):
        return cell[0] <= p[0] < cell[2] and cell[1] <= p[1] < cell[3]

    v, idx, quads = [], [], []
    u = F(0)

    def append(k):
        x, y = pts[k]
        nx, ny = _normal(pts, k, closed)
        end = not closed and k in (0, n - 1)
        v.append([F(x + F(w * nx)), F(y + F(w * ny)), z_out, OUTER, u, F(1)])
        v.append([x, y, z_in, OUTER if end else inner, u, F(0)])

    for i in range(segments):
        j = 0 if closed and i + 1 == n else i + 1
        if not inside(pts[i]):
            continue
        J = len(v)
        append(i)
        dx, dy = F(pts[j][0] - pts[i][0]), F(pts[j][1] - pts[i][1])
        u = F(u + F(F(np.sqrt(F(F(dx * dx) + F(dy * dy))) * F(1.1666666)) / F(tex_w)))
        idx += [J, J + 3, J + 1, J, J + 2, J + 3]
        quads.append(J)
        if i + 1 == segments or not inside(pts[j]):
            append(j)
    if not quads:
        return None
    for J in quads:
        a, b, d = v[J], v[J + 2], v[J + 3]
        e1 = np.array([a[0] - b[0], a[1] - b[1], a[2] - b[2]], dtype=F)
        e2 = np.array([d[0] - b[0], d[1] - b[1], d[2] - b[2]], dtype=F)
        c = np.cross(e1, e2).astype(F)
        length = np.sqrt(F(np.dot(c, c)))
        if length > 0 and c[2] / length >= 0:
            v[J], v[J + 2] = v[J + 2], v[J]
    return [tuple(float(q) if k != 3 else int(q) for k, q in enumerate(x)) for x in v], idx


def wave(p):
    """(offset, alpha) of a phase."""
    if p >= 0.5:
        return math.cos((p - 0.5) * math.pi / 2) * 1.0625 - 1, math.cos((p - 0.5) * math.pi) * 0.9
    return math.sin(p * math.pi) * 1.0625 - 1, 0.4 * (2 * p) ** 8 + 0.5
