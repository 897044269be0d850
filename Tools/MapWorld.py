#!/usr/bin/env python3
"""Writes whole worlds: map files with every component of the world map,
for the tests and the local realm.

A world is generated from a seed over a square of N x N terrain chunks
(32 x 32 samples of 96 units each; N = 2 and N = 8 are the tests' sizes),
centred on the origin:

    terrain    heights from a smooth height function (sums of waves), each
               a multiple of 16 so that the stored form keeps it exactly;
               two texture layers (the low ground and the high ground, by
               height), surface words per layer;
    props      a few props over box models (names of the prop dependency
               list), turned and scaled, every prop keyed (key 100 + index);
    zones      two ground-cover zones of one definition (wound clockwise);
    shore      one closed loop around the world's lowest sample;
    sound      three sources, each with a name of the sound dependency list
               on both layers;
    occluders  two walls;
    sight      the stored Sight chunk (built when the map is unpacked);
    path       one walkable polygon over the whole square, seeded at the
               centre.

The map file goes through Tools/MapWrite.py in both forms: the stored form
(stage 1 chunks, what the store and the download carry) and the unpacked
form (stage 2, what the client's unpacking writes and its load reads).

As a module:
    generate(chunks, seed) -> World: .desc (the MapWrite.py description),
        .heights (rows from the north, what the terrain holds), .rect,
        .stored() / .unpacked() (bytes, read back), .altitude(x, y) (the
        ground height on the terrain's triangle split), .surface_word(x, y)
    from_description(desc) -> World of a ready description (the realm's
        world: Tools/Realm/world.py's map_description())
    generate(chunks, seed, hulls=True) -> the same world whose box models
        are archive files with sight hulls: the props' model names are the
        archive names of HULL_MODEL_IDS, the description's "models" hold
        them, every prop turns by quarter turns only (a cube is the same
        under each); .model_files() -> {file id: {stream: bytes}} (the
        caller stores them), .hull_boxes() -> per keyed prop its key, the
        world box [x0, y0, z0, x1, y1, z1] of its cube hull and the state
        the hull needs (None: always solid); hull_texture() -> the bytes of
        the boxes' texture file (HULL_TEXTURE_ID); the shore names the
        archive file SHORE_TEXTURE_ID, whose bytes shore_texture() gives
    BOX_MODELS, LAYER_COLOURS, SOUND_NAMES: the names and colours a world
        refers to (the models and textures are the caller's files)

As a program:
    MapWorld.py generate CHUNKS SEED OUTDIR   writes OUTDIR/stored,
        OUTDIR/unpacked and OUTDIR/world.json (the rectangle, the heights,
        the surface words, the props' places and keys)
    MapWorld.py realm [--plain] OUTDIR        the local realm's map
        (Tools/Realm/world.py; --plain: without its town, for the
        benchmark), OUTDIR/stored and OUTDIR/unpacked
Exit status 0 on success, 1 when the world cannot be written or read back,
2 on a bad command line. Nothing depends on the time or the machine.
"""
import json
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

import MapWrite  # noqa: E402
import TerrainChunk  # noqa: E402

SAMPLES = 32          # samples a chunk side
STEP = 96.0           # units between samples
BOX_MODELS = ['worldbox_a.mdl', 'worldbox_b.mdl', 'worldbox_c.mdl']
LAYER_NAMES = ['world_low.tex', 'world_high.tex']
LAYER_COLOURS = [(70, 150, 70), (150, 130, 100)]
# Surface words: the surface kind lies in bits 0x3C.
SURFACE_WORDS = [0x0008, 0x0014]
COVER_MODELS = ['worldgrass.mdl', 'worldflower.mdl']
SHORE_TEXTURES = ['worldshore.tex']
SOUND_NAMES = ['Brook', 'Wind', 'Gulls']
PROP_KEY_BASE = 100
# The hull worlds' box models: archive file ids, their cube hull's half side
# (model units) and its shape kind in the model file (0 always solid, 1 and
# 2 solid only while the placed instance's state is 1 or 2; each solid for
# both sight masks).
HULL_MODEL_IDS = [0x4DA04E01, 0x4DA04E02, 0x4DA04E03]
HULL_HALF = 120.0
HULL_KINDS = [0, 1, 2]
HULL_TEXTURE_ID = 0x4DA04E10   # the boxes' texture (the caller's file; the boxes are drawn once it is loaded)
HULL_TEXTURE_GREY = 0x80       # its one grey
# The hull worlds' shore texture (the caller's file, named in place of
# SHORE_TEXTURES): one opaque colour, square.
SHORE_TEXTURE_ID = 0x4DA04E11
SHORE_TEXTURE_RGB = (200, 225, 250)
SHORE_TEXTURE_SIDE = 64
# Archive file names: two UTF-16 units of 65280 ids each, from U+0100.
_FIRST_NAME_CHAR, _IDS_PER_CHAR = 256, 65280


