"""Pixel model of lines of the built-in font drawn through the engine.

Written from the glyph format and the layout rules on their own: the glyphs
are decoded by the image library's glyph oracle (fnt_glyph.py), profiled and
placed with the pen rules here, and drawn as coverage into a numpy picture
of the window. The capture is then checked against it:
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Img", "Tests", "data"))
import fnt_glyph  # noqa: E402


def letter(c):
    return "A" <= c <= "Z" or "a" <= c <= "z" or 192 <= ord(c) <= 383


class Font:
    def __init__(self, data, first, cell):
        glyphs, rest = fnt_glyph.decode_all(data)
        assert rest == 0
        self.glyphs = {first + i: g for i, g in enumerate(glyphs)}
        self.height = cell[1]
        # A plain font: coverage levels 0 and 255, so ink is coverage of at
        # least (0 + 255) / 2; outline spacing (h + 23) / 24; space (h + 3) / 4.
        self.threshold = 255 // 2
        self.outline = (self.height + 23) // 24
        self.space = (self.height + 3) // 4

    def bitmap(self, code):
        top, width, height, _, _, pixels = self.glyphs[code]
        return top, np.array(pixels, dtype=np.int32).reshape(height, width)

    def profile(self, c):
        """(left[4], width[4]) of a letter's ink in the four bands, None for a
        glyph laid out as a plain box."""
        if not letter(c):
            return None
        top, bits = self.bitmap(ord(c))
        left, right = [None] * 4, [None] * 4
        for i, row in enumerate(bits):
            band = min((top + i) * 4 // self.height, 3)
            cols = np.nonzero(row >= self.threshold)[0]
            if len(cols):
                left[band] = cols[0] if left[band] is None else min(left[band], cols[0])
                right[band] = cols[-1] if right[band] is None else max(right[band], cols[-1])
        return ([0 if v is None else int(v) for v in left],
                [0 if left[k] is None else int(right[k] - left[k] + 1) for k in range(4)])

    def layout(self, text):
        """[(x, code)] of the glyphs of a line and its width in pixels."""
        pos, edge, placed, reached = 0, [0] * 4, [], 0
        for c in text:
            if c == " " or ord(c) not in self.glyphs:
                start = max([pos] + edge)
                pos = start + self.space
                edge = [pos] * 4
                reached = max(reached, pos)
                continue
            prof = self.profile(c)
            width = self.bitmap(ord(c))[1].shape[1]
            if prof is None:
                # A box (gap 0 in the plain style): right of the ink of every band.
                pos = max([pos] + edge)
                x = pos
                right = max(pos + width, max(edge))
                edge = [right] * 4
            else:
                left, widths = prof
                extent = 0
                for k in range(4):
                    if widths[k]:
                        need = edge[k] - left[k] if left[k] <= edge[k] else edge[k]
                        pos = max(pos, need)
                        extent = max(extent, left[k] + widths[k])
                pos += self.outline
                third = extent // 3
                for e in edge:
                    if e >= third:
                        pos = max(pos, e - third)
                x = pos
                right = pos
                for k in range(4):
                    ink = left[k] + widths[k] if widths[k] else 0
                    edge[k] = max(pos + ink, edge[k])
                    right = max(right, edge[k])
            placed.append((x, ord(c)))
            reached = max(reached, right)
        return placed, reached

    def coverage(self, text):
        placed, width = self.layout(text)
        out = np.zeros((self.height, width + 1), dtype=np.int32)
        for x, code in placed:
            top, bits = self.bitmap(code)
            h, w = bits.shape
            region = out[top:top + h, x:x + w]
            np.maximum(region, bits, out=region)
        return out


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
