#!/usr/bin/env python3
"""The pixel model of a selected party entry row in the game windows'
end-to-end captures, written from the row's description.

Highlight: the selection look draws a nine-part picture (a border band a
third of its 16 units wide, a clear centre) over the row grown by 2 units on
every side: 122681 (colour 0x40C0E0) while selected, 122683 (0xE04080) while
selected with the pointer over it. The middle of the band's left strip at
the row's vertical centre, and of its top strip at the row's horizontal
centre, show the band's colour.

Texts: a selected row draws its first player's name and its count in
0xFFFFEAB8. The font draws glyphs into ARGB 4444 pages, so a glyph's inner
pixels show each channel narrowed to 4 bits and widened back; the text's
rectangle holds such pixels, and none of the unselected colour 0xFFF0F0F0.

Reads JSON on standard input:

  {"png": path, "unit": 2.475, "height": 240, "hovered": true,
   "row": [l, b, r, t], "name": [l, b, r, t], "count": [l, b, r, t]}

rectangles in root units (y up). Prints "ok WHAT" or "FAIL ..." lines;
exits 1 on a failure.
"""
import json
import sys

import numpy as np
from PIL import Image

BORDER = (0x40, 0xC0, 0xE0)
BORDER_HOVERED = (0xE0, 0x40, 0x80)
GROWN = 2.0
BAND = 16.0 / 3.0
SELECTED = 0xFFFFEAB8
NORMAL = 0xFFF0F0F0
TOLERANCE = 12


def glyph(word):
    channels = [(word >> shift) & 255 for shift in (16, 8, 0)]
    return np.array([((((c + 1) * 15 + 128) >> 8) * 17) for c in channels], dtype=int)


def main():
    job = json.load(sys.stdin)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    unit, height = job["unit"], job["height"]
    h, w = image.shape[:2]
    out, good = [], True

    def pixel(x, y):
        return int(np.floor(x / unit)), int(np.floor(height - y / unit))

    l, b, r, t = job["row"]
    border = BORDER_HOVERED if job["hovered"] else BORDER
    for side, x, y in (("left", l - GROWN + BAND / 2, (b + t) / 2), ("top", (l + r) / 2, t + GROWN - BAND / 2)):
        px, py = pixel(x, y)
        got = tuple(int(v) for v in image[py, px])
        if all(abs(g - e) <= TOLERANCE for g, e in zip(got, border)):
            out.append("ok highlight %s" % side)
        else:
            out.append("FAIL highlight %s at (%d, %d): %s, the model's %s" % (side, px, py, got, border))
            good = False

    for what in ("name", "count"):
        x0, b0, x1, t0 = job[what]
        left, top = pixel(x0, t0)
        right, bottom = pixel(x1, b0)
        part = image[max(0, top):min(h, bottom + 1), max(0, left):min(w, right + 1)]
        have = int(np.all(np.abs(part - glyph(SELECTED)) <= TOLERANCE, axis=-1).sum())
        stray = int(np.all(np.abs(part - glyph(NORMAL)) <= 4, axis=-1).sum())
        if have == 0 or stray != 0:
            out.append("FAIL %s text: %d pixels of 0x%08X, %d of 0x%08X" % (what, have, SELECTED, stray, NORMAL))
            good = False
        else:
            out.append("ok %s text" % what)
    print("\n".join(out))
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
