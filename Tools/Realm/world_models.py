#!/usr/bin/env python3
"""Writes the local realm's character models and the composite data that
names them (world.COMPOSITE), through Tools/MdlWrite.py, Tools/MdlPack.py
and Tools/CpsWrite.py:

    world_models.py [--kvimg KVIMG] OUT

The people are one skeleton of eleven bones (BONES) with the link points
their items hang on (LINKS) and the idle, walk and run sequences the
avatar's action table asks for (SEQUENCES: the
limbs' swings as rotation keys; the walk and run mark the footfalls,
FOOT_EVENTS, whose event sounds name the realm's footfall sound) and a body
of boxes, each on its bone, in the skin's texture and the clothes'
(BODY_BOXES).

OUT is made a folder holding, for each model NAME of world.COMPOSITE
('skeleton', 'body', 'wanderer_body', 'busy_body'):
    NAME.0     the packed form (stream 0: what the file server sends and a
               fresh client unpacks);
    NAME.N     every stream the unpacking writes (2: the model, and the
               others the description has);
with --kvimg (the built image tool), for each icon NAME of
world.ITEM_MODELS and "plain" (world.PLAIN_ITEM_MODEL) item_NAME.0 (the
packed item model), item_NAME.1 (its user-interface picture: a 4 x 4
picture in the icon's palette colour) and item_NAME.2 (the unpacked model);
for each prop NAME of world.PROP_MODELS prop_NAME.0 (the packed model of
its boxes, world.PROP_SHAPES), prop_NAME.2 (the unpacked model) and
prop_NAME.11 (its box hull), and cover.0 and cover.2 of the ground cover's
tuft (world.COVER_MODEL);
for each NPC model NAME of world.NPC_MODELS npc_NAME.0 (packed) and
npc_NAME.2 (unpacked): the people's skeleton and body in one file, the
clothes in the NPC's texture;
clouds.dds and water.dds, the sky's cloud texture and the water's surface
texture (world.CLOUD_TEXTURE, world.WATER_TEXTURE);
for each part NAME of the pre-game scene (world.SCENE) scene_NAME.0
(packed) and scene_NAME.2 (unpacked): boxes in the part's texture (the
stage with the character spot's link point);
for each equipment piece NAME of world.EQUIPMENT equip_NAME.0 (packed) and
equip_NAME.2 (unpacked): its boxes (PIECE_SHAPES) in its texture, about
the skeleton's link point (LINKS) the composite hangs it on;
walk_marker.0 and walk_marker.2, the click walk's goal marker
(world.WALK_MARKER); foot_dust.0 and foot_dust.2, the footfalls' dust
(world.FOOT_DUST);
with --kvimg, the books' models (book_forms): book_cover.0 and .2, the
cover layout's book model (world.BOOK_COVER_MODEL), and book_page_ID.0, .1
and .2 for each page picture that is a model file (world.BOOK_PAGE_MODELS);
effects, the model effect definitions (world.MODEL_EFFECTS, an empty set
by Tools/AmetWrite.py);
and composite, the composite data file (file 13290): for every race,
profession and sex the skeleton record and the four body pieces (one body
model; the wanderer's and the busy walkers' professions their own), a face and hair without
geometry.

Every form is read back before it is written (MdlPack.read_packed, the
unpacked model's chunk file, CpsWrite's reader). Nothing depends on the
time or the machine.

Exit status 0 on success, 1 when a form cannot be written or read back,
2 on a bad command line.
"""
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True

import AmetWrite  # noqa: E402
import CpsWrite  # noqa: E402
import MapWorld  # noqa: E402
import MdlPack  # noqa: E402
import MdlWrite  # noqa: E402
import world  # noqa: E402


# The people: one skeleton of eleven bones (z grows downwards, the model
# faces +y): name, parent (-1 the root), pivot. Its body is boxes, each on
# one bone, in the skin's colour or the character's clothes.
BONES = [('pelvis', -1, (0.0, 0.0, -45.0)), ('spine', 0, (0.0, 0.0, -50.0)), ('head', 1, (0.0, 0.0, -74.0)),
         ('left_arm', 1, (-19.0, 0.0, -72.0)), ('left_forearm', 3, (-19.0, 0.0, -56.0)),
         ('right_arm', 1, (19.0, 0.0, -72.0)), ('right_forearm', 5, (19.0, 0.0, -56.0)),
         ('left_thigh', 0, (-7.0, 0.0, -45.0)), ('left_shin', 7, (-7.0, 0.0, -24.0)),
         ('right_thigh', 0, (7.0, 0.0, -45.0)), ('right_shin', 9, (7.0, 0.0, -24.0))]
