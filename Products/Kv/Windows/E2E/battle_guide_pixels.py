#!/usr/bin/env python3
"""The pixel model of the battle guide's list in the game windows'
end-to-end captures, written from the window's description.

Order: the rows stand from the top down by their battle type's sort code
(types 0-7 have the codes 2, 3, 5, 4, 7, 6, 0, 1; lower codes first), so
the types read 6, 7, 0, 1, 3, 2, 5, 4 down the list.

Icons: each row shows one cell of the row picture (file 0x1045A54, four
64 x 64 cells in a 128 x 128 sheet, read left to right, top to bottom):
cell 1 for type 0, cell 2 for types 6 and 10, cell 3 for type 7, cell 0 for
the others. The cells' colours come from the interface art's description
(Tools/UiContent/art.json), so the middle of each drawn icon shows its
cell's colour.

Reads JSON on standard input:

  {"png": path, "unit": 2.475, "height": 240, "art": "path/art.json",
   "rows": [{"key": 3, "type": 0, "icon": [l, b, r, t]}, ...]}

rectangles in root units (y up), the rows in any order. Prints "ok WHAT" or
"FAIL ..." lines; exits 1 on a failure.
"""
import json
import sys

import numpy as np
from PIL import Image

PICTURE = 0x1045A54
SORT_CODES = {0: 2, 1: 3, 2: 5, 3: 4, 4: 7, 5: 6, 6: 0, 7: 1}
CELLS = {0: 1, 6: 2, 7: 3, 10: 2}
TOLERANCE = 12


def colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def main():
    job = json.load(sys.stdin)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    unit, height = job["unit"], job["height"]
    with open(job["art"], encoding="utf-8") as f:
        cells = [colour(c) for c in json.load(f)[str(PICTURE)]["colours"]]
    out, good = [], True

    rows = sorted(job["rows"], key=lambda r: -r["icon"][3])
    types = [r["type"] for r in rows]
    wanted = sorted(types, key=lambda t: SORT_CODES.get(t, 0))
    if types == wanted:
        out.append("ok order %s" % types)
    else:
        out.append("FAIL order: types %s from the top, the model's %s" % (types, wanted))
        good = False

    for row in rows:
        l, b, r, t = row["icon"]
        px, py = int(np.floor((l + r) / 2 / unit)), int(np.floor(height - (b + t) / 2 / unit))
        got = tuple(int(v) for v in image[py, px])
        want = cells[CELLS.get(row["type"], 0)]
        if all(abs(g - e) <= TOLERANCE for g, e in zip(got, want)):
            out.append("ok icon of key %d" % row["key"])
        else:
            out.append("FAIL icon of key %d (type %d) at (%d, %d): %s, the model's %s" %
                       (row["key"], row["type"], px, py, got, want))
            good = False
    print("\n".join(out))
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
