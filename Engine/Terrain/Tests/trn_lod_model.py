#!/usr/bin/env python3
"""Independent models of the terrain's level of detail and geometry.

Reads a command line, then its data, from standard input:
  moore                 -> the 1024 cells (column row) of the Moore curve, from
                           its L-system, turned so that it starts at (0, 15)
  errors                -> 1089 heights (text) in; the 341 node error bytes out
  vertices W H cx cy x0 y1  -> (W+1)(H+1) heights (text) in; the chunk's 1089
                           32-byte shared vertices (hex) out
  cracks                -> a binary list of frames (below); "ok" or the faults

Cracks input: u32 frame count; per frame u32 chunk count; per chunk u32 cx,
cy, flags (1: drawn), x0, y1 as f32, index count, indices (u16), vertex
count, vertex size, then the vertex bytes. Positions come from the vertex
bytes. "cracks HEIGHTS W H" also checks every vertex's z against the terrain
writer's rolling(W, H) heights (the extra column and row repeat the last).
"""
import math
import os
import struct
import sys

import numpy as np

F = np.float32


# ---- the fast table functions ------------------------------------------------

def _tables():
    rsq, sq, rec = [], [], []
    for i in range(256):
        hi = 2.0 + (i + 1) / 64.0 if i < 128 else 1.0 + (i - 127) / 128.0
        off = (64 if i < 128 else 63) << 23
        root = math.sqrt(hi)
        rsq.append((int(np.array([1.0 / root], F).view(np.uint32)[0]) + off) & 0xffffffff)
        sq.append((int(np.array([root], F).view(np.uint32)[0]) - off) & 0xffffffff)
        mid = 1.0 + (i + 0.5) / 256.0
        rec.append((int(np.array([1.0 / mid], F).view(np.uint32)[0]) + (127 << 23)) & 0xffffffff)
    return rsq, sq, rec


RSQ, SQ, REC = _tables()


def _bits(x):
    return int(np.array([x], F).view(np.uint32)[0])


def _float(b):
    return np.array([b & 0xffffffff], np.uint32).view(F)[0]


def fast_rsqrt(x):
    b = _bits(x)
    return _float(RSQ[(b >> 16) & 0xff] - ((b >> 1) & 0x3f800000))


def fast_sqrt(x):
    b = _bits(x)
    return _float(SQ[(b >> 16) & 0xff] + ((b >> 1) & 0x3f800000))


def fast_recip(x):
    b = _bits(x)
    return _float(REC[(b >> 15) & 0xff] - (b & 0x7f800000))


# ---- quadtree nodes ----------------------------------------------------------

