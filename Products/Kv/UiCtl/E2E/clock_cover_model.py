#!/usr/bin/env python3
"""A numpy model of the recharge clock drawn over a square icon of one colour.

The clock covers the points whose angle about the icon's centre, measured
clockwise from the middle of the top edge, is at least theta; a covered
pixel shows black at the given alpha blended over the icon colour, any other
pixel the icon colour itself. Pixels within `margin` pixels of the icon's
edge or of a boundary ray of the covered sector are not judged (the
rasteriser may place them either way).

Arguments: png left top size red green blue alpha theta [margin]
  (left, top: the icon's top-left pixel; size: its side in pixels).
Prints "ok covered=N clear=M" when every judged pixel is within 3 units of
the model, else one line a mismatch (at most 20) and a count.
"""
import math
import sys

import numpy as np
from PIL import Image


def main():
    png = sys.argv[1]
    left, top, size = (int(v) for v in sys.argv[2:5])
    colour = np.array([float(v) for v in sys.argv[5:8]])
    alpha = float(sys.argv[8]) / 255.0
    theta = float(sys.argv[9])
    margin = float(sys.argv[10]) if len(sys.argv) > 10 else 1.5
    image = np.asarray(Image.open(png).convert("RGB"), dtype=np.float64)
    ys, xs = np.mgrid[0:size, 0:size]
    # Pixel centres relative to the icon's centre, y growing upward.
    dx = xs + 0.5 - size / 2.0
    dy = size / 2.0 - (ys + 0.5)
    angle = np.mod(np.arctan2(dx, dy), 2 * math.pi)
    covered = angle >= theta
    radius = np.hypot(dx, dy)
    # Distance to each boundary ray (angle theta and angle 0), only on the
    # ray's own side of the centre.
    def ray_distance(a):
        ux, uy = math.sin(a), math.cos(a)
        along = dx * ux + dy * uy
        across = np.abs(dx * uy - dy * ux)
        return np.where(along >= 0, across, radius)
    near = (ray_distance(theta) < margin) | (ray_distance(0.0) < margin)
    edge = np.minimum(np.minimum(xs + 0.5, size - xs - 0.5), np.minimum(ys + 0.5, size - ys - 0.5)) < margin
    judged = ~near & ~edge
    expected = np.where(covered[..., None], colour * (1 - alpha), colour)
    actual = image[top:top + size, left:left + size, :]
    bad = judged & (np.abs(actual - expected).max(axis=2) > 3)
    if bad.any():
        for y, x in list(zip(*np.nonzero(bad)))[:20]:
            print("pixel %d %d: %s, model %s" % (left + x, top + y, actual[y, x].astype(int).tolist(),
                                                np.round(expected[y, x]).astype(int).tolist()))
        print("%d of %d pixels differ" % (bad.sum(), judged.sum()))
        return
    print("ok covered=%d clear=%d" % ((judged & covered).sum(), (judged & ~covered).sum()))


main()
