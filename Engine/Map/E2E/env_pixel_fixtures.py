#!/usr/bin/env python3
"""The files of the environment pixel test (EnvPixelTest.cpp): the model
archive of Engine/Model/E2E/pixel_fixtures.py (its skinned model, camera
and sun) and an Environment chunk body written by Tools/MapWrite.py: a
default record whose fog is near the camera and one circular volume with
a soft rim that sets fog and the sun light group. The numbers here are
shared by the numpy model (env_pixel_model.py) and the test.

The whole-map check: a box model (Tools/MdlWrite.py, the same texture)
8000 units from its own camera, and two map files (Tools/MapWrite.py)
whose Environment chunk is the same volume with fog ranges around that
distance: one of level 2 and one of level 3 (above 2 the model layer
builds its materials with the doubled texture modulation).

  env_pixel_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat, OUTDIR/env.bin, OUTDIR/env2.map and OUTDIR/env3.map.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'Tests'))
import MapWrite  # noqa: E402
import MdlWrite  # noqa: E402
import pixel_fixtures  # noqa: E402
from cache_fixtures import _skeleton  # noqa: E402

NONE = 0xFFFF
# Fog entries: R, G, B, start, end, fade near, fade far. The skinned model
# is about 400 units from the camera, so both ranges fog it part way; equal
# fade distances leave the device's fade off (plain linear fog).
FOG_DEFAULT = [40, 60, 200, 200, 1200, 0, 0]
FOG_VOLUME = [220, 200, 30, 0, 500, 0, 0]
# The volume: a circle at the origin, full weight within INNER, falling to
# 0 at OUTER.
INNER, OUTER = 1000, 3000
# Sun light groups: R, G, B, intensity / 256, second R, G, B, second
# intensity / 256. The model is drawn in the environment's sun zone: the
# second colour is its ambient light, the first its directional light
# along (cos a, 0, sin a), a = ANGLE x pi / 128.
SUN_DEFAULT = [200, 180, 160, 200, 60, 50, 40, 160]
SUN_VOLUME = [40, 200, 90, 230, 90, 30, 110, 200]
ANGLE = 16
TABLES = {'fog': [[0] * 7, FOG_DEFAULT, FOG_VOLUME], 'sun': [[0] * 8, SUN_DEFAULT, SUN_VOLUME],
          'names': [[NONE]]}
ENV = {'variant': 0, 'tables': TABLES,
       'default': {'refs': [0, 0, 1, 1, 0, 0, 0, 0], 'angle': ANGLE},
       'volumes': [{'refs': [0, 0, 2, 2, 0, 0, 0, 0], 'centre': [0, 0], 'radii': [INNER, OUTER]}]}

# The whole map. The box: an axis-aligned box model of BOX_HALF x BOX_HALF
# x BOX_HEIGHT at BOX_AT (its base at z = 0, up is -z), seen from 8000
# units above its -x, -y side; the sun (ANGLE) lights its -x face fully,
# its top face in part and its -y face not at all.
BOX = 7290
BOX_AT = (0.0, 0.0, 0.0)
BOX_HALF, BOX_HEIGHT = 600.0, 1200.0
BOX_TARGET = (0.0, 0.0, -600.0)
BOX_DISTANCE = 8000.0
BOX_VIEW = (-0.45, -0.8, -0.4)   # from the target towards the eye
BOX_FAR = 20000.0
BOX_WIDTH, BOX_HEIGHT_PX = 160, 120
# Fog about the box's depth: the default fogs it in part, the volume
# almost wholly.
FOG_DEFAULT_FAR = [40, 60, 200, 4000, 14000, 0, 0]
FOG_VOLUME_FAR = [220, 200, 30, 2000, 9000, 0, 0]
RECT = [-24576.0, -24576.0, 24576.0, 24576.0]
ENV_FAR = dict(ENV, tables=dict(TABLES, fog=[[0] * 7, FOG_DEFAULT_FAR, FOG_VOLUME_FAR]))


def box_eye():
    n = math.sqrt(sum(v * v for v in BOX_VIEW))
    return tuple(t + BOX_DISTANCE * v / n for t, v in zip(BOX_TARGET, BOX_VIEW))


def box_faces():
    """(name, four corners in drawing order, outward normal) of the box's
    six faces, corners counter-clockwise seen from outside."""
    h, z = BOX_HALF, -BOX_HEIGHT
    return [('-x', [(-h, -h, 0), (-h, -h, z), (-h, h, z), (-h, h, 0)], (-1, 0, 0)),
            ('+x', [(h, -h, 0), (h, h, 0), (h, h, z), (h, -h, z)], (1, 0, 0)),
            ('-y', [(-h, -h, 0), (h, -h, 0), (h, -h, z), (-h, -h, z)], (0, -1, 0)),
            ('+y', [(-h, h, 0), (-h, h, z), (h, h, z), (h, h, 0)], (0, 1, 0)),
            ('top', [(-h, -h, z), (h, -h, z), (h, h, z), (-h, h, z)], (0, 0, -1)),
            ('base', [(-h, -h, 0), (-h, h, 0), (h, h, 0), (h, -h, 0)], (0, 0, 1))]


def box_desc():
    uvs = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]
    vertices, indices = [], []
    # Written clockwise seen from outside: the device's front faces (the
    # back faces are culled).
    for _, corners, normal in box_faces():
        b = len(vertices)
        vertices += [{'position': list(map(float, c)), 'normal': list(map(float, normal)), 'uv': [list(uv)],
                      'group': 0} for c, uv in zip(corners[::-1], uvs)]
        indices += [b, b + 1, b + 2, b, b + 2, b + 3]
    skeleton = _skeleton(top=BOX_HEIGHT, radius=BOX_HALF * 1.5)
    return {'texture_names': [pixel_fixtures.encoded(pixel_fixtures.TEXTURE)],
            'geometry': {
                # Stage flags 0x000A: the texture modulated by the vertex colour.
                'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}]}],
                'materials2': [], 'stages2': [], 'value_pairs': [],
                'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                             'vertices': vertices, 'lods': [indices] * 3, 'groups': [1], 'bones': [0]}]},
            'skeleton': skeleton}


def map_desc(level):
    return {'params': {'rect': RECT, 'flags': level << 24}, 'environment': ENV_FAR}


def main(out_dir, kvimg, kvarc):
    body = MapWrite.environment_body(ENV)
    MapWrite.read_environment(body)   # the reader check
    with open(os.path.join(out_dir, 'env.bin'), 'wb') as f:
        f.write(body)
    for level in (2, 3):
        image = MapWrite.Map(map_desc(level)).unpacked()
        MapWrite.read(image)   # the reader check
        with open(os.path.join(out_dir, 'env%d.map' % level), 'wb') as f:
            f.write(image)
    pixel_fixtures.main(out_dir, kvimg, kvarc)
    MdlWrite.store(MdlWrite.build(box_desc()), os.path.join(out_dir, 'Kv.dat'), BOX, kvarc)


if __name__ == '__main__':
    main(*sys.argv[1:4])
