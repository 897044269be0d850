#!/usr/bin/env python3
"""The pixel model of a party search row's request icon in the game windows'
end-to-end captures, written from the icon's description.

The icon shows one cell of an image list made from a picture of
Tools/UiContent/art.json: a "cells" picture is one solid colour per cell
("colours", row by row). The list keeps its texture in ARGB 4444, so each
channel is narrowed to 4 bits and widened back (n * 17). The cell is drawn
opaque, untinted, so the pixel at the icon's centre shows that colour.

Reads JSON on standard input:

  {"png": path, "x": 100, "y": 50, "art": path of art.json, "id": "265576", "cell": 2}

(x, y: the window pixel, y down). Prints "ok ..." or "FAIL ..." and exits 1
on a failure.
"""
import json
import sys

import numpy as np
from PIL import Image

TOLERANCE = 12


def expected(art, picture, cell):
    text = art[picture]["colours"][cell].lstrip("#")
    rgb = [int(text[i:i + 2], 16) for i in (0, 2, 4)]
    return np.array([((c * 15 + 127) // 255) * 17 for c in rgb], dtype=int)


def main():
    job = json.load(sys.stdin)
    with open(job["art"], encoding="utf-8") as f:
        art = json.load(f)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    want = expected(art, job["id"], job["cell"])
    got = image[job["y"], job["x"]]
    if np.all(np.abs(got - want) <= TOLERANCE):
        print("ok icon cell %d at (%d, %d): %s" % (job["cell"], job["x"], job["y"], list(got)))
        return 0
    print("FAIL icon cell %d at (%d, %d): %s, expected %s" % (job["cell"], job["x"], job["y"], list(got), list(want)))
    return 1


if __name__ == "__main__":
    sys.exit(main())
