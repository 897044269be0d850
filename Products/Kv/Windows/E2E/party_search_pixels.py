#!/usr/bin/env python3
"""The pixel model of the party search rows in the game windows' end-to-end
captures, written from the rows' description.

Icon: a row's request icon shows one cell of an image list made from a
picture of Tools/UiContent/art.json; a "cells" picture is one solid colour
per cell ("colours", row by row). The list keeps its texture in ARGB 4444,
so each channel is narrowed to 4 bits and widened back (n * 17); the cell is
drawn opaque and untinted, so the pixel at the icon's centre shows it.

Text: a row's texts are drawn in its colour (0xAARRGGBB); the font draws
glyphs into ARGB 4444 pages, so a glyph's inner pixels show each channel
narrowed to 4 bits and widened back. A text's rectangle holds such pixels,
and none of the colour given as "absent" (0: not checked). A "clear"
sample's rectangle holds no pixel of its colour (a text that is not drawn).

Reads JSON on standard input:

  {"png": path, "art": path of art.json, "samples": [
     {"kind": "icon", "x": 100, "y": 50, "id": "265576", "cell": 2},
     {"kind": "text", "rect": [x0, y0, x1, y1], "colour": 4294967295, "absent": 0},
     {"kind": "clear", "rect": [x0, y0, x1, y1], "colour": 4294967295}]}

(window pixels, y down, rectangles end-exclusive). Prints "ok ..." or
"FAIL ..." per sample and exits 1 on a failure.
"""
import json
import sys

import numpy as np
from PIL import Image

TOLERANCE = 12


def narrowed(rgb):
    return np.array([((((c + 1) * 15 + 128) >> 8) * 17) for c in rgb], dtype=int)


def channels(word):
    return [(word >> shift) & 255 for shift in (16, 8, 0)]


def art_colour(art, picture, cell):
    text = art[picture]["colours"][cell].lstrip("#")
    return narrowed([int(text[i:i + 2], 16) for i in (0, 2, 4)])


def matches(image, rect, colour):
    x0, y0, x1, y1 = rect
    part = image[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0)]
    if part.size == 0:
        return 0
    return int(np.sum(np.all(np.abs(part - colour) <= TOLERANCE, axis=2)))


def main():
    job = json.load(sys.stdin)
    with open(job["art"], encoding="utf-8") as f:
        art = json.load(f)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    good = True
    for s in job["samples"]:
        if s["kind"] == "icon":
            want = art_colour(art, s["id"], s["cell"])
            got = image[s["y"], s["x"]]
            ok = bool(np.all(np.abs(got - want) <= TOLERANCE))
            print("%s icon cell %d at (%d, %d): %s, expected %s" % ("ok" if ok else "FAIL", s["cell"], s["x"], s["y"],
                                                                   list(got), list(want)))
        elif s["kind"] == "text":
            seen = matches(image, s["rect"], narrowed(channels(s["colour"])))
            stray = matches(image, s["rect"], narrowed(channels(s["absent"]))) if s["absent"] else 0
            ok = seen > 0 and stray == 0
            print("%s text %08x in %s: %d pixels, %d of %08x" % ("ok" if ok else "FAIL", s["colour"], s["rect"], seen, stray,
                                                                s["absent"]))
        else:
            seen = matches(image, s["rect"], narrowed(channels(s["colour"])))
            ok = seen == 0
            print("%s clear of %08x in %s: %d pixels" % ("ok" if ok else "FAIL", s["colour"], s["rect"], seen))
        good = good and ok
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
