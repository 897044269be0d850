#!/usr/bin/env python3
"""The loading bar's geometry as the art module must build it, written from
its description: for a size W x H and the frame framework's pixel unit u,
the eight vertices (x, y, z, u, v) and the eighteen indices, one value per
line. Positions are snapped as the framework snaps: ceil(p / u - 0.01) * u.

Usage: ui_art_model.py W H UNIT
"""
import sys

import numpy as np


def snap(p, unit):
    return np.float32(np.ceil(np.float32(p) / np.float32(unit) - np.float32(0.01)) * np.float32(unit))


def bar(w, h, unit):
    cap, inner = 384.0, 0.75
    if w - 384.0 < 384.0:
        cap = w / 2.0
        inner = cap / 384.0
    xs = [snap(x, unit) for x in (0.0, cap, w - cap, w)]
    us = [1.0 / 256, inner, inner, 0.0]
    bottom, top = snap(h, unit), snap(h - 128.0, unit)
    vertices = []
    for x, u in zip(xs, us):
        vertices += [x, bottom, 0.0, u, 1.0 / 128]
        vertices += [x, top, 0.0, u, 255.0 / 256]
    indices = []
    for q in range(3):
        a, b, c, d = 2 * q, 2 * q + 1, 2 * q + 2, 2 * q + 3
        indices += [a, c, d, a, d, b]
    return np.array(vertices, dtype=np.float64), indices


def main():
    w, h, unit = (float(a) for a in sys.argv[1:4])
    vertices, indices = bar(w, h, unit)
    for v in vertices:
        print("%.7f" % v)
    for i in indices:
        print(i)


if __name__ == "__main__":
    main()
