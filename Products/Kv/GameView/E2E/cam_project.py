"""Pixel model of boxes seen through the camera's view.

Written from the view's conventions on their own: world z grows downward, so
the view's up vector is (0, 0, -1); the view looks from the eye towards the
target with x to the right, y up and depth forward (a left-handed view as the
Direct3D look-at makes it); the vertical field of view spans the window's
height and the width follows the window's shape. Each box's eight corners
are projected and the box is expected to cover the rectangle they span.

Standard input: one JSON object with "capture" (raw B, G, R, A bytes, rows
from the top), "width", "height", "eye", "target", "fov" (radians) and
"boxes" (each {"min", "max", "channel": 0 blue, 1 green, 2 red}).
Prints one line per failure; nothing when every box lies where the model
puts it (each edge within one pixel).
"""

import json
import sys

import numpy as np


def project(points, eye, target, fov, w, h):
    f = target - eye
    f /= np.linalg.norm(f)
    up = np.array([0.0, 0.0, -1.0])
    r = np.cross(up, f)
    r /= np.linalg.norm(r)
    u = np.cross(f, r)
    rel = points - eye
    x, y, z = rel @ r, rel @ u, rel @ f
    t = np.tan(fov / 2)
    aspect = w / h
    ndc_x = x / z / (aspect * t)
    ndc_y = y / z / t
    return (ndc_x + 1) / 2 * w, (1 - ndc_y) / 2 * h


def main():
    a = json.load(sys.stdin)
    w, h = a["width"], a["height"]
    raw = np.fromfile(a["capture"], dtype=np.uint8)
    if raw.size != w * h * 4:
        print("capture has %d bytes, not %d" % (raw.size, w * h * 4))
        return
    pic = raw.reshape(h, w, 4)[:, :, :3].astype(np.int32)
    eye, target = np.array(a["eye"], float), np.array(a["target"], float)
    centres = []
    for i, box in enumerate(a["boxes"]):
        lo, hi = np.array(box["min"], float), np.array(box["max"], float)
        corners = np.array([[x, y, z] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])])
        cx, cy = project(corners, eye, target, a["fov"], w, h)
        ch = box["channel"]
        others = [c for c in range(3) if c != ch]
        mask = (pic[:, :, ch] > 160) & (pic[:, :, others[0]] < 80) & (pic[:, :, others[1]] < 80)
        rows, cols = np.nonzero(mask)
        if len(rows) == 0:
            print("box %d: not drawn (model %.1f..%.1f x %.1f..%.1f)" % (i, cx.min(), cx.max(), cy.min(), cy.max()))
            continue
        got = (cols.min(), cols.max() + 1, rows.min(), rows.max() + 1)
        want = (cx.min(), cx.max(), cy.min(), cy.max())
        for name, g, m in zip(("left", "right", "top", "bottom"), got, want):
            if abs(g - m) > 1.0:
                print("box %d: %s edge at %d, model %.2f" % (i, name, g, m))
        centres.append(((got[0] + got[1]) / 2, (got[2] + got[3]) / 2))


if __name__ == "__main__":
    main()
