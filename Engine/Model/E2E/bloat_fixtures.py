#!/usr/bin/env python3
"""The packed model files of the unpacker test (MdlBloatTest.cpp), written
from MdlWrite descriptions by Tools/MdlPack.py, with the animation files
stored in an archive (stream 0 packed, stream 2 unpacked, as the local
realm keeps them).
  bloat_fixtures.py OUTDIR KVARC
writes OUTDIR/Kv.dat and OUTDIR/cases/<name>.bin (stream 0 of each case).
bloat_check.py reads the same descriptions.
"""
import copy
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', 'Tests'))
import MdlPack  # noqa: E402
import MdlWrite  # noqa: E402
import kvarc_list  # noqa: E402
from cache_fixtures import encoded  # noqa: E402
from pixel_fixtures import SKINNED_DESC  # noqa: E402
from set_fixtures import new_archive  # noqa: E402

ANY = 0xD3BDF2C9


def both_forms(desc):
    """The description with the section bits the packed form derives set in
    its flags words, so that MdlWrite writes the same header words."""
    d = copy.deepcopy(desc)
    if 'geometry' in d:
        d['geometry']['section_flags'] = MdlPack.packed_geometry_flags(d['geometry'])
    if 'skeleton' in d:
        d['skeleton']['flags'] = MdlPack.packed_skeleton_flags(d['skeleton'])
    return d


def quat(axis, degrees):
    import math
    h = math.radians(degrees) / 2
    return [a * math.sin(h) for a in axis] + [math.cos(h)]


# The skinned model with more: lights, a second geoset with two texture sets
# and further vectors, collision records and shapes, link locations, event
# keys, sounds (one on MODEL_SEQUENCE_ANY), a spawn, track sets, texture
# animations, visibility.
def _full():
    d = copy.deepcopy(SKINNED_DESC)
    d['kind'] = 2
    g = d['geometry']
    g['model_flags'] = 0x40
    g['lights'] = [{'kind': 1, 'rgb': [10, 20, 30], 'intensity': 2.0, 'near': 1.0, 'far': 9.0,
                    'position': [1.0, 2.0, 3.0]}]
    verts = []
    for i in range(6):
        verts.append({'position': [float(i), 2.0 * i, -1.0], 'normal': [0.0, 0.6, -0.8],
                      'vector1': [1.0, 0.0, 0.0], 'vector2': [0.0, 0.8, 0.6],
                      'uv': [[0.25 * i, 1.5 - 0.5 * i], [-2.0 + i, 0.125]]})
    g['geosets'].append({'material': 0, 'normal': True, 'bone_index': False, 'tex_sets': 2, 'vector1': True,
                         'vector2': True, 'vertices': verts, 'lods': [[0, 1, 2, 3, 4, 5]] * 3,
                         'groups': [1], 'bones': [1], 'seams': [[2, 7, 8]]})
    g['surfaces'] = [{'indices': [0, 1, 2], 'positions': [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]}]
    g['part_groups'] = [[[1, 2], [3, 4]]]
    sk = d['skeleton']
    sk['option_flags'] = 0x5A
    sk['value_c'], sk['value_d'] = 0x11, 0x22
    sk['links'] = [{'key': 0x60, 'values': [1.0, 2.0, 3.0, 0.0, 0.0]}]
    sk['event_keys'] = [{'time': 10, 'value': 1}, {'time': 20, 'value': 2}, {'time': 30, 'value': 3}]
    sk['sequences'] = [{'id': 3, 'start': 0, 'end': 100000, 'first_event': 0, 'end_event': 2, 'loop': 7,
                        'extra': 9},
                       {'id': 3, 'start': 100000, 'end': 200000, 'first_event': 2, 'end_event': 3, 'loop': -1,
                        'extra': 4},
                       {'id': 8, 'start': 0, 'end': 50000}]
    sk['sounds'] = [{'sequence': 3, 'time': 5, 'name': 1, 'param': 77, 'position': [1, -2, 3]},
                    {'sequence': 1, 'time': -40, 'name': 0, 'param': 6, 'position': [0, 0, 0]},
                    {'sequence': 1, 'time': 20, 'name': 2, 'param': 6, 'position': [0, 0, 0]},
                    {'sequence': 2, 'time': 0, 'name': 0, 'param': 1, 'position': [9, 9, 9]}]
    sk['event_sounds'] = [{'name': 1, 'kept': 2, 'key': 3}]
    sk['spawns'] = [{'time': 100, 'kind': 2, 'name': 0}, {'time': 200, 'kind': 1, 'name': 1}]
    sk['track_set_a'] = [{'key': 5, 'keys': [[0, 1], [10, 2]]}]
    sk['track_set_c'] = [{'key': 6, 'keys': [[0, 0.5], [9, 0.25]]}]
    sk['track_set_d'] = [{'key': 7, 'keys': [[0, 3], [5, 4]]}]
    sk['track_set_e'] = [{'key': 8, 'keys': [[0, [1.0, 2.0, 3.0, 4.0]], [7, [0.0, 1.0, 0.0, 1.0]]]}]
    sk['track_set_b'] = [{'key': 9, 'keys': [[3, 4], [8, 5]]}]
    sk['track_set_f'] = [{'words': [1, 2, 3], 'bones': [0, 1]}]
    sk['visibility'] = [{'bit': 2, 'initial': 1, 'times': [0, 500]}]
    sk['texture_anims'] = [{'offset': [0.5, 0.0, 0.0], 'flags': 1, 'key': 2,
                            'translation': [[0, [0.0, 0.0, 0.0]], [1000, [1.0, 0.0, 0.0]]],
                            'scale': [[0, [1.0, 1.0, 1.0]], [500, [2.0, 2.0, 2.0]]]}]
    sk['bones'][1]['rotation'].append([150000, quat([1, 0, 0], -30.0)])
    d['sound_names'] = ['a', 'b', 'c']
    d['program_names'] = ['prog']
    d['spawn_names'] = ['x', 'y']
    d['collision'] = {'records': [[1, 2, 3, 4], [5, 6, 7, 8]],
                      'entries': [{'type': 1, 'flags': 1, 'point': [0.5, -2.0, 3.0]},
                                  {'type': 0, 'flags': 2, 'link': 7, 'second': 3, 'point': [-150.0, 150.0, 0.0]}],
                      'shapes': [{'kind': 1, 'planes': [[0.0, 0.0, 1.0, 2.0]]},
                                 {'kind': 2, 'planes': [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 1.0]]}]}
    return both_forms(d)


