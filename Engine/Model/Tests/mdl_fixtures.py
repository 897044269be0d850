#!/usr/bin/env python3
"""Model file fixtures for the reader tests, written with Tools/MdlWrite.py.

  mdl_fixtures.py OUTDIR
writes OUTDIR/<name>.bin for every fixture below and OUTDIR/offsets.json
with the section offsets of the full geometry and skeleton chunks. FULL is
also the description of the end-to-end test through an archive.
"""

import copy
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'Tools'))
import MdlWrite  # noqa: E402


def _quad(z):
    return [{'position': [x, y, z], 'normal': [0.0, 0.0, -1.0], 'uv': [[x / 4.0, y / 4.0], [y / 8.0, x / 8.0]]}
            for x, y in ((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0), (0.5, 0.5))]


FULL = {
    'kind': 2,
    'texture_names': ['skin.dds', 'cape.dds', 'glow.dds'],
    'program_names': ['water.fx'],
    'sound_names': ['step.wav', 'roar.wav'],
    'model_names': ['anim1.mdl'],
    'spawn_names': ['spark.mdl'],
    'geometry': {
        'value_a': 0x11223344, 'value_b': 0x55667788, 'model_flags': 0x1000 | 0x8000,
        'blit_ids': 1,
        'lights': [{'kind': 0, 'rgb': [255, 128, 0], 'intensity': 2.5, 'near': 1.0, 'far': 50.0,
                    'position': [1.0, 2.0, 3.0]},
                   {'kind': 1, 'rgb': [1, 2, 3], 'intensity': 1.0, 'near': 0.0, 'far': 10.0,
                    'position': [0.0, 0.0, -1.0]}],
        'light_tracks': [{'light': 2, 'color': [[0.0, [1, 2, 3]], [0.5, [4, 5, 6]]],
                          'intensity': [[0.0, 1.0], [0.25, 2.0], [1.0, 0.5]]}],
        'materials': [
            {'flags': 0x07, 'sort': 8, 'color_key': 7, 'kind': 2,
             'stages': [{'flags': 0x0001 | 0x0008, 'slot': 0, 'key': 0, 'op': 6, 'texture': 0x80, 'blit': 5},
                        {'flags': 0x0002 | 0x0004, 'slot': -1, 'key': 0, 'op': 12, 'texture': 1, 'blit': 0x25}]},
            {'flags': 0x30, 'sort': 0, 'kind': 0,
             'stages': [{'flags': 0x0010, 'slot': 3, 'key': 9, 'op': 13, 'texture': 0x7F, 'blit': 1}]},
        ],
        'materials2': [{'flags': 0x01, 'program': 0, 'color_key': 0, 'value6': 4, 'value8': 9,
                        'constants': [{'a': 1, 'b': 2, 'name': 'WaveScale'}, {'a': 3, 'b': 4, 'name': 'Tint'}]}],
        'stages2': [{'flags': 0x0800 | 0x0001, 'texture': 2, 'blit': 3}],
        'value_pairs': [[5, 6], [7, 0]],
        'cloth': [{'material': 0, 'flags': 0x01, 'tex_sets': 1, 'locked': 2, 'bending': 1,
                   'table_a': [1, 2], 'table_b': [3],
                   'vertices': [{'position': [0.0, 0.0, float(i)], 'uv': [[0.0, i / 4.0]]} for i in range(4)],
                   'words': [10, 11], 'indices': [0, 1, 2, 1, 2, 3],
                   'colliders': [[1, 2, 3, 4, 5, 6, 7, 8, 9]], 'weights': [0.5, 0.25],
                   'full': [[0, 1, 1.0], [1, 2, 1.0]], 'reduced': [[0, 2, 2.0]],
                   'reduced_vertex_count': 3, 'reduced_indices': [0, 1, 2],
                   'binding_weights': [[0.2, 0.3, 0.5]], 'binding_tris': [[0, 1, 2]]}],
        'lightning': [{'options': 4, 'material': 2, 'values': [1, 2, 3, 4, 5, 6],
                       'end_points': [{'kind': 1, 'value': 3, 'block': [1.0, 2.0], 'last': 4},
                                      {'kind': 7, 'value': 0}],
                       'shapes': [{'kind': 2, 'values': [0.5, 1.5]}]}],
        'geosets': [
            {'material': 0, 'normal': True, 'tex_sets': 2, 'bone_index': True,
             'vertices': _quad(0.0), 'lods': [[0, 1, 2, 0, 2, 3], [0, 1, 2, 0, 2, 3], [0, 1, 4]],
             'groups': [2, 3], 'bones': [0, 1, 2, 0, 0xFFFFFFFF], 'seams': [[0, 5, 6], [3, 7, 8]]},
            {'material': 2, 'normal': False, 'tex_sets': 1, 'vertices': [
                {'position': [0.0, 0.0, 1.0], 'uv': [[0.0, 0.0]]},
                {'position': [1.0, 0.0, 1.0], 'uv': [[1.0, 0.0]]},
                {'position': [0.0, 1.0, 1.0], 'uv': [[0.0, 1.0]]}],
             'lods': [[0, 1, 2], [0, 2, 1], [0, 2, 1]], 'bones': [1]},
        ],
        'surfaces': [{'indices': [0, 1, 2], 'positions': [[0.0, 0.0, 0.0], [4.0, 0.0, 0.0], [0.0, 4.0, 0.0]]}],
        'streaks': [{'value0': 1, 'material': 1, 'bone': 2, 'value12': 3}],
        'segments': [{'options': 0x0B, 'streak': 0, 'slot': 0, 'links': [0, 1], 'values': [4, 5, 6],
                      'color_key': 7}],
        'part_groups': [[[1, 0], [2, 1]], []],
        'emitters': [
            {'bone': 1, 'material': 1, 'scale_key': 11, 'value16': 2.0, 'options': [1, 2, 3, 4, 0.5],
             'shapes': [{'order': 5, 'kind': 3}, {'order': 1, 'kind': 4}],
             'keys': [{'value': 100, 'kind': 3, 'record': [1, 2, 3, 4]}]},
            {'bone': 0xFFFFFFFF, 'material': 0, 'options': [0, 5, 6, 7, 1.5],
             'shapes': [{'order': 3, 'kind': 9}],
             'keys': [{'value': 200, 'kind': 8}]},
        ],
    },
    'skeleton': {
        'flags': 0x03, 'value_c': 0x11223344, 'value_d': 0x55667788, 'option_flags': 0x40,
        'impostor_distance': 300.0, 'attach_key': 0xABCD, 'scale': 1.5, 'root_bone': 0,
        'cylinders': [{'slot': 0, 'radius': 10.0, 'top': 20.0, 'bottom': 1.0},
                      {'slot': 2, 'radius': 5.0, 'top': 6.0, 'bottom': 7.0}],
        'links': [{'key': 0x10, 'values': [1.0, 2.0, 3.0, 4.0, 5.0]}, {'key': 0x20}],
        'bones': [
            {'position': [0.0, 0.0, 0.0], 'flags': 0x4000000 | (2 << 8),
             'translation': [[0, [0.0, 0.0, 0.0]], [100000, [1.0, 0.0, 0.0]]],
             'rotation': [[0, [0.0, 0.0, 0.0, 1.0]], [50000, [0.0, 0.0, 1.0, 0.0]]]},
            {'position': [0.0, 1.0, 0.0], 'flags': 1, 'scale': [[0, [1.0, 1.0, 1.0]], [10, [2.0, 2.0, 2.0]]]},
            {'position': [0.0, 2.0, 0.0], 'flags': 0x4000000 | 1},
        ],
        'visibility': [{'bit': 0x23, 'initial': 1, 'times': [5, 10]}],
        'event_keys': [{'time': 50000, 'value': 1}, {'time': 100000, 'value': 2}],
        'sequences': [{'set': 0, 'id': 0x100, 'start': 0, 'end': 100000, 'first_event': 0, 'end_event': 2,
                       'loop': 10, 'extra': 3},
                      {'set': 1, 'id': 0x101, 'start': 100000, 'end': 200000}],
        'track_set_f': [{'words': [1, 2, 3], 'bones': [1, 3]}],
        'sounds': [{'sequence': 0, 'time': 10, 'name': 0, 'param': 5, 'position': [1, -2, 3]},
                   {'sequence': 2, 'time': 0, 'name': 1, 'param': 6}],
        'event_sounds': [{'name': 1, 'kept': 9, 'key': 2}],
        'texture_anims': [{'offset': [0.5, 0.0, 0.0], 'flags': 0x8000000, 'key': 9,
                           'translation': [[0, [0.0, 0.0, 0.0]], [100000, [1.0, 0.0, 0.0]]]}],
        'track_set_a': [{'key': 7, 'keys': [[0, 0xFF0000FF], [100000, 0xFFFFFFFF]]}],
        'track_set_b': [{'key': 11, 'keys': [[0, 1], [5, 2]]}],
        'track_set_c': [{'key': 12, 'keys': [[0, 0.5], [5, 1.5]]}],
        'track_set_d': [{'key': 13, 'keys': [[0, 10], [5, 20]]}],
        'track_set_e': [{'key': 14, 'keys': [[0, [1.0, 2.0, 3.0, 4.0]], [5, [5.0, 6.0, 7.0, 8.0]]]}],
        'spawns': [{'time': 1000, 'kind': 0, 'name': 0}, {'time': 2147483647, 'kind': 0, 'name': 0}],
    },
    'image': '89504e470d0a1a0a0000000d49484452',
    'collision': {
        'values': [0x1234, 0x5678],
        'records': [[1, 2, 3, 4], [5, 6, 7, 8]],
        'records_v1': [[9, 10, 11, 12]],
        'shapes': [{'kind': 0, 'planes': [[1.0, 0.0, 0.0, 2.0], [0.0, 1.0, 0.0, 3.0]]},
                   {'kind': 3, 'planes': [[0.0, 0.0, 1.0, 4.0]]}],
    },
}


