"""The models of the combination end-to-end test (MdlCombineE2ETest.cpp),
written with Tools/MdlWrite.py; set_fixtures.py stores them.

BASE (7400) is a skeleton only (signature values C 0x11, D 0x22, skeleton
flag 0x01 so that it may be rebuilt, one sequence) whose six bones name
their parents (1-based, in the low byte): b0 the root; b1 under b0; b2
under b1; b3 under b2; b4 and b5 under b0; b5 carries link location 0x50.
Its pieces are geometry only, their vertices: position, bone group, normal,
one texture set.

BODY: four vertices; 0 and 1 on bone 3, 2 and 3 on bone 5 and on the seams
(0xA, 0xB) and (0xC, 0xD); model flags 0x100. ARMOUR: three vertices on bone
3, its vertex 0 on seam (0xA, 0xB) with the texture coordinates of BODY's
vertex 2 (within 1/256) but another position; model flags 0x200. Both name
one texture, "Skin.dds" and "SKIN.DDS". OTHER: BODY's geoset naming
"skin.dds" from another folder. MISMATCH: BODY with value A 0x99. FIVE_i:
one triangle each on bone i (0..4) with its vertex 0 on seam (0xE, 0xF).

BASE_FX (7403) is BASE with one visibility track and three texture
animations (keys 0x71, 0x72, 0x73). EMIT: a triangle on bone 3 and an
emitter on bone 4 (two keys) of one material whose stage takes texture key
0x72, both on visibility track 1; its shapes lie on bone 5 at (1, 2, 3)
(file kind 3) and on bone 2 at (4, 5, 6) (kind 1). EMIT_FAR: EMIT with the
emitter on bone 9, beyond the base's six.

BASE_VIS (7404) is BASE_FX with a geometry of no sources whose part group
of track 1 lists the skeleton's link location 0 (0x50), type 3.

PROG, PROG2: a triangle on bone 3 of a table-2 material (program
"mat.amat" relative to the piece, value 6 = 3, value 8 = 5, one constant
"Glow" (0x10, resp. 0x20; 0x71)) whose one stage names "skin.dds", one
value pair (1, 0x73); model flags 0x400. PROG_OTHER: PROG whose stage names "other.dds".

Loose files go to OUTDIR/cmb/a/ (BODY, ARMOUR, MISMATCH, FIVE_i) and
OUTDIR/cmb/b/ (OTHER); the archive holds BODY and ARMOUR as 7401 and 7402
naming texture 7001.
"""

import os

from cache_fixtures import encoded

BASE = 7400
BODY = 7401
ARMOUR = 7402
VALUE_C, VALUE_D = 0x11, 0x22

BASE_DESC = {
    'skeleton': {'value_c': VALUE_C, 'value_d': VALUE_D, 'flags': 0x01,
                 'sequences': [{'id': 1, 'start': 0, 'end': 100000}],
                 'bones': [{'flags': 0}, {'flags': 1}, {'flags': 2}, {'flags': 3}, {'flags': 1},
                           {'flags': 1 | 1 << 8}],
                 'links': [{'key': 0x50, 'values': [0.0, 4.0, 0.0, 0.0, 0.0]}]},
}


def _vertex(position, group, uv, normal=(0.0, 0.0, -1.0)):
    return {'position': list(position), 'group': group, 'normal': list(normal), 'uv': [list(uv)]}


def _piece(texture, vertices, lods, groups, bones, seams, model_flags=0, value_a=VALUE_C):
    geoset = {'material': 0, 'tex_sets': 1, 'normal': 1, 'bone_index': 1, 'vertices': vertices, 'lods': lods,
              'groups': groups, 'bones': bones, 'seams': seams}
    return {'texture_names': [texture],
            'geometry': {'value_a': value_a, 'value_b': VALUE_D, 'model_flags': model_flags,
                         'materials': [{'stages': [{'op': 0, 'texture': 0}]}], 'geosets': [geoset]}}


def body(texture, value_a=VALUE_C):
    vertices = [_vertex((0.0, 0.0, 0.0), 0, (0.0, 0.0)), _vertex((10.0, 0.0, 0.0), 0, (1.0, 0.0)),
                _vertex((0.0, 10.0, 0.0), 1, (0.0, 1.0), (0.0, 0.6, -0.8)),
                _vertex((10.0, 10.0, 0.0), 1, (1.0, 1.0))]
    return _piece(texture, vertices, [[0, 1, 2, 1, 3, 2]], [1, 1], [3, 5],
                  [[2, 0xA, 0xB], [3, 0xC, 0xD]], 0x100, value_a)


def armour(texture):
    vertices = [_vertex((0.5, 10.5, 0.0), 0, (0.001, 0.999)), _vertex((0.0, 20.0, 0.0), 0, (0.0, 2.0)),
                _vertex((10.0, 20.0, 0.0), 0, (1.0, 2.0))]
    return _piece(texture, vertices, [[0, 1, 2]], [1], [3], [[0, 0xA, 0xB]], 0x200)


