#!/usr/bin/env python3
"""A numpy model of the cape designer's sixteen colour swatches in a capture
(WinVendorE2ETest.cpp): the picker's pixel rectangle holds 4 rows of 4
square cells of side min(width / 4, height), the top row first, each swatch
drawn at 0.85 of its cell about the cell's centre. Swatch i shows the base
art's colour (#c8c8c8, art 175123 cell 3) tinted with the dye of the colour
byte (i << 4) | y (the dye model of Products/Kv/Text/Tests/dyemodel.py over
the hue table of ConstColor.txt), through the composite pixel model's block
adjustment (a "DXT3" texture adjusted in place, as a "DXT5" one's colour
half). The colour at each centre must match within 6 on every channel.

stdin: PNG x0 y0 x1 y1 Y  (the picker's pixel rectangle, y down; Y the
brightness of the shown target). Prints "ok" or one line per swatch off.
"""
import glob
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..', '..', '..')
TEXT = os.path.join(ROOT, 'Products', 'Kv', 'Text')
sys.dont_write_bytecode = True
sys.path.insert(0, TEXT)
sys.path.insert(0, os.path.join(TEXT, 'Tests'))
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Composite', 'E2E'))
import ConstTablesGen  # noqa: E402
import dyemodel  # noqa: E402
import cps_pixel_model as cps  # noqa: E402

BASE = (0xC8, 0xC8, 0xC8)
ROWS = COLUMNS = 4
SCALE = 0.85


def main():
    png, x0, y0, x1, y1, shade = sys.stdin.read().split()
    x0, y0, x1, y1, shade = float(x0), float(y0), float(x1), float(y1), int(shade)
    hues = ConstTablesGen.read(sorted(glob.glob(os.path.join(TEXT, 'Const*.txt'))))['kConstColorHues'].data
    image = np.asarray(Image.open(png).convert('RGB')).astype(int)
    side = min((x1 - x0) / COLUMNS, y1 - y0)
    bad = 0
    for i in range(ROWS * COLUMNS):
        row, column = divmod(i, COLUMNS)
        cx = int(x0 + (column + 0.5) * side)
        cy = int(y0 + (row + 0.5) * side)
        params = dyemodel.pair_params((i << 4) | shade, hues)
        want = np.array(cps.painted_colour(BASE, params, "dxt5"))
        got = image[cy, cx]
        if np.any(np.abs(got - want) > 6):
            print('swatch', i, 'at', cx, cy, 'got', list(got), 'want', list(want))
            bad += 1
    print('ok' if bad == 0 else 'FAILED')


if __name__ == '__main__':
    main()
