#!/usr/bin/env python3
"""The archive, the worlds and the scene of the avatar frame device test
(AvFrameE2ETest.cpp), written with the project's writers: a red box model
(Tools/MdlWrite.py, with the gadget and item link points) over a DXT1
texture made by kvimg, the items' glow model (a small box under the
ground), and two worlds of Tools/MapWorld.py cut down to the
ground alone (no props, cover, shores or occluders): one flat, one sloping
along x, and the characters' blob shadow texture (a white disc on black,
DXT1 by kvimg) and the health bar's texture (four rows of one colour
each). av_frame_model.py and the test read the same numbers.

  av_frame_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat, OUTDIR/flat.unpacked, OUTDIR/slope.unpacked and
OUTDIR/scene.txt (the camera, then one line per avatar: kind agent x y).
"""

import copy
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'Tests'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
sys.dont_write_bytecode = True
import MapWorld  # noqa: E402
import MdlWrite  # noqa: E402
import kvarc_list  # noqa: E402
from set_fixtures import add_texture, new_archive, store_file, textured_box, tga  # noqa: E402

BOX = 7620
# The walkers' model: a long box (LONG_HALF along x either way of the agent,
# LONG_WIDTH across either way), so that its facing shows.
LONG = 7622
LONG_HALF, LONG_WIDTH = 60.0, 20.0
GLOW = 23098         # the items' glow model: a small box wholly under the ground
TEXTURE = 7621
TEXTURE_RGB = (0xFF, 0x00, 0x00)
# The box in model units (z grows downwards: its top is at z = -BOX_TOP).
HALF = 40.0
BOX_TOP = 100.0
# The characters' blob shadow texture: BLOB_SIZE texels a side, white
# (the full shade) inside a disc of BLOB_DISC (in texture widths about the
# centre), black (no shade) outside it. The box models' cylinder 1 has the
# radius BLOB_CYLINDER: the blob's radius is three quarters of it.
BLOB = 9087
BLOB_SIZE = 64
BLOB_DISC = 0.375
BLOB_CYLINDER = 160.0
BLOB_RADIUS = 0.75 * BLOB_CYLINDER
# The characters' health bar texture: 256 x 128 texels, four rows of 32:
# the overlay of a bar at its own size (row 0) and enlarged (row 1), the
# filled part (row 2) and the empty rest (row 3); uncompressed, each row
# one colour (r, g, b, a).
BAR = 95099
BAR_ROWS = [(128, 0, 0, 255), (0, 0, 128, 255), (0, 128, 0, 255), (64, 64, 64, 255)]
# The link points the gadgets and items carry.
LINKS = [0x0932B878, 0x5F19EA9B]
WIDTH, HEIGHT = 256, 192
FOV = 0.9
UP = (0.0, 0.0, -1.0)
CLEAR = 0xFF406080   # the frames' clear colour
GROUND = -128        # the flat ground's height
SLOPE = 16           # the slope's rise (units) per 96-unit sample along x
EYE = (0.0, -1000.0, -780.0)
TARGET = (0.0, 0.0, -128.0)
# Six gadgets (agents 101-106) in the near row, six items (201-206) in
# the far one.
GADGETS = [(101 + i, -375.0 + 150.0 * i, -200.0) for i in range(6)]
ITEMS = [(201 + i, -375.0 + 150.0 * i, 200.0) for i in range(6)]


