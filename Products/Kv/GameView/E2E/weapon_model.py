#!/usr/bin/env python3
"""The pixel model of the weapon bar's slots in an end-to-end capture.

Reads from standard input:

  line 1: the capture's path
  line 2: art ART.json [MORE.json ...]  the interface art (and any more)
  line 3: screen UNIT HEIGHT           frame units per pixel, window height in pixels
  then one line per slot, in drawing order (the active slot last):
  slot X0 Y0 X1 Y1 GROW ACTIVE KEY     the slot frame's outer rectangle in
                                       root frame units (y up), its grow
                                       factor, 1 when active, and the key code
                                       bound to its set (0: none)

Each slot draws a square of grow x side (side = the smaller of the frame's
width and height), shrunk about the frame's centre, that shows the left
half of the background picture (file 144758) or, for the active slot, its
right half (the highlight layer, opaque only at full grow); its lower left
corner holds the key label, 24/52 of the square, showing the key's cell of
the 5-column label atlas (file 143032, cells of 24, read 0.0390625 of a
cell to the right of and below the cell's corner). Codes 49-57 and 96-104
give cells 0-8, 48 and 95 cell 9, 32-43 cells 10-21, anything else 24.

The model paints the expected colour of every pixel whose centre it covers
(unknown where the picture's id label lies or a transparent texel shows
what is below), then compares the capture where the model is the same
colour, painted by the same square (or the same label), over the pixel's
5 x 5 neighbourhood (so edges may be off by up to two pixels), red, green
and blue within 3.

Prints "MISMATCHES COMPARED"."""
import sys

import os

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'Tools'))
import UiArtGen  # noqa: E402

BACKGROUND = 144758
ATLAS = 143032
SLOT = 52.0
LABEL = 24.0
CELL_SHIFT = 0.0390625
TOLERANCE = 3
UNKNOWN = -1


def key_cell(code):
    if 49 <= code <= 57:
        return code - 49
    if 96 <= code <= 104:
        return code - 96
    if code in (48, 95):
        return 9
    if 32 <= code <= 43:
        return code - 22
    return 24


def texel(desc, x, y):
    """The picture's colour (r, g, b, a) at texel (x, y), nearest, clamped; None in the id label."""
    w, h = desc["size"]
    xi = min(max(int(np.floor(x)), 0), w - 1)
    yi = min(max(int(np.floor(y)), 0), h - 1)
    x0, y0, x1, y1 = UiArtGen.label_box(desc)
    if x0 <= xi < x1 and y0 <= yi < y1:
        return None
    return tuple(int(round(c)) for c in UiArtGen.expected_rgba(desc, xi, yi))


def main():
    lines = [line.split() for line in sys.stdin.read().splitlines() if line.strip()]
    png = lines[0][0]
    art = {}
    for path in lines[1][1:]:
        art.update(UiArtGen.load(path))
    unit, height = float(lines[2][1]), int(lines[2][2])
    capture = np.asarray(Image.open(png).convert("RGB")).astype(int)
    ph, pw = capture.shape[:2]
    model = np.full((ph, pw), UNKNOWN, dtype=np.int64)
    covered = np.zeros((ph, pw), dtype=bool)
    # Which square (and its label or not) painted each pixel: squares that
    # touch stay apart in the edge test.
    region = np.full((ph, pw), -1, dtype=np.int64)
    background, atlas = art[BACKGROUND], art[ATLAS]
    bw, bh = background["size"]
    aw, ah = atlas["size"]
    for index, fields in enumerate(lines[3:]):
        x0, y0, x1, y1, grow = (float(v) for v in fields[1:6])
        active, key = int(fields[6]), int(fields[7])
        side = min(x1 - x0, y1 - y0)
        drawn = grow * side
        offset = (1 - grow) * side / 2
        sx0, sy0 = x0 + offset, y0 + offset          # the square's lower left, frame units
        label = drawn * LABEL / SLOT
        cell = key_cell(key)
        column, row = cell % 5, cell // 5
        for py in range(ph):
            fy = (height - (py + 0.5)) * unit        # pixel centre, frame units, y up
            v = 1 - (fy - sy0) / drawn                # 0 at the square's top
            if not 0 <= v < 1:
                continue
            for px in range(pw):
                fx = (px + 0.5) * unit
                u = (fx - sx0) / drawn
                if not 0 <= u < 1:
                    continue
                half = bw / 2
                colour = texel(background, (u + (1 if active else 0)) * half, v * bh)
                lu = (fx - sx0) / label
                lv = 1 - (fy - sy0) / label
                region[py, px] = 2 * index
                if 0 <= lu < 1 and 0 <= lv < 1:
                    region[py, px] = 2 * index + 1
                    t = texel(atlas, (lu + column + CELL_SHIFT) * LABEL, (lv + row + CELL_SHIFT) * LABEL)
                    if t is None or (t[3] != 255 and t[3] != 0):
                        colour = None
                    elif t[3] == 255:
                        colour = t
                covered[py, px] = True
                model[py, px] = UNKNOWN if colour is None else (colour[0] << 16) | (colour[1] << 8) | colour[2]
    mismatches = compared = 0
    for py in range(2, ph - 2):
        for px in range(2, pw - 2):
            if not covered[py, px] or model[py, px] == UNKNOWN:
                continue
            window = model[py - 2:py + 3, px - 2:px + 3]
            if not (window == model[py, px]).all() or not covered[py - 2:py + 3, px - 2:px + 3].all():
                continue
            if not (region[py - 2:py + 3, px - 2:px + 3] == region[py, px]).all():
                continue
            word = int(model[py, px])
            want = np.array([(word >> 16) & 255, (word >> 8) & 255, word & 255])
            compared += 1
            if np.abs(capture[py, px] - want).max() > TOLERANCE:
                mismatches += 1
    print(mismatches, compared)


if __name__ == "__main__":
    main()