BONE = {name: i for i, (name, _, _) in enumerate(BONES)}
# (bone, 'skin' or 'clothes', centre, half sizes)
BODY_BOXES = [('pelvis', 'clothes', (0.0, 0.0, -47.0), (12.0, 7.0, 5.0)),
              ('spine', 'clothes', (0.0, 0.0, -62.0), (13.0, 8.0, 11.0)),
              ('head', 'skin', (0.0, 0.0, -82.0), (7.0, 7.5, 8.0)),
              ('left_arm', 'clothes', (-19.0, 0.0, -64.0), (4.0, 4.0, 8.0)),
              ('left_forearm', 'skin', (-19.0, 0.0, -49.0), (3.5, 3.5, 7.0)),
              ('right_arm', 'clothes', (19.0, 0.0, -64.0), (4.0, 4.0, 8.0)),
              ('right_forearm', 'skin', (19.0, 0.0, -49.0), (3.5, 3.5, 7.0)),
              ('left_thigh', 'clothes', (-7.0, 0.0, -34.5), (5.0, 5.5, 10.5)),
              ('left_shin', 'clothes', (-7.0, 0.0, -12.0), (4.5, 5.0, 12.0)),
              ('right_thigh', 'clothes', (7.0, 0.0, -34.5), (5.0, 5.5, 10.5)),
              ('right_shin', 'clothes', (7.0, 0.0, -12.0), (4.5, 5.0, 12.0))]

# The link points of the people's skeleton (its bones' link locations, in
# model units of the standing pose): where the composite links the part
# models of the items a character holds and wears. The keys are the
# composite's link positions' (0: the left hand, 1: the right hand, 2: the
# head, 3: the left forearm's outside, where a shield sits); an item's type
# picks its position. Each lies on the bone that carries it: the hands at
# the forearms' lower ends, the head's on its crown.
LINK_KEYS = {'left_hand': 0x0932B878, 'right_hand': 0x5F19EA9B, 'head': 0x00009A20, 'forearm': 0x002AE38F}
LINKS = [('head', 'head', (0.0, 0.0, -90.0)),
         ('left_forearm', 'left_hand', (-19.0, 0.0, -42.0)), ('left_forearm', 'forearm', (-22.5, 0.0, -49.0)),
         ('right_forearm', 'right_hand', (19.0, 0.0, -42.0))]

# The equipment pieces' shapes (world.EQUIPMENT): boxes (centre, half sizes)
# about the link point the piece hangs on, in the model's axes (z down, the
# character faces +y): a sword whose grip lies in the right hand and whose
# blade hangs down beside the leg (its flat seen from behind), a shield
# standing on the left forearm's outside, a helm over the crown of the head
# that leaves the head's lower half (the skin) bare.
PIECE_SHAPES = {
    'sword': [((0.0, 0.0, -1.0), (1.5, 1.5, 4.0)), ((0.0, 0.0, 3.5), (5.0, 1.5, 1.0)),
              ((0.0, 0.0, 19.5), (2.5, 1.0, 15.0))],
    'shield': [((-1.5, 0.0, 0.0), (1.5, 11.0, 13.0))],
    'helm': [((0.0, 0.0, 3.5), (8.5, 9.0, 4.5)), ((0.0, 0.0, -1.5), (1.5, 7.0, 1.5))],
}

# The character animation's sequence groups (the avatar's action table)
# and the unarmed stance's letter index: a sequence's id is 23 x group +
# letter - 0x20000000 (32 bits). Idle stands, walk is the slow move
# forward, run the fast one (the realm's walkers all run: 150 units a
# second and more).
STANCE_LETTER = 19
GROUPS = {'idle': 0x33E46F23, 'walk': 0x365BE353, 'run': 0x365BEA51}
# Each sequence's span on the tracks' time line (100000 units a second) and
# its swings in degrees: per bone, the turn's axis (x, the lateral one:
# positive turns a limb backwards and the spine forwards; y, the forward
# one: positive lifts the left arm outwards) and the angles at the span's
# quarters (the fifth closes the loop). The idle's span is no multiple of
# the others' and its arms sway sideways, which a view from behind shows.
SEQUENCES = {
    'idle': (0, 260000, {'left_arm': ('y', [0, -6, 0, 4, 0]), 'right_arm': ('y', [0, -4, 0, 6, 0]),
                         'spine': ('x', [0, 2, 0, -2, 0]), 'head': ('y', [0, -4, 0, 4, 0]),
                         'left_forearm': ('x', [-8, -14, -8, -14, -8]),
                         'right_forearm': ('x', [-8, -14, -8, -14, -8])}),
    'walk': (300000, 400000, {'left_thigh': ('x', [-35, 0, 35, 0, -35]), 'right_thigh': ('x', [35, 0, -35, 0, 35]),
                              'left_shin': ('x', [5, 50, 5, 15, 5]), 'right_shin': ('x', [5, 15, 5, 50, 5]),
                              'left_arm': ('x', [22, 0, -22, 0, 22]), 'right_arm': ('x', [-22, 0, 22, 0, -22]),
                              'left_forearm': ('x', [-15, -20, -25, -20, -15]),
                              'right_forearm': ('x', [-25, -20, -15, -20, -25])}),
    'run': (500000, 566000, {'left_thigh': ('x', [-50, 0, 45, 0, -50]), 'right_thigh': ('x', [45, 0, -50, 0, 45]),
                             'left_shin': ('x', [10, 70, 20, 30, 10]), 'right_shin': ('x', [20, 30, 10, 70, 20]),
                             'left_arm': ('x', [40, 0, -40, 0, 40]), 'right_arm': ('x', [-40, 0, 40, 0, -40]),
                             'left_forearm': ('x', [-60, -60, -70, -60, -60]),
                             'right_forearm': ('x', [-70, -60, -60, -60, -70]),
                             'spine': ('x', [10, 12, 10, 12, 10])}),
}


