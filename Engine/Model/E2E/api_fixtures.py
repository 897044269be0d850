"""The models of the instance API's end-to-end test (MdlApiE2ETest.cpp),
written with Tools/MdlWrite.py, and the heights numpy expects of the
surface-mesh queries. set_fixtures.py stores them in the test archive.

PARENT (7300): two triangles (so that an impostor may stand in), two sequences (ids 1 and 2), link locations
0x20 (twice), 0x64B0B3FA and 0x40 on its one bone, cylinder 2 of radius
9, option flags 0x48, model flags 0x0203, impostor distance 500, four
event sounds (keys 3, 5, 5, 9), and two surface meshes: a bumpy 5 x 5
height field over [-40, 40]² and a flat square at z -50 over [-10, 10]².
CHILD (7301): a triangle, the same two sequence ids, link location 0x30,
attach key 0x20, model scale 2.5. TWO_SLOTS (7302): two link locations
0x64B0B3FA. EMITTING (7303) and BLIT (7304): below.
"""

import math
import os

import numpy as np

from cache_fixtures import encoded, _geoset, _geometry, _skeleton

PARENT = 7300
CHILD = 7301
TWO_SLOTS = 7302
SLOT_KEY = 0x64B0B3FA
# Where the test places the parent for the surface queries: position and
# forward (up the default (0, 0, -1)).
PLACE_POSITION = (100.0, 50.0, -5.0)
PLACE_FORWARD = (1.0, 0.0, 0.0)
QUERY_LIFT = 12000.0


def _grid():
    """The bumpy height field: 5 x 5 vertices 20 apart, two triangles a cell."""
    positions = []
    for j in range(5):
        for i in range(5):
            x, y = -40.0 + 20 * i, -40.0 + 20 * j
            positions.append([x, y, -(10.0 + 0.2 * x + 0.1 * y + 3.0 * math.sin(i * 1.3 + j * 0.7))])
    indices = []
    for j in range(4):
        for i in range(4):
            a, b, c, d = 5 * j + i, 5 * j + i + 1, 5 * (j + 1) + i, 5 * (j + 1) + i + 1
            indices += [a, c, b, b, c, d]
    return {'indices': indices, 'positions': positions}


def _square():
    positions = [[-10.0, -10.0, -50.0], [10.0, -10.0, -50.0], [-10.0, 10.0, -50.0], [10.0, 10.0, -50.0]]
    return {'indices': [0, 2, 1, 1, 2, 3], 'positions': positions}


SURFACES = [_grid(), _square()]
SEQUENCES = [{'id': 1, 'start': 0, 'end': 100000}, {'id': 2, 'start': 100000, 'end': 200000}]

PARENT_DESC = {
    'texture_names': [encoded(7001)],
    'sound_names': ['a.wav', 'b.wav', 'c.wav', 'd.wav'],
    'geometry': dict(_geometry([dict(_geoset(0), groups=[1])] * 2, materials=[{'stages': [{'op': 0, 'texture': 0}]}]),
                     model_flags=0x0203, surfaces=SURFACES),
    'skeleton': dict(_skeleton(), sequences=SEQUENCES, bones=[{'flags': 4 << 8}],
                     links=[{'key': 0x20}, {'key': SLOT_KEY, 'values': [1.0, 2.0, 3.0, 0.0, 0.0]}, {'key': 0x20},
                            {'key': 0x40}],
                     cylinders=[{'slot': 0, 'radius': 36.0, 'top': 72.0}, {'slot': 2, 'radius': 9.0, 'top': 5.0}],
                     option_flags=0x48, impostor_distance=500.0,
                     event_sounds=[{'name': 0, 'key': 3}, {'name': 1, 'key': 5}, {'name': 2, 'key': 5},
                                   {'name': 3, 'key': 9}]),
}
CHILD_DESC = {
    'texture_names': [encoded(7002)],
    'geometry': _geometry([dict(_geoset(0), groups=[1])], materials=[{'stages': [{'op': 0, 'texture': 0}]}]),
    'skeleton': dict(_skeleton(), sequences=SEQUENCES, bones=[{'flags': 1 << 8}], links=[{'key': 0x30}],
                     attach_key=0x20, scale=2.5),
}
TWO_SLOTS_DESC = {
    'texture_names': [encoded(7001)],
    'geometry': _geometry([dict(_geoset(0), groups=[1])], materials=[{'stages': [{'op': 0, 'texture': 0}]}]),
    'skeleton': dict(_skeleton(), bones=[{'flags': 2 << 8}], links=[{'key': SLOT_KEY}, {'key': SLOT_KEY}],
                     cylinders=[{'slot': 2, 'radius': 4.0}]),
}

