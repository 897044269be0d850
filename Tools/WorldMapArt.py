#!/usr/bin/env python3
"""Draws the world map's pictures by archive file id (Pillow): the tiles of
the world map tile table (Products/Kv/Text/ConstWorld.txt: per world and
zoom a list of file ids, column + columns x row), the map images of the
missions that name one (mission word 26, ConstMission.txt), and the fog
ramp (file 52024). UiArtGen.py writes them (tiles and map images as DXT1
DDS files through kvimg, the ramp as ARGB 8888) and UiPack.py packs them.

    WorldMapArt.py --kvimg KVIMG --out DIR [--select SELECT] [--check]

SELECT (a JSON file, or JSON text starting with "{"; by default
Tools/UiContent/worldmap.json) chooses the pictures:

    {"tiles": [{"world": 1},                               every zoom of world 1
               {"world": 0, "zoom": 0, "columns": [0, 2], "rows": [0, 1]}],
     "missions": [1],                                     map images of world 1's missions naming one
     "images": [{"id": 330200, "mission": 7, "size": [600, 300]}],   a map image of a given size
     "ramp": true}

A tile is 512 x 512 texels: a checker of 32 x 32 squares (one explored
cell of a detail tile) in the tile's two colours (tile_colours(): from its
world, zoom, column and row), with a label "W.Z C,R" in black at its
top-left corner. A map image is as large as its mission's first area
rectangle (rounded up to multiples of 4), a checker of 16 x 16 squares in
the mission's colours, labelled "M<id>". Every colour is exact in RGB 565
and every 4 x 4 block is one colour (the label is drawn four times
enlarged on the block grid), so each block of the DXT1 files decodes to
one colour close to the drawing's (the engine's block codec may pick a
blend of two 5-6-5 colours). The ramp is a 4 x 4 gradient whose alpha runs from 0 at the
top-left to 255 at the bottom-right texel (0, 85, 170, 255 down the
diagonal, the texels the fog samples at (f, f)), white.

DIR receives one "<id>.dds" per picture (UiArtGen's naming). --check reads
every file back through kvimg and compares it with the drawing.

As a module: select() gives UiArtGen's descriptions by id, and draw(),
label_box(), expected_rgba() and tile_colours() serve UiArtGen and the
pixel models.
"""
import argparse
import json
import os
import sys

from PIL import Image, ImageDraw, ImageFont

TOOLS = os.path.dirname(os.path.abspath(__file__))
TEXT = os.path.join(TOOLS, "..", "Products", "Kv", "Text")
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

# The kinds this module draws for UiArtGen, and the fog ramp's file id.
KINDS = ("worldtile", "mapimage")
RAMP_FILE = 52024
TILE_SIDE = 512
TILE_SQUARE = 32
IMAGE_SQUARE = 16
LABEL_SCALE = 4
DEFAULT_SELECT = os.path.join(TOOLS, "UiContent", "worldmap.json")


class WorldArtError(Exception):
    pass


def tables():
    """(world records, tile lists {(world, zoom): [file ids]}, mission records) of the constant tables."""
    if TEXT not in sys.path:
        sys.path.insert(0, TEXT)
    sys.dont_write_bytecode = True
    import ConstTablesGen  # noqa: E402
    t = ConstTablesGen.read([os.path.join(TEXT, "ConstWorld.txt"), os.path.join(TEXT, "ConstMission.txt")])
    return [w["words"] for w in t["kConstWorlds"].data], t["tiles"].data, t["missions"].data


def q565(r, g, b):
    """The colour as RGB 565 keeps it (each channel's bits repeated), opaque."""
    r5, g6, b5 = min(r, 255) >> 3, min(g, 255) >> 2, min(b, 255) >> 3
    return ((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2), 255)


def tile_colours(world, zoom, column, row):
    """The two colours of a tile's checker."""
    r, g, b = 64 + 40 * (column % 5), 64 + 40 * (row % 5), 40 + 48 * zoom + 12 * world
    return q565(r, g, b), q565(r + 24, g + 24, b + 24)


def mission_colours(mission):
    r, g, b = 96 + 13 * (mission % 11), 80 + 17 * (mission % 7), 120 + 9 * (mission % 13)
    return q565(r, g, b), q565(r - 48, g - 48, b - 48)


def _label_text(desc):
    if desc["kind"] == "worldtile":
        return "%d.%d %d,%d" % (desc["world"], desc["zoom"], desc["column"], desc["row"])
    return "M%d" % desc["mission"]


def _label(desc):
    """The label's mask (an "L" image, 255 where it is black), drawn small."""
    text = _label_text(desc)
    font = ImageFont.load_default()
    x0, y0, x1, y1 = ImageDraw.Draw(Image.new("L", (1, 1))).textbbox((0, 0), text, font=font)
    mask = Image.new("L", (x1 + 2, y1 + 2), 0)
    ImageDraw.Draw(mask).text((1, 1), text, fill=255, font=font)
    return mask


def label_box(desc):
    """The box (x0, y0, x1, y1; texels from the top-left, end exclusive) the label may touch."""
    w, h = desc["size"]
    mw, mh = _label(desc).size
    return (0, 0, min(w, mw * LABEL_SCALE), min(h, mh * LABEL_SCALE))


def _colours(desc):
    if desc["kind"] == "worldtile":
        return tile_colours(desc["world"], desc["zoom"], desc["column"], desc["row"])
    return mission_colours(desc["mission"])


