#!/usr/bin/env python3
"""Replays the page edge's critically damped spring in float32. Input: the
first line "x target velocity smooth", then one time step in seconds a
line. Output per step: the bits of x and of the velocity as hexadecimal
words, after snapping x to the target when it lies within 1 of it (the
velocity kept)."""
import sys

import numpy as np

f = np.float32
first = sys.stdin.readline().split()
x, target, v, smooth = (f(float(w)) for w in first)
for line in sys.stdin:
    if not line.strip():
        continue
    s = f(float(line))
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
    print(f"{np.array(x, dtype=np.float32).view(np.uint32):08x} {np.array(v, dtype=np.float32).view(np.uint32):08x}")
