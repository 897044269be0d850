#!/usr/bin/env python3
"""The pixel model of the item icons in the game windows' end-to-end
captures, written from the item icon's description: each icon draws, from
its frame's lower-left corner and scaled by its height x 10/9, the slot
background (content layer 1), the item's picture (2), the state overlay
(4), the key label (5) and the quantity digits (6), each a quad showing one
cell of its atlas picture (Tools/UiArtGen.py's pictures, described by
art.json), blended over what lies under it; a placeholder child covers the
frame with cell 0 of its image list while the item's model file is missing.
An icon that is an inventory slot may lie on the slot's own cell ("under":
one cell of an image list of opaque single-colour cells stretched over the
frame, drawn before the icon's layers).

Reads JSON on standard input:

  {"png": "/path/capture.png", "height": 240, "unit": 2.475, "clear": 4281360544,
   "art": "/path/art.json",
   "icons": [{"name": "a", "rect": [x0, y0, x1, y1], "style": 32, "key": 49,
              "quantity": 7, "portrait": 2160080944 or null, "placeholder": false,
              "under": {"file": 157728, "cell": 13} (optional)}],
   "only": ["picture", ...]}   (optional: the sample names to check)

rect is the frame's outer rectangle in root units (y up), "unit" root units
to a window pixel. For every icon the model picks its sample points (a point
of the background, overlay and picture; the key label's; each digit's; the
picture's own strip right of the overlay; the frame's centre under a
placeholder), computes the blended colour there and
compares the capture's pixel (3 units a channel). A point that lies within
1.5 pixels of a quad's edge, within a texel of a cell's edge or in a
picture's label box is refused. Prints one line per sample ("ok", "FAIL" or
"BAD" with the colours) and exits 1 unless every sample was ok.
"""
import json
import os
import sys

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "Tools"))
import UiArtGen  # noqa: E402

TOLERANCE = 3

BACKGROUND, KEYS, OVERLAY, DIGITS, PLACEHOLDER = 108152, 143031, 108154, 107278, 257172