def archive_name(file_id):
    """The name of an archive file id, as the client's file layer spells it."""
    return chr((file_id - 1) % _IDS_PER_CHAR + _FIRST_NAME_CHAR) + chr((file_id - 1) // _IDS_PER_CHAR +
                                                                           _FIRST_NAME_CHAR)


def solid_texture(side, rgb):
    """An uncompressed side x side DDS (A8R8G8B8, one level) of one opaque
    colour, read back before it is returned."""
    pf = struct.pack('<8I', 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    head = struct.pack('<7I', 124, 0x100F, side, side, 4 * side, 0, 0) + bytes(44) + pf + \
        struct.pack('<5I', 0x1000, 0, 0, 0, 0)
    data = b'DDS ' + head + bytes([rgb[2], rgb[1], rgb[0], 0xFF]) * (side * side)
    if read_solid_texture(data) != (side, tuple(rgb)):
        raise ValueError('the %d-texel texture of %r does not read back' % (side, rgb))
    return data


def read_solid_texture(data):
    """(side, (r, g, b)) of a square one-level A8R8G8B8 DDS whose every texel
    is one opaque colour; ValueError otherwise."""
    if len(data) < 128 or data[:4] != b'DDS ':
        raise ValueError('not a DDS file')
    size, _, height, width, pitch = struct.unpack_from('<5I', data, 4)
    pf = struct.unpack_from('<8I', data, 76)
    if size != 124 or width != height or pitch != 4 * width or \
            pf != (32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000):
        raise ValueError('not a square A8R8G8B8 DDS')
    texels = data[128:]
    if len(texels) != 4 * width * height or texels != texels[:4] * (width * height) or texels[3] != 0xFF:
        raise ValueError('the texels are not one opaque colour')
    return width, (texels[2], texels[1], texels[0])


def hull_texture():
    """The boxes' texture file: a 4 x 4 texture of one opaque grey,
    HULL_TEXTURE_GREY."""
    return solid_texture(4, (HULL_TEXTURE_GREY,) * 3)


def shore_texture():
    """The hull worlds' shore texture file (SHORE_TEXTURE_ID):
    SHORE_TEXTURE_SIDE texels square of SHORE_TEXTURE_RGB."""
    return solid_texture(SHORE_TEXTURE_SIDE, SHORE_TEXTURE_RGB)


def hull_model(kind, texture=HULL_TEXTURE_ID, half=HULL_HALF, collision=True):
    """A model file description: a cube of the half side about the origin,
    its six faces (one material over the texture file) and, with collision,
    its collision's one cube hull of the kind (planes n.p + d <= 0 inside),
    a skeleton of one bone and one sequence."""
    h = half
    planes, vertices, indices = [], [], []
    uvs = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]
    for axis in range(3):
        for sign in (1.0, -1.0):
            n = [0.0, 0.0, 0.0]
            n[axis] = sign
            planes.append(n + [-h])
            # The face's corners in the device's front-face order: the
            # first two edges' cross product along the outward normal.
            u, v = [a for a in range(3) if a != axis]
            corners = []
            for cu, cv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                c = [0.0, 0.0, 0.0]
                c[axis], c[u], c[v] = sign * h, cu * h, cv * h
                corners.append(c)
            e1 = [corners[1][k] - corners[0][k] for k in range(3)]
            e2 = [corners[2][k] - corners[0][k] for k in range(3)]
            cross = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
            if sum(a * b for a, b in zip(cross, n)) < 0:
                corners.reverse()
            b = len(vertices)
            vertices += [{'position': c, 'normal': list(n), 'uv': [list(uv)], 'group': 0}
                         for c, uv in zip(corners, uvs)]
            indices += [b, b + 1, b + 2, b, b + 2, b + 3]
    model = {'texture_names': [archive_name(texture)],
            'geometry': {'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x0000}]}],
                         'materials2': [], 'stages2': [], 'value_pairs': [],
                         'geosets': [{'material': 0, 'normal': True, 'bone_index': False, 'tex_sets': 1,
                                      'vertices': vertices, 'lods': [indices] * 3, 'groups': [1], 'bones': [0]}]},
            'skeleton': {'sequences': [{'id': 1, 'start': 0, 'end': 100000}], 'bones': [{'flags': 0}],
                         'cylinders': [{'slot': 0, 'radius': h * 1.5, 'top': h, 'bottom': -h}],
                         'flags': 0x04, 'impostor_distance': 0.0}}
    if collision:
        model['collision'] = {'shapes': [{'kind': kind, 'planes': planes}]}
    return model


