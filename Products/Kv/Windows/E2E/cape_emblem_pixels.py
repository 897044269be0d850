#!/usr/bin/env python3
"""A numpy model of the cape designer's emblem cells in a capture
(WinVendorE2ETest.cpp). Each cell composes, in its own cell of the emblem
picture list: the frame art's cell 2 (opaque #303038), the emblem picture
over it, tinted with the dye of colour pair {15, 15} (the dye model of
Products/Kv/Text/Tests/dyemodel.py through the composite pixel model's block
adjustment, as the swatches), then, for the selected cell only, the frame
art's cell 1 (#f0d060 at alpha 0x80) blended over it, then the frame's
transparent cell 0. The emblem pictures are flat colours (Tools/UiContent's
art.json), so the middle of a cell shows the composed colour; it must match
within 6 on every channel, or within 10 for the selected cell: the blend is
coded again into the sheet's block format, whose end points for a blended
colour this model does not follow (the plain cells are copied as coded).

stdin: the PNG's path on the first line, then one line per cell:
index file-id selected x0 y0 x1 y1 (the cell's pixel rectangle, y down).
Prints "ok" or one line per cell off. A picture whose tinted colour lies on a
rounding step of the block model is left out; the selected cell and at least
one other must be checked.
"""
import glob
import json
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

TINT = (15 << 4) | 15
SELECTION = np.array([0xF0, 0xD0, 0x60])
SELECTION_ALPHA = 0x80 / 255


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def main():
    lines = sys.stdin.read().split('\n')
    image = np.asarray(Image.open(lines[0].strip()).convert('RGB')).astype(int)
    hues = ConstTablesGen.read(sorted(glob.glob(os.path.join(TEXT, 'Const*.txt'))))['kConstColorHues'].data
    with open(os.path.join(ROOT, 'Tools', 'UiContent', 'art.json')) as f:
        art = json.load(f)
    params = dyemodel.pair_params(TINT, hues)
    bad = checked = selected_checked = 0
    for line in lines[1:]:
        if not line.strip():
            continue
        index, file_id, selected, x0, y0, x1, y1 = line.split()
        try:
            want = np.array(cps.painted_colour(rgb(art[file_id]['colour']), params, 'dxt5'))
        except SystemExit:
            continue
        if selected == '1':
            want = np.rint(SELECTION * SELECTION_ALPHA + want * (1 - SELECTION_ALPHA))
            selected_checked += 1
        checked += 1
        cx, cy = int((float(x0) + float(x1)) / 2), int((float(y0) + float(y1)) / 2)
        got = image[cy, cx]
        if np.any(np.abs(got - want) > (10 if selected == '1' else 6)):
            print('emblem', index, 'selected' if selected == '1' else '', 'at', cx, cy, 'got', list(got), 'want', list(want))
            bad += 1
    if selected_checked != 1 or checked < 2:
        print('too few cells checked:', checked, 'selected', selected_checked)
        bad += 1
    print('ok' if bad == 0 else 'FAILED')


if __name__ == '__main__':
    main()