# EMITTING (7303): a triangle and an emitter whose one shape (file kind 2)
# emits from the surface of the model it is linked to.
EMITTING = 7303
EMITTING_DESC = {
    'texture_names': [encoded(7002)],
    'geometry': dict(_geometry([dict(_geoset(0), groups=[1])], materials=[{'stages': [{'op': 0, 'texture': 0}]}]),
                     emitters=[{'bone': -1, 'material': 0, 'value16': 2.0, 'value24': 0.0,
                                'blocks': [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0],
                                'shapes': [{'order': 0, 'kind': 2, 'value': 0.004,
                                            'blocks': [0.0] * 11 + [1.0, 1.0]}]}]),
    'skeleton': dict(_skeleton(), bones=[{'flags': 1 << 8}], links=[{'key': 0x31}], attach_key=0x20),
}

# BLIT (7304): a triangle whose one stage draws blit slot 2 (file blit id
# 3), its file texture 7001.
BLIT = 7304
BLIT_DESC = {
    'texture_names': [encoded(7001)],
    'geometry': dict(_geometry([dict(_geoset(0), groups=[1])],
                               materials=[{'stages': [{'op': 0, 'texture': 0, 'blit': 3}]}]), blit_ids=1),
    'skeleton': dict(_skeleton(), bones=[{'flags': 0}]),
}

MODELS = {PARENT: PARENT_DESC, CHILD: CHILD_DESC, TWO_SLOTS: TWO_SLOTS_DESC, EMITTING: EMITTING_DESC, BLIT: BLIT_DESC}


def placement_rows(position, forward, up=(0.0, 0.0, -1.0)):
    """The rows of a placement: side r = f x u; row i = (-r_i, f_i, -u_i, p_i)."""
    f, u = np.array(forward), np.array(up)
    r = np.cross(f, u)
    return np.array([[-r[i], f[i], -u[i], position[i]] for i in range(3)])


def vertical_height(mesh, rows, x, y, z):
    """The first height the line along +z from (x, y, z - 12000) meets on the
    placed mesh (world space), or None."""
    pts = np.array(mesh['positions'])
    world = pts @ rows[:, :3].T + rows[:, 3]
    tris = np.array(mesh['indices']).reshape(-1, 3)
    best = None
    for t in tris:
        a, b, c = world[t]
        m = np.array([[b[0] - a[0], c[0] - a[0]], [b[1] - a[1], c[1] - a[1]]])
        if abs(np.linalg.det(m)) < 1e-12:
            continue
        s, w = np.linalg.solve(m, [x - a[0], y - a[1]])
        if s < -1e-6 or w < -1e-6 or s + w > 1 + 1e-6:
            continue
        h = a[2] + s * (b[2] - a[2]) + w * (c[2] - a[2])
        if h >= z - QUERY_LIFT and (best is None or h < best):
            best = h
    return best


def write_heights(path):
    """Lines 'x y z hit height' of the query points against surface 1 of the
    placed parent: points inside the field (local grid points, cell middles,
    off-centre points) and two outside it."""
    rows = placement_rows(PLACE_POSITION, PLACE_FORWARD)
    rng = np.random.default_rng(7)
    local = [(-39.5, -39.5), (0.5, 0.25), (10.0, 10.0), (-25.0, 33.0), (39.0, -39.0)]
    local += [tuple(v) for v in rng.uniform(-38, 38, size=(8, 2))]
    local += [(60.0, 0.0), (0.0, -45.0)]
    with open(path, 'w') as f:
        for lx, ly in local:
            wx, wy, _ = rows[:, :3] @ np.array([lx, ly, 0.0]) + rows[:, 3]
            h = vertical_height(SURFACES[0], rows, wx, wy, 0.0)
            f.write('%.6f %.6f %.6f %d %.6f\n' % (wx, wy, 0.0, h is not None, h if h is not None else 0.0))


def store(archive, outdir, mdlwrite, kvarc):
    for file_id, desc in MODELS.items():
        mdlwrite.store(mdlwrite.build(desc), archive, file_id, kvarc)
    write_heights(os.path.join(outdir, 'api-heights.txt'))
