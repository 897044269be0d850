#!/usr/bin/env python3
"""The pixel model of the skill icons in the game windows' end-to-end
captures, written from the skill icon's description.

An icon is a unit quad over its frame showing the skill's picture cropped
to (0.0625, 0.0625)-(0.9375, 0.9375), t running opposite to y. Its colour,
with c = picture.rgb x picture.a:
  - normal: lerp(c, border.rgb, border.a), the border being one cell of the
    border atlas (256 x 256 in 56 x 56 cells) chosen by the skill's kind;
  - dimmed: with l = 0.2125 c.r + 0.7154 c.g + 0.0721 c.b and
    c' = 0.25 c + 0.75 l, lerp(c', grey.rgb, grey.a) for the grey 64/255 at
    alpha 192/255; no border cell.
Over it, the requirement layer (icons whose skill shows an indicator) draws
the unusable cell over the whole icon while a requirement is missing, the
kind cell in (1 - 4/7, 1 - 4/7)-(1, 1) and, when the weapon is missing, the
weapon cell in (0, 1 - 8/7)-(0.375, 1) (icon units, y up), each blended by
its alpha; a recharge clock covers with black at alpha 160 the points whose
angle about the centre, clockwise from the top, is at least
2 pi x elapsed / total.

Reads JSON on standard input:

  {"png": "/path/capture.png", "height": 240, "unit": 2.475,
   "art": ["/path/art.json", "/path/skill_icon_art.json"],
   "icons": [{"name": "a", "rect": [x0, y0, x1, y1], "picture": 2359304,
              "type": 8, "flags": 4, "profession": 1, "indicator": 0,
              "weapons": 1, "held": 2, "dimmed": false,
              "clock": [elapsed, total] or null, "plain": false}]}

With "plain" the icon has neither the kind nor the requirement style: the
plain border (the elite one for an elite skill) and no weapon requirement
(the kind cell stays); "unusable" (a skill not allowed on the map) lays
the not-usable picture at alpha 128 over the whole icon.

rect is the frame's outer rectangle in root units (y up), "unit" root units
to a window pixel; type, flags, profession, indicator (the indicator kind
byte) and weapons (the weapon requirement bits) are the skill's; held is
the item type of the owner's equipped weapon (0: none). Every pixel of an
icon is judged except those within 2 pixels of a quad's edge, within 1.5
of a clock ray (so the sector is judged to about 0.1 s of a 4 s clock on a
32-pixel icon) and those under a picture's label. Prints "ok NAME.PART N"
for each part (base, unusable, kind, weapon, covered, clear) with N judged
pixels in it, a "FAIL" line for each pixel off the model by more than the
tolerance (at most 8 an icon), and "border NAME CELL" for the atlas cell
the model used; exits 1 when a pixel failed.
"""
import json
import math
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "Tools"))
import UiArtGen  # noqa: E402

TOLERANCE = 4
MARGIN = 2.0
RAY_MARGIN = 1.5
ATLAS, KINDS, WEAPONS, UNUSABLE = 265556, 164476, 158160, 158162
GREY, GREY_ALPHA = 64 / 255, 192 / 255
CLOCK_ALPHA = 160 / 255
NOT_USABLE, NOT_USABLE_ALPHA = 122685, 128 / 255


def border_index(skill):
    """The border of a skill on an icon with the kind style."""
    elite = 1 if skill["flags"] & 0x4 else 0
    if skill.get("plain"):
        return 8 + elite   # an icon without the kind style: the plain or the elite border
    kind = skill["type"]
    if kind == 4:
        return 4 + elite
    if kind == 6:
        return 2 + elite + (8 if skill["profession"] == 10 else 0)
    if kind == 8:
        return elite
    return 6 + elite


