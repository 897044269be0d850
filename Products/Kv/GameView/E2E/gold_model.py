#!/usr/bin/env python3
"""The pixel model of the gold amount display in the game view's end-to-end
captures.

Reads from standard input, one item per line:

  the capture's path (PNG);
  the capture before the display was made (PNG), the same size;
  display X0 Y0 X1 Y1 UNIT HEIGHT WG WP
      the display's outer rectangle in root units (y up from the bottom),
      the frame units per window pixel, the window's height in pixels, and
      the measured widths of its gold and platinum numbers in units.

The display is laid out from the right (no label): coins s = min(h, 32)
units square at the bottom, the gold coin at the right edge, the gold
number left of it, a gap of 4 units, the platinum coin and the platinum
number left of that; the numbers stand one unit lower than the coins.

Prints, one per line: for the gold coin, then the platinum coin, the largest
distance in pixels between an edge of the box the coin's colour covers in
the capture (the coin art's cell colours, Tools/UiContent/art.json, file
122674: cell 1 gold, cell 0 platinum) and the edge the layout gives; then
the number of pixels that changed from the earlier capture in the gold
number's box and in the platinum number's box."""
import json
import math
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, '..', '..', '..', '..', 'Tools', 'UiContent', 'art.json')
GAP = 4.0
COIN = 32.0
TOLERANCE = 6


def rgb(text):
    return np.array([int(text[1:3], 16), int(text[3:5], 16), int(text[5:7], 16)], dtype=int)


def pixel_box(x0, y0, x1, y1, unit, height):
    """Columns [c0, c1) and rows [r0, r1) (rows from the top) a root rectangle covers."""
    return (int(math.floor(x0 / unit)), height - int(math.ceil(y1 / unit)),
            int(math.ceil(x1 / unit)), height - int(math.floor(y0 / unit)))


def colour_box(img, area, colour):
    c0, r0, c1, r1 = area
    part = img[r0:r1, c0:c1, :3].astype(int)
    near = np.all(np.abs(part - colour) <= TOLERANCE, axis=2)
    rows = np.nonzero(near.any(axis=1))[0]
    cols = np.nonzero(near.any(axis=0))[0]
    if len(rows) == 0:
        return None
    return (c0 + cols[0], r0 + rows[0], c0 + cols[-1] + 1, r0 + rows[-1] + 1)


def changed(img, before, box):
    c0, r0, c1, r1 = box
    a = img[r0:r1, c0:c1, :3].astype(int)
    b = before[r0:r1, c0:c1, :3].astype(int)
    return int(np.count_nonzero(np.any(np.abs(a - b) > 3, axis=2)))


def main():
    lines = [line.strip() for line in sys.stdin if line.strip()]
    img = np.asarray(Image.open(lines[0]).convert('RGBA'))
    before = np.asarray(Image.open(lines[1]).convert('RGBA'))
    fields = lines[2].split()
    assert fields[0] == 'display'
    x0, y0, x1, y1, unit = (float(v) for v in fields[1:6])
    height = int(fields[6])
    wg, wp = float(fields[7]), float(fields[8])
    with open(ART) as f:
        coins = json.load(f)['122674']['colours']
    platinum_colour, gold_colour = rgb(coins[0]), rgb(coins[1])

    s = min(y1 - y0, COIN)
    xgc = x1 - s
    xg = xgc - wg
    xpc = xg - GAP - s
    xp = xpc - wp
    gold_coin = pixel_box(xgc, y0, xgc + s, y0 + s, unit, height)
    platinum_coin = pixel_box(xpc, y0, xpc + s, y0 + s, unit, height)
    gold_number = pixel_box(xg, y0 - 1, xg + wg, y0 - 1 + s, unit, height)
    platinum_number = pixel_box(xp, y0 - 1, xp + wp, y0 - 1 + s, unit, height)

    # The coins' colours are looked for over the whole display, two pixels around.
    c0, r0, c1, r1 = pixel_box(x0, y0, x1, y1, unit, height)
    area = (max(c0 - 2, 0), max(r0 - 2, 0), min(c1 + 2, img.shape[1]), min(r1 + 2, img.shape[0]))
    for colour, expected in ((gold_colour, gold_coin), (platinum_colour, platinum_coin)):
        found = colour_box(img, area, colour)
        if found is None:
            print(1000)
        else:
            print(max(abs(int(a) - int(b)) for a, b in zip(found, expected)))
    print(changed(img, before, gold_number))
    print(changed(img, before, platinum_number))


if __name__ == '__main__':
    main()
