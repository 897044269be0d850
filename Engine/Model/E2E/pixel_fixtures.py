#!/usr/bin/env python3
"""The archive of the model pixel test (MdlPixelTest.cpp), written with the
project's writers: a DXT1 texture made by kvimg from a TGA image of one
colour on the RGB 565 grid (so its blocks decode exactly), a skinned model
of two bones by Tools/MdlWrite.py, and a model without geometry (the
placeholder); stored with kvarc in one archive. The numbers of the scene
(camera, light, placements) are here too: the numpy model
(pixel_model.py) and the test read the same ones.

  pixel_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', 'Tests'))
import MdlWrite  # noqa: E402
from cache_fixtures import encoded, _skeleton  # noqa: E402
from set_fixtures import add_texture, new_archive  # noqa: E402

TEXTURE = 7011
TEXTURE_RGB = (0xE7, 0xA2, 0x42)   # on the RGB 565 grid
SKINNED = 7210
PLACEHOLDER = 7211

# The skinned model: two quads facing -y, the left one on bone 0 and the
# right one on bone 1. Bone 1 (rest position BASE1) turns about z and
# moves up (-z) over one second; the test poses it at a quarter second.
QUAD_LEFT = [(-40.0, -70.0), (-5.0, -70.0), (-5.0, -10.0), (-40.0, -10.0)]    # (x, z) corners
QUAD_RIGHT = [(5.0, -70.0), (40.0, -70.0), (40.0, -10.0), (5.0, -10.0)]
BASE1 = (5.0, 0.0, -40.0)
TURN_DEGREES = 40.0
RISE = (0.0, 0.0, -20.0)
POSE_UNITS = 25000


def axis_quat(axis, degrees):
    h = math.radians(degrees) / 2
    return [a * math.sin(h) for a in axis] + [math.cos(h)]


def _quad(corners, group):
    # Texture coordinates inside (0, 1): the texture is one colour anyway.
    uvs = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]
    return [{'position': [x, 0.0, z], 'normal': [0.0, -1.0, 0.0], 'uv': [list(uv)], 'group': group}
            for (x, z), uv in zip(corners, uvs)]


SKINNED_DESC = {
    'texture_names': [encoded(TEXTURE)],
    'geometry': {
        # Stage flags 0x000A: the texture modulated by the vertex colour.
        'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}]}],
        'materials2': [], 'stages2': [], 'value_pairs': [],
        'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                     'vertices': _quad(QUAD_LEFT, 0) + _quad(QUAD_RIGHT, 1),
                     'lods': [[0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]] * 3,
                     'groups': [1, 1], 'bones': [0, 1]}],
    },
    'skeleton': dict(_skeleton(), bones=[
        {'position': [0.0, 0.0, 0.0], 'flags': 0},
        {'position': list(BASE1), 'flags': 0,
         'translation': [[0, [0.0, 0.0, 0.0]], [100000, list(RISE)]],
         'rotation': [[0, [0.0, 0.0, 0.0, 1.0]], [100000, axis_quat([0, 0, 1], TURN_DEGREES)]]}]),
}
PLACEHOLDER_DESC = {'skeleton': _skeleton()}

# The scene: the skinned model at SKINNED_AT, the placeholder at
# PLACEHOLDER_AT, default axes; a camera looking along +y with up -z; one
# directional light with an ambient colour in the models' light zone.
SKINNED_AT = (-20.0, 0.0, 0.0)
PLACEHOLDER_AT = (110.0, 60.0, 0.0)
EYE = (0.0, -400.0, -40.0)
TARGET = (0.0, 0.0, -40.0)
UP = (0.0, 0.0, -1.0)
FOV = 0.6            # diagonal, radians
FAR = 2000.0
WIDTH, HEIGHT = 256, 192
CLEAR = 0xFF203048
SUN_COLOUR = 0x00C0B0A0
SUN_AMBIENT = 0x00303030
SUN_DIRECTION = (0.3, 0.8, 0.2)   # the way the light travels


def main(outdir, kvimg, kvarc):
    archive = new_archive(outdir, kvarc)
    add_texture(archive, outdir, TEXTURE, TEXTURE_RGB, kvimg, kvarc)
    MdlWrite.store(MdlWrite.build(SKINNED_DESC), archive, SKINNED, kvarc)
    MdlWrite.store(MdlWrite.build(PLACEHOLDER_DESC), archive, PLACEHOLDER, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
