"""A numpy model of the map's visibility window and horizon rule.

The terrain is a grid of vertex heights 96 units apart (rows from the map's
max-y edge, z down). The window of 544 x 544 terrain cells around the camera
is reduced to 272 x 272 cells of (high, low) bounds; rays from the camera's
cell over these bounds keep a horizon line and mark the cells that rise
above it (set 0) and those seen beyond the water plane (set 1).

Arithmetic is float32 throughout, as the game's is.
"""
import numpy as np

F = np.float32
OUTSIDE = F(-3.4028235e38)
INF = F(np.inf)
SIDE = 272


def window(rect, x, y):
    columns = int(round((rect[2] - rect[0]) / 96.0))
    rows = int(round((rect[3] - rect[1]) / 96.0))
    cx = int(np.floor((x - rect[0]) / 96.0))
    cy = int(np.floor((rect[3] - y) / 96.0))
    cx = min(max(cx, 0), columns - 1)
    cy = min(max(cy, 0), rows - 1)
    ox = (cx // 32 - 8) * 32
    oy = (cy // 32 - 8) * 32
    inside = (max(ox, 0), max(oy, 0), min(columns, ox + 544), min(rows, oy + 544))
    return ox, oy, inside, (cx - ox) // 2, (cy - oy) // 2


def bounds(heights, rect, x, y, margin=240.0, overrides=None):
    """heights: (rows + 1) x (columns + 1) vertex heights. overrides: a
    dict {(row, column) of the window: height} lowering high bounds."""
    ox, oy, inside, cc, cr = window(rect, x, y)
    high = np.full((SIDE, SIDE), OUTSIDE, dtype=F)
    low = np.full((SIDE, SIDE), OUTSIDE, dtype=F)
    clamped = np.minimum(heights.astype(F), F(0))
    for ty in range(inside[1], inside[3], 2):
        for tx in range(inside[0], inside[2], 2):
            block = clamped[ty:ty + 3, tx:tx + 3]
            r, c = (ty - oy) // 2, (tx - ox) // 2
            high[r, c] = F(block.min()) - F(margin)
            low[r, c] = block.max()
    if overrides:
        for (r, c), h in overrides.items():
            high[r, c] = min(high[r, c], F(h))
    inner = high[high != OUTSIDE]
    lowest = F(inner.min())
    for e in (0, SIDE - 1):
        high[e, :] = low[e, :] = -INF
        high[:, e] = low[:, e] = -INF
    return high, low, lowest, (cc, cr)


def cast(high, low, lowest, cam, z, plane):
    cc, cr = cam
    start = F(z) - F(50)
    limit = min(start, F(lowest - F(1)))
    plane = F(plane)
    seen = np.zeros((2, SIDE, SIDE), dtype=bool)
    seen[0, cr, cc] = True

    def ray(x0, y0, x1, y1):
        x0, y0, x1, y1 = F(x0), F(y0), F(x1), F(y1)
        dx, dy = F(x1 - x0), F(y1 - y0)
        xmajor = abs(dx) >= abs(dy)
        dmaj, dmin = (dx, dy) if xmajor else (dy, dx)
        maj0, min0 = (x0, y0) if xmajor else (y0, x0)
        step = 1 if dmaj >= 0 else -1
        start_major = cc if xmajor else cr
        prev = cr if xmajor else cc
        state = {'slope': INF, 'reflect': False, 'hidden': 0}

        def test(major, minor, r):
            col, row = (major, minor) if xmajor else (minor, major)
            hi, lo = high[row, col], low[row, col]
            with np.errstate(invalid='ignore', over='ignore'):
                h = F(start + F(state['slope'] * F(r)))
            if h <= limit:
                return False
            if h <= hi:
                if not state['hidden']:
                    state['hidden'] = r
                return True
            before = state['slope']
            ends = False
            if h > lo:
                h = lo
                with np.errstate(over='ignore'):
                    state['slope'] = F(F(lo - start) / F(r))
                ends = h <= limit
            if h >= plane:
                state['reflect'] = True
            if state['reflect']:
                seen[1, row, col] = True
            seen[0, row, col] = True
            if ends and hi == OUTSIDE and before > 0:
                seen[1, row, col] = True
            return not ends

        r = 1
        while True:
            major = start_major + step * r
            if major < 0 or major >= SIDE:
                break
            t = F(F(F(major) + F(0.5) - maj0) / dmaj)
            minor = int(np.floor(F(min0 + F(t * dmin))))
            minor = min(max(minor, 0), SIDE - 1)
            if minor != prev and not test(major, prev, r):
                break
            if not test(major, minor, r):
                break
            prev = minor
            r += 1
        return state['hidden']

    n = SIDE - 1
    second = False
    for k in range(4 * n):
        kk = (k + cr) % (4 * n)
        if kk < n:
            col, row = n, kk
        elif kk < 2 * n:
            col, row = n - (kk - n), n
        elif kk < 3 * n:
            col, row = 0, n - (kk - 2 * n)
        else:
            col, row = kk - 3 * n, 0
        hidden = ray(cc, cr, col + 1, row + 1)
        near = hidden != 0 and hidden <= 10
        if near or second:
            ray(cc + 1, cr, col, row + 1)
            second = near
    return seen


def grid_text(bits):
    return '\n'.join(''.join('1' if b else '0' for b in row) for row in bits) + '\n'
