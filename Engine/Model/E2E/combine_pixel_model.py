#!/usr/bin/env python3
"""A numpy model of the combined character's frame (MdlPixelTest.cpp's
composite test), written from the scene's numbers in pixel_fixtures.py and
the formulas of pixel_model.py (camera, lighting, ray casts, comparison).

- The character stands at CHARACTER_AT with the default axes, its bones at
  rest: every piece's vertex moves by the placement only. The body quad
  draws the body texture; the armour quad, whose seam edge is welded onto
  the body's at x = -2, draws the texture that replaced its own; the sword
  quad stands at the hand link point (placement + HAND) in front of the
  armour, with the sword texture.
- Each texel is one colour on the RGB 565 grid, times the fixed-function
  light of the quads' normal (0, -1, 0). At alpha A the sword is laid over
  what is behind it: colour x a + behind x (1 - a), a = A / 255.
- Sample points: pixels whose model value holds when the ray moves by up to
  0.4 pixel, on the body, the armour, the sword and the clear colour, each
  matching within 3; and across the seam: every pixel of the two quads'
  joint outline (the union, also at the seam's edge pixels) must differ
  from the clear colour by more than 16 (no gap).

  combine_pixel_model.py FRAME ALPHA
Exit status 0 when every check holds.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pixel_fixtures as fx  # noqa: E402
import pixel_model as pm  # noqa: E402

GAP = 16


def quad(corners, at):
    p = [np.array([x + at[0], at[1], z + at[2]]) for x, z in corners]
    return [(p[0], p[1], p[2]), (p[0], p[2], p[3])]


def surfaces():
    light = pm.lit(np.array([0.0, -1.0, 0.0]))
    at = np.array(fx.CHARACTER_AT)
    hand = at + np.array(fx.HAND)
    out = []
    for name, corners, origin, texture in (("body", fx.BODY_QUAD, at, fx.BODY_TEXTURE),
                                           ("armour", fx.ARMOUR_QUAD, at, fx.NEW_TEXTURE),
                                           ("sword", fx.SWORD_QUAD, hand, fx.SWORD_TEXTURE)):
        texel = np.array(fx.TEXTURES[texture], float) / 255.0
        out.append((name, quad(corners, origin), light * texel))
    return out


def image(camera, quads, alpha, dx, dy):
    """Colours and surface index per pixel; the sword blended over the
    opaque quads behind it."""
    d = camera.rays(dx, dy)
    depth = np.full(d.shape[:2], np.inf)
    colour = np.broadcast_to(pm.rgb(fx.CLEAR), d.shape).copy()
    which = np.full(d.shape[:2], -1)
    sword = None
    for index, (name, triangles, c) in enumerate(quads):
        if name == "sword":
            sword = (index, triangles, c)
            continue
        for a, b, e in triangles:
            t = pm.tri_hits(camera.eye, d, a, b, e)
            near = t < depth
            depth = np.where(near, t, depth)
            colour = np.where(near[..., None], c, colour)
            which = np.where(near, index, which)
    index, triangles, c = sword
    a = alpha / 255.0
    for p, q, r in triangles:
        t = pm.tri_hits(camera.eye, d, p, q, r)
        near = t < depth
        colour = np.where(near[..., None], c * a + colour * (1 - a), colour)
        which = np.where(near, index, which)
    return colour, which


def main(path, alpha):
    frame = np.fromfile(path, np.uint8).reshape(fx.HEIGHT, fx.WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    camera = pm.Camera()
    quads = surfaces()
    colour, which = image(camera, quads, alpha, 0, 0)
    stable = np.ones(which.shape, bool)
    joint = np.isin(which, (0, 1, 2))
    for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        c, w = image(camera, quads, alpha, dx, dy)
        stable &= (w == which) & (np.max(np.abs(c - colour), axis=2) <= 1.0 / 255)
        joint &= np.isin(w, (0, 1, 2))
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    counts = {"clear": int(np.sum(stable & (which == -1)))}
    for index, (name, _, _) in enumerate(quads):
        counts[name] = int(np.sum(stable & (which == index)))
    status = pm.compare(counts, got, want, stable, pm.MIN_POINTS, pm.TOLERANCE)
    # No gap: the pixels certainly inside the two quads' union (the seam's
    # own pixels among them) are never the clear colour.
    seam_x = fx.CHARACTER_AT[0] - 2.0
    eye = camera.eye
    d = camera.rays(0, 0)
    t = (0.0 - eye[1]) / d[..., 1]
    x = eye[0] + t * d[..., 0]
    near_seam = joint & (np.abs(x - seam_x) < 3.0)
    clear = pm.rgb(fx.CLEAR) * 255
    gaps = near_seam & (np.max(np.abs(got - clear), axis=2) <= GAP)
    print("seam: %d pixels, %d of the clear colour" % (int(near_seam.sum()), int(gaps.sum())))
    if near_seam.sum() < 20 or gaps.any():
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
