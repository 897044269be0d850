#!/usr/bin/env python3
"""The pixel model of the game view's end-to-end captures.

Reads the capture's path on the first line of standard input, then one job
per line:

  near X0 Y0 X1 Y1 COLOUR [TOLERANCE]
      the number of pixels of the window rectangle [X0, X1) x [Y0, Y1)
      (x right, y down) whose red, green and blue are each within the
      tolerance (3 unless given) of the ARGB colour;
  off X0 Y0 X1 Y1 COLOUR
      the number of pixels of the rectangle that are not;
  edge X0 Y0 X1 Y1 COLOUR [TOLERANCE]
      one past the last column of the rectangle (in window pixels) that
      holds a pixel near the colour, or X0 when none does: where a bar's
      fill in that colour ends;
  fill X0 Y0 X1 Y1 FRACTION
      where a stat bar drawn over the rectangle in interface units shows a
      fraction of its 2048 steps: the end of its fill in thousandths of a
      unit, from the strip model of the bar pictures (16 wide, the fill's
      five columns first) in ../../UiCtl/Tests/ui_progress_model.py.
  dmgrow X0 Y0 X1 Y1 UNIT FONT ROW
      the damage monitor over the panel's window rectangle, UNIT frame
      units per pixel and the font FONT units high: the top pixel row of
      entry ROW (rows FONT / 2 + 32 units high, stacked from the panel's
      top);
  dmgicon X0 Y0 X1 Y1 UNIT FONT ROW COLOUR
      the pixels of entry ROW's icon square (32 units at the row's top
      left) that are not near the colour;
  dmgband X0 Y0 X1 Y1 UNIT FONT ROW COLOUR
      the pixels of entry ROW's whole band that are not near the colour.

Prints one number per job, one per line."""
import sys

import os

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'UiCtl', 'Tests'))
import ui_progress_model  # noqa: E402

f32 = np.float32
RANGE = 2048

TOLERANCE = 3


def rgb(word):
    word = int(word, 0)
    return np.array([(word >> 16) & 255, (word >> 8) & 255, word & 255], dtype=int)


def fill_edge(x0, y0, x1, y1, fraction):
    steps = int(np.rint(f32(fraction) * f32(RANGE)))
    vertices, _ = ui_progress_model.strip(x0, y0, x1, y1, f32(0), f32(0), f32(1), f32(1), f32(16), f32(5), f32(4),
                                          f32(steps), f32(RANGE))
    # (x, s) of each vertex pair. The picture's left edge p0 is the second
    # pair's x when the bar's start is stretched from the picture's first
    # column; otherwise the first pair cuts into the picture at s.
    pairs = [(vertices[i], vertices[i + 3]) for i in range(0, len(vertices), 10)]
    if len(pairs) > 1 and pairs[0] == (x0, 0) and pairs[1][1] == 0:
        p0 = pairs[1][0]
    else:
        p0 = pairs[0][0] - pairs[0][1] * f32(16)
    # The fill is the picture's first five columns and what is stretched
    # before them.
    return int(np.rint(max(x0, p0 + f32(5)) * 1000))


def damage_area(x0, y0, x1, y1, unit, font, row, kind):
    """The window rectangle (x0, y0, x1, y1) of a damage entry's icon
    square or whole band."""
    height = (font / 2 + 32) / unit
    top = y0 + row * height
    if kind == "dmgicon":
        side = 32 / unit
        return int(np.floor(x0)), int(np.floor(top)), int(np.ceil(x0 + side)), int(np.ceil(top + side))
    return int(x0), int(np.floor(top)), int(x1), int(np.ceil(top + height))


def main():
    lines = sys.stdin.read().split("\n")
    image = np.asarray(Image.open(lines[0].strip()).convert("RGB"), dtype=int)
    height, width, _ = image.shape
    for line in lines[1:]:
        words = line.split()
        if not words:
            continue
        if words[0] == "fill":
            print(fill_edge(*[f32(w) for w in words[1:6]]))
            continue
        if words[0] in ("dmgrow", "dmgicon", "dmgband"):
            x0, y0, x1, y1 = map(int, words[1:5])
            unit, font, row = float(words[5]), float(words[6]), int(words[7])
            if words[0] == "dmgrow":
                print(int(np.rint(y0 + row * (font / 2 + 32) / unit)))
                continue
            a, b, c, d = damage_area(x0, y0, x1, y1, unit, font, row, words[0])
            words = ["off", str(a), str(b), str(c), str(d), words[8]]
        kind, x0, y0, x1, y1, colour = words[0], *map(int, words[1:5]), words[5]
        x0, x1 = max(0, x0), min(width, x1)
        y0, y1 = max(0, y0), min(height, y1)
        part = image[y0:y1, x0:x1]
        tolerance = int(words[6]) if kind in ("near", "edge") and len(words) > 6 else TOLERANCE
        close = np.all(np.abs(part - rgb(colour)) <= tolerance, axis=-1)
        if kind == "edge":
            columns = np.nonzero(close.any(axis=0))[0]
            print(int(x0 + columns[-1] + 1) if columns.size else x0)
            continue
        count = int(close.sum()) if kind == "near" else int(close.size - close.sum())
        print(count)


if __name__ == "__main__":
    main()
