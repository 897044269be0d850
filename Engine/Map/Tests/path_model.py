"""Reference models for the path tests: the obstacle queries over a grid as
Tools/PathChunk.py builds it (point test and circle sweep, the sweep walking
the cells along the ray inside a cell box), and the exact cut parameters of
segments in general position (fractions)."""
import math
from fractions import Fraction

import numpy as np

F = np.float32

CELL = 1024.0
INF = float('inf')


def contains(grid, rect, p):
    width, height, cells, entries = grid
    x0, y0, x1, y1 = rect
    x, y = p
    if not (x0 < x < x1 and y0 < y < y1):
        return 0
    col, row = int(math.floor((x - x0) / CELL)), int(math.floor((y1 - y) / CELL))
    if col >= width or row >= height:
        return 0
    count, first = cells[col + row * width]
    for cx, cy, r in entries[first:first + count]:
        dx, dy = F(cx) - F(x), F(cy) - F(y)
        if F(r) * F(r) > dx * dx + dy * dy:
            return 1
    return 0


def walk_cells(grid, rect, start, v, box):
    """The cells a ray from start along v passes, in order, inside the cell
    box's cells (start inside the grid)."""
    width, height = grid[0], grid[1]
    bx0, by1 = rect[0], rect[3]
    lim = (int(math.floor((max(box[0], bx0) - bx0) / CELL)),
           int(math.floor((by1 - min(box[3], by1)) / CELL)),
           int(math.ceil(max(0.0, (min(box[2], bx0 + CELL * width) - bx0) / CELL))),
           int(math.ceil(max(0.0, (by1 - max(box[1], by1 - CELL * height)) / CELL))))
    col = min(int(math.floor((start[0] - bx0) / CELL)), width - 1)
    row = min(int(math.floor((by1 - start[1]) / CELL)), height - 1)
    out = []
    while 0 <= col < width and 0 <= row < height and lim[0] <= col < lim[2] and lim[1] <= row < lim[3]:
        out.append((col, row))
        # Distances to the cell's next column and row boundaries.
        tx = ty = INF
        if v[0] > 0:
            tx = (bx0 + CELL * (col + 1) - start[0]) / v[0]
        elif v[0] < 0:
            tx = (bx0 + CELL * col - start[0]) / v[0]
        if v[1] > 0:
            ty = (by1 - CELL * row - start[1]) / v[1]
        elif v[1] < 0:
            ty = (by1 - CELL * (row + 1) - start[1]) / v[1]
        if ty <= tx:
            row += -1 if v[1] > 0 else 1
        else:
            col += 1 if v[0] > 0 else -1
    return out


def sweep(grid, rect, start, v, radius, box):
    """(fraction, hit (x, y, r) or None), in single precision with the
    operations in the order of the client's sweep."""
    width, cells, entries = grid[0], grid[2], grid[3]
    vx, vy, sx, sy, radius = F(v[0]), F(v[1]), F(start[0]), F(start[1]), F(radius)
    a = vx * vx + vy * vy
    if a == 0 or not width or not grid[1]:
        return INF, None
    best, hit = INF, None
    for col, row in walk_cells(grid, rect, start, v, box):
        count, first = cells[col + row * width]
        for cx, cy, r in entries[first:first + count]:
            ox, oy = sx - F(cx), sy - F(cy)
            t = ox * vx + oy * vy
            if t >= 0:
                continue
            d2 = ox * ox + oy * oy
            rs = radius + F(r)
            if d2 < rs * rs:
                return 0.0, (cx, cy, r)
            disc = t * t - a * (d2 - rs * rs)
            if not disc > 0:
                continue
            s = float((-t - np.sqrt(disc)) / a)
            if 0 <= s < best:
                best, hit = s, (cx, cy, r)
        if hit is not None:
            break
    return best, hit


def crossing(s, n):
    """The exact parameter along segment s ((ux, uy), (lx, ly)) where it
    crosses segment n in both interiors, or None."""
    (sux, suy), (slx, sly) = [(Fraction(x), Fraction(y)) for x, y in s]
    (nux, nuy), (nlx, nly) = [(Fraction(x), Fraction(y)) for x, y in n]
    sdx, sdy, ndx, ndy = slx - sux, sly - suy, nlx - nux, nly - nuy
    c = ndy * sdx - ndx * sdy
    if c == 0:
        return None
    ex, ey = sux - nux, suy - nuy
    t = (ndx * ey - ndy * ex) / c
    u = (sdx * ey - sdy * ex) / c
    return t if 0 < t < 1 and 0 < u < 1 else None
