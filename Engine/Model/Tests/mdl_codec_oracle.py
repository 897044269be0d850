#!/usr/bin/env python3
"""Oracles of the packed-model codec tests (MdlCodecTest.cpp).

  angles COUNT SEED
      COUNT random angle-code triples, one line each:
        cx cy cz  ax ay az  qx qy qz qw
      ax..az: the float32 bits (hex) of code x k - p evaluated by mpmath at
      100 digits (k, p the float32 nearest to 2 pi / 65535 and pi) and
      rounded once to float32; q: scipy's quaternion of the column-vector
      rotation whose transpose is RX RY RZ built from the rows (1,0,0),
      (0,c,s), (0,-s,c) / (c,0,-s), (0,1,0), (s,0,c) / (c,s,0), (-s,c,0),
      (0,0,1) (row-major matrices, row vectors).

  e2e COUNT SEED
      COUNT random items encoded with Tools/MdlPack.py, one line each:
        T n hex  t0 .. t(n-1)                  key times
        V n hex  t.. then 3n floats            vector keys
        R n hex  t.. then 4n floats (quats)    rotation keys (originals)
        N n hex  3n floats                     unit vectors (originals)
        U nv nuv A B hex  2 nv nuv floats      texture coordinates (originals)
"""
import os
import random
import struct
import sys

import numpy as np
from mpmath import mp, mpf, pi as mpi
from scipy.spatial.transform import Rotation

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Tools"))
import MdlPack  # noqa: E402


def f32(x):
    return np.float32(x)


def bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(x)))[0]


def rows(axis, angle):
    c, s = np.cos(angle), np.sin(angle)
    if axis == 0:
        return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])
    if axis == 1:
        return np.array([[c, 0, -s], [0, 1, 0], [s, 0, c]])
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])


def angles(count, seed):
    mp.dps = 100
    step = mpf(float(f32(2 * mpi / 65535)))
    half = mpf(float(f32(mpi)))
    rng = random.Random(seed)
    out = []
    for i in range(count):
        if i < 4:
            codes = [[0, 0, 0], [65535, 65535, 65535], [32768, 0, 65535], [16384, 49151, 1]][i]
        else:
            codes = [rng.randint(0, 65535) for _ in range(3)]
        radians = [float(f32(float(c * step - half))) for c in codes]
        m = np.eye(3) @ rows(0, radians[0]) @ rows(1, radians[1]) @ rows(2, radians[2])
        q = Rotation.from_matrix(m.T).as_quat()
        out.append(" ".join([str(c) for c in codes] + [bits(r) for r in radians] + ["%.9g" % v for v in q]))
    print("\n".join(out))


def random_unit(rng):
    v = [rng.gauss(0, 1) for _ in range(3)]
    n = sum(c * c for c in v) ** 0.5 or 1.0
    return [c / n for c in v]


def random_times(rng, n):
    t = 0
    times = []
    for _ in range(n):
        t += rng.choice([0, 1, 10, 333, rng.randint(0, 1 << 20), rng.randint(0, 1 << 26)])
        t = min(t, 0xFFFFFFFF)
        times.append(t)
    return times


def e2e(count, seed):
    rng = random.Random(seed)
    out = []
    for i in range(count):
        kind = i % 5
        n = rng.randint(0, 9)
        if kind == 0:
            times = random_times(rng, n)
            out.append("T %d %s %s" % (n, MdlPack.encode_key_times(times).hex() or "-",
                                       " ".join(map(str, times))))
        elif kind == 1:
            times = random_times(rng, n)
            vectors = [[float(f32(rng.uniform(-100, 100))) for _ in range(3)] for _ in range(n)]
            data = MdlPack.encode_vector_keys(times, vectors)
            out.append("V %d %s %s %s" % (n, data.hex() or "-", " ".join(map(str, times)),
                                          " ".join("%.9g" % c for v in vectors for c in v)))
        elif kind == 2:
            times = random_times(rng, n)
            quats = [Rotation.random(random_state=rng.randint(0, 1 << 30)).as_quat() for _ in range(n)]
            data = MdlPack.encode_rotation_keys(times, quats)
            out.append("R %d %s %s %s" % (n, data.hex() or "-", " ".join(map(str, times)),
                                          " ".join("%.9g" % c for q in quats for c in q)))
        elif kind == 3:
            n += 1
            vectors = [random_unit(rng) for _ in range(n)]
            out.append("N %d %s %s" % (n, MdlPack.pack_normals(vectors).hex(),
                                       " ".join("%.9g" % c for v in vectors for c in v)))
        else:
            nv, nuv = rng.randint(1, 6), rng.randint(1, 3)
            spread = rng.choice([0.9, 3, 40])
            coords = [(rng.uniform(-spread, spread), rng.uniform(-spread, spread)) for _ in range(nv * nuv)]
            if rng.random() < 0.5:   # long runs: whole coordinates shared
                coords = [(0.25 + (k % 2) * 0.5, 0.5) for k in range(nv * nuv)]
            data, a, b = MdlPack.encode_tex_coords(coords, nv, nuv)
            out.append("U %d %d %d %d %s %s" % (nv, nuv, a, b, data.hex(),
                                                " ".join("%.9g" % c for uv in coords for c in uv)))
    print("\n".join(out))


if __name__ == "__main__":
    command, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    {"angles": angles, "e2e": e2e}[command](count, seed)