class World:
    def __init__(self, desc, heights, rect):
        self.desc = desc
        self.heights = heights
        self.rect = rect
        self._map = MapWrite.Map(desc)

    def model_files(self):
        """The hull models' files: {file id: {stream: bytes}}, the packed
        form (stream 0, what the download carries) and the unpacked
        streams."""
        import MdlPack
        import MdlWrite
        if 'models' not in self.desc:
            return {}
        out = {}
        for i in HULL_MODEL_IDS:
            model = self.desc['models'][archive_name(i)]
            out[i] = dict(MdlWrite.build(model))
            out[i][0] = MdlPack.packed_stream(model)
            MdlPack.read_packed(out[i][0])
        return out

    def hull_boxes(self):
        """Per keyed prop: key, the world box of its cube hull, the state its
        hull needs (None always solid)."""
        import PropsChunk
        out = []
        if 'models' not in self.desc:
            return out
        props = self.desc['props']
        for key, index in props['keys']:
            p = props['props'][index]
            h = HULL_HALF * float(PropsChunk.unpack_scale(p['scale']))
            box = [p['pos'][0] - h, p['pos'][1] - h, p['pos'][2] - h, p['pos'][0] + h, p['pos'][1] + h,
                   p['pos'][2] + h]
            kind = HULL_KINDS[p['model']]
            out.append((key, box, kind or None))
        return out

    def stored(self):
        data = self._map.stored()
        _check(data, 1, self.heights)
        return data

    def unpacked(self):
        data = self._map.unpacked()
        _check(data, 2)
        return data

    def _cell(self, x, y):
        """(column, row, fx, fy) of the terrain cell under a point; rows from
        the north edge."""
        x0, _, _, y1 = self.rect
        fx, fy = (x - x0) / STEP, (y1 - y) / STEP
        c = min(int(math.floor(fx)), len(self.heights[0]) - 1)
        r = min(int(math.floor(fy)), len(self.heights) - 1)
        return max(c, 0), max(r, 0), fx - max(c, 0), fy - max(r, 0)

    def vertex(self, c, r):
        """A vertex height: the samples, the last row and column repeated at
        the grid's south and east edges."""
        rows, cols = len(self.heights), len(self.heights[0])
        return float(self.heights[min(r, rows - 1)][min(c, cols - 1)])

    def altitude(self, x, y):
        """The ground height under (x, y): a cell of four vertices split
        along its north-east to south-west diagonal, each triangle flat."""
        c, r, u, v = self._cell(x, y)
        h00, h10 = self.vertex(c, r), self.vertex(c + 1, r)
        h01, h11 = self.vertex(c, r + 1), self.vertex(c + 1, r + 1)
        if u + v <= 1.0:
            return h00 + (h10 - h00) * u + (h01 - h00) * v
        return h11 + (h01 - h11) * (1.0 - u) + (h10 - h11) * (1.0 - v)

    def surface_word(self, x, y):
        """The surface word of the sample nearest north-west of (x, y)."""
        c, r, _, _ = self._cell(x, y)
        t = self.desc['terrain']
        return t['surface_words'][t['surface_index'][r][c]]


