#!/usr/bin/env python3
"""A numpy model of the world map panel's captures (WinMapWorldE2ETest.cpp).

stdin: lines of one check each; prints "ok KIND N" (N points checked) or
one line per point off, and exits 1 when a point is off.

  marker PNG X0 Y0 X1 Y1 DX DY [EX0 EY0 EX1 EY1 ...]
      The position marker's image control over the window pixels
      (X0, Y0)-(X1, Y1) (y down, end exclusive) draws art 23867 (four
      quarters of four colours, UiArtGen's "cells") through the texture
      transform that turns it by the camera's view direction (DX, DY):
      texture coordinate s = DY u + DX v + (1 - DY - DX) / 2,
      t = -DX u + DY v + (1 + DX - DY) / 2 of the control's (u, v), (0, 0)
      its top left. Checked: the pixels within 0.4 of the middle whose
      texture point lies at least 0.12 from the quarters' borders (bilinear
      sampling gives the cell's own colour there), outside the rectangles
      E (tags over the marker). Each quarter must be seen at least 4 times.

  zoom PNG X0 Y0 X1 Y1 P W H L T R B CX CY QX QY
      A capture of the zoom animation at progress P of a zoom out: blend
      b = 3 q^2 - 2 q^3 with q = 1 - P (0 the overview, 1 the close view).
      The panel covers window pixels (X0, Y0)-(X1, Y1) and W x H frame
      units; the world's bounds are (L, T)-(R, B) in map units and the
      close view is centred on (CX, CY). The visible rectangle is the blend
      of the world's fit (the middle of the bounds, (B - T) / H units a
      frame unit, or (R - L) / W when H > W) and the close view (one unit a
      frame unit about the centre); map y grows down the window. The quest
      marker of the current map stands at map point (QX, QY): art 111829
      drawn over the view at alpha floor((1 - b) 255) (the mid level's
      share of the blend) on the view's uniform backdrop, whose colour is
      read 24 pixels to the marker's left. Checked: the 3 x 3 pixels about
      the marker's point, and the centroid of the pixels off the backdrop
      within 12 pixels of it lies within a pixel of the point.

  tags PNG X0 Y0 X1 Y1 W H CX CY [PX PY R G B ...]
      The close view (one map unit a frame unit about (CX, CY)) over the
      panel's pixels (X0, Y0)-(X1, Y1) of W x H frame units: each tag of a
      location at map point (PX, PY) stands centred on it, its picture
      showing colour (R, G, B) (the flat square of a location without a
      rule, or a flat-coloured cell). Checked: the 3 x 3 pixels about each
      point.
"""
import json
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..', '..', '..')
TOOLS = os.path.join(ROOT, 'Tools')
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
import UiArtGen  # noqa: E402

MARKER_FILE = 23867
QUEST_FILE = 111829
TOLERANCE = 3
# The quest marker's blend over the backdrop rounds to within this.
BLEND_TOLERANCE = 2
# How far about its point the quest marker's pixels are looked for.
REACH = 12


def load(png):
    return np.asarray(Image.open(png).convert('RGB'), dtype=np.int32)