def five(bone):
    vertices = [_vertex((0.0, 0.0, 0.0), 0, (0.5, 0.5)), _vertex((1.0, 0.0, 0.0), 0, (0.0, 0.0)),
                _vertex((0.0, 1.0, 0.0), 0, (0.0, 1.0))]
    return _piece('skin.dds', vertices, [[0, 1, 2]], [1], [bone], [[0, 0xE, 0xF]])


BASE_FX = 7403
BASE_FX_DESC = {'skeleton': dict(BASE_DESC['skeleton'],
                                 visibility=[{'bit': 0, 'initial': 1, 'times': []}],
                                 texture_anims=[{'key': 0x71}, {'key': 0x72}, {'key': 0x73}])}
EMIT_KEYS = [{'record': [1, 2, 3, 4], 'value': 7, 'kind': 1}, {'record': [5, 6, 7, 8], 'value': 9, 'kind': 3}]


def emit(bone=4):
    piece = five(3)
    geometry = piece['geometry']
    geometry['materials'] = [{'stages': [{'op': 0, 'texture': 0, 'key': 0x72}]}]
    geometry['part_groups'] = [[[0, 0], [2, 0]]]
    geometry['emitters'] = [{'bone': bone, 'material': 0, 'value16': 2.0, 'value24': 0.0,
                             'blocks': [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0],
                             'shapes': [{'bone': 5, 'at': [1.0, 2.0, 3.0], 'order': 0, 'kind': 3, 'value': 0.004,
                                         'blocks': [0.0] * 11 + [1.0, 1.0]},
                                        {'bone': 2, 'at': [4.0, 5.0, 6.0], 'order': 0, 'kind': 1, 'value': 0.004,
                                         'blocks': [0.0] * 11 + [1.0, 1.0]}],
                             'keys': EMIT_KEYS}]
    geometry['geosets'][0]['seams'] = []
    return piece


def cloth():
    """A triangle on bone 3 and a cloth piece of its material (bone lists
    [4] and [5, 1], a collider on bone 5), both on visibility track 1."""
    piece = five(3)
    geometry = piece['geometry']
    geometry['geosets'][0]['seams'] = []
    geometry['part_groups'] = [[[0, 0], [4, 0]]]
    geometry['cloth'] = [{'material': 0, 'flags': 0x02, 'tex_sets': 1, 'locked': 2, 'weight': 2.0, 'iterations': 4,
                          'table_a': [1, 2], 'table_b': [4, 5, 1], 'words': [0, 0],
                          'vertices': [{'position': [float(i % 2), 0.0, float(i // 2)], 'uv': [[0.0, 0.0]]}
                                       for i in range(4)],
                          'indices': [0, 1, 2, 1, 3, 2], 'colliders': [[5, 0, 0, 0, 0, 0, 0, 0, 0]],
                          'full': [[0, 2, 1.0], [1, 3, 1.0], [2, 3, 1.0]]}]
    return piece


BASE_VIS = 7404
BASE_VIS_DESC = {'skeleton': BASE_FX_DESC['skeleton'],
                 'geometry': {'value_a': VALUE_C, 'value_b': VALUE_D, 'part_groups': [[[3, 0]]]}}


def program(constant=0x10, texture='skin.dds'):
    piece = five(3)
    piece['texture_names'] = [texture]
    piece['program_names'] = ['mat.amat']
    geometry = piece['geometry']
    geometry['geosets'][0]['seams'] = []
    geometry['model_flags'] = 0x400
    geometry['materials'] = []
    geometry['materials2'] = [{'flags': 0x01, 'program': 0, 'value6': 3, 'value8': 5,
                               'constants': [{'a': constant, 'b': 0x71, 'name': 'Glow'}]}]
    geometry['stages2'] = [{'texture': 0}]
    geometry['value_pairs'] = [[1, 0x73]]
    return piece


LOOSE = {
    'a/body.mdl': body('Skin.dds'),
    'a/armour.mdl': armour('SKIN.DDS'),
    'a/mismatch.mdl': body('Skin.dds', value_a=0x99),
    'b/other.mdl': body('skin.dds'),
}
LOOSE.update({'a/five%d.mdl' % b: five(b) for b in range(5)})
LOOSE.update({'a/emit.mdl': emit(), 'a/emit_far.mdl': emit(9), 'a/cloth.mdl': cloth()})
LOOSE.update({'a/prog.mdl': program(), 'a/prog2.mdl': program(0x20), 'a/prog_other.mdl': program(texture='other.dds')})


def store(archive, outdir, mdlwrite, kvarc):
    mdlwrite.store(mdlwrite.build(BASE_DESC), archive, BASE, kvarc)
    mdlwrite.store(mdlwrite.build(BASE_FX_DESC), archive, BASE_FX, kvarc)
    mdlwrite.store(mdlwrite.build(BASE_VIS_DESC), archive, BASE_VIS, kvarc)
    mdlwrite.store(mdlwrite.build(body(encoded(7001))), archive, BODY, kvarc)
    mdlwrite.store(mdlwrite.build(armour(encoded(7001))), archive, ARMOUR, kvarc)
    for path, desc in LOOSE.items():
        full = os.path.join(outdir, 'cmb', path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(mdlwrite.build(desc)[2])
