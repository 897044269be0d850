#!/usr/bin/env python3
"""A numpy model of the impostor pixel test's frames (MdlImpostorPixelTest.cpp),
written from the formulas; never from images the program made.

- Camera: the engine's look-at (r = up x f, u = f x r) and the perspective
  window of a diagonal field of view; Direct3D's pixel (x, y) is lit at
  screen point (x, y).
- The impostor quad of a box at P: the projection of the corners
  (+-R, +-R) x {-T, -B} of the bounding cylinder's box seen from
  (D cos 15 deg, 0, -205.4) looking at (0, 0, -76) with up (0, 0, -1): the
  greatest view depth Z and the rectangle of the corners projected onto
  that depth; with s = D x 0.9659258 / Z the quad spans x from s x0 to
  s x1 and z from h - s (y1 - y0) / 2 to h + s (y1 - y0) / 2 (h = -(T + B) / 2)
  in the plane y = 0 around P, facing the camera along -y.
- The picture frames that box from the octant's view camera, so the box
  (its texel colour from every side under the white ambient light)
  certainly fills the middle of the quad: the central 40 % of its width
  and height.
- Blends: a translucent surface of alpha a over a colour c gives
  colour x a + c x (1 - a).

  impostor_pixel_model.py far FRAME [QUAD_ALPHA MODEL_ALPHA]
      the first box as an impostor: its quad's middle the box colour, the
      frame outside both quads the clear colour; with the alphas, the
      second box's middle (its model's front face within its quad's
      middle) shows the model at MODEL_ALPHA over the clear colour, under
      the quad at QUAD_ALPHA.
  impostor_pixel_model.py flat FRAME
      the box at the origin seen from the near camera in the flat colour.
  impostor_pixel_model.py cylinder FRAME
      the box at the origin in its colour, under debug display 7's grey
      cylinder at alpha 128 where its front face lies within the cylinder.
FRAME holds the captured frame: WIDTH x HEIGHT pixels of 4 bytes (B, G, R, A),
top row first. Exit status 0 when every sample point matches within 3 and
each region has enough of them.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import impostor_pixel_fixtures as fx  # noqa: E402
from pixel_model import tri_hits, compare  # noqa: E402

TOLERANCE = 3
MIN_POINTS = 20
JITTER = ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5), (0.0, 0.0))


def rgb(argb):
    return np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255], float) / 255.0


def look_at(eye, target, up):
    f = np.array(target, float) - np.array(eye, float)
    f /= np.linalg.norm(f)
    r = np.cross(up, f)
    r /= np.linalg.norm(r)
    return r, np.cross(f, r), f


class Camera:
    def __init__(self, eye, target, fov):
        self.eye = np.array(eye, float)
        self.right, self.up, self.fwd = look_at(eye, target, fx.UP)
        aspect = fx.WIDTH / fx.HEIGHT_PIXELS
        t = math.tan(fov / 2) / math.sqrt(aspect * aspect + 1)
        self.half = (aspect * t, t)

    def rays(self, dx, dy):
        ys, xs = np.mgrid[0:fx.HEIGHT_PIXELS, 0:fx.WIDTH].astype(float)
        x = (2 * (xs + dx) / fx.WIDTH - 1) * self.half[0]
        y = (1 - 2 * (ys + dy) / fx.HEIGHT_PIXELS) * self.half[1]
        d = self.fwd[None, None, :] + x[..., None] * self.right + y[..., None] * self.up
        return d / np.linalg.norm(d, axis=2, keepdims=True)


def quad_span():
    """(x0, x1, z0, z1) of the impostor quad around its model's position."""
    d, r, t, b = fx.DISTANCE, fx.RADIUS, fx.HEIGHT, 0.0
    right, up, fwd = look_at((d * 0.9659258, 0.0, -205.4), (0.0, 0.0, -76.0), fx.UP)
    eye = np.array([d * 0.9659258, 0.0, -205.4])
    corners = [np.array([sx * r, sy * r, z]) - eye for sx in (-1, 1) for sy in (-1, 1) for z in (-t, -b)]
    view = [(c @ right, c @ up, c @ fwd) for c in corners]
    depth = max(v[2] for v in view)
    xs = [v[0] * depth / v[2] for v in view]
    ys = [v[1] * depth / v[2] for v in view]
    s = d * 0.9659258 / depth
    h = -(t + b) / 2
    half = s * (max(ys) - min(ys)) / 2
    return s * min(xs), s * max(xs), h - half, h + half


def rect_hits(camera, dx, dy, at, x0, x1, z0, z1):
    """Whether the rays hit the rectangle x0..x1, z0..z1 in the plane
    y = at.y around at."""
    d = camera.rays(dx, dy)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = (at[1] - camera.eye[1]) / d[..., 1]
    x = camera.eye[0] + t * d[..., 0] - at[0]
    z = camera.eye[2] + t * d[..., 2] - at[2]
    return (t > 0) & (x >= x0) & (x <= x1) & (z >= z0) & (z <= z1)


