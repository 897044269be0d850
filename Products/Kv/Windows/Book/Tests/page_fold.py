#!/usr/bin/env python3
"""The page frame's half and shadow placement for a moving edge, in float32
as the client computes it. Input lines "x front side"; output per line:
shown_left shown_right left_x left_w right_x right_w scroll
shown_a shown_b a_x a_w b_x b_w alpha mirror, or "none" when the halves
and shadows are hidden."""
import sys

import numpy as np

f = np.float32


def place(x, front, side):
    x = f(x)
    if front:
        l, left_x, right_x = f(256), f(0), f(256)
    elif side == 1:
        l = (f(512) - x) / f(2)
        left_x, right_x = x, x + l
    elif side == 0:
        l = x / f(2)
        left_x, right_x = f(0), l
    else:
        return "none"
    shown = l > f(8)
    halves = [int(shown), int(shown), np.round(left_x + f(0.5)), np.round(l), np.round(right_x), np.round(l),
              f(0) if front else -(f(256) - l)]
    shadows = [0, 0, f(0), f(0), f(0), f(0), f(0), 0]
    if not front:
        e = min(l, f(128))
        # shadow A (child 2) is left of the fold on a forward turn
        left_of_fold, right_of_fold = (0, 1) if side == 1 else (1, 0)
        shadows[left_of_fold] = int(shown)
        shadows[right_of_fold] = int(shown)
        shadows[2 + 2 * left_of_fold] = right_x - e + f(0.5)
        shadows[3 + 2 * left_of_fold] = e
        shadows[2 + 2 * right_of_fold] = right_x - f(0.5)
        shadows[3 + 2 * right_of_fold] = min(l, f(128))
        a, b = x - f(20), x + f(20)
        if b > f(448):
            alpha = (f(512) - b) / f(64)
        elif a >= f(64):
            alpha = f(1)
        else:
            alpha = a / f(64)
        shadows[6] = np.clip(alpha, f(0), f(1))
        shadows[7] = 1 if side == 1 else 0
    return " ".join(f"{float(v):.4f}" if isinstance(v, (np.floating, float)) else str(v) for v in halves + shadows)


for line in sys.stdin:
    if line.strip():
        x, front, side = line.split()
        print(place(float(x), int(front), int(side)))
