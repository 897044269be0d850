#!/usr/bin/python3
"""The glyph-file writer: the program's built-in font
(Engine/Img/FntDefaultData.cpp) and the interface's glyph files.

Rasterises the printable code points 33-126 of a DejaVu face (Debian's
fonts-dejavu-core) with python3-pil into 8-bit coverage, places each glyph in
an 18 x 21 pixel cell on a fixed baseline, cuts each bitmap to its ink and
writes the glyphs in the glyph run-length code, one after another, as a C++
byte array. Run by hand from the repository's root when the font should
change; its output is checked in:

    /usr/bin/python3 Tools/FntGen.py > Engine/Img/FntDefaultData.cpp

The interface's glyph files, one per character range of the font table
(Products/Kv/Text/ConstFont.txt), for a font whose line height is SIZE
pixels:

    /usr/bin/python3 Tools/FntGen.py ranges --size SIZE OUT

writes OUT/range00 .. OUT/range12. One glyph file of any character range
(first <= code point < end), such as a window's own small label font:

    /usr/bin/python3 Tools/FntGen.py range --size SIZE --first FIRST --end END OUT

writes OUT/glyphs. A glyph file holds one encoded glyph per
code point from the range's first up to (not including) its end, in order,
as the engine's font ranges read them. DejaVu Sans is drawn at SIZE pixels
with its baseline at four fifths of the line; each glyph's bitmap is as wide
as the face's advance for the character (rounded) and holds the ink rows
only, ink left of the pen or right of the advance cut off. A character the
face lacks gets a blank glyph as wide as the face's missing-glyph advance,
so every code point of a range has a glyph. No randomness and no time: the
same SIZE gives the same bytes.
"""

import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_PIXELS = 16
FIRST = 33
LAST = 126
CELL_WIDTH = 18
CELL_HEIGHT = 21
BASELINE = 16  # cell row of the baseline

LEVELS = [0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255]


def nearest_level(value):
    """Index of the mode-1 level closest to a coverage value."""
    return min(range(16), key=lambda i: (abs(LEVELS[i] - value), i))


def render(font, code):
    """(top, rows) of one glyph: its ink cut out of the cell, coverage
    quantised to the 16 levels."""
    canvas = Image.new("L", (64, 64), 0)
    origin_x, origin_y = 8, 40
    ImageDraw.Draw(canvas).text((origin_x, origin_y), chr(code), fill=255, font=font, anchor="ls")
    w, h = canvas.size
    pixels = canvas.load()
    grid = [[LEVELS[nearest_level(pixels[x, y])] for x in range(w)] for y in range(h)]
    ink_rows = [y for y in range(h) if any(grid[y])]
    ink_cols = [x for x in range(w) if any(grid[y][x] for y in range(h))]
    if not ink_rows:
        raise SystemExit("glyph %d has no ink" % code)
    y0, y1 = ink_rows[0], ink_rows[-1] + 1
    x0, x1 = ink_cols[0], ink_cols[-1] + 1
    top = BASELINE + (y0 - origin_y)
    if top < 0 or top + (y1 - y0) > CELL_HEIGHT or x1 - x0 > CELL_WIDTH:
        raise SystemExit("glyph %d does not fit the cell" % code)
    return top, [row[x0:x1] for row in grid[y0:y1]]


class Nibbles:
    """Collects 4-bit units, low nibble of each byte first."""

    def __init__(self):
        self.units = []

    def put(self, n):
        assert 0 <= n < 16
        self.units.append(n)

    def small(self, v):
        assert 0 <= v < 128
        if v < 8:
            self.put(v)
        else:
            self.put(8 | (v & 7))
            self.put(v >> 3)

    def length(self, count):
        assert count >= 1
        n = count - 1
        if n < 15:
            self.put(n)
            return
        self.put(15)
        rest = count - 16
        while rest >= 15:
            self.put(15)
            rest -= 15
        self.put(rest)

    def bytes(self):
        units = self.units + [0] * (len(self.units) % 2)
        return bytes(units[i] | (units[i + 1] << 4) for i in range(0, len(units), 2))


