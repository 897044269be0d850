#!/usr/bin/env python3
"""The doll end to end's figure: a model of one bone and one
degenerate triangle (drawable, nothing to see, so the floor under it shows
whole), written by
Tools/MdlWrite.py into the test's archive.

  doll_fixtures.py ARCHIVE KVARC
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'Engine', 'Model', 'Tests'))
import MdlWrite  # noqa: E402
from cache_fixtures import encoded  # noqa: E402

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


def main(argv):
    archive, kvarc = argv[1], argv[2]
    MdlWrite.store(MdlWrite.build(FIGURE_DESC), archive, FIGURE, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
