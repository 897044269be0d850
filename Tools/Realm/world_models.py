#!/usr/bin/env python3
"""Writes the local realm's character models and the composite data that
names them (world.COMPOSITE), through Tools/MdlWrite.py, Tools/MdlPack.py
and Tools/CpsWrite.py:

    world_models.py [--kvimg KVIMG] OUT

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
for each prop NAME of world.PROP_MODELS prop_NAME.0 (the packed box
model), prop_NAME.2 (the unpacked model) and prop_NAME.11 (its cube hull),
and cover.0 and cover.2 of the ground cover's tuft (world.COVER_MODEL);
for each NPC model NAME of world.NPC_MODELS npc_NAME.0 (packed) and
npc_NAME.2 (unpacked): the skeleton and the body in one file, in the NPC's
texture;
for each part NAME of the pre-game scene (world.SCENE) scene_NAME.0
(packed) and scene_NAME.2 (unpacked): boxes in the part's texture (the
stage with the character spot's link point);
walk_marker.0 and walk_marker.2, the click walk's goal marker
(world.WALK_MARKER);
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
import os
import struct
import sys
import tempfile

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


def _quad(corners, y):
    """Four vertices of a quad in the plane at y (x, z corners), facing -y."""
    uvs = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]
    return [{'position': [x, y, z], 'normal': [0.0, -1.0, 0.0], 'uv': [list(uv)], 'group': 0}
            for (x, z), uv in zip(corners, uvs)]


def _turned(vertices):
    """The same vertices turned a quarter about the vertical (x, y) -> (-y, x)."""
    out = []
    for v in vertices:
        x, y, z = v['position']
        nx, ny, nz = v['normal']
        out.append(dict(v, position=[-y, x, z], normal=[-ny, nx, nz]))
    return out


def skeleton_description():
    """The base skeleton: one bone at rest, the standing sequence, the
    character's cylinder (world.RADIUS wide, world.MODEL_HEIGHT tall)."""
    c = world.COMPOSITE
    return {'skeleton': {'sequences': [{'id': 1, 'start': 0, 'end': 100000}],
                         'bones': [{'flags': 0}],
                         'cylinders': [{'slot': 0, 'radius': world.RADIUS, 'top': c['height'], 'bottom': 0.0}],
                         'flags': 0x01 | 0x04, 'impostor_distance': 0.0}}


def body_description(texture='texture', texture_file=None):
    """The body piece: two crossed upright quads of the model's height on
    bone 0, each drawn from both sides (both windings), in the texture
    world.COMPOSITE names under that key (the body's: the palette's colour
    of the own character; the wanderer's: the player colour)."""
    c = world.COMPOSITE
    half, top = c['width'] / 2, -c['height']
    quad = [(-half, top), (half, top), (half, 0.0), (-half, 0.0)]
    front = _quad(quad, 0.0)
    vertices = front + _turned(front)
    indices = []
    for q in (0, 4):
        indices += [q, q + 1, q + 2, q, q + 2, q + 3, q, q + 2, q + 1, q, q + 3, q + 2]
    return {'texture_names': [world.file_name(texture_file if texture_file is not None else c[texture])],
            # Model flag bit 0: the geosets carry bone indices in both forms
            # (the combination takes pieces of that vertex format only).
            'geometry': {'model_flags': 1, 'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}]}],
                         'materials2': [], 'stages2': [], 'value_pairs': [],
                         'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                                      'vertices': vertices, 'lods': [indices] * 3, 'groups': [1],
                                      'bones': [0]}]}}


def npc_description(name):
    """An NPC's model file (world.NPC_MODELS): the characters' skeleton and
    body in one file, the body worn in the NPC's own texture."""
    desc = skeleton_description()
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


def item_description(image):
    """An item's model file: its user-interface picture (the icon, an image
    file's bytes) and nothing else to draw."""
    return {'kind': 5, 'image': image.hex()}


def item_forms(kvimg):
    """{output name: bytes} of the items' model files (world.ITEM_MODELS):
    NAME.0 the packed form, NAME.1 the picture's stream, NAME.2 the
    unpacked model (nothing to draw); each icon a 4 x 4
    picture in its palette colour, drawn and read back by the interface's
    art writer through kvimg (it needs PIL, so it is imported here only)."""
    import UiArtGen
    out = {}
    names = sorted(world.ITEM_MODELS) + ['plain']
    with tempfile.TemporaryDirectory() as work:
        art = {n: {'size': [4, 4], 'kind': 'solid', 'colour': '#%02x%02x%02xff' % world.PALETTE['icon'][name]}
               for n, name in enumerate(names, 1)}
        try:
            paths = UiArtGen.generate(art, kvimg, work, check_back=True)
        except UiArtGen.ArtError as e:
            raise ValueError(str(e))
        for n, name in enumerate(names, 1):
            with open(paths[n], 'rb') as f:
                desc = item_description(f.read())
            packed = MdlPack.packed_stream(desc)
            MdlPack.read_packed(packed)
            streams = MdlWrite.build(desc)
            if streams[1][16:] != bytes.fromhex(desc['image']):
                raise ValueError('the %s model\'s picture stream does not hold its picture' % name)
            out['item_%s.0' % name] = packed
            out['item_%s.1' % name] = streams[1]
            out['item_%s.2' % name] = streams[2]
    return out


def prop_models():
    """{archive name: model description} of the props' boxes (each a cube
    of world.PROP_HALF with an always solid cube hull, in its own texture)
    and the ground cover's tuft (a small cube without a hull, a cluster
    model)."""
    out = {}
    for name, (model, texture) in sorted(world.PROP_MODELS.items()):
        out[world.file_name(model)] = MapWorld.hull_model(0, texture, world.PROP_HALF)
    # The tuft is drawn in the ground cover's clusters, which take a model of
    # one geoset and one material of the cluster stage (op 4) drawn from both
    # sides (material flag 0x01).
    model, texture = world.COVER_MODEL
    tuft = MapWorld.hull_model(0, texture, world.COVER_HALF, collision=False)
    tuft['geometry']['materials'] = [{'flags': 0x01, 'stages': [{'op': 4, 'texture': 0, 'flags': 0}]}]
    out[world.file_name(model)] = tuft
    return out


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
    out.update(scene_forms())
    marker = walk_marker_description()
    packed = MdlPack.packed_stream(marker)
    MdlPack.read_packed(packed)
    out['walk_marker.0'] = packed
    out['walk_marker.2'] = MdlWrite.build(marker)[2]
    out['effects'] = effects_form()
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
