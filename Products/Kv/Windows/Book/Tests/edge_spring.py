#!/usr/bin/env python3
"""Replays the page edge's critically damped spring in float32. Input: the
first line "x target velocity smooth", then one time step in seconds a
line. Output per step: the bits of x and of the velocity as hexadecimal
words, after snapping x to the target when it lies within 1 of it (the
velocity kept).

As a module: replay(x, target, velocity, smooth, steps) -> [(x, velocity)]
as float32 values, one pair per step."""
import sys

import numpy as np

f = np.float32


def replay(x, target, v, smooth, steps):
    x, target, v, smooth = f(x), f(target), f(v), f(smooth)
    out = []
    for step in steps:
        s = f(step)
        if x != target:
            omega = f(2) / smooth
            k = omega * s
            d = f(1) / (f(1) + k + k * k / f(2) + k * k * k / f(6))
            change = x - target
            temp = (v + omega * change) * s
            x = target + (change + temp) * d
            v = (v - omega * temp) * d
            if abs(x - target) < f(1):
                x = target
        out.append((x, v))
    return out


def bits(value):
    return int(np.array(value, dtype=np.float32).view(np.uint32))


def main():
    first = sys.stdin.readline().split()
    steps = [float(line) for line in sys.stdin if line.strip()]
    for x, v in replay(*(float(w) for w in first), steps):
        print(f"{bits(x):08x} {bits(v):08x}")


if __name__ == "__main__":
    main()
