#!/usr/bin/env python3
"""Draws the interface's art by archive file id, in known colours, and
writes each picture as a texture file the engine loads (an uncompressed
"ARGB 8888" DDS file made by kvimg, the engine's own image writer).

    UiArtGen.py --art ART.json --kvimg KVIMG --out DIR [--check] [--label]

ART.json (or the same JSON as text starting with "{") maps each file id
(decimal, as text) to its picture:

    {"157942": {"size": [64, 64], "kind": "cells", "cell": [32, 32],
                "colours": ["#ff0000ff", ...]},           one colour per cell, row by row from the top
                                                         (with "pad": a colour, the cells need not tile
                                                         the picture: the rest is drawn in pad)
     "12000":  {"size": [64, 64], "kind": "nine", "border": "#c08040ff", "centre": "#204060ff"},
     "12001":  {"size": [256, 64], "kind": "solid", "colour": "#808080ff"},
     "12002":  {"size": [64, 64], "kind": "gradient", "colour": "#202040ff",
                "right": "#e02040ff", "bottom": "#20e040ff"},
     "12003":  {"size": [64, 64], "kind": "disc", "colour": "#ffffffff", "pad": "#000000ff",
                "radius": 0.375, "inner": 0.25},
     "12004":  {"size": [64, 64], "kind": "bubble", "colour": "#f0f0e0ff", "tail": "#e0d0a0ff",
                "pad": "#00000000"}}

A picture may give "format": "DXT1" (sides multiples of 4) to be written
as a DXT1 file instead. The kinds "worldtile" and "mapimage" are the world
map's pictures, drawn by WorldMapArt.py (always DXT1).

Colours are "#rrggbbaa". A nine-part picture has a border band a third of
the texture wide on every side (the frame framework's nine-part art takes
its corners and edges from there) and a centre fill. A gradient picture
changes linearly from "colour" at its top-left pixel to "right" at its
top-right pixel and to "bottom" at its bottom-left one, each channel on its
own and the two changes added (gradient_rgba()), rounded and kept in 0-255;
filtered sampling of it stays linear, which pixel models rely on. A disc
picture is "colour" where a pixel's centre lies within "radius" (in
picture widths) of the picture's centre and, with "inner", not within that
radius (a ring), "pad" elsewhere. A bubble picture (a speech bubble's)
is "colour" above its bottom band (the lowest 5/32 of its height), "tail"
in that band between 7/16 and 9/16 of its width, and "pad" elsewhere. With
--label (label=True) each picture carries its id as a label in its top-left
corner, inside label_box() (black text on the picture's colour there; only
where that corner is drawn unstretched), for a person reading a capture;
sample points of the pixel models leave the box out, so they hold either
way. Without it (the realm's content) the box holds the picture's own
colours. The drawing uses no randomness and no time.

DIR receives one "<id>.dds" per picture. --check decodes every file written
back through kvimg and compares it with the drawn pixels (exit 1 on a
difference; a DXT1 picture may differ by the block codec's rounding,
DXT1_TOLERANCE).

As a module: load(), draw(), label_box() and expected_rgba() serve the
pixel models (ui_model.py).
"""
import argparse
import json
import os
import sys
import tempfile

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_batch  # noqa: E402

KINDS = ("solid", "nine", "cells", "gradient", "disc", "bubble", "worldtile", "mapimage")
# The file formats a picture may be written in (kvimg's format names).
FORMATS = ("ARGB 8888", "DXT1")


def world_art():
    """WorldMapArt, which draws the world map's kinds (imported on first use)."""
    import WorldMapArt  # noqa: E402
    return WorldMapArt


class ArtError(Exception):
    pass


def colour(text):
    t = text.lstrip("#")
    if len(t) == 6:
        t += "ff"
    if len(t) != 8:
        raise ArtError("bad colour %r" % text)
    return tuple(int(t[i:i + 2], 16) for i in range(0, 8, 2))


def _unique_ids(pairs):
    """A JSON object whose keys are unique: a picture named twice would
    silently keep only its last description."""
    out = {}
    for key, value in pairs:
        if key in out:
            raise ArtError("picture %s is described twice" % key)
        out[key] = value
    return out


