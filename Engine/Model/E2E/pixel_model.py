#!/usr/bin/env python3
"""A numpy model of the model pixel test's frame (MdlPixelTest.cpp), written
from the formulas; never from images the program made.

- Pose (the keyframe formulas): bone 1's translation base + T(t) and its
  rotation blended from the identity to the last key with the two-step
  Newton normalisation, as the rows (1 - 2(y^2 + z^2), 2(xy + wz),
  2(xz - wy)), ...; the bone's transform is placement x [rows | base + T]
  x translate(-base); bone 0 has no keys. Each vertex (and its normal) goes
  through the transform of its bone group.
- Camera: the engine's look-at (r = up x f, u = f x r) and the perspective
  window of a diagonal field of view; Direct3D's pixel (x, y) is lit at
  screen point (x, y).
- Colour: the DXT1 texel (one colour on the RGB 565 grid, so it decodes
  exactly) times the vertex colour Direct3D's fixed-function lighting
  gives (material diffuse and ambient 1): the light's ambient colour plus
  its colour times the clamped Lambert term of the unit direction.
- The placeholder: a white four-sided cylinder of radius 36 from -72 to 0;
  the solid cylinder of radius 25 (inside any square of that radius) from
  -70 to -2 is certainly covered.
- Sample points: pixels whose model value holds when the ray moves by up to
  0.4 pixel (no edge is compared); each must match within 3.

  pixel_model.py FRAME [UNITS ALPHA]
FRAME holds the captured frame: 256 x 192 pixels of 4 bytes (B, G, R, A),
top row first; UNITS is the skinned model's sequence time (default the
fixtures' quarter second) and ALPHA its alpha 0-255 (default 255), laid over
the clear colour as the translucent materials blend: colour x a + clear x
(1 - a), a = ALPHA / 255 (at 0 the model is not drawn). Exit status 0 when
every sample point matches and each surface has enough of them.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pixel_fixtures as fx  # noqa: E402
import pose_model  # noqa: E402  (the keyframe formulas: blend, quat_rows, translation)

TOLERANCE = 3
MIN_POINTS = 40


def rgb(argb):
    return np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255], float) / 255.0


def bone_transforms(units=fx.POSE_UNITS):
    f = units / 100000.0
    placement = pose_model.translation(fx.SKINNED_AT)   # the default axes: the rows are the identity
    bone0 = placement
    q = pose_model.blend([0, 0, 0, 1], fx.axis_quat([0, 0, 1], fx.TURN_DEGREES), f)
    base = np.array(fx.BASE1)
    bone1 = placement @ pose_model.quat_rows(q, base + f * np.array(fx.RISE)) @ pose_model.translation(-base)
    return bone0, bone1


class Camera:
    """A look-at camera with the fixture's field of view and up direction,
    one ray per pixel of a width x height window (the model fixture's own
    eye, target and size unless given)."""
    def __init__(self, eye=None, target=None, width=None, height=None):
        self.eye = np.array(fx.EYE if eye is None else eye)
        f = np.array(fx.TARGET if target is None else target) - self.eye
        self.fwd = f / np.linalg.norm(f)
        r = np.cross(fx.UP, self.fwd)
        self.right = r / np.linalg.norm(r)
        self.up = np.cross(self.fwd, self.right)
        self.width = fx.WIDTH if width is None else width
        self.height = fx.HEIGHT if height is None else height
        aspect = self.width / self.height
        t = math.tan(fx.FOV / 2) / math.sqrt(aspect * aspect + 1)
        self.half = (aspect * t, t)

    def rays(self, dx, dy):
        ys, xs = np.mgrid[0:self.height, 0:self.width].astype(float)
        x = (2 * (xs + dx) / self.width - 1) * self.half[0]
        y = (1 - 2 * (ys + dy) / self.height) * self.half[1]
        d = self.fwd[None, None, :] + x[..., None] * self.right + y[..., None] * self.up
        return d / np.linalg.norm(d, axis=2, keepdims=True)


def cross(a, b):
    """numpy.cross of 3-vectors along the last axis, with the same products
    and differences in the same order (so the same bits), without its
    general axis handling and copies, which cost the per-triangle rays more
    than the arithmetic."""
    a, b = np.asarray(a), np.asarray(b)
    dtype = np.promote_types(a.dtype, b.dtype)
    a, b = a.astype(dtype, copy=False), b.astype(dtype, copy=False)
    a0, a1, a2 = a[..., 0], a[..., 1], a[..., 2]
    b0, b1, b2 = b[..., 0], b[..., 1], b[..., 2]
    out = np.empty(np.broadcast(a0, b0).shape + (3,), dtype)
    np.multiply(a1, b2, out=out[..., 0])
    out[..., 0] -= a2 * b1
    np.multiply(a2, b0, out=out[..., 1])
    out[..., 1] -= a0 * b2
    np.multiply(a0, b1, out=out[..., 2])
    out[..., 2] -= a1 * b0
    return out


def tri_hits_uv(eye, d, a, b, c, slack=0.0):
    """Distance along the rays d from eye through triangle a b c (inf where
    they miss) and the barycentric weights of b and c; slack widens the
    triangle's edges (rays exactly on a shared edge hit both sides)."""
    e1, e2 = b - a, c - a
    p = cross(d, e2)
    det = p @ e1
    s = eye - a
    with np.errstate(divide="ignore", invalid="ignore"):
        u = (p @ s) / det
        q = cross(s, e1)
        v = (d @ q) / det
        t = np.full(det.shape, float(e2 @ q)) / det
    hit = (np.abs(det) > 1e-12) & (u >= -slack) & (v >= -slack) & (u + v <= 1 + slack) & (t > 0)
    return np.where(hit, t, np.inf), u, v


