#!/usr/bin/env python3
"""The archive of the model material-set end-to-end test, written with the
project's writers: two DXT1 textures and an effect texture made by kvimg
from TGA images written here, a model by Tools/MdlWrite.py naming them by
their encoded archive names, and the release effect set (archive file
206255) by Tools/AmetWrite.py; all stored with kvarc in one archive.

  set_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat. The ids are the test's (MdlSetE2ETest.cpp).
"""

import json
import os
import random
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', 'Tests'))
import AmetWrite  # noqa: E402
import MdlWrite  # noqa: E402
import kvarc_list  # noqa: E402
from cache_fixtures import encoded, _geoset, _geometry, _skeleton  # noqa: E402
import api_fixtures  # noqa: E402
import combine_fixtures  # noqa: E402
import impostor_fixtures  # noqa: E402

TEXTURES = {7001: (200, 40, 40), 7002: (40, 200, 40), 7003: (40, 40, 200)}
MODEL = 7100
EFFECTS = 206255
EFFECT_KEY = 9

# Material 0: texture 7001 replaced (file op 0), 7002 modulated (file op 6,
# engine op 13); material 1: 7002 alone.
MODEL_DESC = {
    'texture_names': [encoded(7001), encoded(7002)],
    'geometry': _geometry([_geoset(0), _geoset(1)],
                          materials=[{'stages': [{'op': 0, 'texture': 0}, {'op': 6, 'texture': 1}]},
                                     {'stages': [{'op': 0, 'texture': 1}]}]),
    'skeleton': _skeleton(),
}
# Key 9 adds one stage: the effect texture 7003, added (file op 1, engine
# op 3), on texture slot 1.
EFFECTS_DESC = {
    'by_id': True,
    'textures': [7003],
    'keys': [{'key': EFFECT_KEY, 'stages': [{'op': 1, 'kind': 1, 'index': 0, 'flags': 0, 'slot': 1}]}],
}

# Instances: 7200 has a skeleton and no geometry source (the placeholder);
# 7201 two geosets (the first with all three levels alike, the second with
# a level 1 of its own; its material's stage is blit slot 0), a light and
# two ambient sounds (sequence numbers at or beyond the sequence count)
# after one sequence sound.
PLACEHOLDER = 7200
INSTANCE = 7201


def _lod_geoset(material, level1):
    vertices = [{'position': [float(i), 0.0, 1.0], 'uv': [[0.0, 0.0]]} for i in range(4)]
    return {'material': material, 'tex_sets': 1, 'vertices': vertices,
            'lods': [[0, 1, 2, 0, 2, 3], level1, level1], 'groups': [1], 'bones': [0]}


INSTANCE_DESC = {
    'texture_names': [encoded(7001), encoded(7002)],
    'sound_names': ['seq.wav', 'hum.wav', 'drip.wav'],
    'geometry': dict(_geometry([_lod_geoset(0, [0, 1, 2, 0, 2, 3]), _lod_geoset(1, [0, 1, 2])],
                               materials=[MODEL_DESC['geometry']['materials'][0],
                                          {'stages': [{'op': 0, 'texture': 1, 'blit': 1}]}]),
                     blit_ids=1,
                     lights=[{'kind': 0, 'rgb': [255, 128, 0], 'intensity': 2.0, 'near': 10.0, 'far': 300.0,
                              'position': [0.0, 0.0, -50.0]}]),
    'skeleton': dict(_skeleton(), bones=[{'flags': 0x4000000}],
                     sounds=[{'sequence': 0, 'name': 0, 'param': 0x3F800000, 'position': [0, 0, 0]},
                             {'sequence': 1, 'name': 1, 'param': 0x42C80000, 'position': [10, 20, -30]},
                             {'sequence': 5, 'name': 2, 'param': 0x40000000, 'position': [-4, 0, 0]}]),
}
PLACEHOLDER_DESC = {'skeleton': _skeleton()}
# Bone groups the engine cannot take: 7102's geosets have one group of five
# bones (the reader takes it, the build does not), 7103's groups name more
# bones than their bone lists hold (the reader refuses the geometry).
FIVE_BONE_GROUP, GROUPS_PAST = 7102, 7103
FIVE_BONE_GROUP_DESC = dict(MODEL_DESC, geometry=dict(
    MODEL_DESC['geometry'], geosets=[dict(_geoset(m), groups=[5], bones=[0] * 5) for m in (0, 1)]))
