#!/usr/bin/env python3
"""The archive of the impostor pixel test (MdlImpostorPixelTest.cpp),
written with the project's writers: a DXT1 texture of one colour on the
RGB 565 grid (kvimg) and a box model (Tools/MdlWrite.py) stored with kvarc.
The numbers of the scene are here too: the numpy model
(impostor_pixel_model.py) and the test read the same ones.

The box: x and y within +-HALF, z from -HEIGHT (its top) to 0, its twelve
triangles each a part of its own (one table-1 material, the texture
modulated by the vertex colour), lit by the scene's light of colour 0
and a white ambient colour (LIGHT_AMBIENT), so that it is drawn in its
texture's colour from every side. Its bounding cylinder 0
(radius RADIUS, top HEIGHT) makes 64 x 64 pictures; its impostor distance is
DISTANCE.

  impostor_pixel_fixtures.py OUTDIR KVIMG KVARC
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

TEXTURE = 7030
TEXTURE_RGB = (0xE7, 0xA2, 0x42)   # on the RGB 565 grid, one exact DXT1 colour
BOX = 7530
HALF = 50.0
HEIGHT = 100.0
RADIUS = HALF * math.sqrt(2.0)
DISTANCE = 1000.0

# The scene: a camera FAR_AWAY units from the first box along -y, looking
# along +y at the boxes' middle height; the second box beside it.
FAR_AWAY = 5000.0
EYE = (0.0, -FAR_AWAY, -HEIGHT / 2)
TARGET = (0.0, 0.0, -HEIGHT / 2)
UP = (0.0, 0.0, -1.0)
FOV = 0.1            # diagonal, radians
NEAR_FOV = 0.6       # the near camera's
FAR = 10000.0
WIDTH, HEIGHT_PIXELS = 160, 120
CLEAR = 0xFF203048
LIGHT_AMBIENT = 0x00FFFFFF
FIRST_AT = (-110.0, 0.0, 0.0)
SECOND_AT = (110.0, 0.0, 0.0)
SECOND_NEAR = (110.0, -FAR_AWAY + 500.0, 0.0)   # within the distance of the camera
# A near camera for the debug displays: the box at the origin.
NEAR_EYE = (0.0, -600.0, -HEIGHT / 2)
NEAR_TARGET = (0.0, 0.0, -HEIGHT / 2)
FLAT_RGB = (255, 153, 0)          # twelve parts
CYLINDER_RGB = (128, 128, 128)    # debug display 7
CYLINDER_ALPHA = 128
SIDES = 30


def _corners():
    return [(x, y, z) for z in (-HEIGHT, 0.0) for y in (-HALF, HALF) for x in (-HALF, HALF)]


# The six faces as corner indices (of _corners) in order around the face.
FACES = [(0, 1, 3, 2), (4, 5, 7, 6), (0, 1, 5, 4), (2, 3, 7, 6), (0, 2, 6, 4), (1, 3, 7, 5)]


def triangles():
    """The box's twelve triangles as point triples."""
    c = _corners()
    out = []
    for a, b, d, e in FACES:
        out.append((c[a], c[b], c[d]))
        out.append((c[a], c[d], c[e]))
    return out


def _part(triangle):
    a, b, c = triangle
    n = [(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
         (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
         (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])]
    length = math.sqrt(sum(v * v for v in n))
    normal = [v / length for v in n]
    vertices = [{'position': list(p), 'normal': normal, 'uv': [[0.5, 0.5]]} for p in triangle]
    return {'material': 0, 'normal': True, 'tex_sets': 1, 'vertices': vertices, 'lods': [[0, 1, 2]] * 3,
            'groups': [1], 'bones': [0]}


BOX_DESC = {
    'texture_names': [encoded(TEXTURE)],
    'geometry': {
        # Stage flags 0x000A: the texture modulated by the vertex colour.
        'materials': [{'flags': 0x01, 'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}]}],
        'materials2': [], 'stages2': [], 'value_pairs': [],
        'geosets': [_part(t) for t in triangles()],
    },
    'skeleton': _skeleton(top=HEIGHT, bottom=0.0, radius=RADIUS, distance=DISTANCE),
}


def main(outdir, kvimg, kvarc):
    archive = new_archive(outdir, kvarc)
    add_texture(archive, outdir, TEXTURE, TEXTURE_RGB, kvimg, kvarc)
    MdlWrite.store(MdlWrite.build(BOX_DESC), archive, BOX, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
