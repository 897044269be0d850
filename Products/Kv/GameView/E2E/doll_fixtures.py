#!/usr/bin/env python3
"""The doll end to end's figures, written into the test's archive: a model
of one bone and one degenerate triangle (drawable, nothing to see, so the
floor under it shows whole) by Tools/MdlWrite.py; and a player character of
profession PROFESSION made through the composite data file (Tools/CpsWrite.py,
file 13290): its skeleton (BASE) carries the link location FRAME_KEY at
FRAME_LINK that the doll's view preset 3 frames, its face is FACE, a small
quad, its hair has no geometry and its four body pieces are BODY, a flat quad
(both windings) off the figure's axis, so that a turn of the camera moves its
silhouette.

  doll_fixtures.py ARCHIVE KVARC KVIMG
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Engine', 'Model', 'Tests'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Engine', 'Model', 'E2E'))
import CpsWrite  # noqa: E402
import MdlWrite  # noqa: E402
import kvarc_list  # noqa: E402
from cache_fixtures import encoded, _skeleton  # noqa: E402
from set_fixtures import add_texture  # noqa: E402

FIGURE = 930101

# One degenerate triangle (all corners at the origin): the model has
# geometry, so it is not drawn as a placeholder, and covers no pixel.
_POINT = {'position': [0.0, 0.0, 0.0], 'normal': [0.0, -1.0, 0.0], 'uv': [[0.5, 0.5]], 'group': 0}
FIGURE_DESC = {'texture_names': [encoded(122670)],
               'geometry': {'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}]}], 'materials2': [], 'stages2': [], 'value_pairs': [],
                            'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                                         'vertices': [_POINT] * 3, 'lods': [[0, 1, 2]] * 3,
                                         'groups': [1], 'bones': [0]}]},
               'skeleton': {'sequences': [{'id': 1, 'start': 0, 'end': 100000}],
                            'bones': [{'flags': 0}],
                            'cylinders': [{'slot': 0, 'radius': 20.0, 'top': 72.0, 'bottom': 0.0}],
                            'flags': 0x04}}


# The player character (its numbers are the test's and the pixel model's).
PROFESSION = 2
BASE, BODY = 930102, 930103
BODY_TEXTURE = 930104               # one colour, DXT1 (kvimg)
BODY_RGB = (0xE7, 0xA2, 0x42)       # on the RGB 565 grid
FRAME_KEY = 39456                   # preset 3's link key
FRAME_LINK = (0.0, 0.0, -40.0)
RADIUS = 1.0                        # bounding cylinder 0
BODY_QUAD = [(-14.0, -50.0), (-2.0, -50.0), (-2.0, -30.0), (-14.0, -30.0)]   # (x, z) at y = 0
FACE = 930105                       # the face: a small quad above the body
FACE_QUAD = [(-11.0, -57.0), (-5.0, -57.0), (-5.0, -52.0), (-11.0, -52.0)]
SIGNATURE = (0x31, 0x32)

BASE_DESC = {'skeleton': dict(_skeleton(radius=RADIUS), value_c=SIGNATURE[0], value_d=SIGNATURE[1], flags=0x01,
                              bones=[{'flags': 1 << 8}],   # the bone owns the one link location
                              links=[{'key': FRAME_KEY, 'values': list(FRAME_LINK) + [0.0, 0.0]}])}
_UVS = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]


def _piece(quad):
    return {'texture_names': [encoded(BODY_TEXTURE)],
            'geometry': {'value_a': SIGNATURE[0], 'value_b': SIGNATURE[1], 'blit_ids': 1,
                         'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A, 'blit': 0}]}],
                         'materials2': [], 'stages2': [], 'value_pairs': [],
                         'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                                      'vertices': [{'position': [x, 0.0, z], 'normal': [0.0, -1.0, 0.0],
                                                    'uv': [list(uv)], 'group': 0}
                                                   for (x, z), uv in zip(quad, _UVS)],
                                      'lods': [[0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2]] * 3, 'groups': [1],
                                      'bones': [0], 'seams': []}]}}


BODY_DESC = _piece(BODY_QUAD)
FACE_DESC = _piece(FACE_QUAD)
_LISTS = [(1, [1]), (10, [2]), (11, [2]), (12, [3]), (13, [3]), (3, [4]), (4, [4]), (5, [4]), (6, [4])]
DATA = {'race_count': 1,
        'lists': [{'race': 0, 'profession': PROFESSION, 'kind': kind, 'ids': ids} for kind, ids in _LISTS],
        'records': [{}, {'kind': 0, 'profession': PROFESSION, 'fields': {0: BASE, 5: BASE}},
                    {'kind': 10, 'profession': PROFESSION, 'fields': {0: FACE, 5: FACE}},
                    {'kind': 12, 'profession': PROFESSION},
                    {'kind': 3, 'profession': PROFESSION, 'fields': {0: BODY, 5: BODY}}]}


def main(argv):
    archive, kvarc, kvimg = argv[1], argv[2], argv[3]
    # The files are stored by one kvarc run when the block ends.
    with kvarc_list.batch(kvarc, archive):
        add_texture(archive, os.path.dirname(archive), BODY_TEXTURE, BODY_RGB, kvimg, kvarc)
        MdlWrite.store(MdlWrite.build(FIGURE_DESC), archive, FIGURE, kvarc)
        MdlWrite.store(MdlWrite.build(BASE_DESC), archive, BASE, kvarc)
        MdlWrite.store(MdlWrite.build(BODY_DESC), archive, BODY, kvarc)
        MdlWrite.store(MdlWrite.build(FACE_DESC), archive, FACE, kvarc)
        CpsWrite.store(CpsWrite.build(DATA), archive, CpsWrite.FILE_ID, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
