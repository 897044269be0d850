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
import MdlPack  # noqa: E402
import MdlWrite  # noqa: E402
import kvarc_list  # noqa: E402
from cache_fixtures import encoded, _skeleton  # noqa: E402
from set_fixtures import add_texture, new_archive  # noqa: E402

TEXTURE = 7011
TEXTURE_RGB = (0xE7, 0xA2, 0x42)   # on the RGB 565 grid
SKINNED = 7210
# The same model stored only in its packed form (stream 0, Tools/MdlPack.py):
# the model cache unpacks it on first use.
SKINNED_PACKED = 7212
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


# The combined character (MdlPixelTest's composite test): a base skeleton
# of two bones (b1 under b0, both at rest, in the parent-number form of base
# skeletons) carrying the hand link location 0x60 on b1 at HAND; a body
# piece (a quad on b0) and an armour piece (a quad on b1, its texture on blit
# slot 0) meeting at x = -2 along a seam whose armour side lies off by one
# unit (the weld puts it on the body's); a sword (a quad, attach key 0x60);
# one texture each, and the texture that replaces the armour's.
BODY_TEXTURE, ARMOUR_TEXTURE, NEW_TEXTURE, SWORD_TEXTURE = 7021, 7022, 7023, 7024
TEXTURES = {BODY_TEXTURE: TEXTURE_RGB, ARMOUR_TEXTURE: (0x52, 0xCB, 0xA5), NEW_TEXTURE: (0xFF, 0x28, 0xCE),
            SWORD_TEXTURE: (0x21, 0xF3, 0xFF)}   # on the RGB 565 grid; the armour's own is never drawn
BASE, BODY, ARMOUR, SWORD = 7520, 7521, 7522, 7523
CHARACTER_AT = (-10.0, 0.0, 0.0)
HAND = (30.0, -6.0, -40.0)
BODY_QUAD = [(-40.0, -70.0), (-2.0, -70.0), (-2.0, -10.0), (-40.0, -10.0)]
ARMOUR_QUAD = [(-2.0, -70.0), (36.0, -70.0), (36.0, -10.0), (-2.0, -10.0)]
SWORD_QUAD = [(-6.0, -20.0), (6.0, -20.0), (6.0, 20.0), (-6.0, 20.0)]
SWORD_OPACITY = 128
SIGNATURE = (0x31, 0x32)


def _piece(texture, corners, bone, seams, blit, shift=0.0):
    vertices = _quad(corners, 0)
    for v in vertices:
        if v['position'][0] == -2.0:
            v['position'][0] += shift
    stage = {'op': 0, 'texture': 0, 'flags': 0x000A, 'blit': blit}
    return {'texture_names': [encoded(texture)],
            'geometry': {'value_a': SIGNATURE[0], 'value_b': SIGNATURE[1], 'blit_ids': 1,
                         'materials': [{'stages': [stage]}], 'materials2': [], 'stages2': [], 'value_pairs': [],
                         'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                                      'vertices': vertices, 'lods': [[0, 1, 2, 0, 2, 3]] * 3, 'groups': [1],
                                      'bones': [bone], 'seams': seams}]}}


BASE_DESC = {'skeleton': dict(_skeleton(), value_c=SIGNATURE[0], value_d=SIGNATURE[1], flags=0x01,
                              bones=[{'flags': 0}, {'flags': 1 | 1 << 8}],
                              links=[{'key': 0x60, 'values': list(HAND) + [0.0, 0.0]}])}
BODY_DESC = _piece(BODY_TEXTURE, BODY_QUAD, 0, [[1, 1, 1], [2, 2, 2]], 0)
ARMOUR_DESC = _piece(ARMOUR_TEXTURE, ARMOUR_QUAD, 1, [[0, 1, 1], [3, 2, 2]], 1, shift=1.0)
SWORD_DESC = {'texture_names': [encoded(SWORD_TEXTURE)],
              'geometry': {'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}]}],
                           'materials2': [], 'stages2': [], 'value_pairs': [],
                           'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                                        'vertices': _quad(SWORD_QUAD, 0), 'lods': [[0, 1, 2, 0, 2, 3]] * 3,
                                        'groups': [1], 'bones': [0]}]},
              'skeleton': dict(_skeleton(), attach_key=0x60)}


def main(outdir, kvimg, kvarc):
    archive = new_archive(outdir, kvarc)
    # The files are stored by one kvarc run when the block ends.
    with kvarc_list.batch(kvarc, archive):
        write(outdir, kvimg, kvarc, archive)
    return 0


def write(outdir, kvimg, kvarc, archive):
    add_texture(archive, outdir, TEXTURE, TEXTURE_RGB, kvimg, kvarc)
    MdlWrite.store(MdlWrite.build(SKINNED_DESC), archive, SKINNED, kvarc)
    MdlWrite.store({0: MdlPack.packed_stream(SKINNED_DESC)}, archive, SKINNED_PACKED, kvarc)
    MdlWrite.store(MdlWrite.build(PLACEHOLDER_DESC), archive, PLACEHOLDER, kvarc)
    for file_id, rgb in TEXTURES.items():
        add_texture(archive, outdir, file_id, rgb, kvimg, kvarc)
    for file_id, desc in ((BASE, BASE_DESC), (BODY, BODY_DESC), (ARMOUR, ARMOUR_DESC), (SWORD, SWORD_DESC)):
        MdlWrite.store(MdlWrite.build(desc), archive, file_id, kvarc)


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
