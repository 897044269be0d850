"""Reference geometry of the vertex-format and geoset tests, in numpy.

Reads one request per line from standard input, "op n1 n2 ...", and prints one
line of numbers per request, in order. 32-bit words travel as unsigned
integers (float bits where the data are floats), other values as decimals.
Written from the vertex-format table and from textbook geometry: the vertex
layout from the component list, directions packed through the float32 bit
view, rays by Moller-Trumbore, cones and cylinders by dense sampling with the
exact distance of a point from the axis.
"""
import sys

import numpy as np

F32 = np.float32
PACK_SCALE = F32(1048575.0 / 2097152.0)

# (bit, words, kind): kind "f" floats, "u" plain words, "p" the packed frame.
COMPONENTS = [(0x1, 3, "f"), (0x2, 1, "u"), (0x4, 3, "f"), (0x8, 1, "u"),
              (0x10, 3, "f"), (0x20, 3, "f"), (0x40, 3, "p")]


def layout(fmt):
    """Word offset of each component and texture set the format has."""
    at, out = 0, {}
    for bit, words, _ in COMPONENTS:
        if fmt & bit:
            out[bit] = at
            at += words
    for k in range(8):
        if fmt & (0x100 << k):
            out[0x100 << k] = at
            at += 2
    return out, at


def f32(word):
    return np.array([word], dtype=np.uint32).view(np.float32)[0]


def bits(value):
    return int(np.array([value], dtype=np.float32).view(np.uint32)[0])


def pack_byte(v):
    v = F32(min(max(float(v), -1.0), 1.0))
    return (bits(v * PACK_SCALE + F32(1.5)) >> 15) & 0xFF


def pack(v):
    return (pack_byte(v[0]) << 16) | (pack_byte(v[1]) << 8) | pack_byte(v[2])


def transform(m, v, point):
    """m (3 x 4 float32) times v in float32, terms summed left to right."""
    out = []
    for r in range(3):
        acc = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2]
        out.append(acc + m[r][3] if point else acc)
    return out


def op_pack(a):
    return [pack_byte(F32(v)) for v in a]


def op_convert(a):
    """dst src transform count matrixCount, matrices as float bits (12 words
    each), then the source words. Answers kind and value per destination
    word: 0 a word to match exactly, 1 a float, 2 a packed word made from
    transformed directions (bytes may round one apart)."""
    dst, src, t, count, nmat = (int(v) for v in a[:5])
    words = [int(v) for v in a[5:]]
    mats = [np.array([f32(w) for w in words[12 * i:12 * i + 12]], dtype=np.float32).reshape(3, 4)
            for i in range(nmat)]
    source = words[12 * nmat:]
    if dst == src and t == 0:
        return [x for w in source[:count * layout(src)[1]] for x in (0, w)]
    effective = 0 if t == 0 and (not src & 2 or dst & 2) else 1
    s_off, s_size = layout(src)
    d_off, d_size = layout(dst)
    out = []
    for i in range(count):
        s = source[i * s_size:(i + 1) * s_size]
        m = None
        if effective:
            m = mats[s[s_off[2]] & 0xFF] if src & 2 else mats[0]

        def vec(bit):
            return [f32(w) for w in s[s_off[bit]:s_off[bit] + 3]]

        def direction(bit):
            v = vec(bit)
            return transform(m, v, False) if effective else v

        vertex = []
        for bit, n, kind in COMPONENTS:
            if not dst & bit:
                continue
            if bit == 0x40:
                if src & 0x40:
                    vertex += [(0, w) for w in s[s_off[0x40]:s_off[0x40] + 3]]
                elif src & 0x34 == 0x34:
                    vertex += [(2 if effective else 0, pack(direction(b))) for b in (0x4, 0x10, 0x20)]
                else:
                    vertex += [(0, 0)] * 3
            elif not src & bit:
                vertex += [(0, 0)] * n
            elif kind == "u":
                vertex.append((0, s[s_off[bit]]))
            elif effective:
                vertex += [(1, float(v)) for v in (transform(m, vec(bit), True) if bit == 1 else direction(bit))]
            else:
                vertex += [(0, w) for w in s[s_off[bit]:s_off[bit] + 3]]
        for k in range(8):
            bit = 0x100 << k
            if dst & bit:
                vertex += [(0, w) for w in s[s_off[bit]:s_off[bit] + 2]] if src & bit else [(0, 0)] * 2
        assert len(vertex) == d_size
        out += [x for pair in vertex for x in pair]
    return out


def op_texcoords(a):
    """flags m00 m01 m03 m10 m11 m13 u v -> u' v' by the 2-D part of the matrix."""
    flags, m00, m01, m03, m10, m11, m13, u, v = a
    if flags == 0:
        return [u + m03, v + m13]
    if flags == 2:
        return [u * m00 + m03, v * m11 + m13]
    return [u * m00 + v * m01 + m03, u * m10 + v * m11 + m13]


