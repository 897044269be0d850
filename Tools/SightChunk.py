#!/usr/bin/env python3
"""Writes and reads the map's "Sight" chunk (line-of-sight hulls).

Client form (sized sub-chunks: id byte, u32 size; little-endian):
  header       u32 magic 0x53474854, u32 version 2
  sub-chunk 0  tree nodes {u32 lower, u32 upper, float split, u32 n, n u32
               instance indices}, root at offset 0, the root splitting on x,
               its children on y and so on; children after their parent
  sub-chunk 1  instances of 56 bytes: u32 mesh offset, 12 floats (the
               world-to-local rows a, b, c, d), i32 key (-1: none)
  sub-chunk 2  meshes {u32 H, H u32 hull offsets}, hulls {u32 flags, u32 P,
               P planes nx, ny, nz, d}; inside a hull: n . p + d <= 0
  end          id 255, size 0
Stored form: the header and a compact end marker (the byte 255).

Besides the writer and its reader check this holds the models the tests
compare with: the segment query by brute force over every instance (the
plain segment exactly, in fractions; the swept sphere by its plane rule),
placement rows as the model layer makes them, and world-space hulls.

  SightChunk.py check      writes random chunks and reads them back
"""
import struct
import sys
from fractions import Fraction

MAGIC = 0x53474854
VERSION = 2


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def sub(i, body):
    return bytes([i]) + struct.pack('<I', len(body)) + body


def mesh_bytes(models):
    """models: [[(flags, [(nx, ny, nz, d), ...]), ...], ...] -> (bytes, offsets)."""
    out = b''
    offsets = []
    for hulls in models:
        offsets.append(len(out))
        at = len(out) + 4 + 4 * len(hulls)
        head = struct.pack('<I', len(hulls))
        body = b''
        for flags, planes in hulls:
            head += struct.pack('<I', at + len(body))
            body += struct.pack('<II', flags, len(planes))
            for p in planes:
                body += struct.pack('<4f', *p)
        out += head + body
    return out, offsets


def tree_bytes(root):
    """root: {'split': s, 'items': [...], 'lower': node or None, 'upper': ...};
    written root first, depth first (lower, then upper)."""
    order = []

    def walk(n):
        order.append(n)
        for c in ('lower', 'upper'):
            if n.get(c):
                walk(n[c])
    walk(root)
    at = 0
    for n in order:
        n['_at'] = at
        at += 16 + 4 * len(n['items'])
    out = b''
    for n in order:
        lo = n['lower']['_at'] if n.get('lower') else 0
        up = n['upper']['_at'] if n.get('upper') else 0
        out += struct.pack('<IIfI', lo, up, n['split'], len(n['items']))
        out += b''.join(struct.pack('<I', i) for i in n['items'])
    return out


def write(root, instances, models, magic=MAGIC, version=VERSION, end=True):
    """instances: (model index, rows [12 floats, world to local], key)."""
    meshes, offsets = mesh_bytes(models)
    recs = b''.join(struct.pack('<I12fi', offsets[m], *rows, key) for m, rows, key in instances)
    out = struct.pack('<II', magic, version) + sub(0, tree_bytes(root) if root else b'') + sub(1, recs) + sub(2, meshes)
    return out + (sub(255, b'') if end else b'')


def write_stored(magic=MAGIC, version=VERSION, end=True):
    return struct.pack('<II', magic, version) + (bytes([255]) if end else b'')


def read(data):
    """-> (nodes {offset: (lower, upper, split, items)}, instances [(mesh, rows, key)],
    meshes {offset: [(flags, planes)]}); ValueError on a bad chunk."""
    if len(data) < 8:
        raise ValueError('short chunk')
    magic, version = struct.unpack_from('<II', data, 0)
    if magic != MAGIC or version != VERSION:
        raise ValueError('not a sight chunk of version 2')
    at = 8
    bodies = []
    for want in (0, 1, 2, 255):
        if at + 5 > len(data) or data[at] != want:
            raise ValueError('sub-chunk %d missing' % want)
        (n,) = struct.unpack_from('<I', data, at + 1)
        if at + 5 + n > len(data):
            raise ValueError('sub-chunk %d cut' % want)
        bodies.append(data[at + 5:at + 5 + n])
        at += 5 + n
    tree, recs, mesh = bodies[:3]
    if len(recs) % 56:
        raise ValueError('instance size')
    instances = [struct.unpack_from('<I12fi', recs, k) for k in range(0, len(recs), 56)]
    instances = [(r[0], list(r[1:13]), r[13]) for r in instances]
    meshes = {}
    for m, _, _ in instances:
        if m in meshes:
            continue
        if m + 4 > len(mesh):
            raise ValueError('mesh offset')
        (h,) = struct.unpack_from('<I', mesh, m)
        if m + 4 + 4 * h > len(mesh):
            raise ValueError('mesh cut')
        hulls = []
        for k in range(h):
            (o,) = struct.unpack_from('<I', mesh, m + 4 + 4 * k)
            if o + 8 > len(mesh):
                raise ValueError('hull offset')
            flags, p = struct.unpack_from('<II', mesh, o)
            if o + 8 + 16 * p > len(mesh):
                raise ValueError('hull cut')
            hulls.append((flags, [struct.unpack_from('<4f', mesh, o + 8 + 16 * q) for q in range(p)]))
        meshes[m] = hulls
    nodes = {}
    todo = [0] if tree else []
    while todo:
        o = todo.pop()
        if o in nodes or o + 16 > len(tree):
            raise ValueError('node offset')
        lo, up, split, n = struct.unpack_from('<IIfI', tree, o)
        if o + 16 + 4 * n > len(tree):
            raise ValueError('node cut')
        items = list(struct.unpack_from('<%dI' % n, tree, o + 16))
        if any(i >= len(instances) for i in items):
            raise ValueError('instance index')
        nodes[o] = (lo, up, split, items)
        for c in (lo, up):
            if c:
                if c <= o:
                    raise ValueError('child before parent')
                todo.append(c)
    return nodes, instances, meshes