def load(path):
    """The pictures of an art description: a JSON file, or JSON text
    starting with "{" (a writer's command line that names its picture)."""
    if path.lstrip().startswith("{"):
        art = json.loads(path, object_pairs_hook=_unique_ids)
    else:
        with open(path, encoding="utf-8") as f:
            art = json.load(f, object_pairs_hook=_unique_ids)
    out = {}
    for key, desc in art.items():
        file_id = int(key)
        w, h = desc["size"]
        if not (0 < w <= 2048 and 0 < h <= 2048) or w % 4 or h % 4:
            raise ArtError("picture %d: sizes are multiples of 4 up to 2048" % file_id)
        if desc.get("kind") not in KINDS:
            raise ArtError("picture %d: kind is one of %s" % (file_id, ", ".join(KINDS)))
        if desc.get("format", FORMATS[0]) not in FORMATS:
            raise ArtError("picture %d: format is one of %s" % (file_id, ", ".join(FORMATS)))
        if desc["kind"] in world_art().KINDS:
            try:
                world_art().check(file_id, desc)
            except world_art().WorldArtError as e:
                raise ArtError(str(e))
        if desc["kind"] == "cells":
            cw, ch = desc["cell"]
            tiles = "pad" in desc or (w % cw == 0 and h % ch == 0)
            if cw <= 0 or ch <= 0 or not tiles or len(desc["colours"]) != (w // cw) * (h // ch):
                raise ArtError("picture %d: cells must tile it (or give pad), one colour each" % file_id)
        if desc["kind"] == "disc":
            if any(key not in desc for key in ("colour", "pad", "radius")) or \
                    not 0 <= desc.get("inner", 0) < desc["radius"] <= 1:
                raise ArtError("picture %d: a disc gives colour, pad and radius (over inner)" % file_id)
        if desc["kind"] == "bubble":
            if any(key not in desc for key in ("colour", "tail", "pad")):
                raise ArtError("picture %d: a bubble gives colour, tail and pad" % file_id)
        if desc["kind"] == "gradient":
            if any(key not in desc for key in ("colour", "right", "bottom")):
                raise ArtError("picture %d: a gradient gives colour, right and bottom" % file_id)
            for key in ("colour", "right", "bottom"):
                colour(desc[key])
        out[file_id] = desc
    return out


def label_box(desc):
    """The box (x0, y0, x1, y1; pixels from the top-left, end exclusive) the label may touch.

    The label stays inside the part of the picture that is drawn unstretched
    from the top-left: a nine-part picture's corner, an image list's first
    cell. A picture whose part is too small for a readable label has none
    (a label reaching into a stretched edge would be smeared along it)."""
    if desc["kind"] in world_art().KINDS:
        return world_art().label_box(desc)
    w, h = desc["size"]
    if desc["kind"] == "bubble":
        return (0, 0, 0, 0)   # stretched everywhere
    if desc["kind"] == "nine":
        w, h = w // 3, h // 3
    elif desc["kind"] == "cells":
        w, h = desc["cell"]
    return (0, 0, min(w, 6 * 8), min(h, 12)) if w >= 16 and h >= 12 else (0, 0, 0, 0)


def gradient_rgba(desc, x, y):
    """A gradient's unrounded channels (r, g, b, a) at a point (x, y) in
    pixel-centre coordinates (0 the top-left pixel's centre), continuous."""
    w, h = desc["size"]
    c0, cx, cy = (colour(desc[k]) for k in ("colour", "right", "bottom"))
    return tuple(c0[i] + (cx[i] - c0[i]) * x / (w - 1) + (cy[i] - c0[i]) * y / (h - 1) for i in range(4))


def expected_rgba(desc, x, y):
    """The drawn colour at pixel (x, y) from the top-left, outside the label box."""
    w, h = desc["size"]
    kind = desc["kind"]
    if kind in world_art().KINDS:
        return world_art().expected_rgba(desc, x, y)
    if kind == "gradient":
        return tuple(min(255, max(0, int(round(c)))) for c in gradient_rgba(desc, x, y))
    if kind == "solid":
        return colour(desc["colour"])
    if kind == "disc":
        d = ((x + 0.5 - w / 2.0) ** 2 + (y + 0.5 - h / 2.0) ** 2) ** 0.5 / w
        return colour(desc["colour"] if desc.get("inner", 0) <= d <= desc["radius"] else desc["pad"])
    if kind == "nine":
        bw, bh = w // 3, h // 3
        inside = bw <= x < w - bw and bh <= y < h - bh
        return colour(desc["centre"] if inside else desc["border"])
    if kind == "bubble":
        if y * 32 < h * 27:
            return colour(desc["colour"])
        return colour(desc["tail"] if w * 7 <= x * 16 < w * 9 else desc["pad"])
    cw, ch = desc["cell"]
    if x >= (w // cw) * cw or y >= (h // ch) * ch:
        return colour(desc["pad"])
    return colour(desc["colours"][(y // ch) * (w // cw) + x // cw])


def draw(file_id, desc, label=False):
    w, h = desc["size"]
    kind = desc["kind"]
    if kind in world_art().KINDS:
        return world_art().draw(file_id, desc)
    if kind == "solid":
        image = Image.new("RGBA", (w, h), colour(desc["colour"]))
    elif kind in ("gradient", "disc", "bubble"):
        image = Image.new("RGBA", (w, h))
        image.putdata([expected_rgba(desc, x, y) for y in range(h) for x in range(w)])
    elif kind == "nine":
        image = Image.new("RGBA", (w, h), colour(desc["border"]))
        bw, bh = w // 3, h // 3
        ImageDraw.Draw(image).rectangle([bw, bh, w - bw - 1, h - bh - 1], fill=colour(desc["centre"]))
    else:
        image = Image.new("RGBA", (w, h), colour(desc.get("pad", "#00000000")))
        cw, ch = desc["cell"]
        d = ImageDraw.Draw(image)
        for i, c in enumerate(desc["colours"]):
            x, y = (i % (w // cw)) * cw, (i // (w // cw)) * ch
            d.rectangle([x, y, x + cw - 1, y + ch - 1], fill=colour(c))
    x0, y0, x1, y1 = label_box(desc)
    if label and x1 > x0:
        # Pillow's built-in bitmap font: the id, clipped to the label box.
        text = Image.new("RGBA", (x1 - x0, y1 - y0), (0, 0, 0, 0))
        ImageDraw.Draw(text).text((1, 0), str(file_id), fill=(0, 0, 0, 255))
        image.alpha_composite(text, (x0, y0))
    return image


def run_kvimg(kvimg, *args):
    """Runs one kvimg command line in a running batch of the tool
    (tool_batch.ToolBatch)."""
    code, _, err = kvimg.run(*args)
    if code != 0:
        raise ArtError("kvimg %s failed (exit %d): %s" % (" ".join(args), code, err.strip()))


def write_texture(kvimg, image, path, work, fmt=FORMATS[0]):
    tga = os.path.join(work, "art.tga")
    image.save(tga)
    run_kvimg(kvimg, "-f", fmt, tga, path)


def read_back(kvimg, path, size, work):
    """The picture of a texture file as the engine's reader decodes it (kvimg,
    a running batch of the tool, writes its pixels raw: B, G, R, A bytes, the
    top row first)."""
    raw = os.path.join(work, "back.raw")
    run_kvimg(kvimg, "-f", "ARGB 8888", path, raw)
    with open(raw, "rb") as f:
        data = f.read()
    if len(data) != size[0] * size[1] * 4:
        raise ArtError("%s decodes to %d bytes, not %dx%d pixels" % (path, len(data), size[0], size[1]))
    return Image.frombytes("RGBA", size, data, "raw", "BGRA")


# The most a DXT1 file's decoded channel may differ from the drawing: the
# block codec keeps 5-6-5 colours and may pick a blend of two for a block.
DXT1_TOLERANCE = 8


def same_pixels(back, image, fmt):
    """Whether a read-back picture is the drawing: exactly, or for DXT1
    within DXT1_TOLERANCE on every channel (alpha exactly)."""
    if fmt != "DXT1":
        return back.tobytes() == image.tobytes()
    a, b = back.tobytes(), image.tobytes()
    return len(a) == len(b) and all(abs(x - y) <= (0 if i % 4 == 3 else DXT1_TOLERANCE)
                                    for i, (x, y) in enumerate(zip(a, b)))


def generate(art, kvimg, out, check_back=False, label=False):
    """Writes every picture (with its id label when label); returns the paths
    by id. With check_back, raises ArtError when a file does not decode to
    the drawn pixels."""
    os.makedirs(out, exist_ok=True)
    paths = {}
    # One kvimg process for every picture.
    with tempfile.TemporaryDirectory() as work, tool_batch.ToolBatch(kvimg) as batch:
        for file_id in sorted(art):
            image = draw(file_id, art[file_id], label)
            path = os.path.join(out, "%d.dds" % file_id)
            write_texture(batch, image, path, work, art[file_id].get("format", FORMATS[0]))
            if check_back:
                back = read_back(batch, path, image.size, work)
                if back.size != image.size or not same_pixels(back, image, art[file_id].get("format")):
                    raise ArtError("picture %d does not decode to the drawn pixels" % file_id)
            paths[file_id] = path
    return paths


def main(argv):
    parser = argparse.ArgumentParser(description="Draws the interface art.")
    parser.add_argument("--art", required=True)
    parser.add_argument("--kvimg", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--label", action="store_true")
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return 2 if e.code else 0
    try:
        generate(load(args.art), args.kvimg, args.out, args.check, args.label)
    except (ArtError, OSError, ValueError, KeyError, RuntimeError) as e:
        print("UiArtGen: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
