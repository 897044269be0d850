#!/usr/bin/env python3
"""The pixel model of the world map's fogged detail tiles (WinWorldTilesE2ETest).

Reads a JSON job on standard input:
  png       the capture
  clear     the back buffer's ARGB colour
  view      the test frame's viewport in window pixels [x0, y0, x1, y1] (y down)
  origin    the window's first tile column (the window: 2 x 2 tiles of 512 units)
  files     {"c,r": path of the tile's DXT1 file}
  tools     the Tools folder (WorldMapArt.py and UiArtGen.py: the ramp, the labels)
  masks     the two masks of the case (rows of '.' and '#'): cells whose fog
            differs between them are sampled as "changed"
  tiles     {"c,r": {"mask": the rows its fog was built from, "faded": seconds
            since the frame its load began (-2: not loaded, nothing drawn)}}

For a sample pixel: its map point (x = map x, y = map y growing south); the
tile's texel there decoded from the tile file by libsquish; the fog value
interpolated over the cell's two triangles (top-left, bottom-right,
bottom-left) and (top-left, top-right, bottom-right) between its corners,
each the explored share of the four cells around it; the ramp's alpha at
(f, f) (a 4 x 4 texture sampled bilinearly with clamped edges); the tile's
alpha floor(min(1, faded / 0.25) 255); the texel over the cleared back
buffer by ramp alpha x tile alpha. Samples: the cells of each tile whose
nine cells are all explored ("explored"), none ("unexplored"), some
("border"), and cells whose fog differs between the masks ("changed"), a
few of each spread over the tile, away from the tile's label; in border and
changed cells three pixels along the diagonal. Prints "ok <tile>.<kind> n"
per kind, "FAIL ..." per miss (3 units a channel), and exits 1 on a miss.
"""
import ctypes
import json
import math
import struct
import sys

import numpy as np
from PIL import Image

job = json.load(sys.stdin)
sys.path.insert(0, job["tools"])
import UiArtGen  # noqa: E402
import WorldMapArt  # noqa: E402

TOLERANCE = 3
TILE = 512
CELL = 32
FADE = 0.25

capture = np.array(Image.open(job["png"]).convert("RGB")).astype(float)
clear = np.array([(job["clear"] >> 16) & 255, (job["clear"] >> 8) & 255, job["clear"] & 255], dtype=float)
vx0, vy0, vx1, vy1 = job["view"]
origin = job["origin"]

squish = ctypes.CDLL("libsquish.so.0")
decompress = squish["_ZN6squish15DecompressImageEPhiiPKvi"]
decompress.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]


