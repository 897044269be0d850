#!/usr/bin/env python3
"""The pixel model of the credits roll in the game windows' end-to-end
captures: the roll moves its rows up 16 units per second of the clock.

In each capture the topmost pixel row inside the roll's rectangle that holds
text (pixels far from the clear colour) is the first row's top edge as it
has risen from the roll's bottom; between two captures it moves by 16 units
per second of the clock that passed between them, in pixels of `unit` units
(one pixel of rounding either way).

Reads JSON on standard input:

  {"first": path, "second": path, "seconds": 2, "unit": 2.475, "height": 240,
   "clear": [48, 96, 160], "roll": [l, b, r, t]}

Prints "moved P pixels, want W" and "ok" or "FAIL ..."; exits 1 on a failure.
"""
import json
import sys

import numpy as np
from PIL import Image

SPEED = 16.0
TEXT_DISTANCE = 60


def top_text_row(path, box, clear):
    image = np.asarray(Image.open(path).convert("RGB"), dtype=int)
    x0, y0, x1, y1 = box
    part = image[y0:y1, x0:x1]
    text = (np.abs(part - np.array(clear)).max(axis=2) > TEXT_DISTANCE).sum(axis=1)
    rows = np.nonzero(text >= 2)[0]
    return None if rows.size == 0 else y0 + int(rows[0])


def main():
    job = json.load(sys.stdin)
    unit, height = job["unit"], job["height"]
    l, b, r, t = job["roll"]
    box = (int(l / unit) + 1, int(height - t / unit) + 1, int(r / unit) - 1, int(height - b / unit) - 1)
    first = top_text_row(job["first"], box, job["clear"])
    second = top_text_row(job["second"], box, job["clear"])
    if first is None or second is None:
        print("FAIL no text in the roll (%s, %s)" % (first, second))
        return 1
    moved = first - second
    want = SPEED * job["seconds"] / unit
    print("moved %d pixels, want %.1f" % (moved, want))
    if abs(moved - want) > 1.5:
        print("FAIL the first row moved %d pixels, not %.1f" % (moved, want))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
