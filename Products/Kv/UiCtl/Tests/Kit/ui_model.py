#!/usr/bin/env python3
"""The pixel model of the front end's captures: the colours that the art
writer's pictures (Tools/UiArtGen.py, described by art.json files) give at
sample points when the frame framework draws them, compared with a capture.

Reads a JSON description on standard input:

  {"png": "/path/capture.png", "height": 240, "unit": 2.475, "clear": 4281360544,
   "art": ["/path/art.json", ...],
   "samples": [{"name": "border", "x": 12, "y": 40, "kind": "nine", "id": 90101,
                "rect": [l, b, r, t]}, ...]}

x and y are window pixels (x right, y down from the top); rectangles are
root coordinates (y up from the bottom) in frame units, "unit" of them to a
pixel (default 1). Kinds:

  "clear"   the clear colour
  "shade"   the modal shade over the clear colour (black at 20 %)
  "solid"   a picture drawn whole over rect (its colour at the mapped texel)
  "nine"    a nine-part picture over rect, borders a third of the texture
            (corners unstretched, edges stretched along, the centre both ways)
  "cell"    cell "cell" of an image-list picture drawn over rect
  "icon"    a cell of a two-layer icon list drawn over rect (see icon_rgb):
            "id" the picture blitted into layer 0 from texel "origin"
            (default [0, 0]), "overlay" the image-list picture whose
            "cells" are copied into layer 1 (the first plainly, the others
            blended over it)

A sample may add "over": the id of a highlight picture drawn whole over
"over_rect" (default: rect) with the modulating blend of the hover
highlights (blend 14: twice the frame-buffer colour times the picture's
colour premultiplied by its alpha).

A sample whose texel lies within a texel of a colour boundary, or in the
picture's label box, is refused ("BAD"): the test must choose points in flat
parts. Prints one line per failure; exits 1 when a sample is off by more
than 3 units in a channel or refused.
"""
import json
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "Tools"))
import UiArtGen  # noqa: E402

TOLERANCE = 3


def rgb(argb):
    return np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255], dtype=np.float64)


def nine_axis(p, lo, hi, size):
    """Texel coordinate along one axis of a nine-part image (p from the
    near edge lo, frame units = texels at pixel unit 1)."""
    border = size / 3.0
    if p - lo < border:
        return p - lo
    if hi - p < border:
        return size - (hi - p)
    span = (hi - lo) - 2 * border
    return border + (p - lo - border) / span * (size - 2 * border)