def everywhere(test):
    """True where test(dx, dy) holds for every jitter of the pixel."""
    out = None
    for dx, dy in JITTER:
        h = test(dx, dy)
        out = h if out is None else out & h
    return out


def anywhere(test):
    out = None
    for dx, dy in JITTER:
        h = test(dx, dy)
        out = h if out is None else out | h
    return out


def box_hits(camera, dx, dy, at, faces=None):
    d = camera.rays(dx, dy)
    best = np.full(d.shape[:2], np.inf)
    for i, (a, b, c) in enumerate(fx.triangles()):
        if faces is not None and i // 2 not in faces:
            continue
        o = np.array(at)
        best = np.minimum(best, tri_hits(camera.eye, d, np.array(a) + o, np.array(b) + o, np.array(c) + o))
    return np.isfinite(best)


def far(frame, quad_alpha=None, model_alpha=None):
    camera = Camera(fx.EYE, fx.TARGET, fx.FOV)
    x0, x1, z0, z1 = quad_span()
    w, h = x1 - x0, z1 - z0
    middle = (x0 + 0.3 * w, x1 - 0.3 * w, z0 + 0.3 * h, z1 - 0.3 * h)
    box = np.array(fx.TEXTURE_RGB, float) / 255.0
    clear = rgb(fx.CLEAR)
    want = np.zeros(frame.shape[:2] + (3,))
    first = everywhere(lambda dx, dy: rect_hits(camera, dx, dy, fx.FIRST_AT, *middle))
    want[first] = box
    # Outside both quads (and the second box's model, which may stand out
    # of its quad): the clear colour.
    touched = np.zeros(first.shape, bool)
    for at in (fx.FIRST_AT, fx.SECOND_AT):
        touched |= anywhere(lambda dx, dy: rect_hits(camera, dx, dy, at, x0 - 2, x1 + 2, z0 - 2, z1 + 2))
        touched |= anywhere(lambda dx, dy: box_hits(camera, dx, dy, at))
    outside = ~touched
    want[outside] = clear
    counts = {"first quad's middle": int(first.sum()), "outside": int(outside.sum())}
    points = first | outside
    if quad_alpha is not None:
        q, m = quad_alpha / 255.0, model_alpha / 255.0
        # The front face (y = -HALF) of the second box within its quad's middle.
        second = everywhere(lambda dx, dy: rect_hits(camera, dx, dy, fx.SECOND_AT, *middle)) & everywhere(
            lambda dx, dy: box_hits(camera, dx, dy, fx.SECOND_AT, faces=[2]))
        # The box's material draws both sides (no culling) and its
        # translucent set writes no depth: the ray through its middle meets
        # its front and back faces, both laid over at MODEL_ALPHA, and the
        # quad between them; equal colours make the order irrelevant.
        left = (1 - q) * (1 - m) * (1 - m)
        want[second] = box * (1 - left) + clear * left
        counts["second box's middle"] = int(second.sum())
        points |= second
    return counts, points, want


def near(frame, mode):
    camera = Camera(fx.NEAR_EYE, fx.NEAR_TARGET, fx.NEAR_FOV)
    clear = rgb(fx.CLEAR)
    origin = (0.0, 0.0, 0.0)
    want = np.zeros(frame.shape[:2] + (3,))
    if mode == "flat":
        covered = everywhere(lambda dx, dy: box_hits(camera, dx, dy, origin))
        want[covered] = np.array(fx.FLAT_RGB, float) / 255.0
        touched = anywhere(lambda dx, dy: box_hits(camera, dx, dy, origin))
        name = "box"
    else:
        # The front face (y = -HALF) within |x| < 0.8 HALF, where the
        # cylinder's front wall lies in front of it.
        front = everywhere(lambda dx, dy: rect_hits(camera, dx, dy, (0.0, -fx.HALF, 0.0), -0.8 * fx.HALF,
                                                      0.8 * fx.HALF, -fx.HEIGHT, 0.0))
        covered = front
        a = fx.CYLINDER_ALPHA / 255.0
        box = np.array(fx.TEXTURE_RGB, float) / 255.0
        want[covered] = np.array(fx.CYLINDER_RGB, float) / 255.0 * a + box * (1 - a)
        r = fx.RADIUS + 2
        touched = anywhere(lambda dx, dy: rect_hits(camera, dx, dy, (0.0, -r, 0.0), -r, r, -fx.HEIGHT - 2, 2))
        name = "box under the cylinder"
    outside = ~touched
    want[outside] = clear
    return {name: int(covered.sum()), "outside": int(outside.sum())}, covered | outside, want


def main(argv):
    mode, path = argv[0], argv[1]
    frame = np.fromfile(path, np.uint8).reshape(fx.HEIGHT_PIXELS, fx.WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    if mode == "far":
        alphas = [int(v) for v in argv[2:4]]
        counts, points, want = far(frame, *alphas)
    else:
        counts, points, want = near(frame, mode)
    want = np.floor(np.clip(want, 0, 1) * 255 + 0.5)
    return compare(counts, got, want, points, MIN_POINTS, TOLERANCE)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
