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
  glyph X0 Y0 X1 Y1 COLOUR [TOLERANCE]
      as near, for text drawn in the colour: the font draws a line into
      "ARGB 4444" page images, so the colour a glyph's inner pixels show is
      each channel narrowed to 4 bits (((v + 1) x 15 + 128) >> 8) and widened
      back (x 17);
  edge X0 Y0 X1 Y1 COLOUR [TOLERANCE]
      one past the last column of the rectangle (in window pixels) that
      holds a pixel near the colour, or X0 when none does: where a bar's
      fill in that colour ends;
  fill X0 Y0 X1 Y1 FRACTION
      where a stat bar drawn over the rectangle in interface units shows a
      fraction of its 2048 steps: the end of its fill in thousandths of a
      unit, from the strip model of the bar pictures (16 wide, the fill's
      five columns first) in ../../UiCtl/Tests/ui_progress_model.py.
  diff X0 Y0 X1 Y1 OTHER
      the number of pixels of the rectangle whose red, green or blue differs
      by more than 3 from the same pixel of the capture OTHER (a path);
  kept X0 Y0 X1 Y1 SHOWN UNDER
      of the rectangle's pixels where capture SHOWN differs from capture
      UNDER by more than 3 in red, green or blue (what a frame drawn in
      SHOWN and hidden in UNDER put there), the number this capture still
      holds within 3 of SHOWN: 0 once that frame's pixels are gone, whatever
      else was drawn there since;
  dmgrow X0 Y0 X1 Y1 UNIT FONT ROW
      the damage monitor over the panel's window rectangle, UNIT frame
      units per pixel and the font FONT units high: the top pixel row of
      entry ROW (rows FONT / 2 + 32 units high, stacked from the panel's
      top);
  dmgicon X0 Y0 X1 Y1 UNIT FONT ROW COLOUR
      the pixels of entry ROW's icon square (32 units at the row's top
      left) that are not near the colour;
  dmgband X0 Y0 X1 Y1 UNIT FONT ROW COLOUR
      the pixels of entry ROW's whole band that are not near the colour;
  dmgname X0 Y0 X1 Y1 UNIT FONT ROW COLOUR
  dmgcount X0 Y0 X1 Y1 UNIT FONT ROW COLOUR
      the pixels of the text colour's hue in the box of entry ROW's name or
      repeat count: the row's rectangle less FONT / 2 at its bottom, the
      icon's 32 units and FONT / 2 taken off its left side, then the count
      (25 units wide) and a gap of FONT before the name; both one font
      height high, centred vertically. Small glyphs blend their colour with
      the background and their shadow, so a pixel counts when each of its
      channels differs from the others the way the colour's do (by 40 or
      more where the colour's differ by more than 80);
  dmgstray X0 Y0 X1 Y1 UNIT FONT ROW COLOUR
      the pixels of that hue in entry ROW's band outside both boxes.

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


def glyph_colour(word):
    """The 0xAARRGGBB colour as a glyph page stores it: each channel
    through 4 bits and back."""
    value = int(word, 0)
    narrowed = [(((value >> shift) & 255) + 1) * 15 + 128 >> 8 for shift in (24, 16, 8, 0)]
    return "0x%08X" % sum((q * 17) << shift for q, shift in zip(narrowed, (24, 16, 8, 0)))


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


COUNT_WIDTH = 25


def damage_text_box(x0, y0, x1, unit, font, row, kind):
    """The window rectangle of entry row's name or count text (floats)."""
    height = font / 2 + 32
    top = y0 + row * height / unit
    centre = top + (height - font / 2) / 2 / unit
    left = x0 + (font / 2 + 32) / unit
    if kind == "dmgcount":
        return left, centre - font / 2 / unit, left + COUNT_WIDTH / unit, centre + font / 2 / unit
    left += (COUNT_WIDTH + font) / unit
    return left, centre - font / 2 / unit, x1, centre + font / 2 / unit


def hue_like(image, colour):
    """Pixels whose channels differ pairwise the way the colour's clearly
    differ (by 40 or more in the same direction)."""
    close = np.ones(image.shape[:2], dtype=bool)
    for i in range(3):
        for j in range(3):
            if colour[i] - colour[j] > 80:
                close &= image[..., i] - image[..., j] >= 40
    return close


def damage_text(image, words):
    x0, y0, x1, y1 = map(int, words[1:5])
    unit, font, row = float(words[5]), float(words[6]), int(words[7])
    close = hue_like(image, rgb(words[8]))
    inside = np.zeros(close.shape, dtype=bool)
    boxes = ("dmgname", "dmgcount") if words[0] == "dmgstray" else (words[0],)
    for kind in boxes:
        a, b, c, d = damage_text_box(x0, y0, x1, unit, font, row, kind)
        inside[int(np.floor(b)):int(np.ceil(d)), int(np.floor(a)):int(np.ceil(c))] = True
    if words[0] != "dmgstray":
        return int((close & inside).sum())
    a, b, c, d = damage_area(x0, y0, x1, y1, unit, font, row, "dmgband")
    band = np.zeros(close.shape, dtype=bool)
    band[b:d, a:c] = True
    return int((close & band & ~inside).sum())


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
        if words[0] == "diff":
            x0, y0, x1, y1 = map(int, words[1:5])
            other = np.asarray(Image.open(words[5]).convert("RGB"), dtype=int)
            x0, x1 = max(0, x0), min(width, x1)
            y0, y1 = max(0, y0), min(height, y1)
            moved = np.any(np.abs(image[y0:y1, x0:x1] - other[y0:y1, x0:x1]) > TOLERANCE, axis=-1)
            print(int(moved.sum()))
            continue
        if words[0] == "kept":
            x0, y0, x1, y1 = map(int, words[1:5])
            shown = np.asarray(Image.open(words[5]).convert("RGB"), dtype=int)
            under = np.asarray(Image.open(words[6]).convert("RGB"), dtype=int)
            x0, x1 = max(0, x0), min(width, x1)
            y0, y1 = max(0, y0), min(height, y1)
            s, u, here = (a[y0:y1, x0:x1] for a in (shown, under, image))
            own = np.any(np.abs(s - u) > TOLERANCE, axis=-1)
            still = np.all(np.abs(here - s) <= TOLERANCE, axis=-1)
            print(int((own & still).sum()))
            continue
        if words[0] in ("dmgname", "dmgcount", "dmgstray"):
            print(damage_text(image, words))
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
        if kind == "glyph":
            kind, colour = "near", glyph_colour(colour)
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
