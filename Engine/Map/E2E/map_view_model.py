"""Shared pieces of the map's pixel models: the engine's look-at camera with
a perspective window of a diagonal field of view (one ray per pixel), and
the report that compares a frame with its model over groups of sample
points."""

import math

import numpy as np


class Camera:
    """The engine's look-at (r = up x f, u = f x r) and a perspective window
    of a diagonal field of view, one ray per pixel."""

    def __init__(self, eye, target, up, fov, width, height):
        self.eye = np.array(eye)
        self.width, self.height = width, height
        f = np.array(target) - self.eye
        self.fwd = f / np.linalg.norm(f)
        r = np.cross(up, self.fwd)
        self.right = r / np.linalg.norm(r)
        self.up = np.cross(self.fwd, self.right)
        aspect = width / height
        t = math.tan(fov / 2) / math.sqrt(aspect * aspect + 1)
        self.half = (aspect * t, t)

    def rays(self, dx, dy):
        """Unit rays through each pixel, offset by (dx, dy) pixels."""
        ys, xs = np.mgrid[0:self.height, 0:self.width].astype(float)
        x = (2 * (xs + dx) / self.width - 1) * self.half[0]
        y = (1 - 2 * (ys + dy) / self.height) * self.half[1]
        d = self.fwd[None, None, :] + x[..., None] * self.right + y[..., None] * self.up
        return d / np.linalg.norm(d, axis=2, keepdims=True)

    def screen(self, p):
        """Pixel x (right) and y (down) of a world point."""
        q = np.array(p) - self.eye
        z = q @ self.fwd
        return ((q @ self.right) / z / self.half[0] + 1) * self.width / 2, \
            (1 - (q @ self.up) / z / self.half[1]) * self.height / 2


def report(groups, got, want, stable, min_points, tolerance):
    """Prints each group's count of sample points and the stable points whose
    colour differs by more than the tolerance; 1 when a group has too few
    points or any point differs, else 0."""
    status = 0
    for name, mask in groups:
        n = int(mask.sum())
        print("  %s: %d sample points" % (name, n))
        if n < min_points:
            print("  too few sample points: %s" % name)
            status = 1
    diff = np.max(np.abs(got - want), axis=2)
    bad = stable & (diff > tolerance)
    for y, x in list(zip(*np.nonzero(bad)))[:12]:
        print("  pixel (%d, %d): got %s want %s" % (x, y, got[y, x].astype(int).tolist(),
                                                   want[y, x].astype(int).tolist()))
    if bad.any():
        print("  %d of %d sample points differ by more than %d" % (int(bad.sum()), int(stable.sum()), tolerance))
        status = 1
    return status
