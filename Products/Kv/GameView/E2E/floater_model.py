#!/usr/bin/env python3
"""The pixel model of the floaters over agents in the game view's captures.

Reads one JSON object on standard input:

  {"png": PATH,
   "camera": {"eye": [x, y, z], "target": [x, y, z], "fov": F, "far": D,
              "aspect": A},
   "view": [X0, Y0, X1, Y1],       # the game view's outer rectangle, root
                                   # units, y up
   "unit": U, "window": [W, H],    # root units per window pixel; pixels
   "bubbles": [{"at": [x, y, z], "height": h, "size": [w, h]}, ...],
   "art": PATH, "picture": ID,     # the art list and the bubble's picture
                                   # (its "colour" the body, its "tail")
   "rising": {"at": [x, y, z], "height": h, "colour": "#rrggbb"}}

The world's vertical axis is z, smaller values higher up. The camera is a
look-at from eye to target with up (0, 0, -1) and a perspective of the
diagonal field of view F over a window of shape A; a point is in view when
in front of the eye and inside the view's square. A bubble's anchor is its
agent's position raised by the height + 12, mapped onto the view; its box
(the given size, from the font's measure) is centred on the anchor and
shifted inside 1 .. width - 1. The overlap pass sorts the shown boxes by
their centres' heights (equal centres in creation order) and raises each
box that overlaps an earlier one by the overlap, testing again from its
nearest predecessor.

Prints lines: "box I X0 Y0 X1 Y1" (bubble I's box in view units, or
"box I none" when out of view), "overlap 0|1" (whether two shown boxes
overlap after the pass), "anywhere N" (the number of the capture's
pixels within 6 of the body colour), "body I F" (per shown bubble, the fraction of
the window pixels inside its body, one pixel in from its edges, within 6
of the body colour; the bubble's frame is its box less the box's 3-unit
margin at the upper right, the body all of it above the lower 10 units),
"tail I 0|1" (per shown bubble, whether the window pixel under the middle
of its tail quad is within 12 of the tail colour: 8 units wide under the
anchor, at least 4 units inside either edge, over the lower 10 units) and
"rising N" (the number of pixels of the rising text colour's hue, its
strongest channel over the others by 60 or more, in a column 80 units
wide over its agent's anchor at 0.75 of its height + 12, from 20 units
under it to 90 over it; -1 when its agent is out of view or none is
given).
"""

import json
import sys

import numpy as np
from PIL import Image


def colour(text):
    return np.array([int(text[i:i + 2], 16) for i in (1, 3, 5)])


def project(camera, point):
    """The point in the view's square (x right, y up), or None when out of view."""
    eye = np.array(camera["eye"], dtype=float)
    target = np.array(camera["target"], dtype=float)
    up = np.array([0.0, 0.0, -1.0])
    f = target - eye
    f /= np.linalg.norm(f)
    r = np.cross(up, f)
    r /= np.linalg.norm(r)
    u = np.cross(f, r)
    p = np.array(point, dtype=float) - eye
    cam = np.array([r @ p, u @ p, f @ p])
    aspect, d = camera["aspect"], camera["far"]
    t = np.tan(camera["fov"] / 2) * d / np.sqrt(aspect * aspect + 1)
    x, y, depth = cam[0] * 2 / (2 * aspect * t), cam[1] * 2 / (2 * t), cam[2] / d
    if not depth > 0:
        return None
    n = np.array([x / depth, y / depth])
    if np.any(np.abs(n) > 1):
        return None
    return n


def anchor_of(camera, view, at, raise_by):
    n = project(camera, [at[0], at[1], at[2] - raise_by])
    if n is None:
        return None
    w, h = view[2] - view[0], view[3] - view[1]
    return np.array([(n[0] + 1) / 2 * w, (n[1] + 1) / 2 * h])


def layout(anchor, size, view_width):
    w, h = size
    box = np.array([anchor[0] - w / 2, anchor[1] - h / 2, anchor[0] + w / 2, anchor[1] + h / 2])
    if box[2] > view_width - 1:
        box[[0, 2]] -= box[2] - (view_width - 1)
    elif box[0] < 1:
        box[[0, 2]] += 1 - box[0]
    return box