def atlas_cell(tw, th, cw, ch, n, inset):
    cols, rows = tw // cw, th // ch
    assert n < cols * rows
    x, y = cw * (n % cols), ch * (n // cols)
    d = 0.5 if inset else 0.0
    return (x + d) / tw, (y + d) / th


def background_cell(style):
    if style & 0x1000:
        return 2
    return 3 if style & 0x4 else 0


def overlay_cell(style):
    if style & 0x4:
        return 3
    if style & 0x8:
        return 2
    return 1 if style & 0x800 else 0


def key_cell(code):
    if 49 <= code <= 57:
        return code - 49
    if 96 <= code <= 104:
        return code - 96
    if code in (48, 95):
        return 9
    if 32 <= code <= 43:
        return code - 32 + 10
    return None


def digits(n):
    out = []
    if n >= 100:
        out.append(n // 100)
    if n >= 10:
        out.append((n % 100) // 10)
    if n > 1:
        out.append(n % 10)
    return out


class Layer:
    """A quad (x0, y0, x1, y1 in icon units) showing a picture's texels
    (uv rectangle, t down, translated by the cell's origin), or a solid colour."""

    def __init__(self, name, quad, uv=None, art=None, origin=(0.0, 0.0), cell=None, colour=None, alpha=1.0):
        self.name, self.quad, self.uv, self.art = name, quad, uv, art
        self.origin, self.cell, self.colour, self.alpha = origin, cell, colour, alpha

    def covers(self, u, v):
        x0, y0, x1, y1 = self.quad
        return x0 <= u <= x1 and y0 <= v <= y1

    def texel(self, u, v):
        x0, y0, x1, y1 = self.quad
        s0, t0, s1, t1 = self.uv
        s = s0 + (u - x0) / (x1 - x0) * (s1 - s0) + self.origin[0]
        t = t1 - (v - y0) / (y1 - y0) * (t1 - t0) + self.origin[1]
        return s, t


def layers_of(icon, pictures):
    style, item = icon["style"], icon.get("portrait") is not None
    slot_uv = (0.0, 0.0, 51 / 128, 63 / 128)
    out = []
    if not style & 0x3:
        out.append(Layer("background", (0, 0, 0.734375, 1), slot_uv, BACKGROUND,
                         atlas_cell(128, 128, 52, 64, background_cell(style), True), (52, 64)))
    if item:
        argb = icon["portrait"]
        alpha = ((argb >> 24) & 255) / 255.0 * (192 if style & 0x8 else 255) / 255.0
        out.append(Layer("picture", (0, 0, 0.8125, 1), colour=(argb >> 16 & 255, argb >> 8 & 255, argb & 255),
                         alpha=alpha))
    out.append(Layer("overlay", (0, 0, 0.734375, 1), slot_uv, OVERLAY,
                     atlas_cell(128, 128, 52, 64, overlay_cell(style), True), (52, 64)))
    if not item:
        return out
    if style & 0xC0:
        raise ValueError("markers are not modelled")
    cell = key_cell(icon.get("key", 0))
    if cell is not None:
        out.append(Layer("key", (0.34375, -0.03125, 0.84375, 0.46875), (0, 0, 0.1875, 0.1875), KEYS,
                         atlas_cell(128, 128, 24, 24, cell, False), (24, 24)))
    if style & 0x20:
        for k, d in enumerate(digits(icon["quantity"])):
            x = k * 0.1875
            out.append(Layer("digit%d" % k, (x, 0.625, x + 0.3125, 0.9375), (0, 0, 20 / 128, 20 / 64), DIGITS,
                             atlas_cell(128, 64, 20, 20, d, False), (20, 20)))
    return out


def blend(under, layer, pictures, u, v, problems, scale):
    if not layer.covers(u, v):
        return under
    x0, y0, x1, y1 = layer.quad
    if min(u - x0, x1 - u, v - y0, y1 - v) * scale < 1.5:
        problems.append("%s edge" % layer.name)
    if layer.art is None:
        rgb, alpha = np.array(layer.colour, dtype=np.float64), layer.alpha
    else:
        desc = pictures[layer.art]
        w, h = desc["size"]
        s, t = layer.texel(u, v)
        tx, ty = s * w, t * h
        cw, ch = layer.cell
        if min(tx % cw, cw - tx % cw, ty % ch, ch - ty % ch) < 1.0:
            problems.append("%s cell edge" % layer.name)
        lx0, ly0, lx1, ly1 = UiArtGen.label_box(desc)
        if lx0 <= tx < lx1 and ly0 <= ty < ly1:
            problems.append("%s label" % layer.name)
        rgba = UiArtGen.expected_rgba(desc, int(tx), int(ty))
        rgb, alpha = np.array(rgba[:3], dtype=np.float64), rgba[3] / 255.0
    return rgb * alpha + under * (1.0 - alpha)


def cell_colour(pictures, file, cell):
    """The colour of a single-colour cell: the texel at its centre."""
    desc = pictures[file]
    cw, ch = desc["cell"]
    columns = desc["size"][0] // cw
    rgba = UiArtGen.expected_rgba(desc, cw * (cell % columns) + cw // 2, ch * (cell // columns) + ch // 2)
    assert rgba[3] == 255, "the cell under an icon is opaque"
    return np.array(rgba[:3], dtype=np.float64)


def sample_points(icon, layers, scale_units):
    x0, y0, x1, y1 = icon["rect"]
    points = [("base", 0.15, 0.3)]
    names = [layer.name for layer in layers]
    if "picture" in names:
        # Right of the background and overlay, between the key label and the digits.
        points.append(("picture", (0.734375 + 0.8125) / 2, 0.546875))
    if "key" in names:
        points.append(("key", 0.59375, 0.09375))
    for k in range(3):
        if "digit%d" % k in names:
            points.append(("digit%d" % k, k * 0.1875 + 0.15625, 0.625 + 0.3125 * 0.25))
    if icon.get("placeholder"):
        points = [("placeholder", (x1 - x0) / 2 / scale_units, (y1 - y0) / 2 / scale_units)]
    return points


def main():
    job = json.load(sys.stdin)
    image = np.asarray(Image.open(job["png"]).convert("RGB"), dtype=np.float64)
    height, unit, clear = job["height"], job["unit"], job["clear"]
    pictures = UiArtGen.load(job["art"])
    clear_rgb = np.array([(clear >> 16) & 255, (clear >> 8) & 255, clear & 255], dtype=np.float64)
    failed = False
    for icon in job["icons"]:
        x0, y0, x1, y1 = icon["rect"]
        s = (y1 - y0) * 10.0 / 9.0
        layers = layers_of(icon, pictures)
        for name, u, v in sample_points(icon, layers, s):
            if "only" in job and name not in job["only"]:
                continue
            problems = []
            colour = clear_rgb
            if "under" in icon:
                colour = cell_colour(pictures, icon["under"]["file"], icon["under"]["cell"])
            for layer in layers:
                colour = blend(colour, layer, pictures, u, v, problems, s / unit)
            if icon.get("placeholder"):
                desc = pictures[PLACEHOLDER]
                rgba = UiArtGen.expected_rgba(desc, desc["cell"][0] // 2, desc["cell"][1] - 4)
                colour = np.array(rgba[:3], dtype=np.float64)
                problems = []
            px = int(np.floor((x0 + u * s) / unit))
            py = int(height - 1 - np.floor((y0 + v * s) / unit))
            got = image[py, px]
            label = "%s.%s at (%d, %d)" % (icon["name"], name, px, py)
            if problems:
                print("BAD %s: %s" % (label, ", ".join(problems)))
                failed = True
            elif np.max(np.abs(got - np.round(colour))) > TOLERANCE:
                print("FAIL %s: expected %s got %s" % (label, np.round(colour).astype(int).tolist(),
                                                      got.astype(int).tolist()))
                failed = True
            else:
                print("ok %s" % label)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
