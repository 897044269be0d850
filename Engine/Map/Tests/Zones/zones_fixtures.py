# The zones tests' fixtures, written with Tools/ZonesChunk.py into OUT (set
# by the test's prelude, which also imports numpy as np):
#   e2e.stored / e2e.imported: 3 definitions of 2 layers, 6 zones (one of
#       them an L, concave), the tool's conversion of the same input;
#   random.stored / random.imported: 40 random zones of every size, some
#       over the map's edge, their coverage from shapely;
#   focus_*.imported: one case each (see CASES below);
#   bsp.bin: 200 random simple polygons with points, circles and segments
#       and shapely's answers (points kept more than 1e-3 from the edges).
import os
import random
import struct
import sys

import ZonesChunk as Z
from shapely.geometry import LineString, Point, Polygon

RECT = (0.0, 0.0, 30720.0, 30720.0)
NAMES = ['gc%d.mdl' % i for i in range(16)]
F = np.float32
rng = random.Random(20261216)


def save(name, data):
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)


def star(cx, cy, n, rmin, rmax, r=rng):
    """A simple polygon wound clockwise (angles falling) around (cx, cy)."""
    while True:
        angles = sorted((r.uniform(0, 2 * np.pi) for _ in range(n)), reverse=True)
        pts = []
        for a in angles:
            d = r.uniform(rmin, rmax)
            pts.append((float(F(cx + d * np.cos(a))), float(F(cy + d * np.sin(a)))))
        poly = Polygon(pts)
        if poly.is_valid and poly.area > 1.0:
            return pts if not poly.exterior.is_ccw else pts[::-1]


def layer(radius, cls, models, scale=0.25, noise=1):
    return {'class': cls, 'radius': radius, 'clearance': radius * 2, 'density': 0.5, 'scale': scale,
            'noise': noise, 'models': models}


# ---- End to end ---------------------------------------------------------------
DEFS = [
    {'id': 1, 'name': 'Meadow', 'layers': [layer(5.0, 0, [(0.5, 0), (1.0, 0x40)]), layer(40.0, 1, [(1.0, 0x800)])]},
    {'id': 2, 'name': 'Rocks', 'layers': [layer(9.0, 2, [(1.0, 0x04)]), layer(90.0, 3, [(0.3, 0x02), (1.0, 0)])]},
    {'id': 5, 'name': 'Reeds', 'layers': [layer(20.0, 0, [(1.0, 0x20)]), layer(9.6, 1, [(1.0, 0x08)])]},
]
MODELS = {'indexes': [0, 1, 3, 5, 7, 7], 'codes': [0, 1, 2, 7, 14, 15]}
L_SHAPE = [(2100.5, 2100.25), (2100.5, 3900.75), (2700.25, 3900.75), (2700.25, 2700.5), (3900.75, 2700.5),
           (3900.75, 2100.25)]
ZONES = [
    {'def': 1, 'value': 3, 'h': 0, 'vertices': star(1500, 1500, 7, 300, 700)},
    {'def': 2, 'value': 200, 'h': 32768, 'vertices': star(6000, 5000, 12, 500, 1400)},
    {'def': 5, 'value': 17, 'h': 65535, 'vertices': L_SHAPE},
    {'def': 1, 'value': 0, 'h': 40000, 'vertices': star(10000, 12000, 30, 900, 2600)},
    {'def': 0, 'value': 9, 'h': 123, 'vertices': star(200, 29000, 5, 400, 900)},
    {'def': 2, 'value': 255, 'h': 32769, 'vertices': [(15000.5, 15000.5), (15100.25, 16000.5), (16000.5, 15000.5)]},
]
save('e2e.stored', Z.stored(DEFS, MODELS, ZONES))
save('e2e.imported', Z.imported(DEFS, MODELS, ZONES, RECT))

# ---- Random coverage --------------------------------------------------------
zones = []
for i in range(40):
    size = rng.choice([30, 150, 600, 2000])
    cx = rng.uniform(-size, 30720 + size) if i % 8 == 0 else rng.uniform(size, 30720 - size)
    cy = rng.uniform(size, 30720 - size)
    zones.append({'def': 1, 'value': i, 'h': rng.randrange(65536),
                  'vertices': star(cx, cy, rng.randrange(3, 40), size * 0.3, size)})
# Five columns wide (x 200..1100): rows of 8 squares.
zones.append({'def': 1, 'value': 40, 'h': 1, 'vertices': [(200.5, 5000.5), (300.5, 5300.5), (1100.5, 5100.5),
                                                       (900.5, 4900.5)]})
one = DEFS[:1]
save('random.stored', Z.stored(one, {'indexes': [], 'codes': []}, zones))
save('random.imported', Z.imported(one, {'indexes': [], 'codes': []}, zones, RECT))

# ---- Focused imported forms ---------------------------------------------------
SQ = [(400.5, 400.5), (400.5, 900.5), (900.5, 900.5), (900.5, 400.5)]