FULL = _full()

# Animation-file combination: the top model lists OK, BONES (3 bones) and
# LOOP (which lists the top model and OK again); OK lists DEEP and the top.
TOP, ANIM_OK, ANIM_BONES, ANIM_LOOP, ANIM_DEEP = 8050, 8101, 8102, 8103, 8104


def _anim(seqs, events, names=None, bones=2, sig=(0x11, 0x22)):
    sk = {'value_c': sig[0], 'value_d': sig[1], 'bones': [{'flags': 0}] * bones, 'sequences': seqs,
          'event_keys': events, 'cylinders': []}
    d = {'kind': 2, 'skeleton': sk}
    if names:
        d['model_names'] = names
    return both_forms(d)


ANIMS = {
    ANIM_OK: _anim([{'id': 1, 'first_event': 0, 'end_event': 1}, {'id': 2, 'first_event': 1, 'end_event': 2},
                    {'id': 5, 'first_event': 1, 'end_event': 2, 'loop': 55}],
                   [{'time': 101, 'value': 11}, {'time': 102, 'value': 12}],
                   [encoded(ANIM_DEEP), encoded(TOP)]),
    ANIM_BONES: _anim([{'id': 6}], [], bones=3),
    ANIM_LOOP: _anim([{'id': 4, 'first_event': 0, 'end_event': 1}], [{'time': 401, 'value': 41}],
                     [encoded(TOP), encoded(ANIM_OK)]),
    ANIM_DEEP: _anim([{'id': 9, 'first_event': 0, 'end_event': 1, 'extra': 99}, {'id': 5}],
                     [{'time': 901, 'value': 91}]),
}

