"""Pixel model of the doll's floor.

The floor colour follows a critically damped spring: from start s toward
goal g with smooth time T (w = 2 / T) and no speed at the start, after t
seconds it is g + (s - g)(1 + w t) exp(-w t); each channel is drawn as the
whole part of that value. The floor's centre (the world origin) is seen
through the doll's camera: world z grows downward (up is (0, 0, -1)), the
view looks from the eye to the focus with x right and y up, and the field
of view spans the diagonal of the doll's rectangle.

Standard input: the capture's PNG path on the first line, then one job per
line:
  floor EX EY EZ FX FY FZ FOV LEFT TOP WIDTH HEIGHT SR SG SB GR GG GB T
Prints one line per failure (a channel more than 3 away from the model);
nothing when the pixel matches.
"""

import sys

import numpy as np
from PIL import Image

SMOOTH_TIME = 0.25


def spring(start, goal, t, smooth=SMOOTH_TIME):
    w = 2.0 / smooth
    start = np.asarray(start, dtype=float)
    goal = np.asarray(goal, dtype=float)
    return goal + (start - goal) * (1.0 + w * t) * np.exp(-w * t)


def project(point, eye, focus, fov, rect):
    f = focus - eye
    f /= np.linalg.norm(f)
    up = np.array([0.0, 0.0, -1.0])
    r = np.cross(up, f)
    r /= np.linalg.norm(r)
    u = np.cross(f, r)
    rel = point - eye
    x, y, z = rel @ r, rel @ u, rel @ f
    left, top, w, h = rect
    half_diagonal = np.hypot(w, h) / 2.0
    k = half_diagonal / np.tan(fov / 2.0)
    return left + w / 2.0 + k * x / z, top + h / 2.0 - k * y / z


def main():
    lines = sys.stdin.read().splitlines()
    pixels = np.asarray(Image.open(lines[0]).convert('RGB')).astype(int)
    for line in lines[1:]:
        parts = line.split()
        if not parts:
            continue
        if parts[0] != 'floor':
            print('unknown job %s' % parts[0])
            continue
        v = [float(p) for p in parts[1:]]
        eye, focus, fov = np.array(v[0:3]), np.array(v[3:6]), v[6]
        rect = v[7:11]
        start, goal, t = v[11:14], v[14:17], v[17]
        px, py = project(np.zeros(3), eye, focus, fov, rect)
        ix, iy = int(np.floor(px)), int(np.floor(py))
        if not (0 <= iy < pixels.shape[0] and 0 <= ix < pixels.shape[1]):
            print('the floor centre (%.1f, %.1f) is outside the capture' % (px, py))
            continue
        want = np.floor(spring(start, goal, t))
        got = pixels[iy, ix]
        if np.any(np.abs(got - want) > 3):
            print('at %.4f s pixel (%d, %d) is %s, the spring gives %s' % (t, ix, iy, list(got), list(want)))


if __name__ == '__main__':
    main()