ATLAS_CELL = {0: 4, 1: 5, 2: 6, 3: 7, 4: 8, 5: 9, 6: 2, 7: 3, 8: 0, 9: 1, 10: 10, 11: 11}
KIND_CELL = {0: 3, 1: 0, 2: 1, 3: 2, 4: 4, 5: 5}
WEAPON_CELL = {0: 3, 1: 0, 2: 4, 3: 2, 4: 5, 5: 7, 6: 8, 7: 6, 8: 1}
HELD_BIT = {2: 0x1, 5: 0x2, 15: 0x10, 22: 0x4, 26: 0x4, 27: 0x80, 32: 0x8, 35: 0x20, 36: 0x40}


def indicator_kind(skill):
    by_byte = {1: 1, 2: 2, 3: 0}
    if skill["indicator"] in by_byte:
        return by_byte[skill["indicator"]]
    return {4: 4, 6: 3, 25: 5}.get(skill["type"], 6)


def weapon_state(bits):
    if bits & 0xB9 == 0xB9:
        return 4
    if bits & 0x46 == 0x46:
        return 5
    for bit, state in ((0x1, 0), (0x2, 1), (0x8, 2), (0x10, 3), (0x20, 6), (0x40, 7), (0x80, 8)):
        if bits & bit:
            return state
    return None


