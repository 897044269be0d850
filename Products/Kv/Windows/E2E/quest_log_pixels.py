#!/usr/bin/env python3
"""The pixel model of the quest log's list in the game windows' end-to-end
captures, written from the quest log's description.

Order: the groups top to bottom by their order value (0 the current map's
group with the mission, 1 the second fixed group, 2 categories of flag 0x40,
3 the other categories), equal values by the header's text. Within a group
the rows flagged to sort first (order 1) lead, then by the rows' name texts.

Layout: a group is its header with its rows' list below it; the rows stack
downward in the model's order without overlapping. Each row's name is drawn
inside its rectangle: in the capture a row holds text pixels (far from the
row's own most common colour).

Reads JSON on standard input:

  {"png": path, "unit": 2.475, "height": 240,
   "groups": [{"order": 3, "title": "Harbour", "header": [l, b, r, t],
               "rows": [{"name": "Climb", "first": 0, "frame": [l, b, r, t]}]}]}

rectangles in root units (y up), groups and rows in any order. Prints
"order TITLE: NAMES" for each group in the model's order and "ok" or
"FAIL ..." lines; exits 1 on a failure.
"""
import json
import sys

import numpy as np
from PIL import Image

TEXT_DISTANCE = 60
MIN_TEXT_PIXELS = 4


def pixels(rect, unit, height):
    """The pixel box {x0, y0, x1, y1} (y down, end exclusive) of a root rectangle."""
    l, b, r, t = rect
    return int(l / unit), int(height - t / unit), int(r / unit), int(height - b / unit)


def text_pixels(image, box):
    x0, y0, x1, y1 = box
    part = image[max(0, y0):max(0, y1), max(0, x0):max(0, x1)].reshape(-1, 3)
    if part.size == 0:
        return 0
    colours, counts = np.unique(part, axis=0, return_counts=True)
    background = colours[np.argmax(counts)]
    return int((np.abs(part - background).max(axis=1) > TEXT_DISTANCE).sum())


def main():
    job = json.load(sys.stdin)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    unit, height = job["unit"], job["height"]
    failures = []
    groups = sorted(job["groups"], key=lambda g: (g["order"], g["title"]))
    previous_bottom = None
    for g in groups:
        rows = sorted(g["rows"], key=lambda r: (0 if r["first"] else 1, r["name"]))
        print("order %s: %s" % (g["title"], " ".join(r["name"] for r in rows)))
        top = g["header"][3]
        if previous_bottom is not None and top > previous_bottom + 0.5:
            failures.append("group %s lies above the one before it" % g["title"])
        edge = g["header"][1]
        for r in rows:
            frame = r["frame"]
            if frame[3] > edge + 0.5:
                failures.append("row %s of %s is not below what comes before it" % (r["name"], g["title"]))
            edge = frame[1]
            count = text_pixels(image, pixels(frame, unit, height))
            if count < MIN_TEXT_PIXELS:
                failures.append("row %s of %s shows no text (%d pixels)" % (r["name"], g["title"], count))
        previous_bottom = edge
    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
