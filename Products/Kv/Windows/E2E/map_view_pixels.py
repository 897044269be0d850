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
  balance   the guild map's balance value that decides the sides of world 2's
            missions (the frontier, below)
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
The frontier's ribbons lie between the levels and the grain: samples near
any of their quads are left out, and "ribbon" samples (the centre pixels of
quads opaque at both ends) show the group's art colour, which replaces the
levels at opacity 1, under the grain, the backdrop and the shade.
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


# The frontier of world 2 (job "balance": the guild map's balance value;
# absent: no frontier in view). Sources: the missions of world 2 (value1
# 2) with a point; a mission's side is its value11, or with value11 4 and
# value10 not 0, side B (1) when the balance is below value10, else side A
# (0); value11 4 otherwise has no side. Influence at distance d: 1 / (d / 20
# + 1) within 500, then linear to 0 at 1000. A group's field S / (S + 1) -
# T / (T + 1) (S its own sources' influence, T all others') is sampled on
# the grid of 25 units from the sources' rectangle grown by 1000 (points 1
# .. n); a grid edge whose ends have opposite signs gets a node, its
# gradient term and the other side's influence interpolated along the edge;
# a cell with two nodes links them, a saddle (four) is left out. Each link
# is a quad to the nodes' outer points (32 units against the gradient term)
# with the nodes' opacities (0 to 0.17, 255 from 0.18).
FALLOFF_X, FALLOFF_A, FALLOFF_B, FRONTIER_CELL = 20.0, 500.0, 1000.0, 25.0
ALPHA_LOW, ALPHA_HIGH = 0.17, 0.18
GROUP_ART = (265588, 265590)


def frontier_sources(balance):
    worlds, tiles, missions = WorldMapArt.tables()
    out = []
    for m in missions:
        if m["value1"] != 2 or m["point"][0] == 0 or m["point"][1] == 0:
            continue
        side = m["value11"]
        if side == 4 and m["value10"] != 0:
            side = 1 if balance < m["value10"] else 0
        if side != 4:
            out.append((float(m["point"][0]), -float(m["point"][1]), side))
    return out


def influence(d):
    f = 1 / FALLOFF_X
    k = 1 / (FALLOFF_A * f + 1)
    slope = k / (FALLOFF_B - FALLOFF_A)
    value = np.where(d < FALLOFF_A, 1 / (f * d + 1), np.where(d < FALLOFF_B, slope * (FALLOFF_B - d), 0.0))
    weight = np.where(d < FALLOFF_A, f / (f * d + 1) ** 2, np.where(d < FALLOFF_B, slope, 0.0))
    return value, weight


def group_field(sources, group, x, y):
    s = np.zeros_like(x)
    t, gx, gy, hx, hy = (np.zeros_like(x) for _ in range(5))
    for sx, sy, side in sources:
        dx, dy = x - sx, y - sy
        d = np.hypot(dx, dy)
        v, w = influence(d)
        safe = np.where(d > 0, d, 1)
        tx, ty = np.where(d > 0, w * dx / safe, 0), np.where(d > 0, w * dy / safe, 0)
        if side == group:
            s, gx, gy = s + v, gx + tx, gy + ty
        else:
            t, hx, hy = t + v, hx + tx, hy + ty
    return s / (s + 1) - t / (t + 1), gx / (s + 1) - hx / (t + 1), gy / (s + 1) - hy / (t + 1), t


def opacity(other):
    if other <= ALPHA_LOW:
        return 0
    if other >= ALPHA_HIGH:
        return 255
    return math.floor((other - ALPHA_LOW) / (ALPHA_HIGH - ALPHA_LOW) * 255)


def ribbon_quads(sources, group):
    """[(four corners in drawing units, (opacity at one end, at the other))] of a group's ribbon."""
    xs, ys = [p[0] for p in sources], [p[1] for p in sources]
    x0, y0 = min(xs) - FALLOFF_B, min(ys) - FALLOFF_B
    nx = math.ceil((max(xs) + FALLOFF_B - x0) / FRONTIER_CELL)
    ny = math.ceil((max(ys) + FALLOFF_B - y0) / FRONTIER_CELL)
    gxs = x0 + FRONTIER_CELL * np.arange(1, nx + 1)
    gys = y0 + FRONTIER_CELL * np.arange(1, ny + 1)
    X, Y = np.meshgrid(gxs, gys)
    F, GX, GY, T = group_field(sources, group, X, Y)

    def node(a, b):
        u = -F[a] / (F[b] - F[a])
        lerp = lambda arr: arr[a] + (arr[b] - arr[a]) * u  # noqa: E731
        return (lerp(X), lerp(Y), lerp(GX), lerp(GY), lerp(T))

    horizontal = (F[:, :-1] * F[:, 1:]) < 0   # edge (j, i)-(j, i + 1)
    vertical = (F[:-1, :] * F[1:, :]) < 0     # edge (j, i)-(j + 1, i)
    quads = []
    for j in range(ny - 1):
        for i in range(nx - 1):
            edges = []
            if horizontal[j, i]:
                edges.append(((j, i), (j, i + 1)))
            if horizontal[j + 1, i]:
                edges.append(((j + 1, i), (j + 1, i + 1)))
            if vertical[j, i]:
                edges.append(((j, i), (j + 1, i)))
            if vertical[j, i + 1]:
                edges.append(((j, i + 1), (j + 1, i + 1)))
            if len(edges) != 2:
                continue
            ends = [node(*e) for e in edges]
            corners = []
            for x, y, gx, gy, _ in ends:
                n = math.hypot(gx, gy)
                ox, oy = (-32 * gx / n, -32 * gy / n) if n > 0 else (0.0, 0.0)
                corners.append(((x, y), (x + ox, y + oy)))
            quad = [corners[0][0], corners[1][0], corners[1][1], corners[0][1]]
            quads.append((quad, (opacity(ends[0][4]), opacity(ends[1][4]))))
    return quads