# The 255 cap of merged event keys: CAP_TOP (sequence 1 with 200 keys)
# lists ANIM_CAP (sequence 2 with 100 keys, sequence 3 with 10): sequence
# 2's keys would pass 255 and are left out, sequence 3's fit.
CAP_TOP, ANIM_CAP = 8060, 8105
ANIMS[ANIM_CAP] = _anim([{'id': 2, 'first_event': 0, 'end_event': 100},
                         {'id': 3, 'first_event': 100, 'end_event': 110}],
                        [{'time': 1000 + t, 'value': t % 200} for t in range(110)])
CAP = _anim([{'id': 1, 'first_event': 0, 'end_event': 200}], [{'time': t, 'value': t % 250} for t in range(200)],
            [encoded(ANIM_CAP)])

COMBO = both_forms({
    'kind': 2,
    'model_names': [encoded(ANIM_OK), encoded(ANIM_BONES), encoded(ANIM_LOOP)],
    'skeleton': {'value_c': 0x11, 'value_d': 0x22, 'bones': [{'flags': 0}, {'flags': 0}],
                 'sequences': [{'id': 2, 'first_event': 0, 'end_event': 1, 'extra': 21, 'loop': 22},
                               {'id': 7, 'first_event': 1, 'end_event': 3}],
                 'event_keys': [{'time': 1, 'value': 1}, {'time': 2, 'value': 2}, {'time': 3, 'value': 3}],
                 'sounds': [{'sequence_id': 5, 'ordinal': 0, 'time': 50, 'name': 0},
                            {'sequence_id': 2, 'ordinal': 1, 'time': 21, 'name': 0},
                            {'sequence_id': ANY, 'ordinal': 0, 'time': 99, 'name': 1}]},
})

# A 6 x 6 grid with a raised middle: the second threshold alone (the first
# is 0) reduces the flat parts.
def _grid(side=6):
    verts, idx = [], []
    for j in range(side):
        for i in range(side):
            z = -1.0 if 2 <= i <= 3 and 2 <= j <= 3 else 0.0
            verts.append({'position': [float(i), float(j), z], 'normal': [0.0, 0.0, -1.0],
                          'uv': [[i / (side - 1), j / (side - 1)]]})
    for j in range(side - 1):
        for i in range(side - 1):
            a = j * side + i
            idx += [a, a + 1, a + side, a + 1, a + side + 1, a + side]
    return {'materials': [{}], 'thresholds': [0.0, 0.5],
            'geosets': [{'material': 0, 'normal': True, 'bone_index': False, 'tex_sets': 1, 'vertices': verts,
                         'lods': [idx], 'groups': [1], 'bones': [0]}]}


LOD_GEOMETRY = _grid()