GROUPS_PAST_DESC = dict(MODEL_DESC, geometry=dict(
    MODEL_DESC['geometry'], geosets=[dict(_geoset(m), groups=[2, 1], bones=[0, 0]) for m in (0, 1)]))

# Pose: a chain of three bones (levels 0) with translation, rotation and
# scale keys, a full billboard and an upright billboard on bone 0 (levels 2
# and 1), a link location on bone 1, two sequences; one geoset whose
# palette names all five bones. Rotations stay within 20 degrees of each
# other, as animation keys do. Vertex i is in bone group i, so the graphics
# model's part has one transform slot per bone.
POSE = 7202


def _axis_quat(axis, degrees):
    import math
    h = math.radians(degrees) / 2
    n = math.sqrt(sum(a * a for a in axis))
    return [a / n * math.sin(h) for a in axis] + [math.cos(h)]


POSE_BONES = [
    {'position': [0.0, 0.0, 0.0], 'flags': 0,
     'translation': [[0, [0.0, 0.0, 0.0]], [100000, [0.0, 0.0, 10.0]]],
     'rotation': [[0, _axis_quat([0, 0, 1], 0)], [100000, _axis_quat([0, 0, 1], 20)]]},
    {'position': [0.0, 10.0, 0.0], 'flags': 1 << 8,
     'rotation': [[0, _axis_quat([1, 0, 0], 5)], [50000, _axis_quat([1, 1, 0], 15)], [100000, _axis_quat([1, 0, 0], 10)]],
     'scale': [[0, [1.0, 1.0, 1.0]], [100000, [2.0, 1.5, 1.0]]]},
    {'position': [0.0, 20.0, 0.0], 'flags': 0,
     'translation': [[0, [1.0, 0.0, 0.0]], [100000, [0.0, 2.0, 0.0]]],
     'rotation': [[0, _axis_quat([0, 1, 1], -10)], [100000, _axis_quat([0, 1, 1], 8)]]},
    {'position': [5.0, 0.0, 0.0], 'flags': 0x40000000 | 2,
     'scale': [[0, [1.0, 2.0, 3.0]], [100000, [3.0, 2.0, 1.0]]]},
    {'position': [-5.0, 0.0, 0.0], 'flags': 0x80000000 | 1},
]
POSE_DESC = {
    'geometry': _geometry([{'material': 0, 'tex_sets': 1, 'bone_index': 1,
                            'vertices': [{'position': [float(i), 0.0, 1.0], 'uv': [[0.0, 0.0]]} for i in range(5)],
                            'lods': [[0, 1, 2, 2, 3, 4]] * 3, 'groups': [1] * 5, 'bones': [0, 1, 2, 3, 4]}],
                          materials=[{'stages': [{'op': 0, 'texture': 0}]}]),
    'texture_names': [encoded(7001)],
    'skeleton': dict(_skeleton(), bones=POSE_BONES,
                     sequences=[{'id': 1, 'start': 0, 'end': 100000}, {'id': 2, 'start': 0, 'end': 100000}],
                     links=[{'key': 77, 'values': [1.0, 2.0, 3.0, 0.0, 0.0]}]),
}

