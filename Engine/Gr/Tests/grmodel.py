"""Reference results of the model tests, in float64 numpy.

Reads one request per line from standard input, "op n1 n2 ...", and prints
one line of numbers per request. Matrices travel as their 12 numbers in row
order (3 x 4 affine: linear part and translation column; points are column
vectors). Written from the geometry itself: blends are plain means, device
matrices the transposed 4 x 4 affine form, ray hits the slab test of boxes.
"""
import sys

import numpy as np


def affine(v):
    m = np.eye(4)
    m[:3, :] = np.asarray(v, dtype=np.float64).reshape(3, 4)
    return m


def op_mean(a):
    """k, then k matrices -> their element-wise mean (12 numbers)."""
    k = int(a[0])
    return list(np.asarray(a[1:1 + 12 * k]).reshape(k, 12).mean(axis=0))


def op_device(a):
    """matrix -> the 16 numbers of the row-vector form (v' = v D)."""
    return list(affine(a[:12]).T.reshape(16))


def op_raybox(a):
    """origin(3) direction(3) n, then n boxes (min(3) max(3)) -> the nearest
    distance at which the ray enters a box from outside (1e30 when none)."""
    o, d = np.asarray(a[0:3]), np.asarray(a[3:6])
    n = int(a[6])
    best = 1e30
    for i in range(n):
        lo = np.asarray(a[7 + 6 * i:10 + 6 * i])
        hi = np.asarray(a[10 + 6 * i:13 + 6 * i])
        with np.errstate(divide="ignore", invalid="ignore"):
            t1, t2 = (lo - o) / d, (hi - o) / d
        near = np.nanmax(np.minimum(t1, t2))
        far = np.nanmin(np.maximum(t1, t2))
        if near <= far and near >= 0:
            best = min(best, near)
    return [best]


def op_wdepth(a):
    """projection(12) view(12) model(12) point(3) -> the w row of P V M
    applied to the point (the projected w, view depth over far)."""
    m = affine(a[:12]) @ affine(a[12:24]) @ affine(a[24:36])
    return [m[2] @ np.append(a[36:39], 1.0)]


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        values = [float(v) for v in parts[1:]]
        result = globals()["op_" + parts[0]](values)
        print(" ".join("%.17g" % v for v in result))


if __name__ == "__main__":
    main()
