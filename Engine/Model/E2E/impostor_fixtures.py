"""The models of the impostor end-to-end test (MdlImpostorE2ETest.cpp),
written with Tools/MdlWrite.py; set_fixtures.py stores them in the test
archive. Each has two triangles (two parts, so that an impostor may
stand in) with one table-1 material over texture
7001 and an impostor distance of 1000; their bounding cylinders 0 choose
the picture sizes: SQUARE (radius 40, top 80), WIDE (50, 20) and TALL
(10, 100). FLAT (7603) has no table-1 material (one table-2 material).
"""

from cache_fixtures import encoded, _geoset, _geometry, _skeleton

SQUARE = 7600
WIDE = 7601
TALL = 7602
FLAT = 7603
DISTANCE = 1000.0

_MATERIAL = [{'stages': [{'op': 0, 'texture': 0}]}]


def _desc(radius, top):
    return {'texture_names': [encoded(7001)],
            'geometry': _geometry([dict(_geoset(0), groups=[1])] * 2, materials=_MATERIAL),
            'skeleton': _skeleton(top=top, bottom=0.0, radius=radius, distance=DISTANCE)}


MODELS = {SQUARE: _desc(40.0, 80.0), WIDE: _desc(50.0, 20.0), TALL: _desc(10.0, 100.0)}

# HULLED (7604): SQUARE with three collision hulls (planes facing outwards:
# inside where n . p + d <= 0): kind 0 a cube of half-size 20 with a corner
# cut off, kind 1 a wedge with a plane nearly along x, kind 2 with a normal
# of length 2 (refused: left out of the hull display).
HULLED = 7604
_R3 = 3 ** -0.5
HULLS = [
    {'kind': 0, 'planes': [[1, 0, 0, -20], [-1, 0, 0, -20], [0, 1, 0, -20], [0, -1, 0, -20], [0, 0, 1, -20],
                           [0, 0, -1, -20], [_R3, _R3, _R3, -25]]},
    {'kind': 1, 'planes': [[0.6, 0, 0.8, -10], [-0.6, 0, 0.8, -10], [0, 0, -1, -5], [0, 1, 0, -15],
                           [0, -1, 0, -15], [0.96, 0.28, 0, -20]]},
    {'kind': 2, 'planes': [[2, 0, 0, -10], [-1, 0, 0, -10], [0, 1, 0, -10], [0, -1, 0, -10], [0, 0, 1, -10],
                           [0, 0, -1, -10]]},
]
MODELS[HULLED] = dict(_desc(40.0, 80.0), collision={'shapes': HULLS})
# EDGED (7607): SQUARE with a surface mesh (one triangle), the hulls of
# HULLED and collision entries {type, flags, link, second id, x, y, z}
# (written as four words: the four bytes, then the point's float bits);
# ENTRY_WORDS gives the words.
EDGED = 7607
SURFACE = {'indices': [0, 1, 2], 'positions': [[0.0, 0.0, 0.0], [30.0, 0.0, 0.0], [0.0, 30.0, 0.0]]}
ENTRIES = [
    (0, 0x00, 0, 0, (0.0, 0.0, 0.0)),
    (0, 0x02, 0, 0, (10.0, 0.0, 0.0)),
    (0, 0x01, 0, 0, (50.0, 50.0, 0.0)),
    (3, 0x04, 1, 2, (0.0, 10.0, 5.0)),
    (3, 0x00, 0, 0, (10.0, 10.0, 5.0)),
    (3, 0x02, 0, 0, (20.0, 10.0, 5.0)),
    (0, 0x02, 0, 0, (40.0, 40.0, 0.0)),   # ends a line where a wall would start
]


def _entry_words(entry):
    import struct
    kind, flags, link, second, point = entry
    return [kind | flags << 8 | link << 16 | second << 24] + list(struct.unpack('<3I', struct.pack('<3f', *point)))


_EDGED_GEOMETRY = dict(MODELS[SQUARE]['geometry'], surfaces=[SURFACE])
# Two sounds of its first sequence at SOUND_POSITIONS (debug display 10).
SOUND_POSITIONS = [[30, -40, 10], [0, 0, -60]]
_EDGED_SKELETON = dict(_skeleton(top=80.0, bottom=0.0, radius=40.0, distance=DISTANCE),
                       sounds=[{'sequence': 0, 'name': i, 'position': p} for i, p in enumerate(SOUND_POSITIONS)])
MODELS[EDGED] = dict(_desc(40.0, 80.0), geometry=_EDGED_GEOMETRY, skeleton=_EDGED_SKELETON,
                     sound_names=['a.wav', 'b.wav'],
                     collision={'shapes': HULLS, 'records': [_entry_words(e) for e in ENTRIES]})