def runs(values):
    """[(value, count)] of consecutive equal values."""
    out = []
    for v in values:
        if out and out[-1][0] == v:
            out[-1][1] += 1
        else:
            out.append([v, 1])
    return out


def encode(top, rows):
    height, width = len(rows), len(rows[0])
    flat = [v for row in rows for v in row]
    out = Nibbles()
    out.small(top)
    out.small(width - 1)
    out.small(height - 1)
    if all(v in (0, 255) for v in flat):
        # Two levels: runs alternate, the first one being the first pixel's.
        out.put(0 if flat[0] == 0 else 15)
        for _, count in runs(flat):
            out.length(count)
    else:
        out.put(1)
        for value, count in runs(flat):
            level = LEVELS.index(value)
            if level in (0, 15):
                out.put(level)
                out.length(count)
            else:
                for _ in range(count):
                    out.put(level)
    return out.bytes()


# ---- The interface's glyph files ------------------------------------------------------------------

RANGE_FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                          "Products", "Kv", "Text", "ConstFont.txt")


def font_ranges(path=FONT_TABLE):
    """[(first, end)] of the font table's character ranges (end exclusive,
    as the interface passes them to the engine)."""
    out = []
    with open(path, encoding="utf-8") as f:
        lines = iter(f.read().splitlines())
    for line in lines:
        if line.startswith("table rows") and "CONST_FONT_RANGE_COUNT" in line:
            count = int(line.split()[2])
            while len(out) < count:
                fields = next(lines).split("#")[0].split()
                if fields:
                    out.append((int(fields[0]), int(fields[1])))
            return out
    raise SystemExit("%s has no font range table" % path)


def face_code_points(path):
    """The code points a TrueType face maps to a glyph (its Unicode BMP
    cmap, format 4)."""
    with open(path, "rb") as f:
        data = f.read()
    tables = {}
    (count,) = struct.unpack_from(">H", data, 4)
    for i in range(count):
        tag, _, offset, _ = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        tables[tag] = offset
    cmap = tables[b"cmap"]
    (subtables,) = struct.unpack_from(">H", data, cmap + 2)
    for i in range(subtables):
        platform, encoding, offset = struct.unpack_from(">HHI", data, cmap + 4 + 8 * i)
        at = cmap + offset
        if (platform, encoding) in ((3, 1), (0, 3)) and struct.unpack_from(">H", data, at)[0] == 4:
            break
    else:
        raise SystemExit("%s has no Unicode cmap of format 4" % path)
    segs = struct.unpack_from(">H", data, at + 6)[0] // 2
    ends = struct.unpack_from(">%dH" % segs, data, at + 14)
    starts = struct.unpack_from(">%dH" % segs, data, at + 16 + 2 * segs)
    deltas = struct.unpack_from(">%dh" % segs, data, at + 16 + 4 * segs)
    range_at = at + 16 + 6 * segs
    offsets = struct.unpack_from(">%dH" % segs, data, range_at)
    points = set()
    for k in range(segs):
        for c in range(starts[k], ends[k] + 1):
            if c == 0xFFFF:
                continue
            if offsets[k] == 0:
                glyph = (c + deltas[k]) & 0xFFFF
            else:
                where = range_at + 2 * k + offsets[k] + 2 * (c - starts[k])
                glyph = struct.unpack_from(">H", data, where)[0]
                glyph = (glyph + deltas[k]) & 0xFFFF if glyph else 0
            if glyph:
                points.add(c)
    return points


def advance(font, code):
    return max(1, int(font.getlength(chr(code)) + 0.5))


QUANTISED = [LEVELS[nearest_level(v)] for v in range(256)]


def render_advance(font, code, size):
    """(top, rows) of one glyph in a cell of line height size: the ink rows
    of a bitmap as wide as the character's advance, the pen at column 0."""
    width = advance(font, code)
    baseline = (size * 4 + 2) // 5
    pad = size * 2
    origin_y = size * 2
    canvas = Image.new("L", (width + 2 * pad, size * 4), 0)
    ImageDraw.Draw(canvas).text((pad, origin_y), chr(code), fill=255, font=font, anchor="ls")
    cell = canvas.crop((pad, 0, pad + width, canvas.size[1])).point(QUANTISED)
    box = cell.getbbox()
    if box is None:
        return 0, [[0] * width]
    y0, y1 = box[1], box[3]
    top = baseline + (y0 - origin_y)
    if top < 0:
        y0 -= top
        top = 0
    if y0 >= y1:
        return 0, [[0] * width]
    pixels = cell.crop((0, y0, width, y1)).tobytes()
    return top, [list(pixels[y * width:(y + 1) * width]) for y in range(y1 - y0)]


