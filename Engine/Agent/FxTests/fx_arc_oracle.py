"""Projectile arc oracle.

Input (stdin): T, start z, end z, then the terrain samples "s z" (horizontal
distance from the start, absolute height; z grows downwards), then the
client's "gravity w".  The arc z(t) = t (g t + w) relative to the start must
end at the end point's relative height H at time T, so w = H / T - T g; it
passes above a sample at distance s (time t = s v) when z(t) <= z_s.  The
smallest such g for every interior sample is
    g_s = (t H / T - z_s) / (t (T - t)),
and the planner's gravity is max(720, g_s...) for T > 0.25, capped at 7200.

Output: the expected gravity, then the largest amount by which the
client's arc passes below an interior sample (0 when it clears them all).
"""
import sys

import numpy as np


def main():
    words = sys.stdin.read().split()
    T, z0, z1 = (float(w) for w in words[:3])
    rest = np.array([float(w) for w in words[3:]])
    g_client, w_client = rest[-2:]
    pts = rest[:-2].reshape(-1, 2)
    s = pts[:, 0]
    z = pts[:, 1] - z0
    H = min(z1 - z0, z[-1])
    S = s[-1]
    v = S / T
    t = s[1:-1] / v
    zi = z[1:-1]
    g = 720.0
    if T > 0.25 and len(t):
        need = (t * H / T - zi) / (t * (T - t))
        g = max(g, float(np.max(need)))
    g = min(g, 7200.0)
    arc = t * (g_client * t + w_client)
    below = float(np.max(arc - zi)) if len(t) else 0.0
    print(f"{g:.9g} {max(below, 0.0):.9g}")


if __name__ == "__main__":
    main()