def _check(data, stage, heights=None):
    """The reader check: the file reads back with the chunks a world needs."""
    chunks = MapWrite.read(data)
    for t in (MapWrite.T_HEADER, MapWrite.T_PARAMS, MapWrite.T_TERRAIN, MapWrite.T_PATH):
        if MapWrite.chunk_id(stage, t) not in chunks:
            raise ValueError('the stage %d form lacks chunk type %d' % (stage, t))
    if stage == 1:
        terrain = TerrainChunk.read_stored(chunks[MapWrite.chunk_id(1, MapWrite.T_TERRAIN)])
        if heights is not None and terrain['heights'] != heights:
            raise ValueError('the stored terrain does not hold the world\'s heights')


def height_function(seed):
    """A smooth height function of the seed: three waves, in units (z grows
    downwards, so hills are negative). The ground lies wholly above z = 0
    (every height at most -64) and its slope stays under 0.3, so that the
    path build's flood walks all of it."""
    rng = random.Random(seed)
    waves = [(rng.uniform(50, 100), rng.uniform(0.0004, 0.001), rng.uniform(0, math.tau),
              rng.uniform(0, math.tau)) for _ in range(3)]
    base = -64.0 - sum(a for a, _, _, _ in waves)

    def f(x, y):
        return base + sum(-a * math.sin(k * (x * math.cos(d) + y * math.sin(d)) + p) for a, k, d, p in waves)
    return f


def generate(chunks, seed, hulls=False):
    """A world of chunks x chunks terrain chunks from the seed; with hulls
    its box models are archive files with cube sight hulls."""
    if chunks < 1 or chunks > 16:
        raise ValueError('a world has 1 to 16 chunks a side')
    rng = random.Random(seed * 7919 + chunks)
    n = chunks * SAMPLES
    half = n * STEP / 2
    rect = [-half, -half, half, half]
    f = height_function(seed)
    heights = [[int(16 * round(f(rect[0] + STEP * c, rect[3] - STEP * r) / 16)) for c in range(n)]
               for r in range(n)]
    mean = sum(map(sum, heights)) / (n * n)
    # Higher ground (smaller z) than the mean is the high layer.
    surface = [[1 if h < mean else 0 for h in row] for row in heights]
    terrain = {'width': n, 'height': n, 'heights': heights, 'surface_index': surface,
               'surface_bytes': [0, 1], 'surface_words': list(SURFACE_WORDS)}

    def ground(x, y):
        w = World({'terrain': terrain}, heights, rect)
        return w.altitude(x, y)

    # Props: boxes on the ground, away from the edges.
    props, keys = [], []
    inner = half * 0.7
    for i in range(2 + chunks):
        x, y = rng.uniform(-inner, inner), rng.uniform(-inner, inner)
        side = rng.choice([100, 150, 200])
        turn = rng.randrange(256)
        if hulls:
            turn &= 0xC0
        pts = [(-side, -side), (side, -side), (side, side), (-side, side), (-side, -side)]
        props.append({'model': i % len(BOX_MODELS), 'pos': (round(x, 1), round(y, 1), float(ground(x, y))),
                      'angles': (turn, 0, 0), 'scale': 128, 'flags': 0, 'points': pts})
        keys.append((PROP_KEY_BASE + i, i))

    # Two zones, clockwise (x right, y up), in the west and the east; their
    # edges off the 192-unit squares of the coverage map.
    def square(cx, cy, s):
        cx, cy = cx + 37.5, cy - 21.25
        return [(cx - s, cy - s), (cx - s, cy + s), (cx + s, cy + s), (cx + s, cy - s)]
    layer = {'class': 0, 'radius': 5.0, 'clearance': 10.0, 'density': 0.5, 'scale': 0.25, 'noise': 1,
             'models': [(0.5, 0), (1.0, 0x40)]}
    zones = {'defs': [{'id': 1, 'name': 'Meadow', 'layers': [layer]}],
             'models': {'indexes': [0, 1], 'codes': [2, 2]},
             'zones': [{'def': 1, 'value': 4, 'h': 32768, 'vertices': square(-half / 2, 0, half / 4)},
                       {'def': 1, 'value': 8, 'h': 32768, 'vertices': square(half / 2, 0, half / 4)}]}

    # The shore: a closed loop around the lowest sample (largest z).
    low_r, low_c = max(((r, c) for r in range(n) for c in range(n)), key=lambda rc: heights[rc[0]][rc[1]])
    lx, ly = rect[0] + STEP * low_c, rect[3] - STEP * low_r
    radius = 4 * STEP
    loop = [(round(lx + radius * math.cos(a * math.tau / 12), 2), round(ly + radius * math.sin(a * math.tau / 12), 2))
            for a in range(12)]
    shores = [{'flags': 1, 'height': float(heights[low_r][low_c]) - 32.0, 'opacity': 0.5, 'frequency': 0.25,
               'points': loop, 'texture': 0}]

    # Three sound sources, one per name.
    sources = []
    for i in range(3):
        x, y = rng.uniform(-inner, inner), rng.uniform(-inner, inner)
        sources.append({'n1': i, 'n2': (i + 1) % 3, 'x': round(x), 'y': round(y), 'inner': 200, 'outer': 900,
                        'middle': 500})

    # Two occluders: upright walls (z grows downwards).
    occluders = []
    for i in range(2):
        x, y = rng.uniform(-inner, inner), rng.uniform(-inner, inner)
        z = float(ground(x, y))
        occluders.append((i + 1, [(x - 300, y, z), (x + 300, y, z), (x + 300, y, z - 400), (x - 300, y, z - 400)]))

    desc = {'params': {'rect': rect, 'flags': 0x01000000, 'keys': [0, 0, 0, 0]},
            'terrain': terrain,
            'props': {'props': props, 'keys': keys},
            'zones': zones,
            'shores': shores,
            'sound': {'defaults': [None, None], 'sources': sources},
            'occluders': occluders,
            'sight': {},
            'path': {'seeds': [[0.0, 0.0]],
                     'maps': [{'polygons': [[[rect[0] + STEP, rect[1] + STEP], [rect[2] - STEP, rect[1] + STEP],
                                             [rect[2] - STEP, rect[3] - STEP], [rect[0] + STEP, rect[3] - STEP]]],
                               'seeds': [[0.0, 0.0]]}]},
            'deps': {'2': list(LAYER_NAMES), '3': list(COVER_MODELS), '4': list(BOX_MODELS),
                     '16': list(SHORE_TEXTURES), '18': list(SOUND_NAMES)}}
    if hulls:
        names = [archive_name(i) for i in HULL_MODEL_IDS]
        desc['deps']['4'] = names
        desc['models'] = {n: hull_model(k) for n, k in zip(names, HULL_KINDS)}
        desc['deps']['16'] = [archive_name(SHORE_TEXTURE_ID)]
    return World(desc, heights, rect)


