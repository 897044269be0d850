"""Streak segment oracle.

Input (stdin), one streak's frame: the starting alpha, the previous end of
the ribbon "x y z alpha" for A and for B, the previous, current and new
points P, C, N for A and for B, and the number k of segments emitted this
frame.  Segment j (d = j / k) ends at w1 N + w2 C + w3 P with the weights of
the curve through P, C and N:
    w1 = d/2 + 3 d^2/4 - d^3/4, w2 = 1 - 3 d^2/2 + d^3/2, w3 = 3 d^2/4 - d^3/4 - d/2
(exactly N at d = 1), its alpha moving from the previous end's alpha towards
the starting alpha by d of the way (rounded), and the next segment starts
where this one ended.

Output: per segment "ax ay az aalpha bx by bz balpha".
"""
import sys

import numpy as np


def main():
    w = sys.stdin.read().split()
    start = int(w[0])
    prev = {"a": np.array([float(v) for v in w[1:4]]), "b": np.array([float(v) for v in w[5:8]])}
    alpha = {"a": int(w[4]), "b": int(w[8])}
    pts = np.array([float(v) for v in w[9:27]]).reshape(6, 3)
    P = {"a": pts[0], "b": pts[3]}
    C = {"a": pts[1], "b": pts[4]}
    N = {"a": pts[2], "b": pts[5]}
    k = int(w[27])
    out = []
    for j in range(1, k + 1):
        d = j / k
        row = []
        for side in ("a", "b"):
            if j == k:
                end, a = N[side], start
            else:
                w1 = 0.5 * d + 0.75 * d * d - 0.25 * d ** 3
                w2 = 1 - 1.5 * d * d + 0.5 * d ** 3
                w3 = 0.75 * d * d - 0.25 * d ** 3 - 0.5 * d
                end = w1 * N[side] + w2 * C[side] + w3 * P[side]
                a = int(np.floor(d * (start - alpha[side]) + alpha[side] + 0.5))
            alpha[side] = a
            row += [*end, a]
        out.append(" ".join(f"{v:.7g}" for v in row))
    print("\n".join(out))


if __name__ == "__main__":
    main()
