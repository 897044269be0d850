"""Models of the ground flood for the path tests.

fields(count, seed) makes random height fields whose triangle slopes keep
well clear of the slope classes' bounds and of the step angle (heights are
multiples of one step, so each triangle's slope is one of six values), with
seeds; classify_and_flood(field) gives each triangle's class and whether the
flood reaches it, computed with numpy in double precision from the
geometry: the grid of 96-unit cells one cell wider than the samples on
every side, two triangles per cell cut from top-right to bottom-left, the
open-above-zero flag, the pit rule, seed cells forced open, the blocked
border, and a breadth-first flood that enters a steep triangle only from
one whose slope differs by less than the step angle.

write_fields(path, fields) stores fields and expectations for the C++ test:
per field u32 w, h, level, flags, seed count; f32 origin x, y; the samples;
the seeds; then one byte per triangle (class | 4 when flooded), row by row,
A then B of each cell.

shuffle_permutation(n) is the output order of the flood's shuffle: the
generator seeded with 0 (state 123459876), each state the minimal standard
step (48271 x state mod 2^31 - 1, computed as the run-time library does,
whose negative intermediate is lifted by 2^31), j = state mod n for k from
n - 1 down to 0, records j and k exchanged.

flooded_region(triangles, columns, rows, left, top, cell) is the flooded
area as a shapely geometry: the union of the triangles (the bytes flood_file
writes) marked flooded, the grid's corner (left, top).

rasterise(trapezoids, left, top, columns, rows) clears the cells of a mask of
ones that each trapezoid (top y, bottom y, top-left x, top-right x,
bottom-left x, bottom-right x) covers, rows sampled from the trapezoid's top
every 96 units, the covered columns from the left edge's cell while the
width left (less 96 a cell) is not negative.
"""
import math
import struct

import numpy as np

F32 = np.float32
INV = F32(0.010416667)
ANGLES = {False: (math.radians(30), math.radians(35), math.radians(15)),
          True: (math.radians(40), math.radians(45), math.radians(10))}


def fields(count, seed):
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(count):
        level = int(rng.integers(0, 4))
        step_deg = 21.6 if level > 1 else 24.0
        q = 96.0 * math.tan(math.radians(step_deg))
        w, h = int(rng.integers(6, 14)), int(rng.integers(6, 14))
        n = rng.choice([-1, 0, 1], size=(h, w), p=[0.15, 0.6, 0.25])
        off = float(rng.choice([-50.0, 10.0]))
        samples = (n * q + off).astype(F32)
        flags = int(rng.integers(0, 2))
        origin = (float(rng.integers(-20, 20)) * 96.0, float(rng.integers(-20, 20)) * 96.0)
        left, top = origin[0] - 96.0, origin[1] + 96.0
        seeds = []
        for _ in range(int(rng.integers(1, 4))):
            c, r = int(rng.integers(0, w + 2)), int(rng.integers(0, h + 2))
            # Off the cell's diagonal and edges, so the start triangle is clear.
            fx, fy = [(0.25, 0.3), (0.7, 0.65)][int(rng.integers(0, 2))]
            seeds.append((left + 96.0 * (c + fx), top - 96.0 * (r + fy)))
        out.append({'w': w, 'h': h, 'level': level, 'flags': flags, 'origin': origin,
                    'samples': samples, 'seeds': seeds})
    return out


def _slope(p, u, v):
    a = np.subtract(v, u)
    b = np.subtract(p, u)
    n = np.cross(a, b)
    n = n / np.linalg.norm(n)
    return math.acos(max(-1.0, min(1.0, -n[2])))