def texel(kind, desc, rect, px, py, cell=0):
    """(u, v) texel position (v down from the picture's top) for the root point."""
    w, h = desc["size"]
    l, b, r, t = rect
    if kind == "nine":
        return nine_axis(px, l, r, w), nine_axis(t - py, 0, t - b, h)
    if kind == "cell":
        cw, ch = desc["cell"]
        per_row = w // cw
        ox, oy = (cell % per_row) * cw, (cell // per_row) * ch
        return ox + (px - l) / (r - l) * cw, oy + (t - py) / (t - b) * ch
    return (px - l) / (r - l) * w, (t - py) / (t - b) * h


def flat_colour(desc, u, v):
    """The picture's RGBA at texel (u, v) (v down), or a refusal when the
    point is within a texel of a colour boundary or in the label box."""
    w, h = desc["size"]
    x0, y0, x1, y1 = UiArtGen.label_box(desc)
    if x0 - 1 <= u < x1 + 1 and y0 - 1 <= v < y1 + 1:
        return None, "in the label box"
    colours = {UiArtGen.expected_rgba(desc, int(min(max(uu, 0), w - 1)), int(min(max(vv, 0), h - 1)))
               for uu in (u - 1, u, u + 1) for vv in (v - 1, v, v + 1)}
    if len(colours) != 1:
        return None, "on a colour boundary (texel %.1f, %.1f)" % (u, v)
    return colours.pop(), None


def expand(q, bits):
    """A 5- or 6-bit colour field widened to 8 bits by bit replication."""
    return (q << (8 - bits)) | (q >> (2 * bits - 8))


def dxtl_round_trip(rgb8):
    """An opaque colour after a solid block of the brightness-scaled block
    format: the brightness (the largest channel) is stored exactly in the
    interpolated alpha block, the colour divided by it in a 565 colour block
    whose four-colour palette holds the two ends and the points a third of
    the way between them; each channel lands on the nearest palette value.
    The device samples the block as an interpolated-alpha block (colour and
    brightness apart) and the layer's texture-alpha combine lays the colour
    over a zero texture factor by the brightness: colour x brightness."""
    m = max(rgb8)
    if m == 0:
        return np.zeros(3)
    out = []
    for c, bits in zip(rgb8, (5, 6, 5)):
        n = min(255, (c * 255 + m // 2) // m)
        top = (1 << bits) - 1
        values = {expand(q, bits) for q in range(top + 1)}
        values |= {(2 * expand(q, bits) + expand(min(q + 1, top), bits)) / 3.0 for q in range(top + 1)}
        values |= {(expand(q, bits) + 2 * expand(min(q + 1, top), bits)) / 3.0 for q in range(top + 1)}
        stored = min(values, key=lambda x: abs(x - n))
        out.append(stored * m / 255.0)
    return np.array(out)


def image_blend(src, dst):
    """The image library's blend of src over dst (RGBA tuples): a 4-bit
    weight k = round(15 a / 255) of the source alpha; per channel
    S[k][s] + S[15 - k][d] with S[k][v] = floor((k v + 8) / 15) for k < 8 and
    v - S[15 - k][v] above; the alpha the larger of the two."""
    def scale(k, v):
        return (k * v + 8) // 15 if k < 8 else v - (((15 - k) * v + 8) // 15)
    k = (src[3] * 15 + 128) // 255
    return tuple(scale(k, s) + scale(15 - k, d) for s, d in zip(src[:3], dst[:3])) + (max(src[3], dst[3]),)


def icon_rgb(sample, desc_art, px, py):
    """A two-layer icon cell: layer 0 (a brightness-scaled block format)
    holds the picture copied from its texel origin; layer 1 ("ARGB 8888")
    the overlay cells, the first copied, the rest blended over it by the
    image library's blend. The sheet material draws layer 0 and lays layer 1
    over it by layer 1's alpha (texture-stage blend by texture alpha); the
    pass writes without frame-buffer blending."""
    picture = desc_art[int(sample["id"])]
    overlay = desc_art[int(sample["overlay"])]
    cw, ch = overlay["cell"]
    l, b, r, t = sample["rect"]
    u, v = (px - l) / (r - l) * cw, (t - py) / (t - b) * ch
    ox, oy = sample.get("origin", [0, 0])
    base, refused = flat_colour(picture, u + ox, v + oy)
    if refused:
        return None, "skill picture " + refused
    per_row = overlay["size"][0] // cw
    top = None
    for cell in sample["cells"]:
        cx, cy = (cell % per_row) * cw, (cell // per_row) * ch
        # The overlay picture's label lies in its first cell only.
        colour, refused = flat_colour(overlay, cx + u, cy + v)
        if refused:
            return None, "overlay cell %d %s" % (cell, refused)
        top = colour if top is None else image_blend(colour, top)
    layer0 = dxtl_round_trip(base[:3])
    a = top[3] / 255.0
    return np.array(top[:3], dtype=np.float64) * a + layer0 * (1 - a), None


def expected(sample, desc_art, clear):
    kind = sample["kind"]
    if kind == "clear":
        return rgb(clear), None
    if kind == "shade":
        return rgb(clear) * (1 - 51 / 255.0), None
    height = sample["height"]
    unit = sample["unit"]
    px, py = (sample["x"] + 0.5) * unit, (height - sample["y"] - 0.5) * unit
    if kind == "icon":
        return icon_rgb(sample, desc_art, px, py)
    desc = desc_art[int(sample["id"])]
    u, v = texel(kind, desc, sample["rect"], px, py, sample.get("cell", 0))
    w, h = desc["size"]
    x0, y0, x1, y1 = UiArtGen.label_box(desc)
    if x0 - 1 <= u < x1 + 1 and y0 - 1 <= v < y1 + 1:
        return None, "in the label box"
    colours = {UiArtGen.expected_rgba(desc, int(min(max(uu, 0), w - 1)), int(min(max(vv, 0), h - 1)))
               for uu in (u - 1, u, u + 1) for vv in (v - 1, v, v + 1)}
    if len(colours) != 1:
        return None, "on a colour boundary (texel %.1f, %.1f)" % (u, v)
    colour = colours.pop()
    want = np.array(colour[:3], dtype=np.float64)
    if "over" in sample:
        over = desc_art[int(sample["over"])]
        ou, ov = texel("solid", over, sample.get("over_rect", sample["rect"]), px, py)
        ow, oh = over["size"]
        r, g, b, a = UiArtGen.expected_rgba(over, int(min(max(ou, 0), ow - 1)), int(min(max(ov, 0), oh - 1)))
        want = np.clip(want * 2 * np.array([r, g, b], dtype=np.float64) / 255.0 * (a / 255.0), 0, 255)
    return want, None


def main():
    desc = json.load(sys.stdin)
    art = {}
    for path in desc.get("art", []):
        art.update(UiArtGen.load(path))
    image = np.asarray(Image.open(desc["png"]).convert("RGB"), dtype=np.float64)
    failures = 0
    for s in desc["samples"]:
        s.setdefault("height", desc.get("height", image.shape[0]))
        s.setdefault("unit", desc.get("unit", 1.0))
        want, refused = expected(s, art, desc.get("clear", 0))
        if refused:
            failures += 1
            print("BAD %s at (%d, %d): %s" % (s["name"], s["x"], s["y"], refused))
            continue
        got = image[int(s["y"]), int(s["x"])]
        if np.max(np.abs(got - want)) > TOLERANCE:
            failures += 1
            print("FAIL %s at (%d, %d): %s, expected %s (%s)" % (
                s["name"], s["x"], s["y"], got.astype(int).tolist(), np.round(want).astype(int).tolist(), s["kind"]))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