def quad_distance(quad, x, y):
    """Distance of (x, y) inside a convex quad (negative outside); -inf for
    a quad that is not convex, near which no sample is trusted."""
    turns = []
    for k in range(4):
        (ax, ay), (bx, by), (cx, cy) = quad[k], quad[(k + 1) % 4], quad[(k + 2) % 4]
        turns.append((bx - ax) * (cy - by) - (by - ay) * (cx - bx))
    if not (all(t > 0 for t in turns) or all(t < 0 for t in turns)):
        return float("-inf")
    orientation = 1 if turns[0] > 0 else -1
    best = float("inf")
    for k in range(4):
        (ax, ay), (bx, by) = quad[k], quad[(k + 1) % 4]
        ex, ey = bx - ax, by - ay
        best = min(best, orientation * (ex * (y - ay) - ey * (x - ax)) / math.hypot(ex, ey))
    return best


def pixel_of(x, y):
    px = vx0 + (x - left) / (right - left) * (vx1 - vx0)
    py = vy0 + (y - top) / (bottom - top) * (vy1 - vy0)
    return int(round(px)), int(round(py))


def map_of(px, py):
    return (left + (px - vx0) / (vx1 - vx0) * (right - left), top + (py - vy0) / (vy1 - vy0) * (bottom - top))


# The frontier's quads and the ribbon samples: the centre pixel of each
# quad opaque at both ends, 6 units inside it, where every other quad near
# it is one of the same group opaque at both ends (the ribbon's colour
# replaces the levels' at opacity 1, so such overlaps change nothing).
quads = []
for group in (0, 1):
    quads += [(group, q, ends) for q, ends in ribbon_quads(frontier_sources(job["balance"]), group) if max(ends) > 0]


def near_quads(x, y, reach):
    """The quads whose bounding box grown by reach holds map point (x, y)."""
    out = []
    for group, q, ends in quads:
        xs, ys = [c[0] for c in q], [-c[1] for c in q]
        if min(xs) - reach <= x <= max(xs) + reach and min(ys) - reach <= y <= max(ys) + reach:
            out.append((group, q, ends))
    return out


cells = grid(job["mask"])
alternatives = [grid(m) for m in job["masks"]]
lines, misses = [], 0
counts = {"explored": 0, "unexplored": 0, "changed": 0, "shade": 0, "ribbon": 0}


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
    for cx in range(max(0, int(math.ceil(left / CELL))), int(right // CELL)):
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
        if d is None or near_quads(x, y, 8):
            continue
        check("shade" if x < SHADE_INNER + SHADE_WIDTH else kind, px, py, over_levels(d, x))
    # West of the world: the shade over the cleared back buffer.
    px, py = pixel_of(left + 8, (cy + 0.5) * CELL)
    x, _ = map_of(px, py)
    if x < -4:
        check("shade", px, py, over_levels(clear.copy(), x))

for group, q, ends in quads:
    if ends != (255, 255):
        continue
    cx, cy = sum(c[0] for c in q) / 4, -sum(c[1] for c in q) / 4
    if not (left < cx < right and top < cy < bottom):
        continue
    px, py = pixel_of(cx, cy)
    x, y = map_of(px, py)
    if quad_distance(q, x, -y) < 6:
        continue
    if any(g != group or e != (255, 255) for g, _, e in near_quads(x, y, 8)):
        continue
    # At full opacity the ribbon's colour replaces what lies under it.
    if byte(o) < 1:
        continue
    check("ribbon", px, py, over_levels(art_colour(GROUP_ART[group]), x))

for kind, n in counts.items():
    if n:
        lines.append("ok %s %d" % (kind, n))
print("\n".join(lines))
sys.exit(1 if misses else 0)