def classify_and_flood(f):
    w, h, s = f['w'], f['h'], f['samples'].astype(np.float64)
    steep, blocked, step = ANGLES[f['level'] > 1]
    C, R = w + 2, h + 2
    cls = np.zeros((R, C, 2), dtype=np.int64)
    slope = np.zeros((R, C, 2))
    for r in range(1, h):
        for c in range(1, w):
            tl = (0, 0, s[r - 1, c - 1])
            tr = (96, 0, s[r - 1, c])
            bl = (0, -96, s[r, c - 1])
            br = (96, -96, s[r, c])
            for k, (p, u, v) in enumerate(((tl, tr, bl), (tr, br, bl))):
                a = _slope(p, u, v)
                slope[r, c, k] = a
                if (f['flags'] & 1) and p[2] >= 0:
                    cl = 0
                elif p[2] > 40 and u[2] > 40 and v[2] > 40:
                    cl = 1
                elif a > blocked:
                    cl = 1
                elif a > steep:
                    cl = 2
                else:
                    cl = 0
                cls[r, c, k] = cl
        if w >= 2:
            cls[r, w] = cls[r, w - 1]
            slope[r, w] = slope[r, w - 1]
    if h >= 2:
        cls[h, 1:w + 1] = cls[h - 1, 1:w + 1]
        slope[h, 1:w + 1] = slope[h - 1, 1:w + 1]
    left, top = F32(f['origin'][0] - 96.0), F32(f['origin'][1] + 96.0)
    starts = []
    for x, y in f['seeds']:
        x = min(max(F32(x), left), F32(left + F32(96 * C)))
        y = min(max(F32(y), F32(top - F32(96 * R))), top)
        fx, fy = F32((x - left) * INV), F32((top - y) * INV)
        c, r = int(math.floor(fx)), int(math.floor(fy))
        if 0 <= c < C and 0 <= r < R:
            cls[r, c] = 0
        starts.append((min(r, R - 1), min(c, C - 1), 0 if (fx - c) + (fy - r) <= 1 else 1))
    cls[0, :] = 1
    cls[R - 1, :] = 1
    cls[:, 0] = 1
    cls[:, C - 1] = 1
    slope[0, :] = slope[R - 1, :] = slope[:, 0] = slope[:, C - 1] = math.pi / 2
    flooded = np.zeros((R, C, 2), dtype=bool)

    def neighbours(r, c, k):
        if k == 0:
            return [(r, c - 1, 1), (r, c, 1), (r - 1, c, 1)]
        return [(r, c, 0), (r, c + 1, 0), (r + 1, c, 0)]

    for start in starts:
        if cls[start] == 1 or flooded[start]:
            continue
        flooded[start] = True
        todo = [start]
        while todo:
            t = todo.pop()
            for n in neighbours(*t):
                if flooded[n] or cls[n] == 1:
                    continue
                if cls[n] == 2 and not abs(slope[n] - slope[t]) < step:
                    continue
                flooded[n] = True
                todo.append(n)
    return (cls | np.where(flooded, 4, 0)).astype(np.uint8)


def write_fields(path, fs):
    with open(path, 'wb') as out:
        out.write(struct.pack('<I', len(fs)))
        for f in fs:
            out.write(struct.pack('<5I2f', f['w'], f['h'], f['level'], f['flags'], len(f['seeds']), *f['origin']))
            out.write(f['samples'].astype('<f4').tobytes())
            for x, y in f['seeds']:
                out.write(struct.pack('<2f', x, y))
            out.write(classify_and_flood(f).tobytes())


def next_state(s):
    q, r = 44488, 3399
    t = 48271 * (s % q) - r * (s // q)
    if t < 0:
        t += 0x80000000
    return t if t else 123459876


def shuffle_permutation(n):
    order = list(range(n))
    s = 123459876
    for k in range(n - 1, -1, -1):
        s = next_state(s)
        j = s % n
        order[j], order[k] = order[k], order[j]
    return order


def rasterise(trapezoids, left, top, columns, rows):
    mask = np.ones((rows, columns), dtype=np.uint8)
    for ty, by, tlx, trx, blx, brx in trapezoids:
        if ty == by:
            continue
        xl, xr = F32(F32(tlx) - F32(left)), F32(F32(trx) - F32(left))
        y, y_end = F32(F32(top) - F32(ty)), F32(F32(top) - F32(by))
        height = F32(F32(ty) - F32(by))
        step_l = F32(F32(F32(blx) - F32(tlx)) / height * F32(96))
        step_r = F32(F32(F32(brx) - F32(trx)) / height * F32(96))
        while y < y_end:
            row = math.floor(F32(y * INV))
            first = math.floor(F32(xl * INV))
            width = float(xr - xl)
            if 0 <= row < rows and width >= 0:
                for col in range(first, first + int(math.floor(width / 96.0)) + 1):
                    if 0 <= col < columns:
                        mask[row, col] = 0
            xl, xr = F32(xl + step_l), F32(xr + step_r)
            y = F32(y + F32(96))
    return mask


def flood_file(in_path, out_path):
    """Reads one field as write_fields stores it (without the expectation)
    and writes its triangles' class | 4 when flooded."""
    with open(in_path, 'rb') as f:
        data = f.read()
    w, h, level, flags, n, ox, oy = struct.unpack_from('<5I2f', data, 0)
    at = 28
    samples = np.frombuffer(data, dtype='<f4', count=w * h, offset=at).reshape(h, w)
    at += 4 * w * h
    seeds = [struct.unpack_from('<2f', data, at + 8 * i) for i in range(n)]
    field = {'w': w, 'h': h, 'level': level, 'flags': flags, 'origin': (ox, oy), 'samples': samples,
             'seeds': seeds}
    with open(out_path, 'wb') as f:
        f.write(classify_and_flood(field).tobytes())


def flooded_region(triangles, columns, rows, left, top, cell):
    from shapely.geometry import Polygon
    from shapely.ops import unary_union
    t = np.asarray(triangles, dtype=np.uint8).reshape(rows, columns, 2)
    def at(gx, gy):
        return (left + cell * gx, top - cell * gy)
    parts = []
    for r in range(rows):
        for c in range(columns):
            if t[r, c, 0] & 4:
                parts.append(Polygon([at(c, r), at(c + 1, r), at(c, r + 1)]))
            if t[r, c, 1] & 4:
                parts.append(Polygon([at(c + 1, r), at(c + 1, r + 1), at(c, r + 1)]))
    return unary_union(parts)