# The models of the query -------------------------------------------------

def apply_rows(rows, p, num=float):
    return [sum(num(rows[4 * i + j]) * p[j] for j in range(3)) + num(rows[4 * i + 3]) for i in range(3)]


# Each hull's planes as Fractions (exactly the floats), made once: the brute
# force meets the same hulls for every segment. Keyed by the planes' numbers,
# so that a list changed in place is converted anew.
_EXACT_PLANES = {}


def _exact_planes(planes):
    key = tuple(tuple(plane) for plane in planes)
    exact = _EXACT_PLANES.get(key)
    if exact is None:
        exact = [tuple(Fraction(v) for v in plane) for plane in key]
        _EXACT_PLANES[key] = exact
    return exact


def hull_exact(planes, s, e):
    """The plain segment against a hull, exactly (Fractions): the entry
    fraction or None. A segment starting inside (or on) the hull does not
    hit it; touching without entering does not hit."""
    t_in, t_out = Fraction(0), Fraction(1)
    outside = False
    for nx, ny, nz, d in _exact_planes(planes):
        n = (nx, ny, nz)
        a = sum(n[i] * s[i] for i in range(3)) + d
        b = sum(n[i] * e[i] for i in range(3)) + d
        if a > 0:
            outside = True
        if a > 0 and b >= 0:
            return None
        if a <= 0 and b <= 0:
            continue
        t = a / (a - b)
        if a > b:
            t_in = max(t_in, t)
        else:
            t_out = min(t_out, t)
    if not outside or t_in >= t_out:
        return None
    return t_in


def hull_swept(planes, s, e, r):
    """The swept rule: planes moved out by r, only those facing against the
    motion clip; starting inside every moved plane (or no planes) is a hit
    at 0. Floats."""
    if not planes:
        return 0.0
    dvec = [e[i] - s[i] for i in range(3)]
    t_in, t_out = -1.0, 1.0
    so = eo = False
    for nx, ny, nz, d in planes:
        n = (nx, ny, nz)
        a = sum(n[i] * s[i] for i in range(3)) + d - r
        b = sum(n[i] * e[i] for i in range(3)) + d - r
        if a > 0 and b > 0:
            return None
        so |= a > 0
        eo |= b > 0
        if (a <= 0 and b <= 0) or not (sum(n[i] * dvec[i] for i in range(3)) < 0):
            continue
        if a <= b:
            t_out = min(t_out, a / (a - b))
        else:
            t_in = max(t_in, a / (a - b))
    if not so:
        return 0.0
    if (t_in >= t_out and eo) or t_in <= -1:
        return None
    return max(t_in, 0.0)


def brute(instances, meshes, s, e, mask=0, states=None, radius=0.0, local=None):
    """The nearest hit's fraction over every instance, or None. local: a
    dict that keeps the plain segment's exact model-space ends per placement
    between calls for the same segment (the same numbers, made once)."""
    mask = mask or 8
    best = None
    local = {} if local is None else local
    for k, (m, rows, key) in enumerate(instances):
        st = states.get(k, 0) if states else 0
        if radius > 0:
            ls, le = apply_rows(rows, s), apply_rows(rows, e)
        elif id(rows) in local:
            ls, le = local[id(rows)][1]
        else:
            fr = [Fraction(v) for v in rows]
            ls = apply_rows(fr, [Fraction(v) for v in s], Fraction)
            le = apply_rows(fr, [Fraction(v) for v in e], Fraction)
            local[id(rows)] = (rows, (ls, le))
        for flags, planes in meshes[m]:
            if not (flags & mask & 0x0C):
                continue
            if (flags & 1) and st != 1:
                continue
            if (flags & 2) and st != 2:
                continue
            t = hull_swept(planes, ls, le, radius) if radius > 0 else hull_exact(planes, ls, le)
            if t is not None and t < 1 and (best is None or t < best):
                best = t
    return None if best is None else float(best)