# The glyph files of each (size, face, font table) with the table's ranges,
# kept for the process: a process that packs several archives (a test
# program's waiting python3) renders each size once.
_made = {}


def glyph_files(size, face=RANGE_FACE, ranges=None):
    """[bytes] of the glyph file of each character range at line height size."""
    if not 4 <= size <= 100:
        raise SystemExit("the line height %d is outside 4-100 pixels" % size)
    if not ranges:
        key = (size, face, tuple(font_ranges()))
        if key not in _made:
            _made[key] = tuple(_glyph_files(size, face, list(key[2])))
        return list(_made[key])
    return _glyph_files(size, face, ranges)


def _glyph_files(size, face, ranges):
    font = ImageFont.truetype(face, size)
    present = face_code_points(face)
    missing_width = max(1, int(font.getlength("\uffff") + 0.5))
    blank = encode(0, [[0] * missing_width])
    files = []
    for first, end in ranges:
        parts = []
        for code in range(first, end):
            parts.append(encode(*render_advance(font, code, size)) if code in present else blank)
        files.append(b"".join(parts))
    return files


def write_ranges(argv):
    if len(argv) != 3 or argv[0] != "--size" or not argv[1].isdigit():
        print("usage: FntGen.py ranges --size SIZE OUT", file=sys.stderr)
        return 2
    size, out = int(argv[1]), argv[2]
    os.makedirs(out, exist_ok=True)
    for r, data in enumerate(glyph_files(size)):
        with open(os.path.join(out, "range%02d" % r), "wb") as f:
            f.write(data)
    return 0


def write_range(argv):
    usage = "usage: FntGen.py range --size SIZE --first FIRST --end END OUT"
    if len(argv) != 7 or argv[0::2][:3] != ["--size", "--first", "--end"] or not all(a.isdigit() for a in argv[1:6:2]):
        print(usage, file=sys.stderr)
        return 2
    size, first, end, out = int(argv[1]), int(argv[3]), int(argv[5]), argv[6]
    if not 0 < first < end <= 0x10000:
        print(usage + " (0 < FIRST < END <= 65536)", file=sys.stderr)
        return 2
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "glyphs"), "wb") as f:
        f.write(glyph_files(size, ranges=[(first, end)])[0])
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "ranges":
        sys.exit(write_ranges(sys.argv[2:]))
    if len(sys.argv) > 1 and sys.argv[1] == "range":
        sys.exit(write_range(sys.argv[2:]))
    font = ImageFont.truetype(FONT_PATH, FONT_PIXELS)
    data = b"".join(encode(*render(font, code)) for code in range(FIRST, LAST + 1))
    w = sys.stdout.write
    w("// The built-in font: code points %d-%d, cell %d x %d pixels, DejaVu Sans Bold\n" %
      (FIRST, LAST, CELL_WIDTH, CELL_HEIGHT))
    w("// at %d pixels in the glyph run-length code. Generated by Tools/FntGen.py\n" % FONT_PIXELS)
    w("// (/usr/bin/python3 Tools/FntGen.py > Engine/Img/FntDefaultData.cpp); do not edit.\n\n")
    w('#include "Engine/Img/FntDefaultData.h"\n\n')
    w("const uint32_t FntDefaultDataFirst = %d;\n" % FIRST)
    w("const uint32_t FntDefaultDataCellWidth = %d;\n" % CELL_WIDTH)
    w("const uint32_t FntDefaultDataCellHeight = %d;\n" % CELL_HEIGHT)
    w("const uint32_t FntDefaultDataLength = %d;\n\n" % len(data))
    w("const uint8_t FntDefaultData[%d] = {\n" % len(data))
    for i in range(0, len(data), 16):
        w("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",\n")
    w("};\n")


if __name__ == "__main__":
    main()
