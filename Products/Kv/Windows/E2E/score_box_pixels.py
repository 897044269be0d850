#!/usr/bin/env python3
"""A numpy model of the score boxes' tinted icons in a capture
(WinScoreE2ETest.cpp).

stdin: the capture's path on the first line, then one box a line:
    name x y kind colour
x, y the window pixel at the middle of the box's icon, kind the icon's cell
of picture 332780 (Tools/UiContent/art.json: cells of one colour, row by
row), colour the box's colour index (0: the icon keeps its own colours;
above 7 reads as 7).

The boxes' icon list takes picture 332780 as its sheet in the picture's own
format (ARGB 8888), so a cell keeps the art's colours. A colour index tints
the cell with the colour record's five adjustment floats
(Products/Kv/Text/ConstColor.txt: brightness b, contrast c, hue angle,
saturation s, value v) as one colour matrix on (blue, green, red): the
identity, then (when b != 0 or c != 1) c on the diagonal with offset
(2b + 1 - c) x 128, then (when the angle != 0, s != 1 or v != 1) into a grey
axis and two colour axes, the colour axes turned by the angle and scaled by
s, the grey axis scaled by v, and back; each channel clamped to 0-255 and
truncated. The drawn icon is opaque, so the pixel shows that colour.

The matrix's fixed-point rounding may move a channel by one: the pixel must
lie within 2 of the model's colour. Each box's tinted colour must also
differ from its art colour by more than 12 in some channel (else the
fixture proves nothing).

Prints "name OK" or "name BAD ..." a line.
"""
import json
import math
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..', '..'))
TEXT = os.path.join(ROOT, 'Products', 'Kv', 'Text')
ART = os.path.join(ROOT, 'Tools', 'UiContent', 'art.json')
ICON_FILE = '332780'
LAST_COLOUR = 7
TOLERANCE = 2

AXES = np.array([[0.707107, 0.0, -0.707107],
                 [-0.408248, 0.816497, -0.408248],
                 [0.57735, 0.57735, 0.57735]])


def dye(index):
    """The five adjustment floats of colour record index (1-7): the last five
    numbers of its row in the colour table."""
    rows = []
    with open(os.path.join(TEXT, 'ConstColor.txt'), encoding='utf-8') as f:
        inside = False
        for line in f:
            words = line.split()
            if words[:3] == ['table', 'struct', '7']:
                inside = True
                continue
            if inside:
                if not words or words[0].startswith('#'):
                    break
                rows.append([float(w) for w in words[-5:]])
    return rows[min(index, LAST_COLOUR) - 1]


def matrix(params):
    b, c, angle, s, v = params
    m = np.eye(4)
    if b != 0 or c != 1:
        t = np.eye(4)
        for i in range(3):
            t[i, i] = c
            t[i, 3] = (2 * b + 1 - c) * 128
        m = t @ m
    if angle != 0 or s != 1 or v != 1:
        p = np.eye(4)
        p[:3, :3] = AXES
        r = np.eye(4)
        r[:3, :3] = [[s * math.cos(angle), s * math.sin(angle), 0], [-s * math.sin(angle), s * math.cos(angle), 0],
                     [0, 0, v]]
        q = np.eye(4)
        q[:3, :3] = AXES.T
        m = q @ r @ p @ m
    return m[:3]


def shown(rgb, params):
    """The colour the icon shows for art colour rgb (params None: untinted)."""
    if params is None:
        return tuple(rgb)
    exact = matrix(params) @ np.array([rgb[2], rgb[1], rgb[0], 1.0])
    bgr = [min(max(int(math.floor(x)), 0), 255) for x in exact]
    return bgr[2], bgr[1], bgr[0]


def main():
    lines = sys.stdin.read().split('\n')
    im = np.asarray(Image.open(lines[0].strip()).convert('RGB')).astype(int)
    with open(ART, encoding='utf-8') as f:
        colours = json.load(f)[ICON_FILE]['colours']
    for line in lines[1:]:
        words = line.split()
        if not words:
            continue
        name, x, y, kind, colour = words[0], int(words[1]), int(words[2]), int(words[3]), int(words[4])
        art = colours[kind]
        rgb = [int(art[1 + 2 * i:3 + 2 * i], 16) for i in range(3)]
        params = dye(colour) if colour != 0 else None
        want = shown(rgb, params)
        if params is not None and max(abs(a - b) for a, b in zip(want, rgb)) <= 12:
            print(name, 'BAD', 'the tint barely moves the colour', want, rgb)
            continue
        patch = im[y - 1:y + 2, x - 1:x + 2].reshape(-1, 3)
        ok = all(max(abs(int(px[i]) - want[i]) for i in range(3)) <= TOLERANCE for px in patch)
        print(name, 'OK' if ok else 'BAD %d %d %s %s' % (x, y, list(im[y, x]), want))


if __name__ == '__main__':
    main()