def _shifted(meshes, delta):
    return {m: [(fl, [(a, b, c, d + delta) for a, b, c, d in pl]) for fl, pl in hs] for m, hs in meshes.items()}


def _subset(instances, states, rects, ks):
    return ([instances[k] for k in ks], {ks.index(k): v for k, v in states.items() if k in ks},
            [rects[k] for k in ks] if rects is not None else None)


_SHIFTED = {}


def answer(instances, meshes, rects, s, e, mask=0, states=None, r=0.0):
    """The brute force's fraction (-1.0: no hit), or None when the answer
    is not robust: a hair's change of the hulls (d +- 1e-3) or of the
    radius (+- 0.01) changes it, or the swept rule's moved planes reach a
    hull whose rectangle (rects: min x, min y, max x, max y) lies farther
    than the radius from the segment. Tests skip such segments. The plain
    segment's scan leaves out instances whose rectangle misses the
    segment's bounds (a hit lies inside the hull's rectangle)."""
    states = states or {}
    if rects is not None and r == 0:
        lo = (min(s[0], e[0]) - 1, min(s[1], e[1]) - 1)
        hi = (max(s[0], e[0]) + 1, max(s[1], e[1]) + 1)
        ks = [k for k, q in enumerate(rects) if q[0] <= hi[0] and q[2] >= lo[0] and q[1] <= hi[1] and q[3] >= lo[1]]
        instances, states, rects = _subset(instances, states, rects, ks)
    if id(meshes) not in _SHIFTED:
        _SHIFTED[id(meshes)] = (meshes, _shifted(meshes, 1e-3), _shifted(meshes, -1e-3))
    local = {}
    got = [brute(instances, m, s, e, mask, states, r, local) for m in _SHIFTED[id(meshes)]]
    if r > 0:
        from shapely.geometry import LineString, box
        got.append(brute(instances, meshes, s, e, mask, states, r + 0.01))
        got.append(brute(instances, meshes, s, e, mask, states, r - 0.01))
        line = LineString([(s[0], s[1]), (e[0], e[1])])
        ks = [k for k in range(len(instances)) if line.distance(box(*rects[k])) <= r]
        ni, ns, _ = _subset(instances, states, rects, ks)
        got.append(brute(ni, meshes, s, e, mask, ns, r))
    if any((g is None) != (got[0] is None) for g in got):
        return None
    if got[0] is not None and max(got) - min(got) > 1e-3:
        return None
    return -1.0 if got[0] is None else got[0]


# Placement ---------------------------------------------------------------

def placement_rows(p, f, u, k):
    """Local-to-world rows from position, forward, up and scale: the model's
    axes (x right = forward x up, y forward, z up) scaled by (-k, k, -k)."""
    r = [f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]]
    axes = [r, f, u]
    return [[-k * axes[i][0], k * axes[i][1], -k * axes[i][2], p[i]] for i in range(3)]


def world_planes(planes, rows):
    """A local hull's planes carried into world space by local-to-world rows
    (numpy's inverse): n_w = M^-T n, d_w = d - n_w . t."""
    import numpy as np
    m = np.array([r[:3] for r in rows], dtype=np.float64)
    t = np.array([r[3] for r in rows], dtype=np.float64)
    inv = np.linalg.inv(m)
    out = []
    for nx, ny, nz, d in planes:
        nw = inv.T @ np.array([nx, ny, nz])
        out.append((float(nw[0]), float(nw[1]), float(nw[2]), float(d - nw @ t)))
    return out


def check():
    import random
    rng = random.Random(11)
    for _ in range(40):
        models = [[(rng.choice([4, 8, 9, 10, 12]), [tuple(f32(rng.uniform(-5, 5)) for _ in range(4))
                                                       for _ in range(rng.randrange(0, 7))])
                   for _ in range(rng.randrange(1, 4))] for _ in range(rng.randrange(1, 4))]
        insts = [(rng.randrange(len(models)), [f32(rng.uniform(-9, 9)) for _ in range(12)], rng.choice([-1, 5, 9]))
                 for _ in range(rng.randrange(0, 9))]
        root = {'split': 0.0, 'items': list(range(len(insts))),
                'lower': {'split': 1.5, 'items': [0] if insts else []}, 'upper': None}
        nodes, got, meshes = read(write(root, insts, models))
        if [(r[1], r[2]) for r in got] != [(i[1], i[2]) for i in insts]:
            return 1
        if sorted(len(h) for h in meshes.values()) != sorted(len(models[m]) for m in {i[0] for i in insts}):
            return 1
        if len(nodes) != 2:
            return 1
    for bad in (write_stored(magic=1), write(None, [], [])[:-1]):
        try:
            read(bad)
            return 1
        except ValueError:
            pass
    return 0


if __name__ == '__main__':
    if sys.argv[1:] == ['check']:
        sys.exit(check())
    sys.stderr.write(__doc__)
    sys.exit(2)
