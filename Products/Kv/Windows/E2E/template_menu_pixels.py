#!/usr/bin/env python3
"""The pixel model of the template storage menu's icons in the game
windows' end-to-end captures, written from the menu button's description:
the button and every entry icon draw one cell of an image list over their
whole frame (the icon list's cells are opaque, so the cell's colour is all
that shows at the frame's centre). The pictures are Tools/UiArtGen.py's,
described by art.json.

Reads JSON on standard input:

  {"png": "/path/capture.png", "height": 240, "unit": 2.475, "art": "/path/art.json",
   "samples": [{"name": "save", "rect": [x0, y0, x1, y1], "file": 265579, "cell": 4}]}

rect is the frame's outer rectangle in root units (y up), "unit" root units
to a window pixel. For each sample the model takes the window pixel at the
frame's centre, and the texel at the centre of the cell in the picture
(cells of the picture's cell size, row by row from its top-left), and
compares them (3 units a channel). Prints "ok NAME" or "FAIL NAME ..." per
sample and exits 1 unless every sample was ok.
"""
import json
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "Tools"))
import UiArtGen  # noqa: E402

TOLERANCE = 3


def main():
    job = json.loads(sys.stdin.read())
    art = UiArtGen.load(job["art"])
    image = np.asarray(Image.open(job["png"]).convert("RGBA")).astype(int)
    height, unit = job["height"], job["unit"]
    failed = False
    for sample in job["samples"]:
        desc = art[sample["file"]]
        x0, y0, x1, y1 = sample["rect"]
        px = int(np.floor((x0 + x1) / 2 / unit))
        py = int(height - 1 - np.floor((y0 + y1) / 2 / unit))
        cw, ch = desc["cell"]
        columns = desc["size"][0] // cw
        cell = sample["cell"]
        tx = cw * (cell % columns) + cw // 2
        ty = ch * (cell // columns) + ch // 2
        want = UiArtGen.expected_rgba(desc, tx, ty)[:3]
        got = tuple(int(c) for c in image[py, px, :3])
        if all(abs(g - w) <= TOLERANCE for g, w in zip(got, want)):
            print("ok %s" % sample["name"])
        else:
            failed = True
            print("FAIL %s at (%d, %d): want %s got %s" % (sample["name"], px, py, want, got))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
