#!/usr/bin/env python3
"""The pixel model of the world map view (WinMapViewE2ETest.cpp).

Reads a JSON job on standard input:
  png       the capture
  clear     the back buffer's ARGB colour
  viewport  the test frame's viewport in window pixels [x0, y0, x1, y1] (y down)
  area      the map rectangle in view [left, top, right, bottom] (map y grows south)
  blend     the zoom blend b; opacity o
  files     {"detail": {"c,r": DXT1 file}, "coarse": file of coarse tile (0, 0),
             "mid": file of mid tile (0, 0)} of world 2
  backdrop  backdrop A's two pictures {file id: UiArtGen description} as the
            case stored them (flat colours, translucent)
  mask      the explored cells the fog was built from (rows of '.' and '#')
  masks     the case's two masks: cells explored in one and not the other are "changed"

World 2: detail tiles of 512 units (one texel a unit), 4 x 3 coarse tiles of
512 texels laid with a shared edge (4 units a texel, a tile 2044 units), 2 x 2
mid tiles of 512 texels (8 units a texel); texture coordinates inset by half
a texel on the coarse and mid levels. The world's bounds are (0, 0)-(6144,
4608): the shade frame's inner rectangle is 12 units inside them and its
west band is 85 units wide.

A sample is the pixel nearest the centre of a cell whose nine cells around it
are all explored ("explored") or none ("unexplored"), or whose state differs
between the two masks ("changed"), where every level's texels around the
point are one colour (away from the checkers' edges and the labels), and the
pixels west of the world and in the shade's west band ("shade"). Its colour,
from the cleared back buffer up, each alpha an 8-bit value:
  coarse   its texel at alpha floor(o 255)
  levels   b = 0: mid at floor(o 255) x its fog alpha (0 or 15 of 15);
           b > 0: detail at floor(b^(1/4) o 255) x the ramp's alpha at the fog
           value (0 or 1), then, while b < 1, mid at floor((1 - b) o 255) x fog
  grain    the colour times 1 - g k, g the grain's art colour, k = floor(o b 255) / 255
  B        the colour times 1 - B k (backdrop B's art colour)
  A        backdrop A's pictures, the first then the second (its two layers
           of texture op 7 do not chain: a pass each), each at its picture's
           alpha times floor(clamp(1 - (b - 0.75) 5, 0, 1) o 255)
  shade    the colour times 1 - s floor(o 255) / 255, s the shade texture's
           value: rows 255 - floor(i 0.032258064 255), sampled bilinearly at
           row 0.5 + 31 (x - 12) / 85 - 0.5 in the band, row 0 west of it
Prints "ok <kind> n" per kind and one "FAIL" line per miss (4 a channel), and
exits 1 on a miss.
"""
import ctypes
import json
import math
import os
import struct
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "..", "..", "Tools")
sys.dont_write_bytecode = True
sys.path.insert(0, TOOLS)
import UiArtGen  # noqa: E402
import WorldMapArt  # noqa: E402

TOLERANCE = 4
CELL = 32
TILE = 512
GRAIN, BACK_B, BACK_A = 72168, 72304, ("78881", "78880")
SHADE_INNER = 12.0
SHADE_WIDTH = 85.0

job = json.load(sys.stdin)
capture = np.array(Image.open(job["png"]).convert("RGB")).astype(float)
clear = np.array([(job["clear"] >> 16) & 255, (job["clear"] >> 8) & 255, job["clear"] & 255], dtype=float) / 255
vx0, vy0, vx1, vy1 = job["viewport"]
left, top, right, bottom = job["area"]
b, o = float(job["blend"]), float(job["opacity"])

squish = ctypes.CDLL("libsquish.so.0")
decompress = squish["_ZN6squish15DecompressImageEPhiiPKvi"]
decompress.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]