# A 6 x 3 grid (20 triangles, 60 indices) whose vertices are all protected
# (seam records) but the given interior ones, each flat with its six
# neighbours: removing one costs nothing and takes two triangles. One such
# vertex leaves 54 indices, exactly 90 % (the reduced list is not kept);
# two leave 48 (kept).
def _ninety(free):
    heights = [0.0, 3.1, -2.7, 4.4, -3.9, 2.2, -4.6, 3.7, -2.5, 4.9, -3.3, 2.8, -4.1, 3.4, -2.9, 4.2, -3.6, 2.6]
    near = set()
    for i, j in free:
        near |= {(i + di, j + dj) for di in (-1, 0, 1) for dj in (-1, 0, 1) if di != dj or di == 0}
    verts, idx = [], []
    for j in range(3):
        for i in range(6):
            z = 0.0 if (i, j) in near else heights[j * 6 + i]
            verts.append({'position': [4.0 * i, 4.0 * j, z], 'normal': [0.0, 0.0, -1.0], 'uv': [[0.0, 0.0]]})
    for j in range(2):
        for i in range(5):
            a = j * 6 + i
            idx += [a, a + 1, a + 6, a + 1, a + 7, a + 6]
    seams = [[v, 1, 1] for v in range(18) if (v % 6, v // 6) not in free]
    return {'kind': 2, 'geometry': {
        'materials': [{}], 'thresholds': [0.01, 0.0],
        'geosets': [{'material': 0, 'normal': True, 'bone_index': False, 'tex_sets': 1, 'vertices': verts,
                     'lods': [idx], 'groups': [1], 'bones': [0], 'seams': seams}]}}

# The skinned model's geoset as one group (all vertices on bone 0) under
# model flag bit 0, which forces the bone index into the vertices.
def _forced():
    d = copy.deepcopy(SKINNED_DESC)
    d['kind'] = 2
    d['geometry']['model_flags'] = 0x01
    g = d['geometry']['geosets'][0]
    g['groups'], g['bones'] = [1], [0]
    for v in g['vertices']:
        v['group'] = 0
    return both_forms(d)


FORCED = _forced()

# Skeleton flag 0x4000 (track set F present) with no track set F: a packed
# section 6 whose count is 0.
SET_F0 = both_forms(dict(copy.deepcopy(SKINNED_DESC), kind=2,
                         skeleton=dict(SKINNED_DESC['skeleton'], flags=0x4000, track_set_f=[])))

# Kind 5 with its two stored images.
IMPOSTOR = dict(copy.deepcopy(SKINNED_DESC), kind=5, image='0102030405', image2='a0a1')
IMPOSTOR = both_forms(IMPOSTOR)


def _u32(v):
    return struct.pack('<I', v)


def raw_cases():
    """Cases written as chunk lists directly: {name: stream 0 bytes}."""
    head48 = bytearray(48)
    head48[0:4] = _u32(38)
    b0 = bytearray(head48)
    b0[25] = 0          # B = 0
    b0[26:28] = struct.pack('<H', 5)   # C = 5: no strings follow
    strings = MdlWrite.string_table(['t'])
    lods = {'kind': 2, 'geometry': LOD_GEOMETRY}
    skinned = MdlPack.packed_stream(both_forms(SKINNED_DESC))
    return {
        'geo48': MdlWrite.riff(2, [(3000, bytes(head48))]),
        'no3000': MdlWrite.riff(2, [(3003, _u32(1) + strings)]),
        'bad3003': MdlWrite.riff(2, [(3003, _u32(2) + strings), (3004, _u32(1) + strings), (3000, bytes(head48))]),
        'short3002': MdlWrite.riff(2, [(3002, _u32(2)), (3000, bytes(head48))]),
        'b0strings': MdlWrite.riff(2, [(3000, bytes(b0))]),
        'not_model': MdlWrite.riff(3, [(3000, bytes(head48))]),
        'skinned': skinned,
        'lod2': MdlPack.packed_stream(both_forms(lods)),
        'full': MdlPack.packed_stream(FULL),
        'narrow': MdlPack.packed_stream(dict(FULL, skeleton=dict(FULL['skeleton'], sounds_narrow=True))),
        'combo': MdlPack.packed_stream(COMBO),
        'impostor': MdlPack.packed_stream(IMPOSTOR),
        'forced': MdlPack.packed_stream(FORCED),
        'cap': MdlPack.packed_stream(CAP),
        'ninety': MdlPack.packed_stream(both_forms(_ninety([(1, 1)]))),
        'eighty': MdlPack.packed_stream(both_forms(_ninety([(1, 1), (4, 1)]))),
        'setf0': MdlPack.packed_stream(SET_F0),
    }


def main(outdir, kvarc):
    archive = new_archive(outdir, kvarc)
    # Every file is stored by one kvarc run at the end.
    with kvarc_list.batch(kvarc, archive, quiet=False):
        for file_id, desc in ANIMS.items():
            streams = MdlWrite.build(desc)
            streams[0] = MdlPack.packed_stream(desc)
            MdlWrite.store(streams, archive, file_id, kvarc)
    os.makedirs(os.path.join(outdir, 'cases'), exist_ok=True)
    for name, data in raw_cases().items():
        with open(os.path.join(outdir, 'cases', name + '.bin'), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
