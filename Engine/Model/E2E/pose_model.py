#!/usr/bin/env python3
"""A numpy model of a skeleton's pose, written from the pose formulas: key
tracks sampled linearly (quaternions blended with the sign flip and the
two-step Newton normalisation near unit length), each bone's transform
parent x [rotation rows | base + translation] x billboard x scale, then
translated by -base; billboards strip the rotation to the row lengths and
take the view's camera or upright rows.

  pose_model.py TA TB W VX VY VZ PX PY PZ
prints the stored transform of each bone of set_fixtures.POSE_BONES (12
numbers a line, rows of the 3 x 4 matrix) and then the link point of the
link location on bone 1 (position and forward), for slot A at TA and slot B
at TB (model time units) blended with weight W, the camera looking along V
and the model placed at P with the default axes.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import set_fixtures  # noqa: E402


def newton(e):
    if 0.9 <= e <= 1.1:
        a = 3 - e
        return a * (12 - e * a * a) / 16
    return 1 / math.sqrt(e)


def blend(q1, q2, w):
    s = w if np.dot(q1, q2) >= 0 else -w
    q = (1 - w) * np.asarray(q1, float) + s * np.asarray(q2, float)
    return q * newton(float(np.dot(q, q)))


def sample(keys, t, quat=False):
    times = [k[0] for k in keys]
    values = [np.asarray(k[1], float) for k in keys]
    if t <= times[0]:
        k, f = 0, 0.0
    elif t >= times[-1]:
        k, f = len(times) - 2, 1.0
    else:
        k = max(i for i in range(len(times) - 1) if times[i] <= t)
        f = (t - times[k]) / (times[k + 1] - times[k])
    if quat:
        return blend(values[k], values[k + 1], f)
    return values[k] + (values[k + 1] - values[k]) * f


def quat_rows(q, p):
    x, y, z, w = q
    m = np.eye(4)
    m[0, :3] = [1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)]
    m[1, :3] = [2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)]
    m[2, :3] = [2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)]
    m[:3, 3] = p
    return m


def translation(v):
    m = np.eye(4)
    m[:3, 3] = v
    return m


def view_rows(v):
    d = -np.asarray(v, float)
    s = np.array([d[1], -d[0]]) / math.hypot(d[1], d[0])
    f = d / np.linalg.norm(d)
    camera = np.eye(4)
    camera[:3, :3] = [[s[0], f[0], f[2] * s[1]], [s[1], f[1], -f[2] * s[0]], [0, f[2], s[0] * f[1] - s[1] * f[0]]]
    upright = np.eye(4)
    upright[:3, :3] = [[s[0], -s[1], 0], [s[1], s[0], 0], [0, 0, 1]]
    return camera, upright


def main(ta, tb, w, v, p):
    camera, upright = view_rows(v)
    saved = [translation(p)]   # the saved levels of the stack; top is the last
    top = saved[-1]
    out = []
    link = None
    for bone in set_fixtures.POSE_BONES:
        flags = bone.get('flags', 0)
        n = flags & 0xFF
        saved.append(top)
        if n:
            del saved[len(saved) - n:]
        top = saved[-1]
        base = np.asarray(bone['position'], float)
        tr = base.copy()
        if 'translation' in bone:
            tr += (1 - w) * sample(bone['translation'], ta)
            tr += w * sample(bone['translation'], tb)
        if 'rotation' in bone:
            q = blend(sample(bone['rotation'], ta, True), sample(bone['rotation'], tb, True), w)
            top = top @ quat_rows(q, tr)
        else:
            top = top @ translation(tr)
        if flags & 0xC0000000:
            lengths = np.linalg.norm(top[:3, :3], axis=1)
            top = top.copy()
            top[:3, :3] = np.diag(lengths)
            top = top @ (upright if flags & 0x80000000 else camera)
        if 'scale' in bone:
            s = (1 - w) * sample(bone['scale'], ta) + w * sample(bone['scale'], tb)
            top = top @ np.diag([s[0], s[1], s[2], 1.0])
        if (flags >> 8) & 0x1F:
            offset = np.array([1.0, 2.0, 3.0, 1.0])
            link = (top @ offset)[:3], top[:3, :3] @ np.array([0.0, 1.0, 0.0])
        top = top @ translation(-base)
        out.append(top[:3, :].flatten())
    for m in out:
        print(" ".join("%.9g" % x for x in m))
    print(" ".join("%.9g" % x for x in list(link[0]) + list(link[1])))


if __name__ == '__main__':
    a = [float(x) for x in sys.argv[1:]]
    main(a[0], a[1], a[2], a[3:6], a[6:9])
