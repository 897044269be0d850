#!/usr/bin/env python3
"""The expected colours of the interface end-to-end test's captures, from the
default element colours of the controls, the clear colour and the modal
shade's formula, compared with a capture at the sample points the test
names (positions from the frames' rectangles, in window pixels: x right, y
down from the top).

Reads a JSON description on standard input:

  {"png": "/path/capture.png", "clear": 4281360544, "shade_seconds": 0.3,
   "samples": [{"name": "outside", "x": 10, "y": 10, "kind": "shaded-clear"}, ...],
   "bright": [{"name": "text line 1", "box": [x0, y0, x1, y1], "expect": true}, ...],
   "span": {"box": [x0, y0, x1, y1]},          (optional: prints the bright span's width)
   "other": "/path/picture.bmp", "scale": 0.625, "points": [[x, y], ...]}
                                               (optional: the other picture, scaled, matches at the points)

Kinds: "clear", "shaded-clear", "face", "face-hover", "face-pressed",
"edit-focused", "edit", "layer4" (the fallback element colour of layer 4).
Prints one line per failure ("FAIL name ...") and, for "span", "span W";
exits 1 when a sample is off by more than 3 units in a channel.
"""
import json
import sys

import numpy as np
from PIL import Image

TOLERANCE = 3

# Default element colours (ARGB).
FACE = 0xFF404040           # button face
FACE_HOVER = 0xFF808080     # button face under the mouse
FACE_PRESSED = 0xFF8080FF   # checked or pressed
EDIT_FOCUSED = 0xFF555555   # edit background, focused and editable
EDIT = 0xFF464646           # edit background otherwise
LAYER4 = 0xFF808080         # fallback element colour of layer 4


def rgb(argb):
    return np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255], dtype=np.float64)


def shade_alpha(seconds):
    """The modal shade's alpha: 0 at 0 s rising to 51 (20 % black) at 0.25 s."""
    x = max(0.0, (0.25 - seconds) * 4.0)
    return round((0.2 - 0.2 * x * x) * 255.0)


def shaded(colour, seconds):
    """Black at the shade's alpha blended over colour (source alpha)."""
    a = shade_alpha(seconds) / 255.0
    return colour * (1.0 - a)


def expected(kind, desc):
    clear = rgb(desc["clear"])
    return {
        "clear": lambda: clear,
        "shaded-clear": lambda: shaded(clear, desc.get("shade_seconds", 1.0)),
        "face": lambda: rgb(FACE),
        "face-hover": lambda: rgb(FACE_HOVER),
        "face-pressed": lambda: rgb(FACE_PRESSED),
        "edit-focused": lambda: rgb(EDIT_FOCUSED),
        "edit": lambda: rgb(EDIT),
        "layer4": lambda: rgb(LAYER4),
    }[kind]()


def main():
    desc = json.load(sys.stdin)
    image = np.asarray(Image.open(desc["png"]).convert("RGB"), dtype=np.float64)
    failures = 0
    for s in desc.get("samples", []):
        want = expected(s["kind"], desc)
        got = image[int(s["y"]), int(s["x"])]
        if np.max(np.abs(got - want)) > TOLERANCE:
            failures += 1
            print("FAIL %s at (%d, %d): %s, expected %s (%s)" % (
                s["name"], s["x"], s["y"], got.astype(int).tolist(), np.round(want).astype(int).tolist(), s["kind"]))
    for b in desc.get("bright", []):
        x0, y0, x1, y1 = (int(v) for v in b["box"])
        region = image[y0:y1, x0:x1]
        # Bright: a pixel clearly brighter than the region's darkest (its background).
        background = region.sum(axis=2).min()
        found = bool((region.sum(axis=2) > background + 3 * 40).any())
        if found != b["expect"]:
            failures += 1
            print("FAIL %s: glyph pixels %s, expected %s" % (b["name"], found, b["expect"]))
    if "span" in desc:
        x0, y0, x1, y1 = (int(v) for v in desc["span"]["box"])
        region = image[y0:y1, x0:x1].sum(axis=2)
        columns = np.nonzero((region > region.min() + 3 * 40).any(axis=0))[0]
        print("span %d" % (0 if columns.size == 0 else columns[-1] - columns[0] + 1))
    if "other" in desc:
        other = np.asarray(Image.open(desc["other"]).convert("RGB"), dtype=np.float64)
        scale = desc.get("scale", 1.0)
        for x, y in desc["points"]:
            want = image[int(y), int(x)]
            got = other[int(y * scale), int(x * scale)]
            if np.max(np.abs(got - want)) > TOLERANCE:
                failures += 1
                print("FAIL other picture at (%d, %d): %s, expected %s" % (
                    x, y, got.astype(int).tolist(), want.astype(int).tolist()))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