def zone_rec(vertices, did=1, value=1, height=2.0):
    rng_, codes = Z.coverage(vertices, RECT) if len(vertices) >= 3 else ((0, 0, 0, 0), [])
    return {'def': did, 'value': value, 'height': height, 'vertices': vertices, 'range': rng_,
            'codes': codes}


def focus(name, defs, models, recs):
    cover, out = bytearray(), []
    for rec in recs:
        rec = dict(rec)
        rec['offset'] = len(cover)
        cover += Z.pack(rec.pop('codes'))
        out.append(rec)
    save('focus_%s.imported' % name, Z.imported_raw(defs, models, out, cover))


circle = lambda n: [(float(F(3000 + 800 * np.cos(-2 * np.pi * k / n))), float(F(3000 + 800 * np.sin(-2 * np.pi * k / n))))
                    for k in range(n)]
M2 = {'indexes': [0, 1], 'codes': [3, 4]}
D1 = [{'id': 1, 'name': None, 'layers': [layer(5.0, 0, [(0.5, 0), (1.0, 0)])]}]
focus('v100', D1, M2, [zone_rec(circle(100)), zone_rec(SQ)])
focus('v101', D1, M2, [zone_rec(circle(101)), zone_rec(SQ)])
focus('nibble', [{'id': 1, 'layers': [layer(5.0, 0, [(0.3, 0), (0.6, 0), (1.0, 0)])]}],
      {'indexes': [2, 0, 1], 'code_bytes': [0x21, 0xF3]}, [zone_rec(SQ)])
focus('nomodels', D1, {'indexes': [], 'codes': []}, [zone_rec(SQ)])
focus('twovertices', D1, M2, [zone_rec([(10.5, 10.5), (500.5, 500.5)]), zone_rec(SQ)])
focus('undefined', D1, M2, [zone_rec(SQ, did=9), zone_rec(SQ, did=0)])
focus('badindex', D1, {'indexes': [0, 2], 'codes': [1, 1]}, [zone_rec(SQ)])
focus('scale', [{'id': 1, 'layers': [layer(5.0, 0, [(1.0, 0)], scale=0.6)]}], {'indexes': [], 'codes': []},
      [zone_rec(SQ)])
focus('reused', [D1[0], {'id': 1, 'layers': [layer(5.0, 0, [(1.0, 0)])]}], M2, [])
focus('zerodef', [{'id': 4, 'layers': [layer(5.0, 0, [])]}, {'id': 0, 'layers': []}], {'indexes': [], 'codes': []},
      [zone_rec(SQ, did=4)])
focus('idzero', [{'id': 0, 'layers': [layer(5.0, 0, [(1.0, 0)])]}, {'id': 0, 'layers': [layer(50.0, 2, [(1.0, 0)])]}],
      {'indexes': [1], 'codes': [5]}, [zone_rec(SQ, did=2)])

# ---- BSP oracle -----------------------------------------------------------------
out, kept = bytearray(), 0
for k in range(200):
    convex = k % 4 == 0
    n = rng.randrange(3, 25)
    if convex:
        pts = star(0, 0, n, 400, 400)
    else:
        pts = star(rng.uniform(-100, 100), rng.uniform(-100, 100), n, 40, 500)
    poly = Polygon(pts)
    if not poly.is_valid:
        continue
    edge = poly.exterior
    points, circles, segments = [], [], []
    while len(points) < 40:
        p = (float(F(rng.uniform(-550, 550))), float(F(rng.uniform(-550, 550))))
        if edge.distance(Point(p)) > 1e-3:
            points.append((p, poly.contains(Point(p))))
    while len(circles) < 20:
        p = (float(F(rng.uniform(-450, 450))), float(F(rng.uniform(-450, 450))))
        r = float(F(rng.choice([0.0, rng.uniform(0, 150)])))
        d = edge.distance(Point(p))
        if d > 1e-3 and abs(d - r) > 1e-3:
            circles.append((p, r, poly.contains(Point(p)) and d > r))
    while len(segments) < 20:
        a = (float(F(rng.uniform(-550, 550))), float(F(rng.uniform(-550, 550))))
        b = (float(F(a[0] + rng.uniform(-300, 300))), float(F(a[1] + rng.uniform(-300, 300))))
        s = LineString([a, b])
        if edge.distance(Point(a)) < 1e-3 or edge.distance(Point(b)) < 1e-3:
            continue
        if min(s.distance(Point(v)) for v in pts) < 1e-2:
            continue
        segments.append((a, b, s.intersects(poly), s.within(poly)))
    kept += 1
    out += struct.pack('<II', len(pts), int(convex))
    out += b''.join(struct.pack('<2f', *v) for v in pts)
    out += struct.pack('<I', len(points)) + b''.join(struct.pack('<2fB', *p, inside) for p, inside in points)
    out += struct.pack('<I', len(circles)) + b''.join(struct.pack('<3fB', *p, r, inside) for p, r, inside in circles)
    out += struct.pack('<I', len(segments)) + b''.join(struct.pack('<4f2B', *a, *b, t, w) for a, b, t, w in segments)
save('bsp.bin', struct.pack('<I', kept) + bytes(out))
