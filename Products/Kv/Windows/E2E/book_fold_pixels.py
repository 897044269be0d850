#!/usr/bin/env python3
"""The turning page's fold edge in captures of a two-page book: replays the
page edge's spring in float32 (Products/Kv/Windows/Book/Tests/edge_spring.py)
over the time steps the spread was given, and finds in each captured frame
the column where the page in front ends along one row.

Reads a JSON description on standard input:

  {"start": [x, target, velocity, smooth],       (float32 bit words)
   "steps": [{"dt": 0.016, "x": bits, "png": "/path.png" or null}, ...],
   "spread": [l, b, r, t], "row": y, "unit": 2.475, "height": 240,
   "art": "/path/art.json", "left": 329742, "right": 329746}

Each step's recorded edge ("x", the spread's) must be the replay's, bit for
bit. In a capture of a step whose turning half is drawn (wider than 8 units,
so the edge lies below 496) and whose edge is neither within 3 pixels of the
spread's middle nor within 4 of its left side, the row holds, from 3 pixels left of the edge, the front
page's colour ("left" art left of the middle, "right" art right of it;
within 3 units a channel) up to the first column whose centre lies at or
beyond the edge; that column may be one off either way (the halves are
placed at whole units). Prints one FAIL line per miss; exits 1 on any.
"""
import json
import math
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Book", "Tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "Tools"))
import edge_spring  # noqa: E402
import UiArtGen  # noqa: E402

TOLERANCE = 3


def from_bits(word):
    return float(np.array(word, dtype=np.uint32).view(np.float32))


def main():
    desc = json.load(sys.stdin)
    art = UiArtGen.load(desc["art"])
    front = {side: np.array(UiArtGen.expected_rgba(art[desc[side]], 0, 0)[:3], dtype=np.int32)
             for side in ("left", "right")}
    unit, height = desc["unit"], desc["height"]
    l, _, r, _ = desc["spread"]
    row = height - 1 - int(math.floor(desc["row"] / unit))
    start = [from_bits(w) for w in desc["start"]]
    steps = desc["steps"]
    replayed = edge_spring.replay(*start, [s["dt"] for s in steps])
    fails = []
    checked = 0
    for i, (step, (x, _)) in enumerate(zip(steps, replayed)):
        if edge_spring.bits(x) != step["x"]:
            fails.append("FAIL step %d: the edge is %r, the float32 replay gives %r"
                         % (i, from_bits(step["x"]), float(x)))
            continue
        if step.get("png") is None or not (x < 496):
            continue
        edge = l + float(x)
        column = math.ceil(edge / unit - 0.5)
        middle = (l + r) / 2
        if abs(edge - middle) < 3 * unit or float(x) < 4 * unit:
            continue
        colour = front["left" if edge < middle else "right"]
        pixels = np.asarray(Image.open(step["png"]).convert("RGB"), dtype=np.int32)[row]
        first = column - 3
        if np.abs(pixels[first] - colour).max() > TOLERANCE:
            fails.append("FAIL step %d (edge %.2f): the front page's colour %s is not 3 pixels left of the edge "
                         "(column %d is %s)" % (i, float(x), colour.tolist(), first, pixels[first].tolist()))
            continue
        ends = first
        while ends < len(pixels) and np.abs(pixels[ends] - colour).max() <= TOLERANCE:
            ends += 1
        if abs(ends - column) > 1:
            fails.append("FAIL step %d (edge %.2f): the front page ends at column %d, the replay's edge is column %d"
                         % (i, float(x), ends, column))
        checked += 1
    if checked < 3:
        fails.append("FAIL only %d captures showed a fold edge to check" % checked)
    for line in fails:
        print(line)
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