def tri_hits(eye, d, a, b, c):
    """Distance along the rays d from eye through triangle a b c (inf where
    they miss)."""
    return tri_hits_uv(eye, d, a, b, c)[0]


def cylinder_hits(eye, d, centre, radius, low, high):
    """Distance along d to the solid vertical cylinder (inf where it misses)."""
    o = eye[:2] - centre[:2]
    a = d[..., 0] ** 2 + d[..., 1] ** 2
    b = 2 * (o[0] * d[..., 0] + o[1] * d[..., 1])
    c = o @ o - radius * radius
    disc = b * b - 4 * a * c
    with np.errstate(invalid="ignore", divide="ignore"):
        t = (-b - np.sqrt(disc)) / (2 * a)
    z = eye[2] + t * d[..., 2]
    hit = (disc > 0) & (t > 0) & (z >= low) & (z <= high)
    return np.where(hit, t, np.inf)


def lit(normal):
    d = np.array(fx.SUN_DIRECTION) / np.linalg.norm(fx.SUN_DIRECTION)
    colour = rgb(fx.SUN_AMBIENT) + rgb(fx.SUN_COLOUR) * max(0.0, float(np.dot(normal, -d)))
    return np.clip(colour, 0.0, 1.0)


def surfaces(units=fx.POSE_UNITS, alpha=255):
    """(name, triangles as point triples, colour) of the posed quads."""
    bones = bone_transforms(units)
    a = alpha / 255.0
    texel = np.array(fx.TEXTURE_RGB, float) / 255.0
    out = []
    for name, corners, bone in (("left", fx.QUAD_LEFT, bones[0]), ("right", fx.QUAD_RIGHT, bones[1])):
        points = [(bone @ np.array([x, 0.0, z, 1.0]))[:3] for x, z in corners]
        normal = bone[:3, :3] @ np.array([0.0, -1.0, 0.0])
        colour = lit(normal / np.linalg.norm(normal)) * texel * a + rgb(fx.CLEAR) * (1 - a)
        out.append((name, [(points[0], points[1], points[2]), (points[0], points[2], points[3])], colour))
    return out


def image(camera, quads, dx, dy):
    """The colours (0..1) and the surface index (-1 the clear colour) of
    every pixel."""
    d = camera.rays(dx, dy)
    depth = np.full(d.shape[:2], np.inf)
    colour = np.broadcast_to(rgb(fx.CLEAR), d.shape).copy()
    which = np.full(d.shape[:2], -1)
    for index, (_, triangles, c) in enumerate(quads):
        for a, b, e in triangles:
            t = tri_hits(camera.eye, d, a, b, e)
            near = t < depth
            depth = np.where(near, t, depth)
            colour = np.where(near[..., None], c, colour)
            which = np.where(near, index, which)
    return colour, which


def main(path, units=fx.POSE_UNITS, alpha=255):
    frame = np.fromfile(path, np.uint8).reshape(fx.HEIGHT, fx.WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    camera = Camera()
    quads = surfaces(units, alpha)
    colour, which = image(camera, quads, 0, 0)
    stable = np.ones(which.shape, bool)
    for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        c, w = image(camera, quads, dx, dy)
        stable &= (w == which) & (np.max(np.abs(c - colour), axis=2) <= 1.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)

    # The placeholder's certainly covered pixels: white.
    centre = np.array(fx.PLACEHOLDER_AT)
    covered = np.isfinite(cylinder_hits(camera.eye, camera.rays(0, 0), centre, 25.0, -70.0, -2.0))
    for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        covered &= np.isfinite(cylinder_hits(camera.eye, camera.rays(dx, dy), centre, 25.0, -70.0, -2.0))
    covered &= which == -1
    want[covered] = 255
    # Pixels the placeholder may touch (its square within radius 36 from -72
    # to 0, with a margin) are no clear-colour sample points.
    touched = np.zeros(which.shape, bool)
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5), (0, 0)):
        touched |= np.isfinite(cylinder_hits(camera.eye, camera.rays(dx, dy), centre, 37.0, -73.0, 1.0))
    stable &= ~(touched & ~covered)

    counts = {"clear": int(np.sum(stable & (which == -1) & ~covered)), "placeholder": int(np.sum(covered))}
    for index, (name, _, _) in enumerate(quads):
        counts[name] = int(np.sum(stable & (which == index)))
    return compare(counts, got, want, stable | covered, MIN_POINTS, TOLERANCE)


def compare(counts, got, want, points, min_points, tolerance):
    """Prints the sample points per part and the points that differ by more
    than the tolerance; 1 when a part has too few points or any differs."""
    status = 0
    for name, n in counts.items():
        print("%s: %d sample points" % (name, n))
        if n < min_points:
            print("too few sample points on %s" % name)
            status = 1
    diff = np.max(np.abs(got - want), axis=2)
    bad = points & (diff > tolerance)
    for y, x in list(zip(*np.nonzero(bad)))[:20]:
        print("pixel (%d, %d): got %s want %s" % (x, y, got[y, x].astype(int).tolist(), want[y, x].astype(int).tolist()))
    if bad.any():
        print("%d of %d sample points differ by more than %d" % (int(bad.sum()), int(points.sum()), tolerance))
        status = 1
    return status


if __name__ == "__main__":
    extra = [int(v) for v in sys.argv[2:4]]
    sys.exit(main(sys.argv[1], *extra))
