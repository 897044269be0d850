#!/usr/bin/python3
"""A numpy model of the download windows' canvas, written from the drawing
rules (not from the C++ code), used as the tests' oracle.

Reads one JSON case per line on standard input:
  {"name": str, "w": int, "h": int, "before": path, "after": path,
   "ops": [[op, args...], ...], "ignore": [[l, t, r, b], ...]}
"after" may also be a PNG file (red, green, blue). "before" holds the canvas (24-bit blue, green, red, rows from the top) as it
was before the controls drew, "after" as the C++ code left it. The model
applies the operations to "before" and compares every pixel outside the
"ignore" rectangles (text). Prints "ok NAME" or "FAIL NAME ..." per case.

Operations (colours 0xAARRGGBB, rectangles l, t, r, b):
  fill C l t r b          border C l t r b n      dotted C l t r b
  bevel C l t r b L D ld dd
  button face l t r b pressed default focused
  pattern l t r b C...    bar C l t r b v         percent C l t r b v
  shine l t r b peak low high s
  image l t r b pw ph blocks_path       shade l t r b pw ph blocks_path
"""

import json
import sys

import numpy as np


def channels(colour):
    # Canvas order: blue, green, red.
    return np.array([colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF], dtype=np.int64)


class Canvas:
    def __init__(self, pixels):
        self.p = pixels.astype(np.int64)
        self.h, self.w = self.p.shape[:2]

    def blend(self, colour, x0, x1, y0, y1, bgr=None):
        """Blends over columns [x0, x1), rows [y0, y1), clipped to the canvas."""
        a = colour >> 24
        c = channels(colour) if bgr is None else np.array(bgr, dtype=np.int64)
        x0, y0 = max(x0, 0), max(y0, 0)
        x1, y1 = min(x1, self.w), min(y1, self.h)
        if x0 >= x1 or y0 >= y1:
            return
        old = self.p[y0:y1, x0:x1]
        self.p[y0:y1, x0:x1] = (old * (255 - a) + c * a + 128) // 255

    def fill(self, colour, l, t, r, b):
        self.blend(colour, l, r, t, b)

    def border(self, colour, l, t, r, b, n):
        w, h = r - l, b - t
        top = min(n, h)
        bottom = max(h - n, top)
        self.blend(colour, l, r, t, t + top)
        self.blend(colour, l, r, t + bottom, b)
        side = min(n, w)
        self.blend(colour, l, l + side, t + top, t + bottom)
        self.blend(colour, l + max(w - n, side), r, t + top, t + bottom)

    def dotted(self, colour, l, t, r, b):
        w, h = r - l, b - t
        if w <= 0 or h <= 0:
            return
        mask = np.zeros((h, w), dtype=bool)
        mask[0, 1:w - 1:2] = True
        mask[h - 1, 1:w - 1:2] = True
        mask[1:h - 1:2, 0] = True
        mask[1:h - 1:2, w - 1] = True
        a = colour >> 24
        c = channels(colour)
        for y, x in zip(*np.nonzero(mask)):
            if 0 <= t + y < self.h and 0 <= l + x < self.w:
                self.p[t + y, l + x] = (self.p[t + y, l + x] * (255 - a) + c * a + 128) // 255

    def bevel(self, colour, l, t, r, b, L, D, ld, dd):
        w, h = r - l, b - t
        a = colour << 0 >> 24
        face = channels(colour)
        light = np.clip(face + ld, 0, 255)
        dark = np.clip(face + dd, 0, 255)
        outer = dark // 2
        # Which of the four colours each pixel takes (-1: untouched), written
        # region by region from the rules.
        role = np.full((max(h, 0), max(w, 0)), -1)
        d2 = 1 if D > 1 else 0
        d1 = 1 if D > 0 else 0
        l1 = 1 if L > 0 else 0

        def put(value, x0, x1, y0, y1):
            x0, y0 = max(x0, 0), max(y0, 0)
            x1, y1 = min(x1, w), min(y1, h)
            if x0 < x1 and y0 < y1:
                role[y0:y1, x0:x1] = value

        put(0, 0, min(L, w), 0, h - D + d1)
        if L + D < w:
            lh = min(L, h)
            put(0, L, w - D, 0, lh)
            put(1, L, w - D, lh, h - D)
            put(2, L, w - D, max(lh, h - D), h - d2)
            put(3, L, w - D, h - d2, h)
        if L < w:
            put(2, w - D, w - d2, L - l1, h - d2)
            if D > 1:
                put(3, w - 1, w, L - l1, h - d2)
            put(3, w - D, w, h - d2, h)
        tones = [light, face, dark, outer]
        for y, x in zip(*np.nonzero(role >= 0)):
            if 0 <= t + y < self.h and 0 <= l + x < self.w:
                c = tones[role[y, x]]
                self.p[t + y, l + x] = (self.p[t + y, l + x] * (255 - a) + c * a + 128) // 255

    def button(self, face, l, t, r, b, pressed, default, focused):
        if r - l < 2 or b - t < 2:
            return
        L = 2 if pressed and not default else 1
        D = 1 if pressed and default else 2
        fl, ft, fr, fb = (l + 1, t + 1, r - 1, b - 1) if default else (l, t, r, b)
        self.bevel(face, fl, ft, fr, fb, L, D, -64 if pressed else 64, -64)
        if default:
            self.border(0xFF000000, l, t, r, b, 1)
        if focused and r - l > 8 and b - t > 8:
            self.dotted(0xFF000000, l + 4, t + 4, r - 4, b - 4)

    def pattern(self, l, t, r, b, *colours):
        for x in range(l, r):
            self.p[t:b, x] = channels(colours[(x - l) % len(colours)])

    def bar(self, colour, l, t, r, b, v):
        v = min(v, 4096)
        self.fill(colour, l, t, l + ((r - l) * v >> 12), b)

    def percent(self, colour, l, t, r, b, v):
        v = min(v, 100)
        self.border(colour, l, t, r, b, 2)
        inner = min(l + 2 + ((r - l - 4) * v + 50) // 100, r - 2)
        if l + 2 < inner and t + 2 < b - 2:
            self.fill(colour, l + 2, t + 2, inner, b - 2)

    def shine(self, l, t, r, b, peak, low, high, s):
        if s == 0:
            return
        delta = channels(peak) - channels(high)
        steps = [np.array([int(d * k / 63) if d >= 0 else -((-d * k) // 63) for d in delta]) for k in range(64)]
        lo, hi = channels(low), channels(high)
        for y in range(b - t):
            for x in range(r - l):
                if not (s - 128 < x + y < s):
                    continue
                px = self.p[t + y, l + x]
                if np.all(px >= lo) and np.all(px <= hi):
                    d = min(abs(x + y - (s - 64)), 63)
                    self.p[t + y, l + x] = np.clip(px + steps[63 - d], 0, 255)

    @staticmethod
    def decode_dxt1(block):
        c0 = int(block[0]) | int(block[1]) << 8
        c1 = int(block[2]) | int(block[3]) << 8

        def rgb(c):
            r5, g6, b5 = c >> 11 & 31, c >> 5 & 63, c & 31
            return np.array([(b5 << 3) | (b5 >> 2), (g6 << 2) | (g6 >> 4), (r5 << 3) | (r5 >> 2)])

        e0, e1 = rgb(c0), rgb(c1)
        if c1 < c0:
            palette = [e0, e1, (2 * e0 + e1 + 1) // 3, (e0 + 2 * e1 + 1) // 3]
            opaque = [True] * 4
        else:
            palette = [e0, e1, (e0 + e1 + 1) >> 1, np.zeros(3, dtype=np.int64)]
            opaque = [True, True, True, False]
        bits = int.from_bytes(bytes(block[4:8]), "little")
        out = []
        for i in range(16):
            k = bits >> (2 * i) & 3
            out.append((palette[k], opaque[k]))
        return out

    def tiles(self, l, t, r, b, pw, ph, path):
        blocks = np.fromfile(path, dtype=np.uint8)
        bw, bh = pw // 4, ph // 4
        row = 0
        while 4 * (row + 1) <= b - t:
            col = 0
            while 4 * (col + 1) <= r - l:
                index = (row % bh) * bw + col % bw
                for i, (bgr, opaque) in enumerate(self.decode_dxt1(blocks[index * 8:index * 8 + 8])):
                    if opaque:
                        yield l + col * 4 + i % 4, t + row * 4 + i // 4, bgr
                col += 1
            row += 1

    def image(self, l, t, r, b, pw, ph, path):
        for x, y, bgr in self.tiles(l, t, r, b, pw, ph, path):
            self.p[y, x] = bgr

    def shade(self, l, t, r, b, pw, ph, path):
        for x, y, bgr in self.tiles(l, t, r, b, pw, ph, path):
            self.p[y, x] = (self.p[y, x] * bgr + 128) // 255


def run(case):
    w, h = case["w"], case["h"]
    before = np.fromfile(case["before"], dtype=np.uint8).reshape(h, w, 3)
    if case["after"].endswith(".png"):
        from PIL import Image
        rgb = np.asarray(Image.open(case["after"]).convert("RGB"), dtype=np.int64)
        after = rgb[:, :, ::-1]
    else:
        after = np.fromfile(case["after"], dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
    canvas = Canvas(before)
    for op in case["ops"]:
        getattr(canvas, op[0])(*op[1:])
    check = np.ones((h, w), dtype=bool)
    for l, t, r, b in case.get("ignore", []):
        check[max(t, 0):b, max(l, 0):r] = False
    differ = np.any(canvas.p != after, axis=2) & check
    if not differ.any():
        return "ok %s" % case["name"]
    ys, xs = np.nonzero(differ)
    y, x = ys[0], xs[0]
    return "FAIL %s: %d pixels differ, first (%d, %d): model %s, code %s" % (
        case["name"], len(xs), x, y, list(canvas.p[y, x]), list(after[y, x]))


def main():
    for line in sys.stdin:
        line = line.strip()
        if line:
            print(run(json.loads(line)))


if __name__ == "__main__":
    main()