def _square(desc):
    return TILE_SQUARE if desc["kind"] == "worldtile" else IMAGE_SQUARE


def expected_rgba(desc, x, y):
    """The drawn colour at texel (x, y) from the top-left, outside the label box."""
    a, b = _colours(desc)
    s = _square(desc)
    return a if (x // s + y // s) % 2 == 0 else b


def draw(file_id, desc):
    w, h = desc["size"]
    a, b = _colours(desc)
    s = _square(desc)
    image = Image.new("RGBA", (w, h), a)
    d = ImageDraw.Draw(image)
    for y in range(0, h, s):
        for x in range(0, w, s):
            if (x // s + y // s) % 2:
                d.rectangle([x, y, x + s - 1, y + s - 1], fill=b)
    small = _label(desc)
    mask = small.resize((small.size[0] * LABEL_SCALE, small.size[1] * LABEL_SCALE), Image.NEAREST)
    x1, y1 = min(w, mask.size[0]), min(h, mask.size[1])
    image.paste((0, 0, 0, 255), (0, 0, x1, y1), mask.crop((0, 0, x1, y1)))
    return image


def check(file_id, desc):
    """Raises WorldArtError when a description cannot be drawn."""
    w, h = desc["size"]
    if desc.get("format") != "DXT1":
        raise WorldArtError("picture %d: world map pictures are DXT1" % file_id)
    if desc["kind"] == "worldtile":
        if (w, h) != (TILE_SIDE, TILE_SIDE):
            raise WorldArtError("picture %d: a tile is %d x %d" % (file_id, TILE_SIDE, TILE_SIDE))
        for key in ("world", "zoom", "column", "row"):
            if not isinstance(desc.get(key), int):
                raise WorldArtError("picture %d: a tile gives its %s" % (file_id, key))
    elif not isinstance(desc.get("mission"), int):
        raise WorldArtError("picture %d: a map image gives its mission" % file_id)


def _tile_desc(world, zoom, column, row):
    return {"size": [TILE_SIDE, TILE_SIDE], "kind": "worldtile", "format": "DXT1", "world": world, "zoom": zoom,
            "column": column, "row": row}


RAMP = {"size": [4, 4], "kind": "gradient", "colour": "#ffffff00", "right": "#ffffff80", "bottom": "#ffffff7f"}

# The world record's words of each zoom's columns and rows.
GRID_WORDS = {0: (1, 2), 1: (3, 4), 2: (6, 7)}


def select(selection):
    """UiArtGen's descriptions {file id: description} of a selection (a dict)."""
    worlds, tiles, missions = tables()
    out = {}

    def add(file_id, desc):
        if file_id in out:
            raise WorldArtError("file %d is chosen twice" % file_id)
        out[file_id] = desc

    for part in selection.get("tiles", []):
        world = part["world"]
        zooms = [part["zoom"]] if "zoom" in part else [0, 1, 2]
        for zoom in zooms:
            ids = tiles.get((world, zoom))
            if ids is None:
                raise WorldArtError("world %d has no tiles at zoom %d" % (world, zoom))
            cw, rw = GRID_WORDS[zoom]
            columns, rows = worlds[world][cw], worlds[world][rw]
            c0, c1 = part.get("columns", [0, columns - 1])
            r0, r1 = part.get("rows", [0, rows - 1])
            if not (0 <= c0 <= c1 < columns and 0 <= r0 <= r1 < rows):
                raise WorldArtError("world %d zoom %d: cells outside its %d x %d grid" % (world, zoom, columns, rows))
            for row in range(r0, r1 + 1):
                for column in range(c0, c1 + 1):
                    add(ids[column + columns * row], _tile_desc(world, zoom, column, row))
    for world in selection.get("missions", []):
        for m in missions:
            if m["value1"] != world or m["fileId2"] == 0:
                continue
            left, top, right, bottom = m["rect1"]
            size = [max(4, (right - left + 3) // 4 * 4), max(4, (bottom - top + 3) // 4 * 4)]
            add(m["fileId2"], {"size": size, "kind": "mapimage", "format": "DXT1", "mission": m["id"]})
    # Map images of a given size (whole blocks), drawn in a mission's colours.
    for part in selection.get("images", []):
        w, h = part["size"]
        if w <= 0 or h <= 0 or w % 4 or h % 4:
            raise WorldArtError("image %d: %d x %d is not whole 4 x 4 blocks" % (part["id"], w, h))
        add(part["id"], {"size": [w, h], "kind": "mapimage", "format": "DXT1", "mission": part["mission"]})
    if selection.get("ramp"):
        add(RAMP_FILE, dict(RAMP))
    return out


def load_selection(text_or_path):
    if text_or_path.lstrip().startswith("{"):
        return json.loads(text_or_path)
    with open(text_or_path, encoding="utf-8") as f:
        return json.load(f)


def main(argv):
    parser = argparse.ArgumentParser(description="Draws the world map's pictures.")
    parser.add_argument("--kvimg", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--select", default=DEFAULT_SELECT)
    parser.add_argument("--check", action="store_true")
    try:
        args = parser.parse_args(argv)
    except SystemExit as e:
        return 2 if e.code else 0
    import UiArtGen  # noqa: E402
    try:
        UiArtGen.generate(select(load_selection(args.select)), args.kvimg, args.out, args.check)
    except (WorldArtError, UiArtGen.ArtError, OSError, ValueError, KeyError) as e:
        print("WorldMapArt: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
