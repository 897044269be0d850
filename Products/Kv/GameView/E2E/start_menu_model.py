#!/usr/bin/env python3
"""The start menu's list placement and row stacking, from its rules alone.

Reads jobs from standard input, one a line (root units, y up):

  open BX0 BY0 BX1 BY1 PW PH LW LH
      the list's rectangle for a button rectangle in a parent PW x PH and a
      list measuring LW x LH: upwards, overlapping the button's upper 15
      units, when the button's centre lies in the lower half (or exactly in
      the middle), else downwards, overlapping its lower 15; left-aligned
      with the button when its centre lies in the left half (or the
      middle), else right-aligned;
  rows X0 Y0 X1 Y1 L B R T H1 H2 ...
      the rectangles of rows of heights H1, H2 ... stacked upwards from the
      lower edge of the list X0 Y0 X1 Y1 less its insets L B R T, each as
      wide as the inside.

  changed A B X0 Y0 X1 Y1
      the number of pixels of the window rectangle [X0, X1) x [Y0, Y1)
      (x right, y down) that differ between the captures A and B.

Prints one rectangle "x0 y0 x1 y1" a line (a count for "changed")."""
import sys

import numpy as np


def place(b, parent, size):
    b = np.asarray(b, dtype=np.float32)
    w, h = b[2] - b[0], b[3] - b[1]
    lower = parent[1] / 2 >= h / 2 + b[1]
    left = parent[0] / 2 >= w / 2 + b[0]
    x = b[0] if left else b[2] - size[0]
    y = b[1] + (h - 15 if lower else 15 - size[1])
    return [x, y, x + size[0], y + size[1]]


def rows(rect, insets, heights):
    x0, x1 = rect[0] + insets[0], rect[2] - insets[2]
    tops = rect[1] + insets[1] + np.cumsum(np.asarray(heights, dtype=np.float64))
    bottoms = tops - np.asarray(heights, dtype=np.float64)
    return [[x0, lo, x1, hi] for lo, hi in zip(bottoms, tops)]


def changed(a, b, x0, y0, x1, y1):
    from PIL import Image
    pa = np.asarray(Image.open(a).convert('RGB'), dtype=int)[y0:y1, x0:x1]
    pb = np.asarray(Image.open(b).convert('RGB'), dtype=int)[y0:y1, x0:x1]
    return int(np.any(pa != pb, axis=-1).sum())


def main():
    out = []
    for line in sys.stdin.read().splitlines():
        job = line.split()
        if not job:
            continue
        if job[0] == 'changed':
            sys.stdout.write('%d\n' % changed(job[1], job[2], *map(int, job[3:7])))
            continue
        v = [float(w) for w in job[1:]]
        if job[0] == 'open':
            out.append(place(v[0:4], v[4:6], v[6:8]))
        elif job[0] == 'rows':
            out.extend(rows(v[0:4], v[4:8], v[8:]))
    sys.stdout.write(''.join(' '.join('%.3f' % float(c) for c in r) + '\n' for r in out))


if __name__ == '__main__':
    main()
