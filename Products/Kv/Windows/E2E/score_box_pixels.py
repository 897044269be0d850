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
saturation s, value v) as one colour matrix on (blue, green, red), the one
the composite pictures' model builds (Products/Kv/Composite/E2E/
cps_pixel_model.py, adjust_matrix: the identity, then the contrast and
brightness, then the turn and scale about the grey axis); each channel
clamped to 0-255 and truncated. The drawn icon is opaque, so the pixel
shows that colour.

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
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Composite', 'E2E'))
import cps_pixel_model  # noqa: E402  the adjustment floats' colour matrix
TEXT = os.path.join(ROOT, 'Products', 'Kv', 'Text')
ART = os.path.join(ROOT, 'Tools', 'UiContent', 'art.json')
ICON_FILE = '332780'
LAST_COLOUR = 7
TOLERANCE = 2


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


def shown(rgb, params):
    """The colour the icon shows for art colour rgb (params None: untinted)."""
    if params is None:
        return tuple(rgb)
    exact = cps_pixel_model.adjust_matrix(params, np.float64) @ np.array([rgb[2], rgb[1], rgb[0], 1.0])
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
