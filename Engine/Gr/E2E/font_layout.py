"""Layout of lines of the engine's built-in font, written from the glyph
format and the pen rules on their own: the glyphs are decoded by the image
library's glyph oracle (fnt_glyph.py), profiled in four bands and placed with
the pen rules here. Shared by the font's end-to-end check (font_draw.py) and
the reference scene's pixel model (Tools/Tests/gfxscene_pixels.py).
"""

import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Img", "Tests", "data"))
import fnt_glyph  # noqa: E402

DATA_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Img", "FntDefaultData.cpp")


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


def builtin_font():
    """The built-in font as the engine carries it: the bytes, first code
    point and cell of Engine/Img/FntDefaultData.cpp."""
    with open(DATA_SOURCE) as f:
        source = f.read()

    def number(name):
        return int(re.search(r"%s = (\d+);" % name, source).group(1))

    body = source[source.index("FntDefaultData["):]
    body = body[body.index("{") + 1:body.index("};")]
    data = bytes(int(b, 16) for b in re.findall(r"0x([0-9A-Fa-f]{2})", body))
    assert len(data) == number("FntDefaultDataLength")
    return Font(data, number("FntDefaultDataFirst"),
                (number("FntDefaultDataCellWidth"), number("FntDefaultDataCellHeight")))
