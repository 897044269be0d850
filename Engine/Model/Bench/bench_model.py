#!/usr/bin/env python3
"""The model of the model update benchmark (MdlAnimBench.cpp), written with
Tools/MdlWrite.py as a loose model file: 40 sibling bones, each turning
and moving over two sequences (ids 1 and 2, one second each, the second
turning the other way), and one geoset of one triangle per bone, each
triangle in the bone group of its bone.

  bench_model.py OUT.mdl
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
import MdlWrite  # noqa: E402

BONES = 40


def quat(degrees):
    h = math.radians(degrees) / 2
    return [0.0, 0.0, math.sin(h), math.cos(h)]


def main(out):
    bones = []
    for b in range(BONES):
        # Siblings (each bone leaves the level of the one before): the
        # chain of a real skeleton is a few levels deep, not forty.
        bones.append({'position': [0.0, 0.0, -2.0 * b], 'flags': 1 if b else 0,
                      'translation': [[0, [0.0, 0.0, 0.0]], [100000, [0.5, 0.0, 0.0]], [200000, [0.0, 0.0, 0.0]]],
                      'rotation': [[0, quat(0)], [100000, quat(10)], [200000, quat(-10)]]})
    vertices = []
    for b in range(BONES):
        for x, z in ((0.0, -2.0 * b), (1.0, -2.0 * b), (0.0, -2.0 * b - 1.0)):
            vertices.append({'position': [x, 0.0, z], 'group': b, 'uv': [[0.0, 0.0]]})
    geometry = {'geosets': [{'material': 0, 'tex_sets': 1, 'bone_index': True, 'vertices': vertices,
                             'lods': [list(range(3 * BONES))] * 3, 'groups': [1] * BONES,
                             'bones': list(range(BONES))}],
                'materials': [{'stages': [{'op': 0, 'texture': 0}]}],
                'materials2': [], 'stages2': [], 'value_pairs': []}
    skeleton = {'sequences': [{'id': 1, 'start': 0, 'end': 100000}, {'id': 2, 'start': 100000, 'end': 200000}],
                'bones': bones, 'cylinders': [{'slot': 0, 'radius': 36.0, 'top': 72.0, 'bottom': 0.0}],
                'flags': 0x04}
    chunks = [(4000, MdlWrite.geometry_chunk(geometry)), (4001, MdlWrite.skeleton_chunk(skeleton)),
              (4005, MdlWrite.string_table(['bench.dds']))]
    with open(out, 'wb') as f:
        f.write(MdlWrite.riff(2, chunks))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