def cell_colour(desc, cell):
    """The colour of an image-list cell (its centre texel) as 0-1 floats and alpha."""
    w, _ = desc["size"]
    cw, ch = desc["cell"]
    cols = w // cw
    rgba = UiArtGen.expected_rgba(desc, (cell % cols) * cw + cw // 2, (cell // cols) * ch + ch // 2)
    return np.array(rgba[:3], dtype=np.float64) / 255, rgba[3] / 255


def in_label(desc, tx, ty):
    x0, y0, x1, y1 = UiArtGen.label_box(desc)
    return (tx >= x0 - 1) & (tx < x1 + 1) & (ty >= y0 - 1) & (ty < y1 + 1)


def near_edge(u, v, rect, su, sv):
    """Pixels within MARGIN pixels of a rectangle's edge (u, v in icon units; su, sv pixels a unit)."""
    x0, y0, x1, y1 = rect
    inside = (u >= x0) & (u <= x1) & (v >= y0) & (v <= y1)
    dx = np.minimum(np.abs(u - x0), np.abs(u - x1)) * su
    dy = np.minimum(np.abs(v - y0), np.abs(v - y1)) * sv
    spans_x = (u >= x0 - MARGIN / su) & (u <= x1 + MARGIN / su)
    spans_y = (v >= y0 - MARGIN / sv) & (v <= y1 + MARGIN / sv)
    return ((dx < MARGIN) & spans_y) | ((dy < MARGIN) & spans_x), inside


def model_icon(icon, pictures, image, height, unit, out):
    x0, y0, x1, y1 = icon["rect"]
    px0, px1 = int(math.floor(x0 / unit)), int(math.ceil(x1 / unit))
    py0, py1 = int(height - math.ceil(y1 / unit)), int(height - math.floor(y0 / unit))
    ys, xs = np.mgrid[py0:py1, px0:px1].astype(np.float64)
    u = ((xs + 0.5) * unit - x0) / (x1 - x0)
    v = ((height - ys - 0.5) * unit - y0) / (y1 - y0)
    su, sv = (x1 - x0) / unit, (y1 - y0) / unit
    edge, inside = near_edge(u, v, (0, 0, 1, 1), su, sv)
    judged = inside & ~edge

    # The picture, filtered: a gradient stays linear between texel centres.
    desc = pictures[icon["picture"]]
    w, h = desc["size"]
    tx = (0.0625 + 0.875 * u) * w - 0.5
    ty = (0.9375 - 0.875 * v) * h - 0.5
    judged &= ~in_label(desc, tx + 0.5, ty + 0.5)
    rgba = np.stack([np.clip(ch, 0, 255) for ch in UiArtGen.gradient_rgba(desc, tx, ty)], axis=-1) / 255
    c = rgba[..., :3] * rgba[..., 3:4]
    if icon["dimmed"]:
        lum = 0.2125 * c[..., 0] + 0.7154 * c[..., 1] + 0.0721 * c[..., 2]
        dim = 0.25 * c + 0.75 * lum[..., None]
        colour = dim + (GREY - dim) * GREY_ALPHA
    else:
        cell = ATLAS_CELL[border_index(icon)]
        out.append("border %s %d" % (icon["name"], cell))
        rgb, alpha = cell_colour(pictures[ATLAS], cell)
        colour = c + (rgb - c) * alpha
    parts = {"base": inside.copy()}

    # The requirement layer: unusable (content layer 0), then kind and weapon (5).
    kind = indicator_kind(icon)
    state = weapon_state(icon["weapons"])
    missing = state is not None and (icon["weapons"] & HELD_BIT.get(icon["held"], 0)) == 0
    overlays = []
    if icon.get("plain"):
        missing = False   # no weapon requirement without its style
    if missing:
        overlays.append(("unusable", (0, 0, 1, 1), UNUSABLE, 0))
    if kind != 6:
        overlays.append(("kind", (1 - 4 / 7, 1 - 4 / 7, 1, 1), KINDS, KIND_CELL[kind]))
    if missing:
        overlays.append(("weapon", (0, 1 - 8 / 7, 0.375, 1), WEAPONS, WEAPON_CELL[state]))
    for name, rect, art, cell in overlays:
        near, over = near_edge(u, v, rect, su, sv)
        judged &= ~near
        if name == "unusable":
            # Its one cell stretched over the icon: its label's corner is left out.
            cw, ch = pictures[art]["cell"]
            judged &= ~in_label(pictures[art], u * cw, (1 - v) * ch)
        rgb, alpha = cell_colour(pictures[art], cell)
        colour = np.where(over[..., None], rgb * alpha + colour * (1 - alpha), colour)
        parts[name] = over
        if name != "unusable":
            parts["base"] = parts["base"] & ~over

    # A skill not allowed on the map: the not-usable layer (its picture at
    # alpha 128) over everything.
    if icon.get("unusable"):
        shade = np.array(UiArtGen.colour(pictures[NOT_USABLE]["colour"])[:3]) / 255
        colour = colour + (shade - colour) * NOT_USABLE_ALPHA
        parts["shaded"] = inside.copy()

    # The recharge clock.
    if icon.get("clock"):
        elapsed, total = icon["clock"]
        theta = 2 * math.pi * elapsed / total
        dx, dy = (u - 0.5) * su, (v - 0.5) * sv
        angle = np.mod(np.arctan2(dx, dy), 2 * math.pi)
        covered = inside & (angle >= theta)
        radius = np.hypot(dx, dy)
        for a in (0.0, theta):
            along = dx * math.sin(a) + dy * math.cos(a)
            across = np.abs(dx * math.cos(a) - dy * math.sin(a))
            judged &= ~(np.where(along >= 0, across, radius) < RAY_MARGIN)
        colour = np.where(covered[..., None], colour * (1 - CLOCK_ALPHA), colour)
        parts["covered"], parts["clear"] = covered, inside & ~covered

    got = image[py0:py1, px0:px1, :]
    want = colour * 255
    bad = judged & (np.abs(got - want).max(axis=2) > TOLERANCE)
    for y, x in list(zip(*np.nonzero(bad)))[:8]:
        out.append("FAIL %s pixel (%d, %d) u %.3f v %.3f: got %s, model %s" % (
            icon["name"], px0 + x, py0 + y, u[y, x], v[y, x], got[y, x].astype(int).tolist(),
            np.round(want[y, x]).astype(int).tolist()))
    if bad.any():
        out.append("FAIL %s: %d of %d judged pixels differ" % (icon["name"], bad.sum(), judged.sum()))
    for name, region in parts.items():
        count = int((judged & region & ~bad).sum())
        if count:
            out.append("ok %s.%s %d" % (icon["name"], name, count))
    return not bad.any()


def main():
    job = json.load(sys.stdin)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=np.float64)
    pictures = {}
    for path in job["art"]:
        pictures.update(UiArtGen.load(path))
    out, good = [], True
    for icon in job["icons"]:
        good &= model_icon(icon, pictures, image, job["height"], job["unit"], out)
    print("\n".join(out))
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