def overlaps(a, b):
    return max(a[0], b[0]) < min(a[2], b[2]) and max(a[1], b[1]) < min(a[3], b[3])


def stack(boxes):
    """The overlap pass over the shown boxes (a list of arrays, changed in place)."""
    order = sorted((i for i, b in enumerate(boxes) if b is not None), key=lambda i: (boxes[i][1] + boxes[i][3]) / 2)
    for k in range(1, len(order)):
        box = boxes[order[k]]
        p = k - 1
        while p >= 0:
            prior = boxes[order[p]]
            if overlaps(prior, box):
                box[[1, 3]] += prior[3] - box[1]
                p = k - 1
            else:
                p -= 1


def main():
    job = json.loads(sys.stdin.read())
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    camera, view, unit = job["camera"], job["view"], job["unit"]
    window_h = job["window"][1]
    view_width = view[2] - view[0]

    def pixel(x, y):
        """The window pixel (column, row from the top) holding view point x, y."""
        return int(np.floor((view[0] + x) / unit)), int(np.floor(window_h - (view[1] + y) / unit))

    anchors = [anchor_of(camera, view, b["at"], b["height"] + 12) for b in job["bubbles"]]
    boxes = [None if a is None else layout(a, b["size"], view_width) for a, b in zip(anchors, job["bubbles"])]
    stack(boxes)
    shown = [b for b in boxes if b is not None]
    overlap = any(overlaps(a, b) for i, a in enumerate(shown) for b in shown[i + 1:])

    body, tail = [], []
    with open(job["art"]) as f:
        picture = json.load(f)[str(job["picture"])]
    body_colour, tail_colour = colour(picture["colour"]), colour(picture["tail"])
    for anchor, box in zip(anchors, boxes):
        if box is None:
            body.append(None)
            tail.append(None)
            continue
        # The frame spans the box less the 3 units of its margin, at the
        # box's lower left corner.
        drawn = [box[0], box[1], box[2] - 3, box[3] - 3]
        c0, r0 = pixel(drawn[0], drawn[3])
        c1, r1 = pixel(drawn[2], drawn[1] + 10)
        region = image[r0 + 1:r1, c0 + 1:c1]
        near = np.all(np.abs(region - body_colour) <= 6, axis=2)
        body.append(float(near.mean()) if near.size else 0.0)
        left = max(4.0, min(min(max(anchor[0] - box[0], 0.0), box[2] - box[0]) - 4, drawn[2] - drawn[0] - 12))
        c, r = pixel(box[0] + left + 4, box[1] + 5)
        tail.append(bool(np.all(np.abs(image[r, c] - tail_colour) <= 12)))

    rising = None
    if job.get("rising"):
        ra = anchor_of(camera, view, job["rising"]["at"], 0.75 * job["rising"]["height"] + 12)
        if ra is not None:
            c0, r0 = pixel(ra[0] - 40, ra[1] + 90)
            c1, r1 = pixel(ra[0] + 40, ra[1] - 20)
            region = image[max(r0, 0):r1, max(c0, 0):c1]
            # The font shades its glyphs: their pixels keep the colour's
            # hue, its strongest channel over each other one by 60 or more.
            strong = int(np.argmax(colour(job["rising"]["colour"])))
            others = [c for c in range(3) if c != strong]
            rising = int(np.all(region[:, :, [strong]] >= region[:, :, others] + 60, axis=2).sum())

    for i, box in enumerate(boxes):
        print("box %d %s" % (i, "none" if box is None else " ".join("%.3f" % v for v in box)))
        if box is not None:
            print("body %d %.3f" % (i, body[i]))
            print("tail %d %d" % (i, int(tail[i])))
    print("overlap %d" % int(overlap))
    print("anywhere %d" % int(np.all(np.abs(image - body_colour) <= 6, axis=2).sum()))
    print("rising %d" % (-1 if rising is None else rising))

if __name__ == "__main__":
    main()


