#!/usr/bin/env python3
"""The pixel model of the skill lists in the game windows' end-to-end
captures, written from the skill list's description: where its groups and
their icons lie in the large-icon mode, each icon then judged pixel by
pixel by the skill icon's model (skill_icon_pixels.py); an icon beyond the
window is reported "off NAME" and not judged.

Groups stack from the top of the group list (the scrolling view's content),
in the order given, each as wide as the list: a header of the given height
when the group has a title, then, while the group is open, its entries in
rows, 10 narrower (indented on the left) when there is a header. The entry
cells are 84 x 84; a row holds floor(width / 84) of them (at least 1) and
the spare width is split evenly on both sides; an icon fills its cell less
2 on every side. A closed group is its header alone.

Reads JSON on standard input:

  {"png": "/path/capture.png", "height": 240, "unit": 2.475,
   "art": ["/path/art.json", ...],
   "lists": [{"name": "deck", "content": [l, b, r, t], "header": 20,
              "groups": [{"key": 12, "titled": true, "open": true,
                          "icons": [{skill icon fields of skill_icon_pixels.py, no rect}]}]}],
   "icons": [{a skill icon of skill_icon_pixels.py with its rect}]}

content is the group list's outer rectangle in root units (y up), icons in
each group in the order the list must show them (by name). "icons" are
further icons judged at their own rectangles (a drag image). Prints the
icon model's lines, "group NAME KEY top" for each group's top edge and
"FAIL" lines; exits 1 when a pixel failed.
"""
import importlib.util
import json
import math
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("skill_icon_pixels", os.path.join(HERE, "skill_icon_pixels.py"))
icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icons)

CELL = 84.0
INSET = 2.0
INDENT = 10.0


def place(lst):
    """The icons of a list with their rectangles, and the groups' tops."""
    left, _, right, top = lst["content"]
    placed, tops = [], []
    for group in lst["groups"]:
        tops.append((group["key"], top))
        header = lst["header"] if group["titled"] else 0.0
        top -= header
        if not group["open"]:
            continue
        x0 = left + (INDENT if group["titled"] else 0.0)
        width = right - x0
        columns = max(1, int(math.floor(width / CELL)))
        x0 += (width - columns * CELL) / 2
        for i, icon in enumerate(group["icons"]):
            cx = x0 + (i % columns) * CELL
            cy = top - (i // columns) * CELL
            icon = dict(icon)
            icon["name"] = "%s.%d.%d.s%s" % (lst["name"], group["key"], i, icon.get("skill", "?"))
            icon["rect"] = [cx + INSET, cy - CELL + INSET, cx + CELL - INSET, cy - INSET]
            placed.append(icon)
        rows = (len(group["icons"]) + columns - 1) // columns
        top -= rows * CELL
    return placed, tops


def main():
    job = json.load(sys.stdin)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=np.float64)
    pictures = {}
    for path in job["art"]:
        pictures.update(icons.UiArtGen.load(path))
    out, good = [], True
    todo = list(job.get("icons", []))
    for lst in job.get("lists", []):
        placed, tops = place(lst)
        todo += placed
        out += ["group %s %d %.1f" % (lst["name"], key, top) for key, top in tops]
    height, width = image.shape[0], image.shape[1]
    for icon in todo:
        x0, y0, x1, y1 = icon["rect"]
        unit = job["unit"]
        if x0 < 0 or y0 < 0 or x1 > width * unit or y1 > job["height"] * unit:
            out.append("off %s" % icon["name"])   # beyond the window: not judged
            continue
        good &= icons.model_icon(icon, pictures, image, job["height"], job["unit"], out)
    print("\n".join(out))
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
