#!/usr/bin/env python3
"""A numpy model of the score history chart in a capture (WinScoreE2ETest.cpp).

The chart's units: 32 along x are 30 seconds, sample k lies at x = k * 32 / 15
and value v at y = 12 + v * (h - 12) / 255; each row is a band 1.5 units to
either side of the line through its samples, in the row's colour at alpha
192 over the chart's background. Labels of the time axis stand at every
multiple of 32 from the scroll position rounded down to 32, their ink in
the chart's lowest 7 units. The background is read at a point the model
knows to be bare.

stdin: PNG unit H x0 y0 x1 y1 scroll colourA colourB level samples count
(unit: frame units a pixel; H: the window's height in pixels; x0..y1: the
chart's rectangle in root units, y up; colours as ARGB words; row 1 rises
from 75 by 50 over `samples` samples, row 2 stays at level; count samples
are drawn).
Prints "ok" or one line per sample that is off.
"""
import math
import sys

import numpy as np
from PIL import Image


def main():
    f = sys.stdin.read().split()
    png = f[0]
    unit, H, x0, y0, x1, y1 = (float(v) for v in f[1:7])
    scroll = int(f[7])
    colours = [int(f[8]), int(f[9])]
    level, samples, count = int(f[10]), int(f[11]), int(f[12])
    img = np.asarray(Image.open(png).convert("RGB")).astype(int)
    w, h = x1 - x0, y1 - y0

    def value(row, k):
        return 75 + k * 50 // samples if row == 0 else level

    def line_y(row, x):
        """The row's line at chart x (units from the time origin)."""
        k = x * 15.0 / 32.0
        k0 = int(math.floor(k))
        t = k - k0
        v = value(row, k0) * (1 - t) + value(row, k0 + 1) * t
        return 12 + v * (h - 12) / 255.0

    def slope(row, x):
        return (line_y(row, x + 0.5) - line_y(row, x - 0.5))

    def at(px, py):
        """The chart point (x from the time origin, y) at a pixel's centre."""
        return (px + 0.5) * unit - x0 + scroll, (H - py - 0.5) * unit - y0

    def pixel(cx, cy):
        return int(math.floor((cx - scroll + x0) / unit)), int(H - 1 - math.floor((cy + y0) / unit))

    grid = [12 + (h - 12) * s for s in (0.25, 0.5, 0.75)]
    bx, by = pixel(scroll + w / 2, 12 + (h - 12) * 0.625)
    back = img[by, bx]
    bad = []
    alpha = 192 / 255.0
    for row in (0, 1):
        c = colours[row]
        rgb = np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255])
        inside = np.round(rgb * alpha + back * (1 - alpha))
        px0, _ = pixel(scroll + 20, 0)
        px1, _ = pixel(scroll + w - 20, 0)
        for px in range(px0, px1, 3):
            cx, _ = at(px, 0)
            if (cx * 15.0 / 32.0) + 1 >= count:
                continue
            y = line_y(row, cx)
            across = math.cos(math.atan(slope(row, cx)))
            _, py = pixel(cx, y)
            for q in range(py - 4, py + 5):
                _, cy = at(px, q)
                d = abs(cy - y) * across
                if min(abs(cy - g) for g in grid) < 2.5 or cy < 17:
                    continue
                want = inside if d < 0.8 else back if d > 2.6 else None
                if want is None:
                    continue
                got = img[q, px]
                if np.abs(got - want).max() > 8:
                    bad.append('row %d at %d,%d (%.1f from the line): %s want %s' % (row + 1, px, q, d, list(got), list(want)))
    # Labels: ink at each label's start, none in the gap before the next.
    first = scroll // 32 * 32
    x = first
    while x < scroll + w - 32:
        if x >= scroll:
            ink = 0
            gap = 0
            for cy in (2.0, 3.5, 5.0):
                for dx in range(0, 16, 2):
                    px, py = pixel(x + dx, cy)
                    ink += int(img[py, px].sum() > back.sum() + 120)
                for dx in (25, 28):
                    px, py = pixel(x + dx, cy)
                    gap += int(img[py, px].sum() > back.sum() + 120)
            if ink == 0:
                bad.append('no label ink at x %d' % x)
            if gap != 0:
                bad.append('ink in the gap after the label at x %d' % x)
        x += 32
    print('ok' if not bad else '\n'.join(bad[:12]))


if __name__ == '__main__':
    main()