# Number floaters, name plates and party labels -------------------------------------------------
#
# numbers_main() reads one JSON object on standard input:
#
#   {"png", "camera", "view", "unit", "window", "art": as above,
#    "eye": [x, y, z],                # the game camera's eye (distances)
#    "text_scale": S, "size_pref": P, # the text scale, numeric preference 7
#    "numbers": [{"at", "height", "value", "elapsed"}, ...],   # creation order
#    "plates": [{"at", "rect": [x0, y0, x1, y1], "alpha": A, "fade": F}, ...],
#    "labels": [{"at", "height"}, ...]}
#
# A number floater's model is its digit run: glyph k of n a 32-unit square
# from x = -8n + 16k (each covering the right half of the one before), its
# cell of the digit picture (4 x 4 cells, row by row from the top: 0-9 the
# digits, 10 minus, 11 plus; the picture by the value's sign, no source).
# The floater's scale is min(1 / S, 1) (0.7 + 0.008 P) (1.1 - d^2 / 10^7), d
# the agent's distance from the eye, at least 0.5; its box, scale x 16n by
# scale x 52, is centred on the agent raised by 0.75 of its height + 12, 20
# units lower, and kept inside the view; a new box overlapping a live one
# steps sideways (the direction flips at each step, left first; by its right
# edge less the other's left edge, until clear, then 10 more) as the second
# and later floaters of a view do. At t seconds it has risen by the height
# curve x scale and its run, scaled by the size curve x scale, stands on the
# box's bottom edge centred on the box. The curves are Catmull-Rom splines
# (basis-matrix form) or straight lines through the keys below.
#
# Prints "box I X0 Y0 X1 Y1" (number I's box now, view units), "glyph I K
# 0|1" (whether a window pixel within one of the middle of glyph K's shown
# part has its cell's colour within 12), "plate I O 0|1" (the plate's
# opacity O by its distance from the eye: 1 within 1000, 0.55 from 3000,
# linear in d^2 between, or 1 with F false (preference 60 on); whether
# the most frequent colour inside its rect
# is the clear colour under black of alpha A x O within 3) and "label I X
# Y" (the party label's anchor: the agent raised by its height + 12, in
# view units).

CURVES = {
    0: {"size": (True, [(0, 0.757401)]),
        "alpha": (True, [(0, 0.001), (0.200865, 0.37137), (0.424039, 1.0), (0.837391, 1.0), (1.080876, 0.37137),
                         (1.25, 0)]),
        "height": (False, [(0, 42.102146), (1.25, 150)])},
    1: {"size": (True, [(0, 0.757401), (0.07879, 1.230104), (0.248886, 0.88414)]),
        "alpha": (True, [(0, 1.0), (1.12, 1.0), (1.25, 0)]),
        "height": (True, [(0, 42.102146), (1.25, 150)])},
}
CATMULL_ROM = 0.5 * np.array([[0, 2, 0, 0], [-1, 0, 1, 0], [2, -5, 4, -1], [-1, 3, -3, 1]], dtype=float)
CLEAR = np.array([0x30, 0x60, 0xA0])


def curve(smooth, keys, t):
    times = [k[0] for k in keys]
    values = [k[1] for k in keys]
    if t <= times[0] or len(keys) == 1:
        return values[0] if t <= times[0] else values[-1]
    if t >= times[-1]:
        return values[-1]
    k = max(i for i in range(len(keys) - 1) if times[i] <= t)
    u = (t - times[k]) / (times[k + 1] - times[k])
    if not smooth:
        return values[k] + u * (values[k + 1] - values[k])
    p = np.array([values[max(k - 1, 0)], values[k], values[k + 1], values[min(k + 2, len(keys) - 1)]])
    return float(np.array([1, u, u * u, u * u * u]) @ CATMULL_ROM @ p)


def digits(value):
    if value == 0:
        return [0]
    magnitude = abs(value)
    n = min(len(str(magnitude)), 5)
    return [10 if value < 0 else 11] + [int(c) for c in str(magnitude % 10 ** n).zfill(n)]


