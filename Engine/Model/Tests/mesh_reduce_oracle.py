#!/usr/bin/env python3
"""numpy model of the first collapse of the mesh reduction (MeshReduceTest.cpp).

Reads from standard input:
  line 1: vertex count, triangle count, has-texture (0/1), border weight
  then one line per vertex: x y z [u v]
  then one line per triangle: i j k
  last line: the protected vertices (may be empty)
The mesh must have no two vertices at one position (no coincident groups,
no seams). Writes: "v1 v2 removed cost" of the cheapest edge, where the cost
follows the description of the reducer: area-weighted plane quadrics of the
faces (normals scaled by the approximate reciprocal square root), border
constraint planes, the texture term, the protection and the x4 penalty of
invalid moves. The approximate square roots are modelled from their
definition: a 256-entry table of the square roots of each mantissa bucket's
upper end, and exponent arithmetic.
"""
import math
import struct
import sys

import numpy as np


def f32bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def bitsf32(b):
    return struct.unpack("<f", struct.pack("<I", b & 0xFFFFFFFF))[0]


def bucket_high(i):
    return 2.0 + (i + 1) / 64.0 if i < 128 else 1.0 + (i - 127) / 128.0


def bucket_offset(i):
    return (64 if i < 128 else 63) << 23


SQRT = [f32bits(math.sqrt(bucket_high(i))) - bucket_offset(i) for i in range(256)]
RSQRT = [f32bits(1.0 / math.sqrt(bucket_high(i))) + bucket_offset(i) for i in range(256)]


def fast_sqrt(x):
    if x <= 0:
        return 0.0
    b = f32bits(x)
    return bitsf32(SQRT[(b >> 16) & 0xFF] + ((b >> 1) & 0x3F800000))


def fast_rsqrt(x):
    b = f32bits(x)
    return bitsf32(RSQRT[(b >> 16) & 0xFF] - ((b >> 1) & 0x3F800000))


def plane_quadric(n, d):
    p = np.array([n[0], n[1], n[2], d], dtype=np.float32)
    return np.outer(p, p).astype(np.float32)


