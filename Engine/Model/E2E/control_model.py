#!/usr/bin/env python3
"""A numpy model of the 3-D model control's frames (MdlControlE2ETest.cpp),
written from the formulas; never from images the program made. It is the
model pixel test's model (pixel_model.py: the camera's rays, the triangles,
the texel times the lit colour, the stable sample points) on the control's
scene (control_fixtures.py), with bone 1 posed from two sequence slots:
translation base + (1 - w) T(ta) + w T(tb), rotation the blend of the two
sampled rotations with weight w (pose_model.py).

  control_model.py FRAME TA TB W
FRAME holds the captured frame: 160 x 120 pixels of 4 bytes (B, G, R, A),
top row first; TA and TB are the slots' times (model time units), W the
weight of slot B. Exit status 0 when every sample point matches within 3
and each surface has enough of them.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import control_fixtures as cf  # noqa: E402
import pixel_model as pm  # noqa: E402
import pose_model  # noqa: E402

pm.fx = cf   # the control's scene in the pixel test's model
TOLERANCE = 3
MIN_POINTS = 40


def bone_transforms(ta, tb, w):
    base = np.array(cf.BASE1)
    move = (1 - w) * pose_model.sample(cf.TRANSLATION, ta) + w * pose_model.sample(cf.TRANSLATION, tb)
    q = pose_model.blend(pose_model.sample(cf.ROTATION, ta, True), pose_model.sample(cf.ROTATION, tb, True), w)
    return np.eye(4), pose_model.quat_rows(q, base + move) @ pose_model.translation(-base)


def surfaces(ta, tb, w):
    bones = bone_transforms(ta, tb, w)
    texel = np.array(cf.TEXTURE_RGB, float) / 255.0
    out = []
    for name, corners, bone in (("left", cf.QUAD_LEFT, bones[0]), ("right", cf.QUAD_RIGHT, bones[1])):
        points = [(bone @ np.array([x, 0.0, z, 1.0]))[:3] for x, z in corners]
        normal = bone[:3, :3] @ np.array([0.0, -1.0, 0.0])
        colour = pm.lit(normal / np.linalg.norm(normal)) * texel
        out.append((name, [(points[0], points[1], points[2]), (points[0], points[2], points[3])], colour))
    return out


def main(path, ta, tb, w):
    frame = np.fromfile(path, np.uint8).reshape(cf.HEIGHT, cf.WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    camera = pm.Camera()
    quads = surfaces(ta, tb, w)
    colour, which = pm.image(camera, quads, 0, 0)
    stable = np.ones(which.shape, bool)
    for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        c, k = pm.image(camera, quads, dx, dy)
        stable &= (k == which) & (np.max(np.abs(c - colour), axis=2) <= 1.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    counts = {"clear": int(np.sum(stable & (which == -1)))}
    for index, (name, _, _) in enumerate(quads):
        counts[name] = int(np.sum(stable & (which == index)))
    return pm.compare(counts, got, want, stable, MIN_POINTS, TOLERANCE)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])))