def numbers_main():
    job = json.loads(sys.stdin.read())
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=int)
    camera, view, unit = job["camera"], job["view"], job["unit"]
    window_w, window_h = job["window"]
    view_width = view[2] - view[0]
    eye = np.array(job["eye"], dtype=float)
    with open(job["art"]) as f:
        art = json.load(f)

    def seen(x, y, want):
        """Whether a window pixel within one of view point x, y is within 12 of want."""
        c0, r0 = int(np.floor((view[0] + x) / unit)), int(np.floor(window_h - (view[1] + y) / unit))
        patch = image[max(r0 - 1, 0):min(r0 + 2, window_h), max(c0 - 1, 0):min(c0 + 2, window_w)]
        return bool(np.any(np.all(np.abs(patch - want) <= 12, axis=2)))

    # The floaters as made, in order: the scale, the box and the start offset.
    live, left = [], False
    made = []
    for number in job["numbers"]:
        glyphs = digits(number["value"])
        n = len(glyphs)
        d2 = float(np.sum((np.array(number["at"], dtype=float) - eye) ** 2))
        scale = min(1 / job["text_scale"], 1) * (0.7 + 0.008 * job["size_pref"]) * (1.1 - d2 / 1e7)
        scale = max(scale, 0.5)
        w, h = scale * 16 * n, scale * 52
        anchor = anchor_of(camera, view, number["at"], 0.75 * number["height"] + 12)
        offset = np.array([0.0, -20.0])
        box = layout(anchor + offset, (w, h), view_width)
        if len(live) >= 1 and not (len(live) == 1 and not np.any(live[0])):
            left = not left
            sign = -1 if left else 1
            moved, i = False, 0
            while i < len(live):
                if overlaps(box, live[i]):
                    d = sign * (box[2] - live[i][0])
                    box[[0, 2]] += d
                    offset[0] += d
                    moved, i = True, 0
                else:
                    i += 1
            if moved:
                offset[0] += sign * 10
        elif len(live) == 1:
            offset[0] += w + 10
        live.append(box)
        made.append((glyphs, scale, offset, anchor))

    for i, (number, (glyphs, scale, offset, anchor)) in enumerate(zip(job["numbers"], made)):
        n, t = len(glyphs), number["elapsed"]
        set_ = CURVES[0 if number["value"] > 0 else 1]
        factor = curve(*set_["size"], t) * scale
        rise = curve(*set_["height"], t) * scale
        box = layout(anchor + offset + np.array([0.0, rise]), (scale * 16 * n, scale * 52), view_width)
        print("box %d %s" % (i, " ".join("%.3f" % v for v in box)))
        picture = "265565" if number["value"] > 0 else "265567"
        cells = art[picture]["colours"]
        centre = (box[0] + box[2]) / 2
        for k, g in enumerate(glyphs):
            # The shown part: the left half of the square, all of the last one.
            x = -8 * n + 16 * k + (16 if k == n - 1 else 8)
            print("glyph %d %d %d" % (i, k, int(seen(centre + factor * x, box[1] + factor * 16, colour(cells[g][:7])))))

    for i, plate in enumerate(job["plates"]):
        d2 = float(np.sum((np.array(plate["at"], dtype=float) - eye) ** 2))
        e = (d2 - 1e6) * 1.25e-7
        opacity = 0.45 * (0.0 if e >= 1 else 1 - max(e, 0.0)) + 0.55 if plate.get("fade", True) else 1.0
        want = CLEAR * (1 - plate["alpha"] * opacity)
        x0, y0, x1, y1 = plate["rect"]
        c0, r0 = int(np.ceil(x0 / unit)), int(np.ceil(window_h - y1 / unit))
        c1, r1 = int(np.floor(x1 / unit)), int(np.floor(window_h - y0 / unit))
        region = image[r0:r1, c0:c1].reshape(-1, 3)
        # The background is the plate's most frequent colour (the glyphs
        # are drawn over part of it).
        colours, counts = np.unique(region, axis=0, return_counts=True) if len(region) else (None, None)
        common = colours[np.argmax(counts)] if len(region) else np.array([-99, -99, -99])
        print("plate %d %.4f %d" % (i, opacity, int(np.all(np.abs(common - want) <= 3))))

    for i, label in enumerate(job.get("labels", [])):
        a = anchor_of(camera, view, label["at"], label["height"] + 12)
        print("label %d %s" % (i, "none" if a is None else "%.3f %.3f" % (a[0], a[1])))