def from_description(desc):
    """The World of a ready description (its terrain's heights and the
    parameters' rectangle)."""
    return World(desc, desc['terrain']['heights'], list(desc['params']['rect']))


def summary(world):
    """What a test compares with: the rectangle, the heights, the surface
    words and the props."""
    t = world.desc['terrain']
    props = world.desc.get('props', {'props': [], 'keys': []})
    return {'rect': world.rect, 'heights': world.heights,
            'surface_words': [[t['surface_words'][i] for i in row] for row in t['surface_index']],
            'props': [{'key': k, 'index': i, 'pos': list(props['props'][i]['pos']),
                       'model': props['props'][i]['model']} for k, i in props['keys']],
            'sound': [s for s in world.desc.get('sound', {}).get('sources', [])],
            'occluders': [[v, [list(p) for p in pts]] for v, pts in world.desc.get('occluders', [])]}


def _write(world, outdir, with_summary):
    os.makedirs(outdir, exist_ok=True)
    for name, data in (('stored', world.stored()), ('unpacked', world.unpacked())):
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(data)
    if with_summary:
        with open(os.path.join(outdir, 'world.json'), 'w') as f:
            json.dump(summary(world), f)


def main(argv):
    try:
        if len(argv) == 4 and argv[0] == 'generate':
            _write(generate(int(argv[1]), int(argv[2])), argv[3], True)
            return 0
        if len(argv) in (2, 3) and argv[0] == 'realm' and argv[1:-1] in ([], ['--plain']):
            sys.path.insert(0, os.path.join(HERE, 'Realm'))
            import world
            _write(from_description(world.map_description(plain=len(argv) == 3)), argv[-1], False)
            return 0
    except (OSError, ValueError, KeyError, struct.error) as e:
        sys.stderr.write('MapWorld: %s\n' % e)
        return 1
    sys.stderr.write(__doc__.split('As a program:')[1])
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