# The footfalls: the event keys of the walk and run sequences (seconds from
# the sequence's start; key 2 the left foot, 6 the right), each where that
# foot's thigh swings furthest forward (SEQUENCES: the first and the third
# quarter's angle). The avatar plays the own character's footfall sound at
# each (the event sounds below) and leaves a footprint there.
LEFT_FOOT, RIGHT_FOOT = 2, 6
FOOT_EVENTS = {'walk': [(0.01, LEFT_FOOT), (0.5, RIGHT_FOOT)], 'run': [(0.01, LEFT_FOOT), (0.33, RIGHT_FOOT)]}
# The tracks' time line: units a second. An event key's time counts these
# units from its sequence's start (the model reader turns them to seconds).
TRACK_UNITS = 100000


def event_time(seconds):
    """An event key's time word: seconds from the sequence's start in track units."""
    return int(round(seconds * TRACK_UNITS))


def footfall_sounds():
    """The skeleton's event sounds: every footfall and blow key (weapon 1-10,
    surface class 1-12, either foot) names sound 0, the footfall, sorted by
    key as the model's lookup needs."""
    keys = sorted(set(MdlWrite.weapon_sound_keys()))
    return [{'name': 0, 'kept': 0, 'key': k} for k in keys]


def sequence_id(kind):
    """The id of a sequence the avatar plays for idle, walk or run."""
    return (23 * GROUPS[kind] + STANCE_LETTER - 0x20000000) & 0xFFFFFFFF


def _turn(axis, degrees):
    """The quaternion (x, y, z, w) of a turn about the x or y axis."""
    h = math.radians(degrees) / 2
    return [math.sin(h), 0.0, 0.0, math.cos(h)] if axis == 'x' else [0.0, math.sin(h), 0.0, math.cos(h)]


