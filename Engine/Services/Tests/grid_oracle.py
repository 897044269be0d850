#!/usr/bin/env python3
"""Brute-force grid traversal: every cell of a regular grid that a segment
meets, ordered by the segment parameter at which it enters the cell.

stdin: a first line "x0 y0 x1 y1 columns rows" (rows counted from the top,
row 0 holding y1), then one segment a line: "ax ay bx by". stdout: one line
per segment, the cells as "column,row" separated by spaces ("-" for none).
A cell whose piece of the segment is shorter than 1/1000 of a cell, or
which the segment enters within that distance of a cell corner, is marked
with a trailing "?": a walk in single precision may or may not report it.
"""
import sys


def clip(ax, ay, dx, dy, x0, y0, x1, y1):
    """Parameters (t0, t1) of the segment a + t d, t in [0, 1], inside the
    closed box, or None."""
    t0, t1 = 0.0, 1.0
    for p, q in ((-dx, ax - x0), (dx, x1 - ax), (-dy, ay - y0), (dy, y1 - ay)):
        if p == 0:
            if q < 0:
                return None
            continue
        r = q / p
        if p < 0:
            t0 = max(t0, r)
        else:
            t1 = min(t1, r)
        if t0 > t1:
            return None
    return t0, t1


def main():
    lines = sys.stdin.read().split('\n')
    x0, y0, x1, y1, columns, rows = lines[0].split()
    x0, y0, x1, y1 = float(x0), float(y0), float(x1), float(y1)
    columns, rows = int(columns), int(rows)
    width, height = (x1 - x0) / columns, (y1 - y0) / rows
    eps = min(width, height) / 1000.0
    out = []
    for line in lines[1:]:
        if not line.strip():
            continue
        ax, ay, bx, by = (float(v) for v in line.split())
        dx, dy = bx - ax, by - ay
        length = (dx * dx + dy * dy) ** 0.5
        cells = []
        for row in range(rows):
            top = y1 - row * height
            for column in range(columns):
                left = x0 + column * width
                piece = clip(ax, ay, dx, dy, left, top - height, left + width, top)
                if piece is None:
                    continue
                t0, t1 = piece
                if length == 0:
                    # A point: the half-open cell that holds it.
                    inside = left <= ax < left + width and top - height <= ay < top
                    if inside:
                        cells.append((0.0, column, row, False))
                    continue
                short = (t1 - t0) * length < eps
                ex, ey = ax + dx * t0, ay + dy * t0
                near_corner = (min(abs(ex - left), abs(ex - left - width)) < eps and
                               min(abs(ey - top), abs(ey - top + height)) < eps and t0 > 0)
                cells.append((t0, column, row, short or near_corner))
        cells.sort()
        out.append(' '.join('%d,%d%s' % (c, r, '?' if doubt else '') for _, c, r, doubt in cells) or '-')
    print('\n'.join(out))


if __name__ == '__main__':
    main()
