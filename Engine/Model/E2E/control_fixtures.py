#!/usr/bin/env python3
"""The archive and the scene of the 3-D model control's end-to-end test
(MdlControlE2ETest.cpp), written with the project's writers: the skinned
model of the model pixel test (pixel_fixtures.py) with a second sequence
(id 2, the second second of its tracks, in which bone 1 turns back past its
rest and sinks again) and its DXT1 texture, stored with kvarc in one
archive. The control places the model at the origin with the default axes
and lights it with one directional light of colour B (no ambient colour).

  control_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat.
"""
import copy
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pixel_fixtures as pf  # noqa: E402  (puts Tools/ on the path)
import MdlWrite  # noqa: E402
import kvarc_list  # noqa: E402
from set_fixtures import add_texture, new_archive  # noqa: E402

MODEL = 7212
TEXTURE = pf.TEXTURE
TEXTURE_RGB = pf.TEXTURE_RGB
QUAD_LEFT, QUAD_RIGHT, BASE1 = pf.QUAD_LEFT, pf.QUAD_RIGHT, pf.BASE1
# Bone 1's keys over both sequences: sequence 1 is [0, 100000), sequence 2
# [100000, 200000).
TRANSLATION = [[0, [0.0, 0.0, 0.0]], [100000, list(pf.RISE)], [200000, [0.0, 0.0, 10.0]]]
ROTATION = [[0, [0.0, 0.0, 0.0, 1.0]], [100000, pf.axis_quat([0, 0, 1], pf.TURN_DEGREES)],
            [200000, pf.axis_quat([0, 0, 1], -20.0)]]
SEQUENCES = [{'id': 1, 'start': 0, 'end': 100000}, {'id': 2, 'start': 100000, 'end': 200000}]

MODEL_DESC = copy.deepcopy(pf.SKINNED_DESC)
MODEL_DESC['skeleton']['bones'][1].update(translation=TRANSLATION, rotation=ROTATION)
MODEL_DESC['skeleton']['sequences'] = SEQUENCES

# The scene: the control fills the 160 x 120 screen; its camera, its
# 30-degree field of view along the diagonal and its far distance 1000.
SKINNED_AT = (0.0, 0.0, 0.0)
EYE = (0.0, -400.0, -40.0)
TARGET = (0.0, 0.0, -40.0)
UP = (0.0, 0.0, -1.0)
FOV = 0.5235988
WIDTH, HEIGHT = 160, 120
CLEAR = 0xFF203048
SUN_COLOUR = 0x00C0B0A0    # the light's colour B at intensity 1
SUN_AMBIENT = 0x00000000
SUN_DIRECTION = (0.3, 0.8, 0.2)   # the way the light travels


def main(outdir, kvimg, kvarc):
    archive = new_archive(outdir, kvarc)
    # Both files are stored by one kvarc run at the end.
    with kvarc_list.batch(kvarc, archive):
        add_texture(archive, outdir, TEXTURE, TEXTURE_RGB, kvimg, kvarc)
        MdlWrite.store(MdlWrite.build(MODEL_DESC), archive, MODEL, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
