#!/usr/bin/env python3
"""Model files for the model cache, texture and effect tests, written with
Tools/MdlWrite.py and Tools/AmetWrite.py.

  cache_fixtures.py OUTDIR
writes OUTDIR/<id>_<stream>.bin for every archive model below (the test
stores them in an archive under that id), OUTDIR/loose/... for the models
read from loose files, and OUTDIR/<name>.amet for the effect blocks.
The ids are the test's (Engine/Model/Tests/MdlCacheTest.cpp, kModel*).
"""

import copy
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
import AmetWrite  # noqa: E402
import MdlWrite  # noqa: E402


def encoded(file_id, stream=0):
    """The encoded archive name of a file id (the file module's rule)."""
    name = chr((file_id - 1) % 65280 + 256) + chr((file_id - 1) // 65280 + 256)
    if stream:
        name += chr(0x100 | stream)
    return name


def _geoset(material=0, level2=3):
    vertices = [{'position': [float(i), 0.0, 1.0], 'uv': [[0.0, 0.0]]} for i in range(3)]
    lod2 = ([0, 1, 2] * ((level2 + 2) // 3))[:level2]
    return {'material': material, 'tex_sets': 1, 'vertices': vertices, 'lods': [[0, 1, 2], [0, 1, 2], lod2],
            'bones': [0]}


def _skeleton(top=72.0, bottom=0.0, radius=36.0, distance=0.0):
    return {'sequences': [{'id': 1, 'start': 0, 'end': 100000}],
            'bones': [{'flags': 0}], 'cylinders': [{'slot': 0, 'radius': radius, 'top': top, 'bottom': bottom}],
            'flags': 0x04, 'impostor_distance': distance}


def _geometry(geosets, materials=None, materials2=None, stages2=None, value_pairs=None):
    return {'geosets': geosets, 'materials': materials if materials is not None else [{}],
            'materials2': materials2 or [], 'stages2': stages2 or [], 'value_pairs': value_pairs or []}


# Stage flags 0x000A are engine stage flags 0x02 | 0x20; ops 0 and 1 are
# engine ops 0 and 3; blit 0 is none, 1 slot 0, 0x21 slot 0 with its pair.
TEXTURED = {
    'texture_names': [encoded(5001), encoded(5002), encoded(5003)],
    'program_names': [encoded(6001), encoded(6002)],
    'geometry': _geometry(
        [_geoset(0), _geoset(1), _geoset(2)],
        materials=[
            {'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}, {'op': 8, 'texture': 1, 'blit': 0x21}]},
            {'stages': [{'op': 0, 'texture': 9, 'flags': 0x0010}]},   # 0x0010: the reader lets it pass
            {'kind': 11, 'stages': [{'op': 0, 'texture': 2}]},
            {'stages': [{'op': 1, 'texture': 2}]},
        ] + [{'stages': [{'op': 0, 'texture': 0}] * 14}],
        materials2=[{'program': 0, 'constants': [{'a': 1, 'b': 0, 'name': 'Wave'}, {'a': 2, 'b': 0, 'name': 'Glow'}]},
                    {'program': 1}],
        stages2=[{'texture': 1}, {'texture': 2}],
        value_pairs=[[0, 4]]),
    'skeleton': _skeleton(),
}
TEXTURED['geometry']['blit_ids'] = 1

MODELS = {
    # Derived values.
    1001: {'geometry': _geometry([_geoset(), _geoset()]), 'skeleton': _skeleton()},
    1002: {'geometry': _geometry([_geoset(), _geoset()]), 'skeleton': _skeleton(top=1.0, bottom=0.0)},
    1003: {'geometry': _geometry([_geoset(level2=299)]), 'skeleton': _skeleton(distance=500.0)},
    1004: {'geometry': _geometry([_geoset(level2=300)]), 'skeleton': _skeleton(radius=2000.0, top=10.0)},
    # Sub-models: 1011 has a sequence, 1012 no skeleton; 1013 names a path.
    1010: {'geometry': _geometry([_geoset()]), 'skeleton': _skeleton(), 'model_names': [encoded(1011), encoded(1012)]},
    1011: {'skeleton': _skeleton()},
    1012: {'geometry': _geometry([_geoset()])},   # no skeleton chunk: no sequence
    1013: {'skeleton': _skeleton(), 'model_names': ['anim.mdl']},
    1014: {'skeleton': _skeleton(), 'model_names': [encoded(1011)]},
    # A chunk file of kind 4.
    1020: {'kind': 4, 'skeleton': _skeleton()},
    # An unreadable skeleton (its packed stream unpacks into 1031's).
    1030: {'skeleton': dict(_skeleton(), version=37)},
    1031: {'skeleton': _skeleton(top=50.0)},
    # A geometry whose chunk is broken under a sound skeleton.
    1040: {'geometry': dict(_geometry([_geoset()]), version=37), 'skeleton': _skeleton()},
    1100: TEXTURED,
    # The same naming its first texture by a path, which an archive model
    # may not: the name is refused.
    1101: dict(TEXTURED, texture_names=['skin.dds', encoded(5002), encoded(5003)]),
}

LOOSE = {
    'loose/dir/model.mdl': {'geometry': _geometry([_geoset()]), 'skeleton': _skeleton(),
                            'model_names': ['sub.mdl'], 'texture_names': ['Skin.DDS', '../up.dds']},
    'loose/dir/sub.mdl': {'skeleton': _skeleton()},
    'loose/dir/up.mdl': {'skeleton': _skeleton(), 'model_names': ['../model.mdl']},
}

# Effect blocks. Key 7 has none; key 9 adds three stages (solid colour,
# effect texture, none); key 11 adds one with flag bit 1 (the caller's stage
# value); key 13 replaces program 6001 by 6003 with the effect texture and
# the material's stage 1, and gives constants.
EFFECTS_BY_ID = {
    'by_id': True,
    'identifiers': [6002, 6001],
    'names': ['Glow', 'Wave'],
    'textures': [5010],
    'colours': [0xFF112233],
    'values': [[1.0, 2.0, 3.0, 4.0], [0.5, 0.25, 0.125, 1.0]],
    'keys': [
        {'key': 9, 'stages': [{'op': 8, 'kind': 0, 'index': 0, 'flags': 0x000A, 'slot': 1},
                              {'op': 4, 'kind': 1, 'index': 0, 'flags': 0x0001, 'slot': 2},
                              {'op': 1, 'kind': 2, 'index': 0, 'flags': 0, 'slot': -1}]},
        {'key': 11, 'flags': 3, 'stages': [{'op': 8, 'kind': 1, 'index': 0}]},
        {'key': 13, 'flags': 1, 'materials': [
            {'replacement': 0},
            {'replacement': 6003, 'textures': [[1, 0], [2, 1]], 'params': [[1, 3, 1], [0, 4, 1], [0, 3, 0], [0, 4, 7]]}]},
    ],
}
EFFECTS_EMPTY = {'by_id': True}
# By path: the identifiers are paths below the art root.
EFFECTS_BY_PATH = {
    'identifiers': ['mats/other.amat', 'Mats/Water.amat'],
    'textures': ['fx/sheen.dds'],
    'keys': [{'key': 13, 'materials': [{'replacement': 'mats/other_fx.amat'},
                                       {'replacement': 'fx/water_fx.amat', 'textures': [[1, 0]]}]},
             {'key': 15, 'materials': [{}, {}]}],
}
WATER = {'geometry': _geometry([_geoset()], materials=[], materials2=[{'program': 0}, {'program': 1}]),
         'program_names': ['mats/Water.amat', 'mats/absent.amat'], 'skeleton': _skeleton()}
# Inside the art root, and outside it.
LOOSE['art/water.mdl'] = WATER
LOOSE['elsewhere/water.mdl'] = WATER

def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    for file_id, desc in MODELS.items():
        for stream, data in MdlWrite.build(desc).items():
            with open(os.path.join(outdir, '%d_%d.bin' % (file_id, stream)), 'wb') as f:
                f.write(data)
    for path, desc in LOOSE.items():
        full = os.path.join(outdir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(MdlWrite.build(desc)[2])
    for name, desc in (('by_id', EFFECTS_BY_ID), ('empty', EFFECTS_EMPTY), ('by_path', EFFECTS_BY_PATH)):
        problems = AmetWrite.check(desc)
        if problems:
            print('\n'.join(problems), file=sys.stderr)
            return 1
        with open(os.path.join(outdir, name + '.amet'), 'wb') as f:
            f.write(AmetWrite.write(desc))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