def texels(path):
    with open(path, "rb") as f:
        data = f.read()
    height, width = struct.unpack_from("<II", data, 12)
    out = ctypes.create_string_buffer(width * height * 4)
    decompress(out, width, height, data[128:128 + width * height // 2], 1)
    return np.frombuffer(out.raw, dtype=np.uint8).reshape(height, width, 4)[..., :3].astype(float) / 255


def flat(image, tu, tv, margin):
    """The colour about texel coordinates (tu, tv) when the bilinear footprint
    grown by margin texels is one colour, else None."""
    i0, j0 = int(math.floor(tu - 0.5)), int(math.floor(tv - 0.5))
    h, w = image.shape[:2]
    x0, x1, y0, y1 = i0 - margin, i0 + 2 + margin, j0 - margin, j0 + 2 + margin
    if x0 < 0 or y0 < 0 or x1 > w or y1 > h:
        return None
    patch = image[y0:y1, x0:x1].reshape(-1, 3)
    if np.abs(patch - patch[0]).max() > 0:
        return None
    return patch[0]


def art_colour(file_id):
    desc = UiArtGen.load(os.path.join(TOOLS, "UiContent", "art.json"))[file_id]
    return np.array(UiArtGen.expected_rgba(desc, 0, 0)[:3], dtype=float) / 255


def byte(v):
    return math.floor(v * 255) / 255


def grid(rows):
    return np.array([[1 if ch == "#" else 0 for ch in r] for r in rows])


detail = {tuple(int(v) for v in k.split(",")): texels(p) for k, p in job["files"]["detail"].items()}
coarse = texels(job["files"]["coarse"])
mid = texels(job["files"]["mid"])
ramp_desc = dict(WorldMapArt.RAMP)
RAMP_ENDS = [UiArtGen.expected_rgba(ramp_desc, 0, 0)[3] / 255, UiArtGen.expected_rgba(ramp_desc, 3, 3)[3] / 255]
grain, back_b = art_colour(GRAIN), art_colour(BACK_B)
# Backdrop A's pictures: (colour, alpha).
back_a = [(np.array(UiArtGen.expected_rgba(job["backdrop"][f], 0, 0)[:3], dtype=float) / 255,
           UiArtGen.expected_rgba(job["backdrop"][f], 0, 0)[3] / 255) for f in BACK_A]
SHADE_ROWS = [255 - math.floor(i * 0.032258064 * 255) for i in range(32)]


def explored_share(cells, cx, cy):
    """Explored cells among the nine about (cx, cy), outside ones unexplored."""
    padded = np.pad(cells, 1)
    return int(padded[cy:cy + 3, cx:cx + 3].sum())


def shade_value(x):
    if x <= SHADE_INNER:
        return SHADE_ROWS[0] / 255
    t = min(0.5 + 31 * (x - SHADE_INNER) / SHADE_WIDTH, 31.5) - 0.5
    i = min(int(math.floor(t)), 30)
    w = t - i
    return ((1 - w) * SHADE_ROWS[i] + w * SHADE_ROWS[i + 1]) / 255


def level_colour(x, y, fog):
    """The levels at map point (x, y) with fog 0 or 1; None where a texel is not flat."""
    d = clear.copy()
    a0 = byte(o)
    if x < 0:
        return d
    c = flat(coarse, 0.5 + x / 4, 0.5 + y / 4, 2)
    m = flat(mid, 0.5 + x * 511 / 4096, 0.5 + y * 511 / 4096, 2)
    key = (int(x // TILE), int(y // TILE))
    t = flat(detail[key], x - TILE * key[0], y - TILE * key[1], 6) if key in detail else None
    if c is None or m is None or (b > 0 and t is None):
        return None
    d = c * a0 + d * (1 - a0)
    if b == 0:
        am = byte(o) * fog
        d = m * am + d * (1 - am)
    else:
        at = byte(math.sqrt(math.sqrt(b)) * o) * RAMP_ENDS[fog]
        d = t * at + d * (1 - at)
        if b < 1:
            am = byte((1 - b) * o) * fog
            d = m * am + d * (1 - am)
    return d


def over_levels(d, x):
    """The grain, the backdrop and the shade over the levels' colour d."""
    k = byte(o * b)
    if x >= 0:
        d = d * (1 - grain * k)
        d = d * (1 - back_b * k)
        aa = byte(min(max(1 - (b - 0.75) * 5, 0.0), 1.0) * o)
        for colour, alpha in back_a:
            d = colour * (alpha * aa) + d * (1 - alpha * aa)
    if x < SHADE_INNER + SHADE_WIDTH:
        d = d * (1 - shade_value(x) * byte(o))
    return d


def pixel_of(x, y):
    px = vx0 + (x - left) / (right - left) * (vx1 - vx0)
    py = vy0 + (y - top) / (bottom - top) * (vy1 - vy0)
    return int(round(px)), int(round(py))


def map_of(px, py):
    return (left + (px - vx0) / (vx1 - vx0) * (right - left), top + (py - vy0) / (vy1 - vy0) * (bottom - top))


cells = grid(job["mask"])
alternatives = [grid(m) for m in job["masks"]]
lines, misses = [], 0
counts = {"explored": 0, "unexplored": 0, "changed": 0, "shade": 0}


def check(kind, px, py, expected):
    global misses
    got = capture[py, px]
    counts[kind] += 1
    if np.abs(got - expected * 255).max() > TOLERANCE:
        misses += 1
        lines.append("FAIL %s pixel %d,%d (map %.1f,%.1f): got %s, expected %s"
                     % (kind, px, py, *map_of(px, py), got.astype(int).tolist(),
                        np.round(expected * 255).astype(int).tolist()))


for cy in range(int(math.ceil(top / CELL)), int(bottom // CELL)):
    for cx in range(0, int(right // CELL)):
        n = explored_share(cells, cx, cy)
        if n not in (0, 9):
            continue
        states = [explored_share(a, cx, cy) for a in alternatives]
        kind = "changed" if states[0] != states[1] else "explored" if n == 9 else "unexplored"
        px, py = pixel_of((cx + 0.5) * CELL, (cy + 0.5) * CELL)
        x, y = map_of(px, py)
        # The pixel's point stays well inside the cell.
        if abs(x - (cx + 0.5) * CELL) > 4 or abs(y - (cy + 0.5) * CELL) > 4:
            continue
        d = level_colour(x, y, 1 if n == 9 else 0)
        if d is None:
            continue
        check("shade" if x < SHADE_INNER + SHADE_WIDTH else kind, px, py, over_levels(d, x))
    # West of the world: the shade over the cleared back buffer.
    px, py = pixel_of(left + 8, (cy + 0.5) * CELL)
    x, _ = map_of(px, py)
    if x < -4:
        check("shade", px, py, over_levels(clear.copy(), x))

for kind, n in counts.items():
    if n:
        lines.append("ok %s %d" % (kind, n))
print("\n".join(lines))
sys.exit(1 if misses else 0)