# BONED (7608): SQUARE whose geosets carry bone indices: two bone groups of
# one bone each, the first (vertices 0 and 1) of bone 0, the second (vertex
# 2) of the root (-1).
BONED = 7608
_BONED_GEOSET = dict(_geoset(0), groups=[1, 1], bones=[0, 0xFFFFFFFF], bone_index=True,
                     vertices=[dict(v, group=g) for v, g in zip(_geoset(0)['vertices'], [0, 0, 1])])
MODELS[BONED] = dict(_desc(40.0, 80.0),
                     geometry=dict(MODELS[SQUARE]['geometry'], geosets=[_BONED_GEOSET, _BONED_GEOSET]))
# JOINTED (7609): a square of four vertices, each in its own bone group:
# bones 0-2, a chain (each bone moves from the one before) whose translation
# tracks move them apart over the sequence (bone 2 holds still away from
# bone 1), and the root (-1); each vertex
# with a normal and a first further vector (JOINTED_VERTICES).
JOINTED = 7609
JOINTED_TRACKS = [[[0, [0.0, 0.0, 0.0]], [100000, [100.0, 0.0, 0.0]]],
                  [[0, [0.0, 0.0, 0.0]], [100000, [0.0, -60.0, 20.0]]],
                  [[0, [0.0, 0.0, 30.0]], [100000, [0.0, 0.0, 30.0]]]]
JOINTED_VERTICES = [([0.0, 0.0, 1.0], [0.0, 0.0, -1.0], [1.0, 0.0, 0.0]),
                    ([10.0, 0.0, 1.0], [0.0, -0.6, -0.8], [0.0, 1.0, 0.0]),
                    ([10.0, 10.0, 1.0], [0.0, 0.0, -1.0], [0.6, 0.8, 0.0]),
                    ([0.0, 10.0, 1.0], [0.8, 0.0, -0.6], [0.0, 0.6, 0.8])]
_JOINTED_GEOSET = {'material': 0, 'tex_sets': 1, 'bone_index': True, 'normal': True, 'vector1': True,
                   'lods': [[0, 1, 2, 0, 2, 3]] * 3,
                   'vertices': [{'position': p, 'normal': n, 'vector1': t, 'uv': [[0.25 * i, 0.5]], 'group': i}
                                for i, (p, n, t) in enumerate(JOINTED_VERTICES)],
                   'groups': [1, 1, 1, 1], 'bones': [0, 1, 2, 0xFFFFFFFF]}
MODELS[JOINTED] = dict(_desc(40.0, 80.0),
                       geometry=dict(MODELS[SQUARE]['geometry'], geosets=[_JOINTED_GEOSET]),
                       skeleton=dict(_skeleton(top=80.0, bottom=0.0, radius=40.0),
                                     bones=[{'flags': 0, 'translation': t} for t in JOINTED_TRACKS]))
MODELS[FLAT] = {'texture_names': [encoded(7001)], 'program_names': [encoded(7300)],
                'geometry': _geometry([dict(_geoset(0), groups=[1])] * 2, materials=[],
                                      materials2=[{'program': 0}], stages2=[{'texture': 0}]),
                'skeleton': _skeleton(top=80.0, bottom=0.0, radius=40.0, distance=DISTANCE)}


def store(archive, MdlWrite, kvarc):
    for file_id, desc in MODELS.items():
        MdlWrite.store(MdlWrite.build(desc), archive, file_id, kvarc)


# Preloading (MdlClusterE2ETest.cpp): 40 archived copies of SQUARE.
PRELOAD_FIRST = 7700
PRELOAD_COUNT = 40

# Cluster models, loose files in OUTDIR/clusters: a.mdl and b.mdl name one
# texture in two letter cases (one op-7 material without culling, flag
# 0x01), c.mdl has two materials (rejected), d.mdl culls (accepted, logged).
_OP7 = {'flags': 0x01, 'stages': [{'op': 4, 'texture': 0}]}


def _cluster(texture, materials):
    return {'texture_names': [texture],
            'geometry': _geometry([dict(_geoset(0), groups=[1])], materials=materials),
            'skeleton': _skeleton()}


CLUSTERS = {'a.mdl': _cluster('grass.dds', [_OP7]), 'b.mdl': _cluster('GRASS.dds', [_OP7]),
            'c.mdl': _cluster('grass.dds', [_OP7, _OP7]),
            'd.mdl': _cluster('moss.dds', [dict(_OP7, flags=0)])}


def store_more(archive, outdir, MdlWrite, kvarc_list, kvarc):
    streams = MdlWrite.build(MODELS[SQUARE])
    items = [(PRELOAD_FIRST + i, n, data) for i in range(PRELOAD_COUNT) for n, data in sorted(streams.items())]
    if kvarc_list.store(kvarc, archive, items, quiet=False):
        raise RuntimeError('kvarc failed')
    import os
    folder = os.path.join(outdir, 'clusters')
    os.makedirs(folder, exist_ok=True)
    for name, desc in CLUSTERS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(MdlWrite.build(desc)[2])


