"""Pixel model of lines of the built-in font drawn through the engine.

Written from the glyph format and the layout rules on their own: the glyphs
are decoded by the image library's glyph oracle (fnt_glyph.py), profiled and
placed with the pen rules of font_layout.py, and drawn as coverage into a
numpy picture of the window. The capture is then checked against it:
  - every strongly inked model pixel is bright in the capture (a glyph drawn
    elsewhere, over its neighbour, or not at all fails);
  - every pixel whose model coverage is 0 and whose neighbours' too is the
    clear colour (ink of other glyphs, or of other rectangles of the glyph
    sheet, bleeding in fails);
  - glyphs are sampled texel for texel: a model column or row that is fully
    inked next to an empty one keeps that contrast in the capture.

Standard input: one JSON object with "capture" (raw B, G, R, A bytes),
"width", "height", "data" (the built-in font's bytes as hex), "first" (its
first code point), "cell" ([width, height]) and "lines" (each {"text",
"x", "y"}: the text's bottom-left in window pixels, y up from the bottom).
Prints one line per failure; nothing when the capture matches.
"""

import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from font_layout import Font  # noqa: E402


def main():
    args = json.load(sys.stdin)
    w, h = args["width"], args["height"]
    raw = np.fromfile(args["capture"], dtype=np.uint8)
    if raw.size != w * h * 4:
        print("capture has %d bytes, not %d" % (raw.size, w * h * 4))
        return
    picture = raw.reshape(h, w, 4)[:, :, :3].astype(np.int32)   # B, G, R; row 0 at the top
    clear = picture[0, 0].copy()
    brightness = picture.max(axis=2)
    font = Font(bytes.fromhex(args["data"]), args["first"], args["cell"])

    model = np.zeros((h, w), dtype=np.int32)
    for line in args["lines"]:
        cov = font.coverage(line["text"])
        # Text column c is drawn at pixel x + 1 + c (the band's margin column
        # sits at the origin); row r of the line at r below its top.
        top = h - (line["y"] + font.height)
        left = line["x"] + 1
        region = model[top:top + cov.shape[0], left:left + cov.shape[1]]
        np.maximum(region, cov[:region.shape[0], :region.shape[1]], out=region)

    failures = {}

    def fail(what, y, x):
        failures.setdefault(what, []).append("(%d, %d): model %d, capture %s" % (x, y, model[y, x],
                                                                                list(picture[y, x])))

    # Strong ink is drawn.
    for y, x in zip(*np.nonzero(model >= 240)):
        if brightness[y, x] < 160:
            fail("ink missing", y, x)
    # Away from ink, nothing but the clear colour.
    padded = np.pad(model, 1)
    near = np.zeros_like(model)
    for dy in range(3):
        for dx in range(3):
            near = np.maximum(near, padded[dy:dy + h, dx:dx + w])
    for y, x in zip(*np.nonzero(near == 0)):
        if np.abs(picture[y, x] - clear).max() > 8:
            fail("ink where the model has none", y, x)
    # Texel for texel: a fully inked pixel next to an empty one stays apart.
    for y, x in zip(*np.nonzero(model == 255)):
        for ny, nx in ((y, x + 1), (y, x - 1), (y + 1, x), (y - 1, x)):
            if 0 <= ny < h and 0 <= nx < w and model[ny, nx] == 0:
                if brightness[y, x] - brightness[ny, nx] < 160:
                    fail("blurred edge", y, x)
                    break
    for what, where in failures.items():
        print("%s at %d pixels, first %s" % (what, len(where), "; ".join(where[:4])))


if __name__ == "__main__":
    main()