def bone_records(parent_numbers):
    """The skeleton's bones with their rotation tracks. A base skeleton
    (which composites combine) names each bone's parent by its number (0
    the root, else the parent's index + 1); a model's own skeleton gives the
    levels its bone climbs from the one before (the bones are in depth-first
    order)."""
    out = []
    stack = []
    for i, (name, parent, pivot) in enumerate(BONES):
        # Bits 8-12 of a bone's flags: how many link points it holds (the
        # skeleton's link list is in bone order).
        held = sum(1 for bone, _, _ in LINKS if bone == name) << 8
        if parent_numbers:
            flags = parent + 1 | held
        else:
            levels = 0
            if parent < 0:
                levels, stack = len(stack), []
            else:
                while stack[-1] != parent:
                    stack.pop()
                    levels += 1
            flags = levels | held
        stack.append(i)
        keys = []
        for kind in sorted(SEQUENCES, key=lambda k: SEQUENCES[k][0]):
            start, end, swings = SEQUENCES[kind]
            axis, angles = swings.get(name, ('x', [0, 0, 0, 0, 0]))
            keys += [[start + (end - start) * q // 4, _turn(axis, a)] for q, a in enumerate(angles)]
        out.append({'position': list(pivot), 'flags': flags, 'rotation': keys})
    return out


def link_records():
    """The skeleton's link locations (LINKS) in bone order, as the bones'
    link counts announce them; each offset is from its bone's pivot (the
    posed bone's transform carries it before the pivot is taken off)."""
    return [{'key': LINK_KEYS[what], 'values': [a - p for a, p in zip(at, BONES[BONE[bone]][2])] + [0.0, 0.0]}
            for bone, what, at in sorted(LINKS, key=lambda link: BONE[link[0]])]


def skeleton_description(parent_numbers=True):
    """The people's skeleton: the bones of BONES with their tracks, the
    standing sequence (id 1) and the idle, walk and run sequences (sorted
    by id, as the avatar's lookup needs), the character's cylinder
    (world.RADIUS wide, the model's height tall)."""
    c = world.COMPOSITE
    sequences = [{'id': 1, 'start': 0, 'end': 100000}]
    events = []
    for k in SEQUENCES:
        first = len(events)
        events += [{'time': event_time(t), 'value': v} for t, v in FOOT_EVENTS.get(k, [])]
        sequences.append({'id': sequence_id(k), 'start': SEQUENCES[k][0], 'end': SEQUENCES[k][1],
                          'first_event': first, 'end_event': len(events)})
    return {'skeleton': {'sequences': sorted(sequences, key=lambda q: q['id']),
                         'bones': bone_records(parent_numbers),
                         'links': link_records(),
                         'cylinders': [{'slot': 0, 'radius': world.RADIUS, 'top': c['height'], 'bottom': 0.0}],
                         'event_keys': events, 'event_sounds': footfall_sounds(),
                         'flags': 0x01 | 0x04, 'impostor_distance': 0.0},
            'sound_names': [world.file_name(world.FOOTSTEP_SOUND[1])]}


def box_faces(centre, half, group=0):
    """The vertices and indices (from 0) of an axis-aligned box's six faces,
    each wound in the device's front-face order (the first two edges'
    cross product along the outward normal)."""
    uvs = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]
    vertices, indices = [], []
    for axis in range(3):
        for sign in (1.0, -1.0):
            n = [0.0, 0.0, 0.0]
            n[axis] = sign
            u, v = [a for a in range(3) if a != axis]
            corners = []
            for cu, cv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                c = list(centre)
                c[axis] += sign * half[axis]
                c[u] += cu * half[u]
                c[v] += cv * half[v]
                corners.append(c)
            e1 = [corners[1][k] - corners[0][k] for k in range(3)]
            e2 = [corners[2][k] - corners[0][k] for k in range(3)]
            cross = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
            if sum(a * b for a, b in zip(cross, n)) < 0:
                corners.reverse()
            b = len(vertices)
            vertices += [{'position': c, 'normal': list(n), 'uv': [list(uv)], 'group': group}
                         for c, uv in zip(corners, uvs)]
            indices += [b, b + 1, b + 2, b, b + 2, b + 3]
    return vertices, indices


def body_description(texture='texture', texture_file=None):
    """A body piece: the boxes of BODY_BOXES, each skinned to its bone, in
    two geosets: the skin's (the skin texture, world.SKIN_TEXTURE) and the
    clothes' (the texture world.COMPOSITE names under that key: the own
    character's colour, the wanderer's player colour, ...; or texture_file)."""
    c = world.COMPOSITE
    clothes = texture_file if texture_file is not None else c[texture]
    geosets = []
    for m, part in enumerate(('skin', 'clothes')):
        # One bone group per box, in the geoset's own order (a vertex names
        # its group; the groups' bones follow).
        vertices, indices, bones = [], [], []
        for bone, kind, centre, half in BODY_BOXES:
            if kind != part:
                continue
            v, i = box_faces(centre, half, len(bones))
            bones.append(BONE[bone])
            indices += [len(vertices) + k for k in i]
            vertices += v
        geosets.append({'material': m, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                        'vertices': vertices, 'lods': [indices] * 3, 'groups': [1] * len(bones), 'bones': bones})
    stage = [{'stages': [{'op': 0, 'texture': t, 'flags': 0x000A}]} for t in (0, 1)]
    return {'texture_names': [world.file_name(world.SKIN_TEXTURE), world.file_name(clothes)],
            # Model flag bit 0: the geosets carry bone indices in both forms
            # (the combination takes pieces of that vertex format only).
            'geometry': {'model_flags': 1, 'materials': stage, 'materials2': [], 'stages2': [], 'value_pairs': [],
                         'geosets': geosets}}


def npc_description(name):
    """An NPC's model file (world.NPC_MODELS): the people's skeleton (its
    bones in a model's own form) and body in one file, the clothes in the
    NPC's own texture."""
    desc = skeleton_description(parent_numbers=False)
    desc.update(body_description(texture_file=world.NPC_MODELS[name][1]))
    return desc


def composite_description():
    """The composite data: for each profession (0-10) of race 0 the records
    of its skeleton (kind 0), face and hair (kinds 10 and 12, no geometry)
    and body pieces (kind 3: the body, the wanderer's body for its
    profession), and the lists that name them for both sexes."""
    c = world.COMPOSITE
    records = [{}]
    lists = []
    for p in range(CpsWrite.PROFESSIONS):
        first = len(records)
        body = {world.WANDERER_PROFESSION: c['wanderer_body'], world.BUSY_PROFESSION: c['busy_body']}.get(p, c['body'])
        records += [{'kind': 0, 'profession': p, 'fields': {0: c['skeleton'], 5: c['skeleton']}},
                    {'kind': 10, 'profession': p},
                    {'kind': 12, 'profession': p},
                    {'kind': 3, 'profession': p, 'fields': {0: body, 5: body}}]
        skeleton, face, hair, body = first, first + 1, first + 2, first + 3
        for kind, ids in ((1, [skeleton]), (2, [skeleton]), (10, [face]), (11, [face]), (12, [hair]),
                          (13, [hair]), (3, [body]), (4, [body]), (5, [body]), (6, [body])):
            lists.append({'race': 0, 'profession': p, 'kind': kind, 'ids': ids})
    return {'race_count': 1, 'lists': lists, 'records': records}


def item_forms(kvimg):
    """{output name: bytes} of the items' model files (world.ITEM_MODELS):
    NAME.0 the packed form, NAME.1 the picture's stream, NAME.2 the
    unpacked model (nothing to draw); each icon a 4 x 4 picture in its
    palette colour (MdlWrite.picture_descriptions: drawn and read back by the
    interface's art writer through kvimg)."""
    names = sorted(world.ITEM_MODELS) + ['plain']
    art = {n: {'size': [4, 4], 'kind': 'solid', 'colour': '#%02x%02x%02xff' % world.PALETTE['icon'][name]}
           for n, name in enumerate(names, 1)}
    descs = MdlWrite.picture_descriptions(art, kvimg)
    out = {}
    for n, name in enumerate(names, 1):
        packed = MdlPack.packed_stream(descs[n])
        MdlPack.read_packed(packed)
        streams = MdlWrite.build(descs[n])
        out['item_%s.0' % name] = packed
        out['item_%s.1' % name] = streams[1]
        out['item_%s.2' % name] = streams[2]
    return out


def equipment_description(piece):
    """An equipment piece's model file (world.EQUIPMENT): its boxes
    (PIECE_SHAPES) about the origin, the link point it hangs on, in its
    texture."""
    texture = next(e['texture'] for e in world.EQUIPMENT if e['piece'] == piece)
    return boxes_model(texture, PIECE_SHAPES[piece])


def equipment_forms():
    """{output name: bytes} of the equipment pieces' model files:
    equip_NAME.0 (packed) and equip_NAME.2 (unpacked), read back."""
    out = {}
    for e in world.EQUIPMENT:
        desc = equipment_description(e['piece'])
        packed = MdlPack.packed_stream(desc)
        MdlPack.read_packed(packed)
        streams = MdlWrite.build(desc)
        if streams[2][:4] != b'ffyv':
            raise ValueError('the %s piece\'s model is not a chunk file' % e['piece'])
        out['equip_%s.0' % e['piece']] = packed
        out['equip_%s.2' % e['piece']] = streams[2]
    return out


def book_cover_description(texture=world.BOOK_COVER_MODEL[1]):
    """The cover layout's book model (world.BOOK_COVER_MODEL): a closed
    book, one box in its texture about the model's origin, where the
    cover's 3-D model control looks; its sequences the idle one and the
    closing animation the cover plays (world.BOOK_COVER_SEQUENCE)."""
    desc = boxes_model(texture, [((0.0, 0.0, 0.0), (3.0, 1.0, 4.0))])
    desc['skeleton']['sequences'] = [{'id': 1, 'start': 0, 'end': 100000},
                                     {'id': world.BOOK_COVER_SEQUENCE, 'start': 100000, 'end': 200000}]
    return desc


def book_forms(kvimg):
    """{output name: bytes} of the books' model files: book_cover.0 and .2
    (the cover's book model) and, for each page picture of a model file
    (world.BOOK_PAGE_MODELS), book_page_ID.0, .1 and .2: a 16 x 16
    picture in the palette's page colour (MdlWrite.picture_descriptions)."""
    out = {}
    cover = book_cover_description()
    packed = MdlPack.packed_stream(cover)
    MdlPack.read_packed(packed)
    out['book_cover.0'] = packed
    out['book_cover.2'] = MdlWrite.build(cover)[2]
    art = {file_id: {'size': [16, 16], 'kind': 'solid', 'colour': '#%02x%02x%02xff' % world.PALETTE['book']['model_page']}
           for file_id in world.BOOK_PAGE_MODELS}
    for file_id, desc in sorted(MdlWrite.picture_descriptions(art, kvimg).items()):
        packed = MdlPack.packed_stream(desc)
        MdlPack.read_packed(packed)
        streams = MdlWrite.build(desc)
        out['book_page_%d.0' % file_id] = packed
        out['book_page_%d.1' % file_id] = streams[1]
        out['book_page_%d.2' % file_id] = streams[2]
    return out


def box_hull(half):
    """A collision description of one always solid box hull of half sizes
    (hx, hy, hz) standing on the model's origin (z grows downwards): its
    planes n.p + d <= 0 inside."""
    hx, hy, hz = half
    planes = [[1.0, 0.0, 0.0, -hx], [-1.0, 0.0, 0.0, -hx], [0.0, 1.0, 0.0, -hy], [0.0, -1.0, 0.0, -hy],
              [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, -1.0, -2.0 * hz]]
    return {'shapes': [{'kind': 0, 'planes': planes}]}


def prop_model(name):
    """A prop's model (world.PROP_SHAPES): its boxes, one geoset per
    texture, with its box hull (world.PROP_HULLS)."""
    parts = []
    for texture, centre, half in world.PROP_SHAPES[name]:
        if texture not in parts:
            parts.append(texture)
    geosets = []
    for m, texture in enumerate(parts):
        vertices, indices = [], []
        for t, centre, half in world.PROP_SHAPES[name]:
            if t == texture:
                v, i = box_faces(centre, half)
                indices += [len(vertices) + k for k in i]
                vertices += v
        geosets.append({'material': m, 'normal': True, 'bone_index': False, 'tex_sets': 1,
                        'vertices': vertices, 'lods': [indices] * 3, 'groups': [1], 'bones': [0]})
    extent = max(max(abs(c[k]) + h[k] for k in range(3)) for _, c, h in world.PROP_SHAPES[name])
    return {'texture_names': [world.file_name(world.PROP_TEXTURES[t]) for t in parts],
            'geometry': {'materials': [{'stages': [{'op': 0, 'texture': m, 'flags': 0x0000}]}
                                       for m in range(len(parts))],
                         'materials2': [], 'stages2': [], 'value_pairs': [], 'geosets': geosets},
            'skeleton': {'sequences': [{'id': 1, 'start': 0, 'end': 100000}], 'bones': [{'flags': 0}],
                         'cylinders': [{'slot': 0, 'radius': extent, 'top': extent, 'bottom': 0.0}],
                         'flags': 0x04, 'impostor_distance': 0.0},
            'collision': box_hull(world.PROP_HULLS[name])}


def prop_models():
    """{archive name: model description} of the props (prop_model) and the
    ground cover's tuft (a small cube without a hull, a cluster model)."""
    out = {}
    for name, (model, _) in sorted(world.PROP_MODELS.items()):
        out[world.file_name(model)] = prop_model(name)
    # The tuft is drawn in the ground cover's clusters, which take a model of
    # one geoset and one material of the cluster stage (op 4) drawn from both
    # sides (material flag 0x01).
    model, texture = world.COVER_MODEL
    tuft = MapWorld.hull_model(0, texture, world.COVER_HALF, collision=False)
    tuft['geometry']['materials'] = [{'flags': 0x01, 'stages': [{'op': 4, 'texture': 0, 'flags': 0}]}]
    out[world.file_name(model)] = tuft
    return out


def cloud_texture():
    """The sky's cloud layer (world.CLOUD_TEXTURE): world.CLOUD_SIDE texels
    square, opaque, the sky's colour with soft-edged white clouds (seeded
    ellipses, wrapping at the edges, so the texture tiles); read back."""
    n = world.CLOUD_SIDE
    sky, cloud = world.PALETTE['env']['sky'], world.PALETTE['env']['cloud']
    rng = random.Random(5)
    blobs = [(rng.random(), rng.random(), rng.uniform(0.02, 0.05), rng.uniform(0.01, 0.025)) for _ in range(40)]
    cover = [[0.0] * n for _ in range(n)]
    for bx, by, rx, ry in blobs:
        for y in range(int((by - ry) * n) - 1, int((by + ry) * n) + 2):
            for x in range(int((bx - rx) * n) - 1, int((bx + rx) * n) + 2):
                dx, dy = ((x + 0.5) / n - bx) / rx, ((y + 0.5) / n - by) / ry
                c = min(1.0, max(0.0, (1.0 - (dx * dx + dy * dy)) * 3.0))
                cover[y % n][x % n] = max(cover[y % n][x % n], c)
    pixels = [tuple(int(round(s + (c - s) * cover[y][x])) for s, c in zip(sky, cloud))
              for y in range(n) for x in range(n)]
    return dds_texture(n, pixels)


def dds_texture(side, pixels):
    """An uncompressed side x side DDS (A8R8G8B8, one level) of opaque
    pixels ((r, g, b), row by row from the top), read back."""
    pf = struct.pack('<8I', 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    head = struct.pack('<7I', 124, 0x100F, side, side, 4 * side, 0, 0) + bytes(44) + pf + \
        struct.pack('<5I', 0x1000, 0, 0, 0, 0)
    data = b'DDS ' + head + b''.join(bytes([b, g, r, 0xFF]) for r, g, b in pixels)
    back = [(data[128 + 4 * i + 2], data[128 + 4 * i + 1], data[128 + 4 * i]) for i in range(side * side)]
    if len(data) != 128 + 4 * side * side or back != [tuple(p) for p in pixels]:
        raise ValueError('a %d-texel texture does not read back' % side)
    return data


def boxes_model(texture, boxes, both_sides=False, links=()):
    """A model file description: axis-aligned boxes ((centre, half sizes),
    in model units, z down) in one texture, a skeleton of one bone holding
    the link points (key, position); with both_sides every face is drawn
    from inside too (material flag 0x01: the sky box seen from within)."""
    uvs = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]
    vertices, indices = [], []
    for centre, half in boxes:
        for axis in range(3):
            for sign in (1.0, -1.0):
                n = [0.0, 0.0, 0.0]
                n[axis] = sign
                u, v = [a for a in range(3) if a != axis]
                corners = []
                for cu, cv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                    c = list(centre)
                    c[axis] += sign * half[axis]
                    c[u] += cu * half[u]
                    c[v] += cv * half[v]
                    corners.append(c)
                # The device's front-face order: the first two edges' cross
                # product along the outward normal.
                e1 = [corners[1][k] - corners[0][k] for k in range(3)]
                e2 = [corners[2][k] - corners[0][k] for k in range(3)]
                cross = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
                if sum(a * b for a, b in zip(cross, n)) < 0:
                    corners.reverse()
                b = len(vertices)
                vertices += [{'position': c, 'normal': list(n), 'uv': [list(uv)], 'group': 0}
                             for c, uv in zip(corners, uvs)]
                indices += [b, b + 1, b + 2, b, b + 2, b + 3]
    extent = max(max(abs(c[k]) + h[k] for k in range(3)) for c, h in boxes)
    return {'texture_names': [world.file_name(texture)],
            'geometry': {'materials': [{'flags': 0x01 if both_sides else 0,
                                        'stages': [{'op': 0, 'texture': 0, 'flags': 0x0000}]}],
                         'materials2': [], 'stages2': [], 'value_pairs': [],
                         'geosets': [{'material': 0, 'normal': True, 'bone_index': False, 'tex_sets': 1,
                                      'vertices': vertices, 'lods': [indices] * 3, 'groups': [1], 'bones': [0]}]},
            'skeleton': {'sequences': [{'id': 1, 'start': 0, 'end': 100000}],
                         # Bits 8-12 of a bone's flags: how many link points it holds.
                         'bones': [{'flags': len(links) << 8}],
                         'links': [{'key': key, 'values': list(at) + [0.0, 0.0]} for key, at in links],
                         'cylinders': [{'slot': 0, 'radius': extent, 'top': extent, 'bottom': -extent}],
                         'flags': 0x04, 'impostor_distance': 0.0}}


def foot_dust_description():
    """The dust of a footfall (world.FOOT_DUST): a small low box on the
    ground whose one sequence lasts 0.4 seconds, the dust's life."""
    desc = boxes_model(world.FOOT_DUST[1], [((0.0, 0.0, -1.5), (5.0, 5.0, 1.5))])
    desc['skeleton']['sequences'] = [{'id': 1, 'start': 0, 'end': 40000}]
    return desc


def scene_description(part):
    """The pre-game scene's part (world.SCENE): the stage, a slab whose top
    is the ground with the spot's link point at its centre; the sky, a box
    about the camera seen from within; the spot's plate on the ground and
    the marker's (whose model stands 60 units up, where the chosen
    character's marker goes); pillars and a low wall around the stage."""
    texture = world.SCENE[part][1]
    stage, sky = world.STAGE_HALF, world.SKY_HALF
    if part == 'stage':
        return boxes_model(texture, [((0.0, 0.0, 10.0), (stage, stage, 10.0))],
                           links=[(world.STAGE_LINK, (0.0, 0.0, 0.0))])
    if part == 'sky':
        return boxes_model(texture, [((0.0, 0.0, 0.0), (sky, sky, sky))], both_sides=True)
    if part == 'spot':
        return boxes_model(texture, [((0.0, 0.0, -1.0), (50.0, 50.0, 1.0))])
    if part == 'marker':
        return boxes_model(texture, [((0.0, 0.0, 57.0), (30.0, 30.0, 1.0))])
    places = {'part_plain': [(-300.0, 300.0), (300.0, 300.0)], 'part_rich': [(-300.0, 300.0), (300.0, 300.0)],
              'fixed_a': [(-600.0, 600.0)], 'fixed_b': [(600.0, 600.0)]}
    if part in places:
        return boxes_model(texture, [((x, y, -100.0), (25.0, 25.0, 100.0)) for x, y in places[part]])
    return boxes_model(texture, [((0.0, 700.0, -10.0), (200.0, 20.0, 10.0))])


def walk_marker_description():
    """The click walk's goal marker (world.WALK_MARKER): a flat plate on the
    ground, 30 units a side."""
    return boxes_model(world.WALK_MARKER[1], [((0.0, 0.0, -1.0), (15.0, 15.0, 1.0))])


def scene_forms():
    """{output name: bytes} of the pre-game scene's models, read back."""
    out = {}
    for part in sorted(world.SCENE):
        desc = scene_description(part)
        packed = MdlPack.packed_stream(desc)
        MdlPack.read_packed(packed)
        out['scene_%s.0' % part] = packed
        streams = MdlWrite.build(desc)
        if streams[2][:4] != b'ffyv':
            raise ValueError('the scene\'s %s model is not a chunk file' % part)
        out['scene_%s.2' % part] = streams[2]
    return out


def effects_form():
    """The model effect definitions: an empty release set, read back."""
    desc = {'by_id': True}
    problems = AmetWrite.check(desc)
    if problems:
        raise ValueError('the model effects do not read back: %s' % '; '.join(problems))
    return AmetWrite.write(desc)


def map_model_forms():
    """{output name: bytes} of the props' and the cover's model files:
    the packed form (NAME.0) and the unpacked streams (NAME.N)."""
    models = prop_models()
    out = {}
    named = [('prop_%s' % n, world.PROP_MODELS[n][0]) for n in sorted(world.PROP_MODELS)]
    named.append(('cover', world.COVER_MODEL[0]))
    for name, file_id in named:
        desc = models[world.file_name(file_id)]
        packed = MdlPack.packed_stream(desc)
        MdlPack.read_packed(packed)
        out['%s.0' % name] = packed
        streams = MdlWrite.build(desc)
        if streams[2][:4] != b'ffyv' or (11 in streams) != ('collision' in desc):
            raise ValueError('the %s model\'s streams do not read back' % name)
        if 11 in streams and not MdlWrite.read_collision(streams[11])['shapes']:
            raise ValueError('the %s model\'s hull does not read back' % name)
        for stream, data in sorted(streams.items()):
            out['%s.%d' % (name, stream)] = data
    return out


def forms():
    """{output name: bytes} of every file, read back."""
    out = {}
    for name, desc in [('skeleton', skeleton_description()), ('body', body_description()),
                       ('wanderer_body', body_description('wanderer_texture')),
                       ('busy_body', body_description('busy_texture'))] + \
            [('npc_%s' % n, npc_description(n)) for n in sorted(world.NPC_MODELS)]:
        packed = MdlPack.packed_stream(desc)
        MdlPack.read_packed(packed)
        out['%s.0' % name] = packed
        for stream, data in sorted(MdlWrite.build(desc).items()):
            if data[:4] != b'ffyv' and stream == 2:
                raise ValueError('the unpacked %s is not a chunk file' % name)
            out['%s.%d' % (name, stream)] = data
    out.update(map_model_forms())
    out.update(equipment_forms())
    out.update(scene_forms())
    marker = walk_marker_description()
    packed = MdlPack.packed_stream(marker)
    MdlPack.read_packed(packed)
    out['walk_marker.0'] = packed
    out['walk_marker.2'] = MdlWrite.build(marker)[2]
    dust = foot_dust_description()
    packed = MdlPack.packed_stream(dust)
    MdlPack.read_packed(packed)
    out['foot_dust.0'] = packed
    out['foot_dust.2'] = MdlWrite.build(dust)[2]
    out['effects'] = effects_form()
    out['clouds.dds'] = cloud_texture()
    out['water.dds'] = MapWorld.solid_texture(4, (0, 0, 0))
    data = CpsWrite.build(composite_description())
    CpsWrite.read(data)
    out['composite'] = data
    return out


def main(argv):
    kvimg = None
    if len(argv) == 3 and argv[0] == '--kvimg':
        kvimg, argv = argv[1], argv[2:]
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    try:
        files = forms()
        if kvimg is not None:
            files.update(item_forms(kvimg))
            files.update(book_forms(kvimg))
        os.makedirs(argv[0], exist_ok=True)
        for name, data in sorted(files.items()):
            with open(os.path.join(argv[0], name), 'wb') as f:
                f.write(data)
    except (OSError, ValueError, KeyError, RuntimeError, struct.error) as e:
        sys.stderr.write('world_models: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
