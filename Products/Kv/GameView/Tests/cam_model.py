"""Reference model of the camera's placement geometry, written from the
placement rules on their own with numpy:
  - "curve": the pitch curve of a list of distances (near and far distances
    and pitches given);
  - "pitch": the terrain-limited pitch from the terrain samples along the
    line the camera asked for (focus, direction, pitch, distance);
  - "lift": a brute-force swept sphere: the sphere's centre is stepped down
    from 10000 above the eye by 0.01 until the closest point of any terrain
    triangle lies within the radius (a coarse pass of whole units first,
    then 0.01 steps over the last unit).

Standard input: one JSON object with any of the three lists; standard
output: one line per list present ("curve", "pitch", "lift") with its name
and the results in order (a lifted eye as three numbers).
"""

import json
import math
import sys

import numpy as np


def curve(c, d):
    near, far = c["nearDistance"], c["farDistance"]
    x = d + 1 - near
    cx = x ** 0.35 if x > 0 else 0.0
    cf = (far + 1 - near) ** 0.35
    if cx <= 1:
        t = 0.0
    elif cx >= cf:
        t = 1.0
    else:
        t = (cx - 1) / (cf - 1)
    return c["nearPitch"] + t * (c["farPitch"] - c["nearPitch"])


def terrain_pitch(q):
    fx, fy, fz = q["focus"]
    d = q["distance"]
    p = q["pitch"]
    s0 = -math.tan(p)
    s = s0
    pts = np.array(q["samples"], dtype=np.float64)
    h = np.hypot(pts[:, 0] - fx, pts[:, 1] - fy)
    r = pts[:, 2] - h * 40.0 / d - fz
    n = len(pts)
    stop = None
    for k in range(1, n):
        hz = min(s * h[k], r[k])
        if h[k] ** 2 + hz ** 2 >= d * d:
            stop = k
            break
        if h[k] >= 25 and s >= r[k] / h[k]:
            s = r[k] / h[k]
    if stop is not None:
        i = stop
        j = i
        while j < n and h[j] == h[i - 1]:
            j += 1
        if j < n and not (s * h[j] <= r[j]):
            m = (r[j] - r[i - 1]) / (h[j] - h[i - 1])
            c = r[i - 1] - m * h[i - 1]
            if s != m:
                meet = c / (s - m)
                if meet > 0 and meet ** 2 + (s * meet) ** 2 < d * d:
                    # positive root of h^2 + (m h + c)^2 = d^2
                    roots = np.roots([1 + m * m, 2 * m * c, c * c - d * d])
                    roots = [x.real for x in roots if abs(x.imag) < 1e-9 and x.real > 0]
                    if roots:
                        hh = max(roots)
                        s = (c + m * hh) / hh
    return -math.atan(s) if s != s0 else p


def closest_on_triangles(points, tris):
    """Distance from each point (N x 3) to the nearest of the triangles
    (T x 3 x 3), by projecting onto each plane and falling back to the three
    edges when the projection lies outside."""
    best = np.full(len(points), np.inf)
    for a, b, c in tris:
        ab, ac = b - a, c - a
        nrm = np.cross(ab, ac)
        nrm = nrm / np.linalg.norm(nrm)
        dist = (points - a) @ nrm
        proj = points - np.outer(dist, nrm)
        # barycentric coordinates of the projection
        v0, v1, v2 = ab, ac, proj - a
        d00, d01, d11 = v0 @ v0, v0 @ v1, v1 @ v1
        d20, d21 = v2 @ v0, v2 @ v1
        den = d00 * d11 - d01 * d01
        v = (d11 * d20 - d01 * d21) / den
        w = (d00 * d21 - d01 * d20) / den
        inside = (v >= 0) & (w >= 0) & (v + w <= 1)
        dd = np.where(inside, np.abs(dist), np.inf)
        for e0, e1 in ((a, b), (b, c), (c, a)):
            seg = e1 - e0
            t = np.clip(((points - e0) @ seg) / (seg @ seg), 0, 1)
            near = e0 + np.outer(t, seg)
            dd = np.minimum(dd, np.linalg.norm(points - near, axis=1))
        best = np.minimum(best, dd)
    return best


def lift(q):
    ex, ey, ez = q["eye"]
    radius = q["radius"]
    across = q["across"]
    corners = np.array(q["corners"], dtype=np.float64)
    down = len(corners) // across
    g = corners.reshape(down, across, 3)
    tris = []
    for j in range(down - 1):
        for i in range(across - 1):
            c00, c10, c01, c11 = g[j, i], g[j, i + 1], g[j + 1, i], g[j + 1, i + 1]
            tris.append((c00, c10, c11))
            tris.append((c00, c11, c01))
    start = ez - 10000.0

    def first_touch(z0, z1, step):
        zs = np.arange(z0, z1 + step / 2, step)
        pts = np.stack([np.full_like(zs, ex), np.full_like(zs, ey), zs], axis=1)
        hit = np.nonzero(closest_on_triangles(pts, tris) <= radius)[0]
        return None if len(hit) == 0 else zs[hit[0]]

    coarse = first_touch(start, ez, 1.0)
    if coarse is None:
        return [ex, ey, ez]
    fine = first_touch(max(start, coarse - 1.0), coarse + 0.01, 0.01)
    return [ex, ey, float(coarse if fine is None else fine)]


def main():
    q = json.load(sys.stdin)
    if "curve" in q:
        print("curve", *["%.9g" % curve(q["curveParams"], d) for d in q["curve"]])
    if "pitch" in q:
        print("pitch", *["%.9g" % terrain_pitch(x) for x in q["pitch"]])
    if "lift" in q:
        print("lift", *["%.9g" % v for x in q["lift"] for v in lift(x)])


if __name__ == "__main__":
    main()
