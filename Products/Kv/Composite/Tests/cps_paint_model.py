#!/usr/bin/env python3
"""A numpy painting of a composite's skin and armour textures from its
components' rectangles, checked against the textures the composite code
painted (CpsTexTest.cpp writes both).

Each component's piece texture holds the box of its rectangles: the box
starts as (width, height, 0, 0) of the blit texture (sizes divided by the
level's divisor) and takes the least x0, y0 and the greatest x1, y1 of the
rectangles (each coordinate divided, integer division). Texel (x, y) of the
piece is texel (x + box.x0, y + box.y0) of the blit texture. The pieces are
painted in component order, each over what is there, starting from
transparent black. A piece texel is opaque and carries its own place:
red = (component * 2 + blit) * 8 + (x >> 8) * 2 + (y >> 8), green = x & 255,
blue = y & 255.

  cps_paint_model.py DESCRIPTION.json
The description names, per blit, the painted texture's raw file (32-bit
ARGB words, rows top down), its size, and per component its full-size
rectangles. Exit status 0 when every texel matches.
"""
import json
import sys

import numpy as np


def paint(blit, width, height, divisor, components):
    out = np.zeros((height, width), dtype=np.uint32)
    for comp in components:
        rects = comp["rects"].get(str(blit), [])
        if not rects:
            continue
        r = np.array(rects, dtype=np.int64) // divisor
        box = (min(width, r[:, 0].min()), min(height, r[:, 1].min()), max(0, r[:, 2].max()), max(0, r[:, 3].max()))
        for x0, y0, x1, y1 in r:
            ys, xs = np.mgrid[y0:y1, x0:x1]
            px = xs - box[0]
            py = ys - box[1]
            red = (comp["index"] * 2 + blit) * 8 + (px >> 8) * 2 + (py >> 8)
            out[y0:y1, x0:x1] = (0xFF << 24) | (red << 16) | ((px & 0xFF) << 8) | (py & 0xFF)
    return out


def main():
    with open(sys.argv[1]) as f:
        desc = json.load(f)
    divisor = desc["level"] + 1
    failed = False
    for blit in desc["blits"]:
        b = blit["blit"]
        got = np.fromfile(blit["file"], dtype="<u4").reshape(blit["height"], blit["width"])
        want = paint(b, blit["width"], blit["height"], divisor, desc["components"])
        bad = np.argwhere(got != want)
        painted = int(np.count_nonzero(want))
        if painted == 0:
            print(f"blit {b}: nothing painted by the model (no rectangles?)")
            failed = True
        if len(bad):
            y, x = bad[0]
            print(f"blit {b} level {desc['level']}: {len(bad)} texels differ, first at ({x}, {y}): "
                  f"got {got[y, x]:08x} want {want[y, x]:08x}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