def marker(args):
    png = args[0]
    x0, y0, x1, y1, dx, dy = (float(a) for a in args[1:7])
    excluded = [tuple(float(a) for a in args[i:i + 4]) for i in range(7, len(args) - 3, 4)]
    art = UiArtGen.load(os.path.join(TOOLS, 'UiContent', 'art.json'))[MARKER_FILE]
    aw, ah = art['size']
    cw, ch = art['cell']
    image = load(png)
    misses, seen = [], [0, 0, 0, 0]
    for y in range(int(np.floor(y0)), int(np.ceil(y1))):
        for x in range(int(np.floor(x0)), int(np.ceil(x1))):
            if any(ex0 <= x < ex1 and ey0 <= y < ey1 for ex0, ey0, ex1, ey1 in excluded):
                continue
            u = (x + 0.5 - x0) / (x1 - x0)
            v = (y + 0.5 - y0) / (y1 - y0)
            if (u - 0.5) ** 2 + (v - 0.5) ** 2 > 0.4 ** 2:
                continue
            s = dy * u + dx * v + (1 - dy - dx) / 2
            t = -dx * u + dy * v + (1 + dx - dy) / 2
            if abs(s - 0.5) < 0.12 or abs(t - 0.5) < 0.12:
                continue
            tx, ty = int(s * aw), int(t * ah)
            cell = (ty // ch) * (aw // cw) + tx // cw
            want = np.array(UiArtGen.expected_rgba(art, tx, ty)[:3])
            got = image[y, x]
            seen[cell] += 1
            if np.abs(got - want).max() > TOLERANCE:
                misses.append('marker (%d, %d): quarter %d %s, shown %s' % (x, y, cell, tuple(want), tuple(got)))
    if min(seen) < 4:
        misses.append('marker: quarters seen %s' % seen)
    return misses, sum(seen)


def visible(p, w, h, bounds, centre):
    """The camera's visible rectangle (left, top, right, bottom) in map units."""
    left, top, right, bottom = bounds
    q = 1.0 - p
    b = 3 * q * q - 2 * q * q * q
    s = (right - left) / w if h > w else (bottom - top) / h
    mx, my = (left + right) / 2, (top + bottom) / 2
    cx = (1 - b) * mx + b * centre[0]
    cy = (1 - b) * my + b * centre[1]
    hw = ((1 - b) * w * s + b * w) / 2
    hh = ((1 - b) * h * s + b * h) / 2
    return cx - hw, cy - hh, cx + hw, cy + hh


def zoom(args):
    png = args[0]
    x0, y0, x1, y1, p, w, h, left, top, right, bottom, cx, cy, qx, qy = (float(a) for a in args[1:16])
    image = load(png)
    vl, vt, vr, vb = visible(p, w, h, (left, top, right, bottom), (cx, cy))
    q = 1.0 - p
    b = 3 * q * q - 2 * q * q * q
    alpha = np.floor(min(max(1.0 - b, 0.0), 1.0) * 255) / 255
    art = UiArtGen.load(os.path.join(TOOLS, 'UiContent', 'art.json'))[QUEST_FILE]
    quest = np.array(UiArtGen.expected_rgba(art, 0, 0)[:3], dtype=np.float64)
    mx = x0 + (qx - vl) / (vr - vl) * (x1 - x0)
    my = y0 + (qy - vt) / (vb - vt) * (y1 - y0)
    under = image[int(my), int(mx) - 24].astype(np.float64)
    want = under * (1 - alpha) + quest * alpha
    misses, checked = [], 0
    for y in range(int(my) - 1, int(my) + 2):
        for x in range(int(mx) - 1, int(mx) + 2):
            checked += 1
            got = image[y, x]
            if np.abs(got - want).max() > BLEND_TOLERANCE:
                misses.append('zoom %.3f (blend %.3f): quest marker at (%.1f, %.1f), (%d, %d) shows %s, not %s' %
                              (p, b, mx, my, x, y, tuple(got), tuple(np.round(want).astype(int))))
    # The marker's middle: the centroid of the pixels off the backdrop
    # about the point (a turned square's centroid is its middle).
    ys, xs = np.mgrid[int(my) - REACH:int(my) + REACH + 1, int(mx) - REACH:int(mx) + REACH + 1]
    off = np.abs(image[ys, xs] - under).max(axis=2) > BLEND_TOLERANCE
    if off.any():
        centroid = (xs[off].mean() + 0.5, ys[off].mean() + 0.5)
        if abs(centroid[0] - mx) > 1 or abs(centroid[1] - my) > 1:
            misses.append('zoom %.3f (blend %.3f): the quest marker stands at (%.2f, %.2f), not (%.2f, %.2f)' %
                          (p, b, centroid[0], centroid[1], mx, my))
    return misses, checked


def tags(args):
    png = args[0]
    x0, y0, x1, y1, w, h, cx, cy = (float(a) for a in args[1:9])
    image = load(png)
    vl, vt = cx - w / 2, cy - h / 2
    misses, checked = [], 0
    for n in range(9, len(args) - 4, 5):
        px, py = float(args[n]), float(args[n + 1])
        want = np.array([int(a) for a in args[n + 2:n + 5]])
        mx = x0 + (px - vl) / w * (x1 - x0)
        my = y0 + (py - vt) / h * (y1 - y0)
        for y in range(int(my) - 1, int(my) + 2):
            for x in range(int(mx) - 1, int(mx) + 2):
                checked += 1
                got = image[y, x]
                if np.abs(got - want).max() > TOLERANCE:
                    misses.append('tag at (%.0f, %.0f): (%d, %d) shows %s, not %s' %
                                  (px, py, x, y, tuple(got), tuple(want)))
    if checked == 0:
        misses.append('tags: none given')
    return misses, checked


def main():
    failed = False
    for line in sys.stdin.read().splitlines():
        words = line.split()
        if not words:
            continue
        kind = words[0]
        misses, count = {'marker': marker, 'zoom': zoom, 'tags': tags}[kind](words[1:])
        for m in misses:
            print(m)
        if misses:
            failed = True
        else:
            print('ok %s %d' % (kind, count))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
