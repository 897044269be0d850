# An independent model of the card selection control's motion and track, in
# double precision with numpy. Reads commands from standard input, one a
# line, and prints one line of numbers per command:
#   track W H NEAR FAR V A B   -> fov, track width, then x y z of each of the
#                                  V - 1 control points
#   spring TIME CUR TARGET VEL DT STEPS -> current and velocity after STEPS steps
#   eval W H NEAR FAR V A B T   -> position and unit direction on the track at T
#   limit V N                   -> the scroll bound
#   cell W H NEAR FAR V S A B   -> the text cell (width, height in pixels)
#                                  and the pixel-to-card scale (x, y)
import math
import sys

import numpy as np


def track(w, h, near, far, v, a, b):
    aspect = a / b
    band = h * 1.2
    if 2.0 / aspect > band:
        width, fov = 2.0, math.radians(75.0)
    else:
        width = aspect * band
        fov = 2.0 * math.atan(aspect * band * math.tan(math.radians(37.5)) / 2.0)
    r = (w + width) / 2.0
    alpha = np.arange(v - 1) / (v - 2) * math.pi
    pts = np.stack([-r * np.cos(alpha), np.zeros(v - 1), r * (far - near) * np.sin(alpha) + near], axis=1)
    return fov, width, pts


def catmull(pts, t):
    n = len(pts)
    u = t * (n - 1)
    k = min(int(math.floor(u)), n - 2)
    s = u - k
    p = [pts[min(max(j, 0), n - 1)] for j in (k - 1, k, k + 1, k + 2)]
    # The spline as a matrix product: position and derivative.
    m = 0.5 * np.array([[0, 2, 0, 0], [-1, 0, 1, 0], [2, -5, 4, -1], [-1, 3, -3, 1]], dtype=float)
    g = np.stack(p)
    pos = np.array([1, s, s * s, s ** 3]) @ m @ g
    der = np.array([0, 1, 2 * s, 3 * s * s]) @ m @ g
    ln = np.linalg.norm(der)
    der = np.array([1.0, 0, 0]) if ln * ln < 1e-8 else der / ln
    return pos, der


def spring(time, cur, target, vel, dt, steps):
    for _ in range(steps):
        w = 2.0 / time
        x = w * dt
        e = 1.0 / (1.0 + x + x * x / 2.0 + x ** 3 / 6.0)
        change = cur - target
        temp = (vel + w * change) * dt
        vel = (vel - w * temp) * e
        cur = target + (change + temp) * e
    return cur, vel


EYE = 1.3032253


def cell(w, h, near, far, v, s, a, b):
    fov, _, _ = track(w, h, near, far, v, a, b)
    # A left-handed perspective projection with a horizontal field of view
    # and the eye on -z looking at the origin; the inner rectangle's corners
    # at the origin go through it to normalised device coordinates.
    sx = 1.0 / math.tan(fov / 2.0)
    sy = sx * a / b
    proj = np.array([[sx, 0, 0, 0], [0, sy, 0, 0], [0, 0, 1, 0], [0, 0, 1, 0]], dtype=float)
    view = np.eye(4)
    view[2, 3] = EYE
    iw, ih = w * 0.875, h * 0.875
    corners = np.array([[-iw / 2, -ih / 2, 0, 1], [iw / 2, ih / 2, 0, 1]], dtype=float).T
    clip = proj @ view @ corners
    ndc = clip[:2] / clip[3]
    size = (ndc[:, 1] - ndc[:, 0]) * np.array([a, b]) * 0.5 / s
    return size[0], size[1], iw / size[0], ih / size[1]


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == 'track':
        w, h, near, far = map(float, f[1:5])
        v = int(f[5])
        fov, width, pts = track(w, h, near, far, v, float(f[6]), float(f[7]))
        print(' '.join('%.9g' % x for x in [fov, width] + list(pts.reshape(-1))))
    elif f[0] == 'eval':
        w, h, near, far = map(float, f[1:5])
        v = int(f[5])
        _, _, pts = track(w, h, near, far, v, float(f[6]), float(f[7]))
        pos, der = catmull(pts, float(f[8]))
        print(' '.join('%.9g' % x for x in list(pos) + list(der)))
    elif f[0] == 'spring':
        cur, vel = spring(float(f[1]), float(f[2]), float(f[3]), float(f[4]), float(f[5]), int(f[6]))
        print('%.9g %.9g' % (cur, vel))
    elif f[0] == 'cell':
        w, h, near, far = map(float, f[1:5])
        print('%.9g %.9g %.9g %.9g' % cell(w, h, near, far, int(f[5]), float(f[6]), float(f[7]), float(f[8])))
    elif f[0] == 'limit':
        v, n = int(f[1]), int(f[2])
        m = ((n - 1) * 0.5 - (v * 0.5 - 2)) / (v - 1)
        print('%.9g' % (0.0 if (m < 0 or v - 2 >= n) else m))