# Animated colours and constants: part 0's table-1 material has colour key
# 0x55 (track set A: black opaque to white at alpha 128 over one second);
# part 1's table-2 material binds the constant "Glow" (flags 0x07: a byte
# track at slot A's time, key 0x66 in track set D: 0 to 200).
ANIMATED = 7203
ANIMATED_DESC = {
    'texture_names': [encoded(7001)],
    'program_names': [encoded(7300)],
    'geometry': _geometry([dict(_geoset(0), groups=[1]), dict(_geoset(1), groups=[1])],
                          materials=[{'color_key': 0x55, 'stages': [{'op': 0, 'texture': 0}]}],
                          materials2=[{'program': 0, 'constants': [{'a': 0x07, 'b': 0x66, 'name': 'Glow'}]}],
                          stages2=[{'texture': 0}]),
    'skeleton': dict(_skeleton(), track_set_a=[{'key': 0x55, 'keys': [[0, 0xFF000000], [100000, 0x80FFFFFF]]}],
                     track_set_d=[{'key': 0x66, 'keys': [[0, 0], [100000, 200]]}]),
}

# Effects: one static geoset; an emitter of the root (bone -1) whose one
# ring shape sits on link location 0 (interval 4 ms, particles live 1 s)
# and whose scale key 0x99 no track has; a cloth piece of weight 2 pinned
# by two vertices; a lightning bolt from link location 0 to link location
# 1; a streak on bone 1 between the two link locations. Bone 1 moves along
# +x over the sequence and carries link location 1. A light whose track
# fades its colour and intensity; visibility track 0 (keys at 100 and 200,
# initial 0) switches emitter 0, cloth piece 0, link point 1 and static
# part 0 (part group 0).
FX = 7204
FX_DESC = {
    'texture_names': [encoded(7001)],
    'geometry': dict(
        _geometry([dict(_geoset(0), groups=[1])],
                  materials=[{'stages': [{'op': 0, 'texture': 0}]}, {'stages': [{'op': 0, 'texture': 0}]},
                             {'stages': [{'op': 0, 'texture': 0}]}]),
        lights=[{'kind': 0, 'rgb': [10, 20, 30], 'intensity': 1.0, 'near': 0.0, 'far': 0.0,
                 'position': [0.0, 0.0, 0.0]}],
        light_tracks=[{'light': 1, 'color': [[0.0, [0, 0, 0]], [1.0, [200, 100, 40]]],
                       'intensity': [[0.0, 1.0], [1.0, 3.0]], 'far': [[0.0, 50.0], [1.0, 150.0]]}],
        emitters=[{'bone': -1, 'material': 1, 'scale_key': 0x99, 'value16': 2.0, 'value24': 0.0,
                   'blocks': [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0],
                   'shapes': [{'order': 0, 'kind': 0, 'value': 0.004,
                               'blocks': [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0]}]}],
        cloth=[{'material': 2, 'flags': 0x02, 'tex_sets': 1, 'locked': 2, 'weight': 2.0, 'iterations': 4,
                'table_a': [1], 'table_b': [0], 'words': [0, 0],
                'vertices': [{'position': [float(i % 2), 0.0, float(i // 2)], 'uv': [[0.0, 0.0]]} for i in range(4)],
                'indices': [0, 1, 2, 1, 3, 2], 'full': [[0, 2, 1.0], [1, 3, 1.0], [2, 3, 1.0]]}],
        lightning=[{'options': 0, 'material': 1, 'lifetime': [0.5, 0.5],
                    'values': [10.0, 4, 1.0, 10.0, 1.0, 0.5],
                    'end_points': [{'link': 0, 'kind': 0, 'value': 0.05, 'block': [0.0, 1.0], 'last': 1}],
                    'shapes': [{'link': 1, 'kind': 2, 'values': [0.0, 1.0]}]}],
        streaks=[{'material': 1, 'bone': 1}],
        segments=[{'options': 0, 'streak': 0, 'slot': 0, 'links': [0, 1], 'ends': [0.0, 0.0, 1.0, 0.0, 0.0, 2.0],
                   'values': [0.5, 0.01, 1.0]}],
        part_groups=[[[2, 0], [4, 0], [3, 1], [0, 0]]]),
    'skeleton': dict(_skeleton(),
                     bones=[{'position': [0.0, 0.0, 0.0], 'flags': 1 << 8},
                            {'position': [0.0, 10.0, 0.0], 'flags': 1 << 8,
                             'translation': [[0, [0.0, 0.0, 0.0]], [100000, [10.0, 0.0, 0.0]]]}],
                     links=[{'key': 10, 'values': [0.0, 0.0, 0.0, 0.0, 0.0]},
                            {'key': 11, 'values': [0.0, 5.0, 0.0, 0.0, 0.0]}],
                     visibility=[{'bit': 31, 'initial': 0, 'times': [100, 200]}],
                     attach_key=10),
}
# Spawning: 7205 spawns 7204 (named in chunk 4014) at the end of time and
# links it at 7204's attach key (10, its one link location, on bone 0); 7206
# spawns itself.
SPAWNER = 7205
SPAWNER_DESC = {
    'texture_names': [encoded(7001)],
    'spawn_names': [encoded(FX)],
    'geometry': _geometry([dict(_geoset(0), groups=[1])], materials=[{'stages': [{'op': 0, 'texture': 0}]}]),
    'skeleton': dict(_skeleton(), bones=[{'flags': 1 << 8}], links=[{'key': 10}],
                     spawns=[{'time': 50, 'kind': 0, 'name': 0}, {'time': 2147483647, 'kind': 0, 'name': 0}]),
}
SELF_SPAWNER = 7206
SELF_SPAWNER_DESC = dict(SPAWNER_DESC, spawn_names=[encoded(SELF_SPAWNER)])

# Sequences (MdlSeqE2ETest.cpp): seven sequences sorted by id (a loop
# [1000, 5000) with offset 1000 owning two event keys, a long loop, a loop
# of exactly 0.2 s, a play-once candidate, a loop whose offset is its
# length, and id 7 twice); bone 0 moving 10 along x over the first second;
# sound events of sequence 0 at offsets around the loop windows; deformers
# of ids 1 (bones 2 and 1) and 4 (bone 1); and the
# level-of-detail model: three geosets, the last without level-4 indices.
SEQ = 7220
DETAIL = 7221


def _f32bits(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]


SEQ_SOUND_OFFSETS = [500, 1200, 1500, 2500, 3600, 3900, 4000]
SEQ_DESC = {
    'texture_names': [encoded(7001)],
    'sound_names': ['step.wav', 'clap.wav'],
    'geometry': _geometry([dict(_geoset(0), groups=[1])], materials=[{'stages': [{'op': 0, 'texture': 0}]}]),
    'skeleton': dict(_skeleton(),
                     bones=[{'flags': 0, 'translation': [[0, [0.0, 0.0, 0.0]], [100000, [10.0, 0.0, 0.0]]]},
                            {'flags': 0}],
                     sequences=[{'id': 1, 'start': 1000, 'end': 5000, 'loop': 1000, 'extra': 0x1234,
                                 'first_event': 0, 'end_event': 2},
                                {'id': 2, 'start': 0, 'end': 100000},
                                {'id': 3, 'start': 0, 'end': 20000},
                                {'id': 4, 'start': 10000, 'end': 30000},
                                {'id': 5, 'start': 0, 'end': 4000, 'loop': 4000},
                                {'id': 7, 'start': 0, 'end': 1000},
                                {'id': 7, 'start': 0, 'end': 2000}],
                     event_keys=[{'time': 1000, 'value': 5}, {'time': 3000, 'value': 6}],
                     sounds=[{'sequence': 0, 'time': t, 'name': n % 2, 'param': _f32bits(float(n + 1)),
                              'position': [10, 0, 0]} for n, t in enumerate(SEQ_SOUND_OFFSETS)],
                     track_set_f=[{'words': [1, 0, 0], 'bones': [2, 1]}, {'words': [4, 0, 0], 'bones': [1]}]),
}
DETAIL_DESC = {
    'texture_names': [encoded(7001)],
    'geometry': _geometry([dict(_geoset(0), groups=[1]), dict(_geoset(0, level2=1), groups=[1]),
                           dict(_geoset(0, level2=0), groups=[1])],
                          materials=[{'stages': [{'op': 0, 'texture': 0}]}]),
    'skeleton': _skeleton(),
}

# Damaged effects: copies of FX whose cloth, lightning, streak and emitter
# sections have a few bytes replaced at random (a fixed seed per copy),
# written as loose model files OUTDIR/fx-N.mdl (N from 0).
FUZZ_COUNT = 64


def fuzzed_fx(seed):
    offsets = {}
    geo = bytearray(MdlWrite.geometry_chunk(FX_DESC['geometry'], offsets))
    rng = random.Random(seed)
    spans = [(offsets['cloth'], offsets['geosets']), (offsets['streaks'], offsets['part_groups']),
             (offsets['emitters'], offsets['end'])]
    for _ in range(rng.randint(1, 4)):
        a, b = rng.choice(spans)
        geo[rng.randrange(a, b)] = rng.randrange(256)
    # A loose model names its texture by a relative path (none is there).
    chunks = [(4000, bytes(geo)), (4001, MdlWrite.skeleton_chunk(FX_DESC['skeleton'])),
              (4005, MdlWrite.string_table(['fx.dds']))]
    return MdlWrite.riff(2, chunks)

# Faulty effects: copies of FX with one value the engine would refuse,
# written as loose model files OUTDIR/fault-NAME.mdl.
def _faulty(change):
    desc = json.loads(json.dumps(FX_DESC))
    change(desc['geometry'])
    chunks = [(4000, MdlWrite.geometry_chunk(desc['geometry'])), (4001, MdlWrite.skeleton_chunk(desc['skeleton'])),
              (4005, MdlWrite.string_table(['fx.dds']))]
    return MdlWrite.riff(2, chunks)


FAULTS = {
    'iterations0': lambda g: g['cloth'][0].update(iterations=0),
    'iterations32': lambda g: g['cloth'][0].update(iterations=32),
    'interval0': lambda g: g['emitters'][0]['shapes'][0].update(value=0.0),
    'streak5': lambda g: g['segments'][0].update(streak=5),
    'link9': lambda g: g['lightning'][0]['end_points'][0].update(link=9),
    'palette5': lambda g: g['cloth'][0].update(table_a=[5], table_b=[0, 0, 0, 0, 0]),
}


def tga(path, rgb, size=8, alpha=255, pixels=None):
    """A 32-bit TGA of one colour, or of pixels (rows top to bottom of
    (r, g, b, a) each; the file stores them bottom to top)."""
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, size, size, 32, 8)
    if pixels is None:
        body = bytes((rgb[2], rgb[1], rgb[0], alpha)) * (size * size)
    else:
        body = b''.join(bytes((b, g, r, a)) for row in reversed(pixels) for r, g, b, a in row)
    with open(path, 'wb') as f:
        f.write(header + body)


def new_archive(outdir, kvarc):
    """A new, empty OUTDIR/Kv.dat; its path."""
    os.makedirs(outdir, exist_ok=True)
    archive = os.path.join(outdir, 'Kv.dat')
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run([kvarc, 'create', archive], check=True, stdout=subprocess.DEVNULL)
    return archive


def add_texture(archive, outdir, file_id, rgb, kvimg, kvarc):
    """A DXT1 texture of one colour (made by kvimg from a TGA) stored as file_id."""
    image = os.path.join(outdir, '%d.tga' % file_id)
    dds = os.path.join(outdir, '%d.dds' % file_id)
    tga(image, rgb)
    subprocess.run([kvimg, '-f', 'DXT1', image, dds], check=True, stdout=subprocess.DEVNULL)
    store_file(archive, file_id, dds, kvarc)


def textured_box(texture, xs, ys, zs):
    """A closed box model of one texture (its file id) spanning xs, ys and zs
    (low, high pairs in model units), each face drawn with both windings so
    that it shows whatever the cull mode: the texture names and the
    geometry of a model description, to which the caller adds its skeleton."""
    (x0, x1), (y0, y1), (z0, z1) = xs, ys, zs
    faces = [  # four corners each, with the outward normal
        ([(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0, -1, 0)),
        ([(x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1)], (0, 1, 0)),
        ([(x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1)], (-1, 0, 0)),
        ([(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)], (1, 0, 0)),
        ([(x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0)], (0, 0, -1)),
        ([(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 0, 1)),
    ]
    vertices, indices = [], []
    uvs = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]
    for corners, normal in faces:
        base = len(vertices)
        for c, uv in zip(corners, uvs):
            vertices.append({'position': [float(v) for v in c], 'normal': [float(n) for n in normal],
                             'uv': [list(uv)], 'group': 0})
        indices += [base, base + 1, base + 2, base, base + 2, base + 3,
                    base, base + 2, base + 1, base, base + 3, base + 2]
    return {
        'texture_names': [encoded(texture)],
        'geometry': {
            'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}]}],
            'materials2': [], 'stages2': [], 'value_pairs': [],
            'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                         'vertices': vertices, 'lods': [indices] * 3, 'groups': [1], 'bones': [0]}],
        },
    }


def store_file(archive, file_id, path, kvarc):
    """Stores the file's bytes as stream 0 of file_id (as "kvarc add" does)."""
    with open(path, 'rb') as f:
        data = f.read()
    if kvarc_list.store(kvarc, archive, [(file_id, 0, data)], quiet=True):
        raise subprocess.CalledProcessError(1, [kvarc, 'add', archive, str(file_id), path])


def main(outdir, kvimg, kvarc):
    archive = new_archive(outdir, kvarc)
    # Every file is stored by one kvarc run at the end: a sanitized kvarc's
    # start and leak check cost more than storing a small file.
    with kvarc_list.batch(kvarc, archive):
        return write(outdir, kvimg, kvarc, archive)


def write(outdir, kvimg, kvarc, archive):
    for file_id, rgb in TEXTURES.items():
        add_texture(archive, outdir, file_id, rgb, kvimg, kvarc)
    MdlWrite.store(MdlWrite.build(MODEL_DESC), archive, MODEL, kvarc)
    MdlWrite.store(MdlWrite.build(INSTANCE_DESC), archive, INSTANCE, kvarc)
    MdlWrite.store(MdlWrite.build(PLACEHOLDER_DESC), archive, PLACEHOLDER, kvarc)
    MdlWrite.store(MdlWrite.build(FIVE_BONE_GROUP_DESC), archive, FIVE_BONE_GROUP, kvarc)
    MdlWrite.store(MdlWrite.build(GROUPS_PAST_DESC), archive, GROUPS_PAST, kvarc)
    MdlWrite.store(MdlWrite.build(POSE_DESC), archive, POSE, kvarc)
    MdlWrite.store(MdlWrite.build(ANIMATED_DESC), archive, ANIMATED, kvarc)
    for file_id, desc in ((FX, FX_DESC), (SPAWNER, SPAWNER_DESC), (SELF_SPAWNER, SELF_SPAWNER_DESC),
                          (SEQ, SEQ_DESC), (DETAIL, DETAIL_DESC)):
        MdlWrite.store(MdlWrite.build(desc), archive, file_id, kvarc)
    api_fixtures.store(archive, outdir, MdlWrite, kvarc)
    combine_fixtures.store(archive, outdir, MdlWrite, kvarc)
    impostor_fixtures.store(archive, MdlWrite, kvarc)
    impostor_fixtures.store_more(archive, outdir, MdlWrite, kvarc_list, kvarc)
    impostor_fixtures.store_images(archive, outdir, MdlWrite, kvarc)
    impostor_fixtures.store_mip_textures(archive, outdir, MdlWrite, kvarc, kvimg, tga)
    for name, change in FAULTS.items():
        with open(os.path.join(outdir, 'fault-%s.mdl' % name), 'wb') as f:
            f.write(_faulty(change))
    for n in range(FUZZ_COUNT):
        with open(os.path.join(outdir, 'fx-%d.mdl' % n), 'wb') as f:
            f.write(fuzzed_fx(n))
    problems = AmetWrite.check(EFFECTS_DESC)
    if problems:
        print('\n'.join(problems), file=sys.stderr)
        return 1
    block = os.path.join(outdir, 'effects.amet')
    with open(block, 'wb') as f:
        f.write(AmetWrite.write(EFFECTS_DESC))
    store_file(archive, EFFECTS, block, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