def texels(path):
    with open(path, "rb") as f:
        data = f.read()
    height, width = struct.unpack_from("<II", data, 12)
    out = ctypes.create_string_buffer(width * height * 4)
    decompress(out, width, height, data[128:128 + width * height // 2], 1)
    return np.frombuffer(out.raw, dtype=np.uint8).reshape(height, width, 4)[..., :3].astype(float)


def grid(rows):
    return np.array([[1.0 if ch == "#" else 0.0 for ch in r] for r in rows])


def lattice(cells):
    """Corner (y, x) of every cell: the mean of the four cells around it."""
    pad = np.pad(cells, 1)
    return (pad[:-1, :-1] + pad[:-1, 1:] + pad[1:, :-1] + pad[1:, 1:]) / 4


ramp_desc = dict(WorldMapArt.RAMP)
RAMP = np.array([[UiArtGen.expected_rgba(ramp_desc, x, y)[3] for x in range(4)] for y in range(4)], dtype=float)


def ramp_alpha(f):
    t = min(max(4 * f - 0.5, 0.0), 3.0)
    i0 = int(math.floor(t))
    i1 = min(i0 + 1, 3)
    w = t - i0
    return ((1 - w) * (1 - w) * RAMP[i0, i0] + w * (1 - w) * (RAMP[i0, i1] + RAMP[i1, i0]) + w * w * RAMP[i1, i1]) / 255


def fog(corners, cx, cy, s, t):
    tl, tr = corners[cy, cx], corners[cy, cx + 1]
    bl, br = corners[cy + 1, cx], corners[cy + 1, cx + 1]
    if s >= t:
        return tl + (tr - tl) * s + (br - tr) * t
    return tl + (br - bl) * s + (bl - tl) * t


# Direct3D's rasterisation rule, which the device keeps: pixel (x, y) is
# sampled at viewport coordinate (x, y), its edges half a pixel either side.
def pixel_of(x, y):
    """The window pixel sampled nearest map point (x, y)."""
    px = vx0 + (x - origin * TILE) / (2 * TILE) * (vx1 - vx0)
    py = vy0 + y / (2 * TILE) * (vy1 - vy0)
    return int(round(px)), int(round(py))


def map_of(px, py):
    return (origin * TILE + (px - vx0) / (vx1 - vx0) * 2 * TILE, (py - vy0) / (vy1 - vy0) * 2 * TILE)


masks = [grid(m) for m in job["masks"]]
alt = [lattice(m) for m in masks]
misses = 0
lines = []
for key, tile in sorted(job["tiles"].items()):
    c, r = (int(v) for v in key.split(","))
    cells = grid(tile["mask"])
    padded = np.pad(cells, 1)
    corners = lattice(cells)
    loaded = tile["faded"] > -1
    alpha = math.floor(min(1.0, max(tile["faded"], 0.0) / FADE) * 255) / 255 if loaded else 0.0
    image = texels(job["files"][key])
    desc = {"size": [TILE, TILE], "kind": "worldtile", "format": "DXT1", "world": 0, "zoom": 0, "column": c, "row": r}
    lx0, ly0, lx1, ly1 = UiArtGen.label_box(desc)
    kinds = {"explored": [], "unexplored": [], "border": [], "changed": []}
    for j in range(16):
        for i in range(16):
            cx, cy = 16 * c + j, 16 * r + i
            # Away from the label: the cell's texels (plus the filter's reach) outside its box.
            if 32 * j < lx1 + 8 and 32 * i < ly1 + 8:
                continue
            n = int(padded[cy:cy + 3, cx:cx + 3].sum())   # the nine cells around, outside ones unexplored
            kind = "unexplored" if n == 0 else "explored" if n == 9 else "border"
            kinds[kind].append((cx, cy))
            quad = [a[cy:cy + 2, cx:cx + 2] for a in alt]
            if not np.array_equal(quad[0], quad[1]):
                kinds["changed"].append((cx, cy))
    for kind, chosen in kinds.items():
        if not chosen:
            continue
        step = max(1, len(chosen) // 6)
        count = 0
        for cx, cy in chosen[::step][:8]:
            spots = [(0.5, 0.5)] if kind in ("explored", "unexplored") else [(0.3, 0.35), (0.5, 0.5), (0.7, 0.65)]
            for sx, sy in spots:
                px, py = pixel_of((cx + sx) * CELL, (cy + sy) * CELL)
                x, y = map_of(px, py)
                s, t = x / CELL - cx, y / CELL - cy
                # A pixel whose centre lies near the cell's edge could fall in its neighbour.
                if not (0.15 < s < 0.85 and 0.15 < t < 0.85):
                    continue
                tex = image[int(y) - TILE * r, int(x) - TILE * c]
                a = ramp_alpha(fog(corners, cx, cy, s, t)) * alpha
                expected = tex * a + clear * (1 - a)
                got = capture[py, px]
                count += 1
                if np.abs(got - expected).max() > TOLERANCE:
                    misses += 1
                    lines.append("FAIL %s.%s cell %d,%d pixel %d,%d: got %s, expected %s (texel %s, a %.3f)"
                                 % (key, kind, cx, cy, px, py, got.astype(int).tolist(),
                                    np.round(expected).astype(int).tolist(), tex.astype(int).tolist(), a))
        lines.append("ok %s.%s %d" % (key, kind, count))
if misses:
    # Where the drawn tiles lie, for the failure's message.
    drawn = np.abs(capture - clear).sum(axis=2) > 6
    ys, xs = np.nonzero(drawn)
    if len(xs):
        lines.append("drawn %d..%d x %d..%d, view %r" % (xs.min(), xs.max(), ys.min(), ys.max(), job["view"]))
print("\n".join(lines))
sys.exit(1 if misses else 0)