def heights(kind, n):
    """The ground's samples (rows from the north): flat, or rising along x
    (z falls by SLOPE per column)."""
    return [[GROUND - (SLOPE * (c - n // 2) if kind == 'slope' else 0) for c in range(n)] for _ in range(n)]


def world(kind):
    """The generated world of two chunks a side with the ground alone."""
    w = MapWorld.generate(2, 5)
    desc = copy.deepcopy(w.desc)
    n = desc['terrain']['width']
    desc['terrain']['heights'] = heights(kind, n)
    desc['terrain']['surface_index'] = [[0] * n for _ in range(n)]
    desc['props'] = {'props': [], 'keys': []}
    desc['zones'] = {'defs': [], 'models': {'indexes': [], 'codes': []}, 'zones': []}
    desc['shores'] = []
    desc['occluders'] = []
    return MapWorld.from_description(desc)


def box_desc(glow=False, long=False):
    extent = ((-4.0, 4.0), (-4.0, 4.0), (60.0, 68.0)) if glow else ((-HALF, HALF), (-HALF, HALF), (-BOX_TOP, 0.0))
    if long:
        extent = ((-LONG_HALF, LONG_HALF), (-LONG_WIDTH, LONG_WIDTH), (-BOX_TOP, 0.0))
    return dict(textured_box(TEXTURE, *extent),
                skeleton={'sequences': [{'id': 1, 'start': 0, 'end': 100000}], 'bones': [{'flags': 0}],
                          'cylinders': [{'slot': 0, 'radius': HALF * 1.5, 'top': BOX_TOP, 'bottom': 0.0},
                                        {'slot': 1, 'radius': BLOB_CYLINDER, 'top': BOX_TOP, 'bottom': 0.0}],
                          'links': [{'key': k, 'values': [0.0, 0.0, -BOX_TOP / 2, 0.0, 0.0]} for k in LINKS],
                          'flags': 0x04, 'impostor_distance': 0.0})


def add_blob(archive, outdir, kvimg, kvarc):
    """The blob shadow texture: a white disc on black, DXT1 by kvimg."""
    half = BLOB_SIZE / 2.0
    pixels = [[(255, 255, 255, 255) if (x + 0.5 - half) ** 2 + (y + 0.5 - half) ** 2 <= (BLOB_DISC * BLOB_SIZE) ** 2
               else (0, 0, 0, 255) for x in range(BLOB_SIZE)] for y in range(BLOB_SIZE)]
    image = os.path.join(outdir, '%d.tga' % BLOB)
    dds = os.path.join(outdir, '%d.dds' % BLOB)
    tga(image, None, BLOB_SIZE, pixels=pixels)
    subprocess.run([kvimg, '-f', 'DXT1', image, dds], check=True, stdout=subprocess.DEVNULL)
    store_file(archive, BLOB, dds, kvarc)


def add_bar(archive, outdir, kvimg, kvarc):
    """The health bar texture: its four rows, ARGB 8888 by kvimg."""
    pixels = [[BAR_ROWS[y // 32]] * 256 for y in range(128)]
    image = os.path.join(outdir, '%d.tga' % BAR)
    dds = os.path.join(outdir, '%d.dds' % BAR)
    tga_rect(image, pixels)
    subprocess.run([kvimg, '-f', 'ARGB 8888', image, dds], check=True, stdout=subprocess.DEVNULL)
    store_file(archive, BAR, dds, kvarc)


def tga_rect(path, pixels):
    """A 32-bit TGA of pixels (rows top to bottom of (r, g, b, a))."""
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, len(pixels[0]), len(pixels), 32, 8)
    body = b''.join(bytes((b, g, r, a)) for row in reversed(pixels) for r, g, b, a in row)
    with open(path, 'wb') as f:
        f.write(header + body)


def main(outdir, kvimg, kvarc):
    archive = new_archive(outdir, kvarc)
    # The files are stored by one kvarc run at the end.
    with kvarc_list.batch(kvarc, archive):
        add_texture(archive, outdir, TEXTURE, TEXTURE_RGB, kvimg, kvarc)
        add_blob(archive, outdir, kvimg, kvarc)
        add_bar(archive, outdir, kvimg, kvarc)
        MdlWrite.store(MdlWrite.build(box_desc()), archive, BOX, kvarc)
        MdlWrite.store(MdlWrite.build(box_desc(glow=True)), archive, GLOW, kvarc)
        MdlWrite.store(MdlWrite.build(box_desc(long=True)), archive, LONG, kvarc)
    for kind in ('flat', 'slope'):
        with open(os.path.join(outdir, kind + '.unpacked'), 'wb') as f:
            f.write(world(kind).unpacked())
    with open(os.path.join(outdir, 'scene.txt'), 'w') as f:
        f.write('camera %g %g %g %g %g %g\n' % (EYE + TARGET))
        for kind, rows in (('gadget', GADGETS), ('item', ITEMS)):
            for agent, x, y in rows:
                f.write('%s %d %g %g\n' % (kind, agent, x, y))
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
