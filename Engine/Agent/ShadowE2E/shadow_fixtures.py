#!/usr/bin/env python3
"""The archive and the numbers of the projected-shadow device test
(AvShadowE2ETest.cpp): a closed box model written by Tools/MdlWrite.py with
one DXT1 texture (kvimg, kvarc), the scene's placement and the scripted sun
and light records. shadow_model.py and the test read the same numbers.

  shadow_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'Tests'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
import MdlWrite  # noqa: E402
import kvarc_list  # noqa: E402
from cache_fixtures import _skeleton  # noqa: E402
from set_fixtures import add_texture, new_archive, textured_box  # noqa: E402

TEXTURE = 7611
TEXTURE_RGB = (0x42, 0x82, 0x21)   # any colour: fog paints the silhouette white
BOX = 7610
# The box in model units (z grows downwards: the top is at z = -BOX_Z[1]),
# off-centre along x and y so that a mirrored silhouette shows (the map
# shows texel row 0 at the rectangle's largest y).
BOX_X = (-24.0, 14.0)
BOX_Y = (-18.0, 10.0)
BOX_Z = (-56.0, 0.0)
POSITION = (300.0, 200.0, 0.0)
# The sun's elevation (degrees) and the current light record: colour A,
# intensity a, colour B, intensity b (RGB bytes).
SUN_DEGREES = 52.0
COLOUR_A = (0x60, 0xA0, 0x30)
A = 0.1
COLOUR_B = (0xF0, 0xE0, 0xD0)   # k = 0.568: below the cap, every weight counts
B = 0.6
CAMERA_DISTANCE = 1100.0   # f = (1500 - d) x 0.002 = 0.8


def box_desc():
    return dict(textured_box(TEXTURE, BOX_X, BOX_Y, BOX_Z), skeleton=_skeleton(top=56.0, bottom=0.0, radius=30.0))


def main(outdir, kvimg, kvarc):
    archive = new_archive(outdir, kvarc)
    # Both files are stored by one kvarc run at the end.
    with kvarc_list.batch(kvarc, archive):
        add_texture(archive, outdir, TEXTURE, TEXTURE_RGB, kvimg, kvarc)
        MdlWrite.store(MdlWrite.build(box_desc()), archive, BOX, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