def variants():
    """Named variants of FULL's geometry and skeleton: {name: chunk bytes}."""
    out = {}

    def geo(name, change):
        g = copy.deepcopy(FULL['geometry'])
        change(g)
        out['geo_' + name] = MdlWrite.geometry_chunk(g)

    def skel(name, change):
        s = copy.deepcopy(FULL['skeleton'])
        change(s)
        out['skel_' + name] = MdlWrite.skeleton_chunk(s)

    geo('lightning_no_end_points', lambda g: g['lightning'][0].update(end_points=[]))
    geo('surface_zero_count', lambda g: g['surfaces'].append({'indices': [], 'positions': [[0.0, 0.0, 0.0]]}))
    geo('emitter_block_size', lambda g: g.update(emitter_block=88 * 2 + 80 * 3 + 24 * 2 + 4))
    geo('material_kind_8', lambda g: g['materials'][1].update(kind=8))
    geo('slot_below_minus_3', lambda g: g['materials'][0]['stages'][0].update(slot=-4))
    geo('special_slot_key', lambda g: g['materials'][0]['stages'][1].update(key=5))
    geo('special_slot_0x800', lambda g: g['materials'][0]['stages'][1].update(flags=0x0040 | 0x0001, key=5))
    geo('emitter_shape_numbers', lambda g: g.update(shape_count=2, emitter_block=88 * 2 + 80 * 2 + 24 * 2))
    geo('material_index', lambda g: g['geosets'][1].update(material=3))
    # Bone groups naming more bones than the geoset lists: one bone over,
    # and sizes whose sum wraps a 32-bit word to the bone count.
    geo('bone_groups_past', lambda g: g['geosets'][0].update(groups=[2, 4]))
    geo('bone_groups_wrap', lambda g: g['geosets'][0].update(
        groups=[0xFFFFFFFF, 6], vertices=[dict(v, group=0) for v in g['geosets'][0]['vertices']]))
    geo('texture_index', lambda g: g['materials'][0]['stages'][1].update(texture=3))
    geo('light_track_one_key', lambda g: g['light_tracks'][0].update(intensity=[[0.0, 1.0]]))
    geo('light_track_order', lambda g: g['light_tracks'][0].update(color=[[0.5, [1, 2, 3]], [0.5, [4, 5, 6]]]))
    geo('light_track_light', lambda g: g['light_tracks'][0].update(light=3))
    geo('bytes_left', lambda g: None)
    out['geo_bytes_left'] += b'\0'
    geo('materials_255', lambda g: g.update(material_count=255))
    geo('stages_128', lambda g: g.update(stage_count=128))
    geo('stage_sum', lambda g: g.update(stage_count=4))
    geo('stages_15', lambda g: g['materials'][1].update(stages=[{'texture': 0}] * 15))
    geo('stages_16', lambda g: g['materials'][1].update(stages=[{'texture': 0}] * 16))
    geo('version_37', lambda g: g.update(version=37))
    # Geometry values: the geoset bone -1, and the flags of the model flags.
    geo('plain', lambda g: g.update(model_flags=0x10000, value_pairs=[[1, 2]], lights=[], light_tracks=[],
                                    materials2=[], stages2=[], cloth=None, lightning=None, emitters=[],
                                    streaks=[], segments=[], part_groups=[],
                                    materials=[{'stages': [{'slot': 0, 'flags': 0x10}]}],
                                    geosets=[dict(FULL['geometry']['geosets'][1], material=0, bones=[3, 1])]))
    geo('root_only', lambda g: g.update(model_flags=0, value_pairs=[], lights=[], light_tracks=[],
                                        materials2=[], stages2=[], cloth=None, lightning=None, emitters=[],
                                        streaks=[], segments=[], part_groups=[], materials=[{}],
                                        geosets=[dict(FULL['geometry']['geosets'][1], material=0,
                                                      bones=[0xFFFFFFFF])]))
    geo('plain_pair', lambda g: g.update(model_flags=0, value_pairs=[[1, 0]], lights=[], light_tracks=[],
                                         materials2=[], stages2=[], cloth=None, lightning=None, emitters=[],
                                         streaks=[], segments=[], part_groups=[], materials=[{}],
                                         geosets=[dict(FULL['geometry']['geosets'][1], material=0)]))

    skel('no_sequences', lambda s: s.update(sequence_count=0))
    skel('no_bones', lambda s: s.update(bone_count=0))
    skel('no_cylinders', lambda s: s.update(cylinders=[]))
    skel('cylinder_slot_1', lambda s: s.update(cylinders=[{'slot': 1, 'radius': 3.0, 'top': 4.0, 'bottom': 5.0}]))
    static = {'sequences': [{'id': 1}], 'bones': [{'flags': 0}], 'cylinders': [], 'links': [], 'visibility': [],
              'event_keys': [], 'track_set_f': [], 'sounds': [], 'event_sounds': [], 'texture_anims': [],
              'track_set_a': [], 'track_set_b': [], 'track_set_c': [], 'track_set_d': [], 'track_set_e': [],
              'spawns': [], 'root_bone': 0, 'flags': 0x04}
    skel('static', lambda s: s.clear() or s.update(copy.deepcopy(static)))
    skel('static_visibility', lambda s: s.clear() or s.update(copy.deepcopy(static), visibility=[{'times': [1, 2]}]))
    skel('static_root', lambda s: s.clear() or s.update(copy.deepcopy(static), root_bone=-1))
    skel('bone_one_key', lambda s: s['bones'][1].update(scale=[[0, [1.0, 1.0, 1.0]]]))
    skel('bone_order', lambda s: s['bones'][0].update(rotation=[[5, [0.0, 0.0, 0.0, 1.0]], [5, [0.0, 0.0, 0.0, 1.0]]]))
    skel('anim_one_key', lambda s: s['texture_anims'][0].update(translation=[[0, [0.0, 0.0, 0.0]]]))
    for n, code in zip('abcde', (18, 15, 30, 31, 32)):
        skel('set_%s_one_key' % n, lambda s, n=n: s['track_set_' + n][0].update(keys=s['track_set_' + n][0]['keys'][:1]))
    return out


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    offsets = {'geometry': {}, 'skeleton': {}}
    full = MdlWrite.build(FULL)
    chunks = {'geometry': MdlWrite.geometry_chunk(FULL['geometry'], offsets['geometry']),
              'skeleton': MdlWrite.skeleton_chunk(FULL['skeleton'], offsets['skeleton'])}
    chunks.update(variants())
    chunks['stream2'] = full[2]
    chunks['stream11'] = full[11]
    for name, data in chunks.items():
        with open(os.path.join(outdir, name + '.bin'), 'wb') as f:
            f.write(data)
    with open(os.path.join(outdir, 'offsets.json'), 'w') as f:
        json.dump(offsets, f)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
