#!/usr/bin/env python3
"""The packed model of the unpacker benchmark (MdlBloatBench.cpp), written
by Tools/MdlPack.py from an MdlWrite description: one geoset of a 200 x 200
grid (40,000 vertices) over a gently rolling surface, with both reduced
index lists asked for, and a skeleton of 60 bones (each with ten
translation and ten rotation keys) and 20 sequences.

  bloat_bench_model.py OUT.bin
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
import MdlPack  # noqa: E402

SIDE = 200
BONES = 60
SEQUENCES = 20


def main(out):
    verts = []
    for j in range(SIDE):
        for i in range(SIDE):
            z = 2.0 * math.sin(i * 0.05) * math.cos(j * 0.07)
            verts.append({'position': [float(i), float(j), z], 'normal': [0.0, 0.0, -1.0],
                          'uv': [[i / (SIDE - 1), j / (SIDE - 1)]]})
    indices = []
    for j in range(SIDE - 1):
        for i in range(SIDE - 1):
            a = j * SIDE + i
            indices += [a, a + 1, a + SIDE, a + 1, a + SIDE + 1, a + SIDE]
    geo = {'materials': [{'stages': [{'op': 0, 'texture': 0}]}], 'thresholds': [0.01, 0.5],
           'geosets': [{'material': 0, 'normal': True, 'bone_index': False, 'tex_sets': 1, 'vertices': verts,
                        'lods': [indices], 'groups': [1], 'bones': [0]}]}
    bones = []
    for b in range(BONES):
        keys = range(0, 1000000, 100000)
        bones.append({'position': [float(b), 0.0, 0.0],
                      'translation': [[t, [0.0, 0.0, t * 1e-5]] for t in keys],
                      'rotation': [[t, [0.0, 0.0, math.sin(t * 1e-6), math.cos(t * 1e-6)]] for t in keys]})
    sk = {'bones': bones, 'sequences': [{'id': s + 1, 'start': 0, 'end': 100000} for s in range(SEQUENCES)],
          'cylinders': [{'radius': 10.0, 'top': 10.0}]}
    with open(out, 'wb') as f:
        f.write(MdlPack.packed_stream({'kind': 2, 'geometry': geo, 'skeleton': sk}))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