def nodes():
    out = [(0, 0, 32)]
    for c in range(1, 341):
        x, y, s = out[(c - 1) // 4]
        k = (c - 1) % 4
        h = s // 2
        out.append((x + (k % 2) * h, y + (k // 2) * h, h))
    return out


def node_error(h, x, y, s):
    w = F(96.0) * F(s)
    z = F(0.0)

    def sub(a, b):
        return (F(a[0] - b[0]), F(a[1] - b[1]), F(a[2] - b[2]))

    def cross(a, b):
        return (F(F(a[1] * b[2]) - F(a[2] * b[1])), F(F(a[2] * b[0]) - F(a[0] * b[2])),
                F(F(a[0] * b[1]) - F(a[1] * b[0])))

    def dot(a, b):
        return F(F(F(a[0] * b[0]) + F(a[1] * b[1])) + F(a[2] * b[2]))

    def unit(v):
        k = fast_rsqrt(dot(v, v))
        return (F(v[0] * k), F(v[1] * k), F(v[2] * k))

    A = (z, z, h[y][x])
    B = (w, z, h[y][x + s])
    D = (z, F(-w), h[y + s][x])
    E = (w, F(-w), h[y + s][x + s])
    n1 = unit(cross(sub(D, B), sub(A, B)))
    d1 = F(-dot(n1, A))
    n2 = unit(cross(sub(E, B), sub(D, B)))
    d2 = F(-dot(n2, D))
    total = F(0.0)
    for j in range(s + 1):
        for i in range(s + 1):
            p = (F(F(96.0) * F(i)), F(F(-96.0) * F(j)), h[y + j][x + i])
            d = F(dot(n1, p) + d1) if i + j <= s else F(dot(n2, p) + d2)
            total = F(total + F(d * d))
    e = F(F(F(4.0) * fast_sqrt(total)) * fast_recip(F((s + 1) * (s + 1))))
    return 255 if e >= 255 else int(np.rint(e))


# ---- the Moore curve ---------------------------------------------------------

def moore():
    s = 'LFL+F+LFL'
    rules = {'L': '-RF+LFL+FR-', 'R': '+LF-RFR-FL+'}
    while s.count('F') < 1023:
        s = ''.join(rules.get(ch, ch) for ch in s)
    x = y = 0
    dx, dy = 0, 1
    path = [(0, 0)]
    for ch in s:
        if ch == 'F':
            x, y = x + dx, y + dy
            path.append((x, y))
        elif ch == '+':
            dx, dy = -dy, dx
        elif ch == '-':
            dx, dy = dy, -dx
    mx, my = min(p[0] for p in path), min(p[1] for p in path)
    path = [(p[0] - mx, p[1] - my) for p in path]
    # The turn of the square that starts the curve at (0, 15) and ends it at (0, 16).
    for swap in (False, True):
        for fx in (False, True):
            for fy in (False, True):
                def f(p):
                    a, b = (p[1], p[0]) if swap else p
                    return (31 - a if fx else a, 31 - b if fy else b)
                q = [f(p) for p in path]
                if q[0] == (0, 15) and q[-1] == (0, 16):
                    return q
    raise SystemExit('no turn of the curve starts at (0, 15)')


# ---- vertex numbering and vertices -------------------------------------------

def triangles():
    tri = {0: ((0, 0), (32, 0), (0, 32)), 1: ((32, 32), (0, 32), (32, 0))}
    n = 0
    while 2 * n + 3 < 4094:
        r, e1, e2 = tri[n]
        level = int(math.log2(n + 2)) - 1
        m = ((e1[0] + e2[0]) // 2, (e1[1] + e2[1]) // 2)
        if level % 2 == 0:
            tri[2 * n + 2], tri[2 * n + 3] = (m, e2, r), (m, r, e1)
        else:
            tri[2 * n + 2], tri[2 * n + 3] = (m, r, e1), (m, e2, r)
        n += 1
    return tri


def numbering():
    order = [(0, 32), (0, 0), (32, 0), (32, 32), (16, 16)]
    seen = set(order)
    tri = triangles()
    for n in range(6, 4094):
        r = tri[n][0]
        if r not in seen:
            seen.add(r)
            order.append(r)
    return order


def tex(k):
    return F(F(0.00048828125) + F(F(F(k) / F(32.0)) * F(F(2046.0) / F(2048.0))))


def vertices(h, W, H, cx, cy, x0, y1):
    out = bytearray()
    k = F(0.010416667)
    for col, row in numbering():
        gx, gy = 32 * cx + col, 32 * cy + row
        z = h[gy][gx]
        left = h[gy][gx - 1] if gx > 0 else z
        right = h[gy][gx + 1] if gx < W else z
        up = h[gy - 1][gx] if gy > 0 else z
        down = h[gy + 1][gx] if gy < H else z
        x = F(F(x0) + F(F(96.0) * F(gx)))
        y = F(F(y1) - F(F(96.0) * F(gy)))
        out += np.array([x, y, z, F(F(right - left) * k), F(F(up - down) * k), F(-2.0), tex(col), tex(row)],
                        F).tobytes()
    return bytes(out)


# ---- the crack check ---------------------------------------------------------

def check_frame(chunks, faults, frame, heights=None):
    tris = []
    for cx, cy, drawn, x0, y1, idx, vb, count, size in chunks:
        if not drawn:
            continue
        v = np.frombuffer(vb, F).reshape(count, size // 4)
        gx = np.rint((v[:, 0].astype(np.float64) - x0) / 96.0).astype(np.int64)
        gy = np.rint((y1 - v[:, 1].astype(np.float64)) / 96.0).astype(np.int64)
        if heights is not None:
            hx = np.minimum(gx, heights.shape[1] - 1)
            hy = np.minimum(gy, heights.shape[0] - 1)
            if not np.array_equal(v[:, 2], heights[hy, hx]):
                faults.append('frame %d chunk %d,%d: heights differ from the terrain' % (frame, cx, cy))
        t = np.array(idx, np.int64).reshape(-1, 3)
        px, py = gx[t], gy[t]
        # Winding: every triangle as triangles 0 and 1 of a node (clockwise
        # on the screen with rows downwards: positive in column-row axes).
        area2 = (px[:, 1] - px[:, 0]) * (py[:, 2] - py[:, 0]) - (py[:, 1] - py[:, 0]) * (px[:, 2] - px[:, 0])
        if np.any(area2 <= 0):
            faults.append('frame %d chunk %d,%d: %d triangles wound the other way or flat'
                          % (frame, cx, cy, int(np.sum(area2 <= 0))))
        if int(area2.sum()) != 2 * 32 * 32:
            faults.append('frame %d chunk %d,%d: area %s, not the square' % (frame, cx, cy, area2.sum() / 2))
        if px.min() < 32 * cx or px.max() > 32 * cx + 32 or py.min() < 32 * cy or py.max() > 32 * cy + 32:
            faults.append('frame %d chunk %d,%d: a vertex outside the square' % (frame, cx, cy))
        # Each inner edge once each way: the triangles cover the square once.
        edges = {}
        for a, b in ((0, 1), (1, 2), (2, 0)):
            for e in zip(px[:, a], py[:, a], px[:, b], py[:, b]):
                edges[e] = edges.get(e, 0) + 1
        for (ax, ay, bx, by), n in edges.items():
            if n != 1:
                faults.append('frame %d chunk %d,%d: edge used %d times' % (frame, cx, cy, n))
                break
            border = (ax == bx and ax in (32 * cx, 32 * cx + 32)) or (ay == by and ay in (32 * cy, 32 * cy + 32))
            if not border and (bx, by, ax, ay) not in edges:
                faults.append('frame %d chunk %d,%d: inner edge without its twin' % (frame, cx, cy))
                break
        tris.append(np.stack([px, py], axis=2))
    if not tris:
        return
    allt = np.concatenate(tris)
    verts = set(map(tuple, allt.reshape(-1, 2).tolist()))
    # No vertex inside another triangle's edge.
    for a, b in ((0, 1), (1, 2), (2, 0)):
        p, q = allt[:, a], allt[:, b]
        d = q - p
        g = np.gcd(np.abs(d[:, 0]), np.abs(d[:, 1]))
        for k in range(1, int(g.max()) if len(g) else 1):
            sel = g > k
            if not np.any(sel):
                break
            pts = p[sel] + d[sel] * k // g[sel][:, None]
            for pt in map(tuple, pts.tolist()):
                if pt in verts:
                    faults.append('frame %d: vertex %s inside an edge' % (frame, pt))
                    return


def cracks(data, heights=None):
    pos = 0

    def u32():
        nonlocal pos
        v = struct.unpack_from('<I', data, pos)[0]
        pos += 4
        return v

    def f32():
        nonlocal pos
        v = struct.unpack_from('<f', data, pos)[0]
        pos += 4
        return v

    faults = []
    frames = u32()
    for frame in range(frames):
        chunks = []
        for _ in range(u32()):
            cx, cy, drawn = u32(), u32(), u32()
            x0, y1 = f32(), f32()
            n = u32()
            idx = struct.unpack_from('<%dH' % n, data, pos)
            pos += 2 * n
            count, size = u32(), u32()
            vb = data[pos:pos + count * size]
            pos += count * size
            chunks.append((cx, cy, drawn, x0, y1, idx, vb, count, size))
        check_frame(chunks, faults, frame, heights)
    return faults


def main():
    data = sys.stdin.buffer.read()
    line, _, rest = data.partition(b'\n')
    words = line.decode().split()
    if words[0] == 'moore':
        print('\n'.join('%d %d' % p for p in moore()))
    elif words[0] == 'errors':
        v = [F(float(t)) for t in rest.split()]
        h = [v[33 * r:33 * r + 33] for r in range(33)]
        print(' '.join(str(node_error(h, x, y, s)) for x, y, s in nodes()))
    elif words[0] == 'vertices':
        W, H, cx, cy = (int(t) for t in words[1:5])
        x0, y1 = float(words[5]), float(words[6])
        v = [F(float(t)) for t in rest.split()]
        h = [v[(W + 1) * r:(W + 1) * r + W + 1] for r in range(H + 1)]
        print(vertices(h, W, H, cx, cy, F(x0), F(y1)).hex())
    elif words[0] == 'cracks':
        heights = None
        if len(words) == 4 and words[1] == 'HEIGHTS':
            sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'Tools'))
            import TerrainChunk
            w, h = int(words[2]), int(words[3])
            heights = np.array(TerrainChunk.Terrain(w, h, TerrainChunk.rolling(w, h)).decoded, F)
        faults = cracks(rest, heights)
        print('ok' if not faults else '\n'.join(faults[:20]))
    else:
        raise SystemExit('unknown command')


if __name__ == '__main__':
    main()
