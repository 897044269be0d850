#!/usr/bin/env python3
"""A numpy model of the composite pixel test's frames (CpsPixelTest.cpp),
from the scene of cps_pixel_fixtures.py and the camera, lighting, ray casts
and comparison of Engine/Model/E2E/pixel_model.py.

- npc: the NPC composite at CHARACTER_AT, its base skeleton with the body
  and the armour (composite ids 1 and 2) combined in: the body in its own
  texture, the armour (blit 0) in the skin texture after the hue shift of
  the appearance bytes (b0, b1, b2): angle b0 x 0.0628, saturation
  1 + b1 x 0.01, value 1 + b2 x 0.01, as a colour matrix on (blue, green,
  red): from the grey/colour axes, the colour plane turned by the angle and
  scaled by the saturation, the grey axis scaled by the value, back; each
  channel clamped and truncated. The skin's texels read back from the
  model's blit 0 (SKIN, ARGB 8888 bytes in memory order) must all be that
  colour within 1. The NPC's part, the sword quad in its own texture, stands
  at its link point (placement + HAND), scaled by PART_SCALE about it, in
  front of the armour.
- file: the model-file composite at CHARACTER_AT, the base with the body
  combined in: the body quad alone.
Each texel is times the fixed-function light of the quads' normal (0, -1,
0); sample points whose colour holds when the ray moves by 0.4 pixel must
match within 3.

  cps_pixel_model.py FRAME npc SKIN | FRAME file
Exit status 0 when every check holds.
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Engine', 'Model', 'E2E'))
import cps_pixel_fixtures as cfx  # noqa: E402
import pixel_fixtures as fx  # noqa: E402
import pixel_model as pm  # noqa: E402

TO_AXES = np.array([[0.707107, 0.0, -0.707107],
                    [-0.408248, 0.816497, -0.408248],
                    [0.57735, 0.57735, 0.57735]])


def hue_matrix(b0, b1, b2):
    angle, saturation, value = b0 * 0.0628, 1 + b1 * 0.01, 1 + b2 * 0.01
    c, s = saturation * math.cos(angle), saturation * math.sin(angle)
    turn = np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, value]])
    return TO_AXES.T @ turn @ TO_AXES


def shifted_colour(rgb, hue):
    """rgb (0-255) after the hue shift, each channel clamped and truncated;
    None when a channel lies within 0.05 of a step (where the fixed-point
    matrix could decide it)."""
    exact = hue_matrix(*hue) @ np.array(rgb[::-1], float)
    out = []
    for x in exact:
        picks = {int(min(max(math.floor(x + e), 0), 255)) for e in (-0.05, 0.0, 0.05)}
        if len(picks) != 1:
            return None
        out.append(picks.pop())
    return tuple(out[::-1])


def quad(corners, at):
    p = [np.array([x + at[0], at[1], z + at[2]]) for x, z in corners]
    return [(p[0], p[1], p[2]), (p[0], p[2], p[3])]


def surfaces(scene):
    light = pm.lit(np.array([0.0, -1.0, 0.0]))
    at = np.array(fx.CHARACTER_AT)
    body = np.array(fx.TEXTURES[fx.BODY_TEXTURE], float) / 255.0
    out = [("body", quad(fx.BODY_QUAD, at), light * body)]
    if scene == "npc":
        skin = shifted_colour(cfx.SKIN_RGB, cfx.HUE)
        if skin is None:
            raise SystemExit("the skin colour's shift lies on a quantisation step: pick another fixture colour")
        print("shifted skin", skin)
        out.append(("armour", quad(fx.ARMOUR_QUAD, at), light * np.array(skin, float) / 255.0))
        sword = [(x * cfx.PART_SCALE, z * cfx.PART_SCALE) for x, z in fx.SWORD_QUAD]
        out.append(("sword", quad(sword, at + np.array(fx.HAND)),
                    light * np.array(fx.TEXTURES[fx.SWORD_TEXTURE], float) / 255.0))
    return out


def image(camera, quads, dx, dy):
    d = camera.rays(dx, dy)
    depth = np.full(d.shape[:2], np.inf)
    colour = np.broadcast_to(pm.rgb(fx.CLEAR), d.shape).copy()
    which = np.full(d.shape[:2], -1)
    for index, (_, triangles, c) in enumerate(quads):
        for a, b, e in triangles:
            t = pm.tri_hits(camera.eye, d, a, b, e)
            near = t < depth
            depth = np.where(near, t, depth)
            colour = np.where(near[..., None], c, colour)
            which = np.where(near, index, which)
    return colour, which


def check_skin(path):
    texels = np.fromfile(path, np.uint8).reshape(-1, 4)
    want = np.array(shifted_colour(cfx.SKIN_RGB, cfx.HUE)[::-1] + (255,))
    diff = np.abs(texels.astype(int) - want).max()
    print("skin: %d texels, largest difference %d" % (len(texels), diff))
    return 0 if len(texels) >= 16 and diff <= 1 else 1


def main(path, scene, skin=None):
    frame = np.fromfile(path, np.uint8).reshape(cfx.HEIGHT, cfx.WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    camera = pm.Camera(width=cfx.WIDTH, height=cfx.HEIGHT)
    quads = surfaces(scene)
    colour, which = image(camera, quads, 0, 0)
    stable = np.ones(which.shape, bool)
    for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        c, w = image(camera, quads, dx, dy)
        stable &= (w == which) & (np.max(np.abs(c - colour), axis=2) <= 1.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    counts = {"clear": int(np.sum(stable & (which == -1)))}
    for index, (name, _, _) in enumerate(quads):
        counts[name] = int(np.sum(stable & (which == index)))
    status = pm.compare(counts, got, want, stable, pm.MIN_POINTS, pm.TOLERANCE)
    if skin is not None and check_skin(skin):
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
