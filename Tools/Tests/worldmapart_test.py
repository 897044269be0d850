#!/usr/bin/env python3
"""The world map's picture writer (WorldMapArt.py, written by UiArtGen.py
through kvimg) against two readers:

- kvimg (the engine's image reader) decodes every DXT1 file as libsquish,
  another library's block decoder, decodes the same blocks (to the rounding
  of the one-third blends, where decoders differ by 1);
- the decoded pictures are the drawings: every 4 x 4 block one colour,
  within the block codec's rounding of the drawn one (a tile's checker
  squares, its label, a map image's squares), the ramp exactly;
- the files are single-level DXT1 DDS files of the drawn sizes, at the file
  ids of the world map tile table, of the missions' word 26 and of the
  selection's map images of given sizes (600 x 300 and 256 x 256);
- selections outside a world's grid, naming a file twice, or an image of
  part blocks are refused.

usage: worldmapart_test.py TOOLS_DIR KVIMG
"""
import ctypes
import os
import struct
import sys
import tempfile

import numpy as np
from PIL import Image

tools, kvimg = sys.argv[1:3]
sys.dont_write_bytecode = True
sys.path.insert(0, tools)

import UiArtGen  # noqa: E402
import WorldMapArt  # noqa: E402
import tool_batch  # noqa: E402

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL", what)


squish = ctypes.CDLL("libsquish.so.0")
# squish::DecompressImage(u8* rgba, int width, int height, void const* blocks, int flags)
decompress = squish["_ZN6squish15DecompressImageEPhiiPKvi"]
decompress.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
K_DXT1 = 1


def dds(path):
    """(fourcc, width, height, levels, data) of a DDS file."""
    with open(path, "rb") as f:
        data = f.read()
    height, width = struct.unpack_from("<II", data, 12)
    levels = struct.unpack_from("<I", data, 28)[0]
    fourcc = data[84:88]
    return fourcc, width, height, max(levels, 1), data[128:]


def squish_rgba(width, height, blocks):
    out = ctypes.create_string_buffer(width * height * 4)
    decompress(out, width, height, blocks, K_DXT1)
    return np.frombuffer(out.raw, dtype=np.uint8).reshape(height, width, 4).astype(int)


def kvimg_rgba(batch, path, size, work):
    back = UiArtGen.read_back(batch, path, size, work)
    return np.array(back).astype(int)


_, tiles, missions = WorldMapArt.tables()
selection = {"tiles": [{"world": 0, "zoom": 0, "columns": [14, 15], "rows": [31, 31]},
                       {"world": 6, "zoom": 2, "columns": [1, 1], "rows": [3, 3]}],
             "missions": [5], "ramp": True,
             "images": [{"id": 330200, "mission": 7, "size": [600, 300]},
                        {"id": 330201, "mission": 8, "size": [256, 256]}]}
art = WorldMapArt.select(selection)
# World 0's detail grid is 16 x 32: the last row's last two tiles; world 6's
# zoom-2 grid is 2 x 4: its last tile.
expect(tiles[(0, 0)][14 + 16 * 31] in art and tiles[(0, 0)][15 + 16 * 31] in art, "world 0's tiles by the table")
expect(tiles[(6, 2)][1 + 2 * 3] in art, "world 6's zoom-2 tile by the table")
named = [m for m in missions if m["value1"] == 5 and m["fileId2"] != 0]
expect(len(named) > 0 and all(m["fileId2"] in art for m in named), "every world-5 mission naming an image")
expect(WorldMapArt.RAMP_FILE in art, "the ramp")
expect(art.get(330200, {}).get("size") == [600, 300] and art.get(330201, {}).get("size") == [256, 256],
       "the map images of given sizes")
expect(len(art) == 3 + len(named) + 1 + 2, "nothing else: %d" % len(art))
expect(len(WorldMapArt.select({"tiles": [{"world": 1}]})) == 32 + 2 + 2, "every zoom of world 1")

with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as work:
    paths = UiArtGen.generate(art, kvimg, out, check_back=True)
    with tool_batch.ToolBatch(kvimg) as batch:
        for file_id, desc in sorted(art.items()):
            drawn = np.array(UiArtGen.draw(file_id, desc)).astype(int)
            w, h = desc["size"]
            fourcc, width, height, levels, data = dds(paths[file_id])
            expect((width, height) == (w, h), "picture %d is %d x %d" % (file_id, width, height))
            back = kvimg_rgba(batch, paths[file_id], (w, h), work)
            if desc.get("format") != "DXT1":
                expect(np.array_equal(back, drawn), "picture %d reads back as drawn" % file_id)
                continue
            expect(fourcc == b"DXT1" and levels == 1, "picture %d is one level of DXT1 (%r, %d)" % (file_id, fourcc, levels))
            expect(len(data) >= w * h // 2, "picture %d holds its blocks" % file_id)
            ref = squish_rgba(w, h, data[:w * h // 2])
            expect(np.abs(back - ref).max() <= 1, "picture %d: kvimg and libsquish decode alike" % file_id)
            err = np.abs(ref - drawn)
            expect(err[..., :3].max() <= UiArtGen.DXT1_TOLERANCE and err[..., 3].max() == 0,
                   "picture %d within the codec's rounding (%d)" % (file_id, err.max()))
            blocks = ref.reshape(h // 4, 4, w // 4, 4, 4)
            uniform = (blocks == blocks[:, :1, :, :1, :]).all()
            expect(uniform, "picture %d: every 4 x 4 block is one colour" % file_id)
            # Outside the label, each square's colour is its drawn one, the squares alternating.
            x0, y0, x1, y1 = UiArtGen.label_box(desc)
            for (x, y) in ((w - 1, h - 1), (w // 2 + 3, h // 2 + 5), (w - 20, 7 if y1 <= 7 else y1 + 2)):
                if not (x0 <= x < x1 and y0 <= y < y1):
                    expect(tuple(drawn[y, x]) == UiArtGen.expected_rgba(desc, x, y),
                           "picture %d's drawing at %d, %d" % (file_id, x, y))
        # The ramp's diagonal, where the fog samples it: 0, 85, 170, 255.
        ramp = kvimg_rgba(batch, paths[WorldMapArt.RAMP_FILE], (4, 4), work)
        expect([int(ramp[i, i, 3]) for i in range(4)] == [0, 85, 170, 255], "the ramp's diagonal %r"
               % [int(ramp[i, i, 3]) for i in range(4)])
        expect((ramp[..., :3] == 255).all(), "the ramp is white")

# Selections the writer refuses.
for bad, what in (({"tiles": [{"world": 0, "zoom": 0, "columns": [15, 16]}]}, "a column past the grid"),
                  ({"tiles": [{"world": 7, "zoom": 0}]}, "world 7 has no tiles"),
                  ({"tiles": [{"world": 1, "zoom": 1}, {"world": 1, "zoom": 1}]}, "a tile twice"),
                  ({"images": [{"id": 330202, "mission": 7, "size": [602, 300]}]}, "an image of part blocks")):
    try:
        WorldMapArt.select(bad)
        expect(False, "refused: " + what)
    except WorldMapArt.WorldArtError:
        pass

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
