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
world.ITEM_MODELS item_NAME.0 (the packed item model), item_NAME.1 (its
user-interface picture: a 4 x 4 picture in the icon's palette colour) and
item_NAME.2 (the unpacked model);
for each prop NAME of world.PROP_MODELS prop_NAME.0 (the packed box
model), prop_NAME.2 (the unpacked model) and prop_NAME.11 (its cube hull),
and cover.0 and cover.2 of the ground cover's tuft (world.COVER_MODEL);
for each NPC model NAME of world.NPC_MODELS npc_NAME.0 (packed) and
npc_NAME.2 (unpacked): the skeleton and the body in one file, in the NPC's
texture;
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
    with tempfile.TemporaryDirectory() as work:
        art = {n: {'size': [4, 4], 'kind': 'solid', 'colour': '#%02x%02x%02xff' % world.PALETTE['icon'][name]}
               for n, name in enumerate(sorted(world.ITEM_MODELS), 1)}
        try:
            paths = UiArtGen.generate(art, kvimg, work, check_back=True)
        except UiArtGen.ArtError as e:
            raise ValueError(str(e))
        for n, name in enumerate(sorted(world.ITEM_MODELS), 1):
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