def main():
    lines = sys.stdin.read().split("\n")
    nv, nt, has_tex, border_weight = lines[0].split()
    nv, nt, has_tex, border_weight = int(nv), int(nt), int(has_tex), float(border_weight)
    pos = np.zeros((nv, 3), dtype=np.float32)
    uv = np.zeros((nv, 2), dtype=np.float32)
    for v in range(nv):
        vals = [float(x) for x in lines[1 + v].split()]
        pos[v] = vals[:3]
        if has_tex:
            uv[v] = vals[3:5]
    tris = [tuple(int(x) for x in lines[1 + nv + t].split()) for t in range(nt)]
    protected = set(int(x) for x in lines[1 + nv + nt].split())

    directed = set()
    for t in tris:
        for k in range(3):
            directed.add((t[k], t[(k + 1) % 3]))
    # Edges in creation order with their creating direction and triangles.
    edges = {}
    order = []
    for ti, t in enumerate(tris):
        for k in range(3):
            a, b = t[k], t[(k + 1) % 3]
            key = (min(a, b), max(a, b))
            if key not in edges:
                edges[key] = {"v1": a, "v2": b, "tris": [], "border": False}
                order.append(key)
            edges[key]["tris"].append(ti)
            if (b, a) not in directed:
                edges[key]["border"] = True

    # The reducer keeps its quadrics as float32 sums of float32 terms.
    Q = np.zeros((nv, 4, 4), dtype=np.float32)
    W = np.zeros(nv, dtype=np.float32)
    normals, areas = [], []
    for t in tris:
        p0, p1, p2 = pos[t[0]], pos[t[1]], pos[t[2]]
        cross = np.cross(p1 - p0, p2 - p0)
        n = cross * np.float32(fast_rsqrt(float(np.dot(cross, cross))))
        area = np.float32(0.5) * np.sqrt(np.dot(cross, cross))
        normals.append(n)
        areas.append(area)
        q = plane_quadric(n, -np.dot(n, p0)) * area
        for v in t:
            Q[v] += q
            W[v] += area
    UV = np.zeros((nv, 4))
    if has_tex:
        for v in range(nv):
            u, w_ = uv[v]
            UV[v] = [W[v], W[v] * u, W[v] * w_, W[v] * (u * u + w_ * w_)]
    for key in order:
        e = edges[key]
        if not e["border"]:
            continue
        q_, r_ = pos[e["v1"]], pos[e["v2"]]
        for ti in e["tris"]:
            c = np.cross(normals[ti], r_ - q_)
            n = (c.astype(np.float64) / np.linalg.norm(c.astype(np.float64))).astype(np.float32)
            quad = plane_quadric(n, -np.dot(n, q_)) * areas[ti] * np.float32(border_weight)
            for v in (e["v1"], e["v2"]):
                Q[v] += quad
                W[v] += areas[ti]

    uses = [[] for _ in range(nv)]
    for ti, t in enumerate(tris):
        for v in t:
            uses[v].append(ti)

    def tex_area(t):
        if not has_tex:
            return 0.0
        t0, t1, t2 = uv[t[0]], uv[t[1]], uv[t[2]]
        d2 = float(np.dot(t1 - t0, t1 - t0))
        length = fast_sqrt(d2)
        inv = fast_rsqrt(d2) if d2 > 0 else 0.0
        return 0.5 * length * inv * abs((t0[0] - t1[0]) * (t2[1] - t0[1]) + (t1[1] - t0[1]) * (t2[0] - t0[0]))

    def move_valid(x, y):
        area = before = after = 0.0
        for ti in uses[x]:
            t = tris[ti]
            P = [pos[v] for v in t]
            m0 = np.cross(P[1] - P[0], P[2] - P[0])
            area += fast_sqrt(float(np.dot(m0, m0)))
            before += tex_area(t)
            moved = tuple(y if v == x else v for v in t)
            if len(set(moved)) < 3:
                continue
            P = [pos[v] for v in moved]
            m1 = np.cross(P[1] - P[0], P[2] - P[0])
            if fast_sqrt(float(np.dot(m1, m1))) < 0.001 and area >= 0.001:
                return False
            if float(np.dot(m1, m0)) < 0.001:
                return False
            after += tex_area(moved)
        return not before * 0.6 > after

    def err(p, q, w):
        if w <= 0:
            return 0.0
        h = np.array([p[0], p[1], p[2], 1.0], dtype=np.float64)
        return fast_sqrt(abs(float(h @ q.astype(np.float64) @ h)) / float(w))

    def term(coord, c):
        if not has_tex or c[0] <= 0:
            return 0.0
        s = ((coord[0] ** 2 + coord[1] ** 2) * c[0] - 2 * (coord[0] * c[1] + coord[1] * c[2]) + c[3]) / c[0]
        return fast_sqrt(fast_sqrt(s) * c[0] * 1.4142135 * 0.15915494)

    best = None
    for key in order:
        e = edges[key]
        a, b = e["v1"], e["v2"]
        q = Q[a] + Q[b]
        w = W[a] + W[b]
        c = UV[a] + UV[b]
        d1 = math.inf if a in protected else err(pos[b], q, w) * w
        d2 = math.inf if b in protected else err(pos[a], q, w) * w
        g1 = term(uv[b], c) * c[0]
        g2 = term(uv[a], c) * c[0]
        cost1 = (g1 + d1) / (c[0] + w)
        cost2 = (g2 + d2) / (c[0] + w)
        removed, kept, cost = (a, b, cost1) if cost1 < cost2 else (b, a, cost2)
        if not move_valid(removed, kept):
            cost *= 4
        if best is None or cost < best[3]:
            best = (a, b, removed, cost)
    print("%d %d %d %.9g" % best)


if __name__ == "__main__":
    main()
