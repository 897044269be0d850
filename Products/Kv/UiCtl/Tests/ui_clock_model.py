#!/usr/bin/env python3
"""A binary32 model of the recharge clock's fan: every arithmetic step of
the geometry rounded to a 32-bit float (struct.pack('f')), the tangent
computed in double precision and rounded once.

Reads one case a line: x0 y0 x1 y1 elapsed duration (decimal text that the
test also parses as floats). Prints one line a case: the vertex count and
then x y of every vertex, each float as its 8 hex digits (the bits), or
"keep" when the geometry is left as it was (the whole turn has run).
"""
import math
import struct
import sys

TWO_PI = 6.2831855


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", x))[0]


# End angle, tangent value of the end corner, side (0 left, 1 bottom, 2 right, 3 top).
SECTORS = [(f32(0.7853982), 1.0, 3), (f32(2.3561945), -1.0, 2), (f32(3.9269910), 1.0, 1),
           (f32(5.4977875), -1.0, 0), (f32(TWO_PI), 0.0, 3)]


def edge(r, side, v):
    x0, y0, x1, y1 = r
    hw = f32(f32(x1 - x0) / 2)
    hh = f32(f32(y1 - y0) / 2)
    if side == 0:
        return x0, f32(f32(y0 + hh) - f32(hw / v))
    if side == 1:
        return f32(f32(x0 + hw) - f32(hh * v)), y0
    if side == 2:
        return x1, f32(f32(y0 + hh) + f32(hw / v))
    return f32(f32(x0 + hw) + f32(hh * v)), y1


def fan(r, elapsed, duration):
    theta = f32(f32(elapsed / duration) * f32(TWO_PI))
    rows = [i for i, s in enumerate(SECTORS) if s[0] > theta]
    if not rows:
        return None
    x0, y0, x1, y1 = r
    c = (f32(x0 + f32(f32(x1 - x0) * 0.5)), f32(y0 + f32(f32(y1 - y0) * 0.5)))
    p = edge(r, SECTORS[rows[0]][2], f32(math.tan(theta)))
    out = []
    for i in range(rows[0], 5):
        out += [c, p]
        p = edge(r, SECTORS[i][2], SECTORS[i][1])
        out.append(p)
    return out


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        v = [f32(float(t)) for t in line.split()]
        points = fan(v[:4], v[4], v[5])
        if points is None:
            print("keep")
        else:
            print(" ".join([str(len(points))] + [bits(a) + " " + bits(b) for a, b in points]))


if __name__ == "__main__":
    main()