# Model images: IMAGED (7610) carries streams 1 and 12 (the DXT1 textures
# 7001 and 7002 behind the 16-byte image header); OUTDIR/image.mdl and
# OUTDIR/badimage.mdl are loose model files with chunk 4003 holding 7001's
# file and undecodable bytes.
IMAGED = 7610


def store_images(archive, outdir, MdlWrite, kvarc):
    import os
    first = open(os.path.join(outdir, '7001.dds'), 'rb').read()
    second = open(os.path.join(outdir, '7002.dds'), 'rb').read()
    desc = dict(MODELS[SQUARE], image=first.hex(), image2=second.hex())
    MdlWrite.store(MdlWrite.build(desc), archive, IMAGED, kvarc)
    for name, data in (('image.mdl', first), ('badimage.mdl', b'not an image')):
        chunks = [(4000, MdlWrite.geometry_chunk(MODELS[SQUARE]['geometry'])),
                  (4001, MdlWrite.skeleton_chunk(MODELS[SQUARE]['skeleton'])),
                  (4003, MdlWrite.image_chunk(data))]
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(MdlWrite.riff(2, chunks))


# The mip-level display: MIPPED (7605) over MIP_TEXTURE (7040), a DXT1 DDS
# of 8 x 8 with four levels written here block by block: level 1's block in
# the three-colour mode (first colour not larger) with index 3 (transparent
# black) in its first row, level 2's in the four-colour mode; PLAIN (7606)
# over PLAIN_TEXTURE (7041), an ARGB 8888 DDS (kvimg).
MIPPED = 7605
PLAIN = 7606
MIP_TEXTURE = 7040
PLAIN_TEXTURE = 7041
# Level 1: colours 0x001F < 0xFFE0, indices 3 in the first row, 0 1 2 0 below.
LEVEL1_BLOCK = bytes([0x1F, 0x00, 0xE0, 0xFF, 0xFF, 0x24, 0x24, 0x24])
# Level 2: colours 0xFFE0 > 0x001F, indices 0 1 2 3 in every row.
LEVEL2_BLOCK = bytes([0xE0, 0xFF, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4])
OTHER_BLOCK = bytes([0x00, 0x84, 0x10, 0x42, 0x00, 0x00, 0x00, 0x00])


def dxt1_dds(width, height, levels):
    """A DXT1 DDS file of the given levels (block bytes each)."""
    import struct
    header = struct.pack('<4s7I44x', b'DDS ', 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000, height, width,
                         len(levels[0]), 0, len(levels))
    pixel_format = struct.pack('<2I4s5I', 32, 0x4, b'DXT1', 0, 0, 0, 0, 0)
    caps = struct.pack('<5I', 0x1000 | 0x400000 | 0x8, 0, 0, 0, 0)
    return header + pixel_format + caps + b''.join(levels)


def _store_file(archive, file_id, path, kvarc):
    """Stores the file's bytes as stream 0 of file_id (as "kvarc add" does;
    within the writer's batch, with the other files)."""
    import subprocess
    import kvarc_list
    with open(path, 'rb') as f:
        data = f.read()
    if kvarc_list.store(kvarc, archive, [(file_id, 0, data)], quiet=True):
        raise subprocess.CalledProcessError(1, [kvarc, 'add', archive, str(file_id), path])


def store_mip_textures(archive, outdir, MdlWrite, kvarc, kvimg, tga):
    import os
    import subprocess
    path = os.path.join(outdir, '%d.dds' % MIP_TEXTURE)
    with open(path, 'wb') as f:
        f.write(dxt1_dds(8, 8, [OTHER_BLOCK * 4, LEVEL1_BLOCK, LEVEL2_BLOCK, OTHER_BLOCK]))
    _store_file(archive, MIP_TEXTURE, path, kvarc)
    image = os.path.join(outdir, '%d.tga' % PLAIN_TEXTURE)
    plain = os.path.join(outdir, '%d.dds' % PLAIN_TEXTURE)
    tga(image, (30, 60, 90))
    subprocess.run([kvimg, '-f', 'ARGB 8888', image, plain], check=True, stdout=subprocess.DEVNULL)
    _store_file(archive, PLAIN_TEXTURE, plain, kvarc)
    for file_id, texture in ((MIPPED, MIP_TEXTURE), (PLAIN, PLAIN_TEXTURE)):
        desc = dict(_desc(40.0, 80.0), texture_names=[encoded(texture)])
        MdlWrite.store(MdlWrite.build(desc), archive, file_id, kvarc)