def op_depth(a):
    """a b c d x y z -> the plane's value at the point."""
    return [float(np.dot(a[:3], a[4:7]) + a[3])]


def world(m, p):
    return np.asarray(m, dtype=np.float64).reshape(3, 4) @ np.append(p, 1.0)


def op_ray(a):
    """matrix(12) origin(3) direction(3) A B C (local) -> hit, z, margin.
    Moller-Trumbore, culling triangles whose corners A, B, C run clockwise
    seen from the origin; z is the distance along the direction in units of
    its length squared (the ray frame's depth). margin: how far the hit lies
    from the triangle's edges and from edge-on (small margins are ambiguous
    in single precision)."""
    m = a[:12]
    o, d = np.array(a[12:15]), np.array(a[15:18])
    va, vb, vc = (world(m, np.array(a[18 + 3 * i:21 + 3 * i])) for i in range(3))
    e1, e2 = vb - va, vc - va
    pv = np.cross(d, e2)
    det = np.dot(e1, pv)
    scale = np.linalg.norm(d) * np.linalg.norm(np.cross(e1, e2))
    if det <= 0:
        return [0, 0, abs(det) / scale]
    tv = o - va
    u = np.dot(tv, pv) / det
    qv = np.cross(tv, e1)
    v = np.dot(d, qv) / det
    t = np.dot(e2, qv) / det
    margin = min(abs(u), abs(v), abs(1 - u - v), det / scale)
    if u < 0 or v < 0 or u + v > 1 or t < 0:
        return [0, 0, margin]
    return [1, t * np.dot(d, d), margin]


# The barycentric grids of samples(), made once per size: every call of a size
# starts from the same grid.
GRIDS = {}


def grid(n):
    """u and v of the (n + 1) x (n + 1) grid, and (u - 0.5) * 2 and
    (v - 0.5) * 2 of it, and u, v of its points inside the triangle."""
    if n not in GRIDS:
        i, j = np.meshgrid(np.arange(n + 1), np.arange(n + 1))
        u, v = (i.ravel() / n), (j.ravel() / n)
        keep = (u >= 0) & (v >= 0) & (u + v <= 1)
        GRIDS[n] = ((u - 0.5) * 2, (v - 0.5) * 2, u[keep], v[keep])
    return GRIDS[n]


def samples(va, vb, vc, n, centre=None, span=1.0):
    """Points of the triangle on a barycentric grid of n steps per edge (within
    span of the barycentric point centre when given)."""
    du, dv, u, v = grid(n)
    if centre is not None:
        u = centre[0] + du * span
        v = centre[1] + dv * span
        keep = (u >= 0) & (v >= 0) & (u + v <= 1)
        u, v = u[keep], v[keep]
    pts = va + np.outer(u, vb - va) + np.outer(v, vc - va)
    return pts, np.stack([u, v], axis=1)


# The parameters of the samples along each edge of a triangle.
EDGE = np.linspace(0.0, 1.0, 20001)[:, None]


def op_solid(a):
    """shape(0 cone, 1 cylinder) param origin(3) unit direction(3) A B C ->
    hit, smallest z of the triangle inside the solid, margin. Dense sampling
    on a coarse grid, refined around the best sample. margin: for a hit how
    deep the deepest sample lies inside, else how near the nearest sample
    comes (small margins mean a touch too thin for the grid)."""
    shape, s = int(a[0]), a[1]
    o, d = np.array(a[2:5]), np.array(a[5:8])
    va, vb, vc = (np.array(a[8 + 3 * i:11 + 3 * i]) for i in range(3))

    def measure(pts):
        rel = pts - o
        z = rel @ d
        dist = np.linalg.norm(rel - np.outer(z, d), axis=1)
        radius = s * z if shape == 0 else np.full_like(z, s)
        inside = (dist <= radius) & ((z > 0) if shape == 0 else True)
        return z, inside, dist - radius

    coarse = 400
    pts, bary = samples(va, vb, vc, coarse)
    pts = np.vstack([pts] + [p + EDGE * (q - p) for p, q in ((va, vb), (vb, vc), (vc, va))])
    z, inside, gap = measure(pts)
    if not inside.any():
        return [0, 0, gap.min()]
    margin = -gap[inside].min()
    best = np.argmin(np.where(inside, z, np.inf))
    lowest = z[best]
    if best < len(bary):
        fine, _ = samples(va, vb, vc, 400, bary[best], 2.0 / coarse)
        fz, finside, _ = measure(fine)
        if finside.any():
            lowest = min(lowest, fz[finside].min())
    return [1, lowest, margin]


OPS = {name[3:]: fn for name, fn in globals().items() if name.startswith("op_")}

for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    result = OPS[parts[0]]([float(v) for v in parts[1:]])
    print(" ".join("%.17g" % float(v) for v in result))
