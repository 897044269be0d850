#!/usr/bin/env python3
"""The files of the environment pixel test (EnvPixelTest.cpp): the model
archive of Engine/Model/E2E/pixel_fixtures.py (its skinned model, camera
and sun) and an Environment chunk body written by Tools/MapWrite.py: a
default record whose fog is near the camera and one circular volume with
a soft rim that sets fog and the sun light group. The numbers here are
shared by the numpy model (env_pixel_model.py) and the test.

The whole-map check: a box model (Tools/MdlWrite.py, the same texture)
8000 units from its own camera, and two map files (Tools/MapWrite.py)
whose Environment chunk is the same volume with fog ranges around that
distance: one of level 2 and one of level 3 (above 2 the model layer
builds its materials with the doubled texture modulation).

The sky check: a map whose default record names a sky (texture 0 and a
translucent texture 1 laid over it, a sun texture and size, all uncompressed
"ARGB 8888" images) and the sun at SKY_ANGLE; a camera at SKY_EYE looking
at the sun; and a texture of every byte value for the fixed path's texture
cache, which reads its file into 16-bit RGB 565.

  env_pixel_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat, OUTDIR/env.bin, OUTDIR/env2.map, OUTDIR/env3.map,
OUTDIR/sky.map and the other scenes' maps (skywater.map: the sky map with
water and two map lights, skyreflect.map its reflecting variant, skyfog.map
it with a fog volume, skylit.map it with a point light by a small box,
skyground.map it over a terrain with a plateau above the water;
ground.map: a terrain on two
stored layers of one colour each, lit by a white ambient light alone;
path.stored: a flat terrain with one collision wall and a ground seed in
the map's stored form, for the path maps' debug model and the game state's
path checks).
"""

import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'Tests'))
import MapWrite  # noqa: E402
import kvarc_list  # noqa: E402
import MdlWrite  # noqa: E402
import TerrainTexture  # noqa: E402
import pixel_fixtures  # noqa: E402
import set_fixtures  # noqa: E402
from cache_fixtures import _skeleton, encoded  # noqa: E402

NONE = 0xFFFF
# Fog entries: R, G, B, start, end, fade near, fade far. The skinned model
# is about 400 units from the camera, so both ranges fog it part way; equal
# fade distances leave the device's fade off (plain linear fog).
FOG_DEFAULT = [40, 60, 200, 200, 1200, 0, 0]
FOG_VOLUME = [220, 200, 30, 0, 500, 0, 0]
# The volume: a circle at the origin, full weight within INNER, falling to
# 0 at OUTER.
INNER, OUTER = 1000, 3000
# Sun light groups: R, G, B, intensity / 256, second R, G, B, second
# intensity / 256. The model is drawn in the environment's sun zone: the
# second colour is its ambient light, the first its directional light
# along (cos a, 0, sin a), a = ANGLE x pi / 128.
SUN_DEFAULT = [200, 180, 160, 200, 60, 50, 40, 160]
SUN_VOLUME = [40, 200, 90, 230, 90, 30, 110, 200]
ANGLE = 16
TABLES = {'fog': [[0] * 7, FOG_DEFAULT, FOG_VOLUME], 'sun': [[0] * 8, SUN_DEFAULT, SUN_VOLUME],
          'names': [[NONE]]}
ENV = {'variant': 0, 'tables': TABLES,
       'default': {'refs': [0, 0, 1, 1, 0, 0, 0, 0], 'angle': ANGLE},
       'volumes': [{'refs': [0, 0, 2, 2, 0, 0, 0, 0], 'centre': [0, 0], 'radii': [INNER, OUTER]}]}

# The whole map. The box: an axis-aligned box model of BOX_HALF x BOX_HALF
# x BOX_HEIGHT at BOX_AT (its base at z = 0, up is -z), seen from 8000
# units above its -x, -y side; the sun (ANGLE) lights its -x face fully,
# its top face in part and its -y face not at all.
BOX = 7290
BOX_AT = (0.0, 0.0, 0.0)
BOX_HALF, BOX_HEIGHT = 600.0, 1200.0
BOX_TARGET = (0.0, 0.0, -600.0)
BOX_DISTANCE = 8000.0
BOX_VIEW = (-0.45, -0.8, -0.4)   # from the target towards the eye
BOX_FAR = 20000.0
BOX_WIDTH, BOX_HEIGHT_PX = 160, 120
# Fog about the box's depth: the default fogs it in part, the volume
# almost wholly.
FOG_DEFAULT_FAR = [40, 60, 200, 4000, 14000, 0, 0]
FOG_VOLUME_FAR = [220, 200, 30, 2000, 9000, 0, 0]
RECT = [-24576.0, -24576.0, 24576.0, 24576.0]
ENV_FAR = dict(ENV, tables=dict(TABLES, fog=[[0] * 7, FOG_DEFAULT_FAR, FOG_VOLUME_FAR]))


# The sky scene. Textures: (file id, R, G, B, alpha).
SKY0 = (7301, 82, 142, 49, 255)   # 16-bit RGB 565 levels 10, 35, 6
SKY1 = (7302, 0xE0, 0x40, 0xA0, 0x20)
SUN = (7303, 0xF0, 0xD0, 0x30, 255)
# The sun texture's four quadrants (top left, top right, bottom left,
# bottom right as the image is read, row 0 at the top), so that the sprite
# shows which way up and which way round it is drawn.
SUN_QUADRANTS = ((0xF0, 0xD0, 0x30), (0x30, 0xE0, 0xF0), (0xE0, 0x30, 0x40), (0xF8, 0xF8, 0xF8))


def sun_pixels():
    return [[SUN_QUADRANTS[2 * (y >= 8) + (x >= 8)] + (255,) for x in range(16)] for y in range(16)]
# The second sky record (a volume whose rim passes through the camera):
# texture 0 at 16-bit RGB 565 levels 25, 20, 28, texture 1 translucent.
SKY2 = (7305, 206, 81, 231, 255)
SKY3 = (7306, 0x30, 0xF0, 0x50, 0x60)
SKY_VOLUME_CENTRE = (2000, 0)
SKY_VOLUME_RADII = (1000, 3000)
# A 16 x 16 texture of every byte value in each channel, for the check of
# the fixed path's conversion (read back from the sky's texture cache).
GRADIENT = 7304


def gradient_pixels():
    return [[((16 * y + x) & 255, (7 * (16 * y + x) + 3) & 255, (255 - 16 * y - x) & 255, 255) for x in range(16)]
            for y in range(16)]


SKY_ANGLE = 56                  # the sun's angle byte: 7 pi / 16 above the -x horizon
SKY_SUN_SIZE = 26               # sun size byte: half side 26 / 256 x 25000
SKY_RADIUS = 33941.0
SKY_EYE = (0.0, 0.0, -100.0)
SKY_FAR = 60000.0
SKY_WIDTH, SKY_HEIGHT = 160, 120
SKY_CLEAR = 0xFF203048


# The fireworks show's particle textures as the game state names them by
# file id (arrays 0, 1 and 3, array 2; 277110 is the night sky's texture 0
# too): pixel_fixtures.py's one-colour opaque texture.
SHOW_TEXTURES = (158346, 277110, 33265)


def sky_target():
    """A point along the sun direction from the eye (the sprite's centre is
    -direction x radius, the direction (cos a, 0, sin a))."""
    a = SKY_ANGLE * math.pi / 128
    return (SKY_EYE[0] - 1000 * math.cos(a), SKY_EYE[1], SKY_EYE[2] - 1000 * math.sin(a))


def sky_desc():
    none = NONE
    sky = [0, 0, 1, none, 2, 0, 32768, 32768, SKY_SUN_SIZE]
    tables = {'sky': [[0, none, none, none, none, 0, 32768, 32768, 0], sky], 'names': [[none]],
              'fog': [[0] * 7, [0, 0, 0, 1000000, 2000000, 0, 0]]}
    env = {'variant': 0, 'tables': tables, 'default': {'refs': [0, 0, 1, 0, 0, 1, 0, 0], 'angle': SKY_ANGLE}}
    names = [pixel_fixtures.encoded(t[0]) for t in (SKY0, SKY1, SUN)]
    return {'params': {'rect': RECT, 'flags': 2 << 24}, 'environment': env, 'deps': {'9': names}}


# The sky and water scene (the map frame through the game view's sequence):
# the sky map with a Water chunk (empty body: high quality) and the
# default record's water: level 150 (the plane z = -150, above the flat
# ground z = -100 of a map without terrain, so the grids see beyond it), no
# waves, pattern strength 0, the opaque surface colour over texture 0 of
# the sky (one colour, exact in 16-bit RGB 565) as its surface texture. The
# camera, 150 above the water over the dome's centre, looks at the sun's
# side, a little down; the far distance takes in the sky.
WATER_LEVEL = 150.0
WATER_SURFACE = 0xFFC0F090
SKYWATER_EYE = (0.0, 0.0, -300.0)
SKYWATER_TARGET = (-1000.0, 0.0, -250.0)
SKYWATER_FAR = 60000.0
SKYWATER_WIDTH, SKYWATER_HEIGHT = 256, 128


# The reflecting variant (skyreflect.map): the surface colour's alpha 0,
# water flag 1 (the reflection pass mirrors the extra models) and a Water
# chunk of version 1 asking for high quality (a reflection target of the
# screen's size); the box model stands on the water at REFLECT_BOX, the
# camera as above.
REFLECT_BOX = (-9000.0, 0.0, -WATER_LEVEL)


# The fogged variant (skyfog.map): a fog volume around the view target
# (full weight within FOG_WATER_RADII[0]) whose fog starts at the eye and
# ends beyond every corner of the water's disc, so the device's linear fog
# is unclamped over the disc.
FOG_WATER = [220, 40, 40, 0, 100000, 0, 0]
FOG_WATER_CENTRE = (-1000, 0)
FOG_WATER_RADII = (5000, 8000)


def sky_fog_desc():
    desc = sky_water_desc()
    env = desc['environment']
    tables = dict(env['tables'])
    tables['fog'] = tables['fog'] + [FOG_WATER]
    volumes = [{'refs': [0, 0, 2, 0, 0, 0, 0, 0], 'centre': list(FOG_WATER_CENTRE),
                'radii': list(FOG_WATER_RADII)}]
    return dict(desc, environment=dict(env, tables=tables, volumes=volumes))


# The map lights of the sky and water maps: two point lights of the Light
# chunk behind the camera (x, y, z, near, far, R, G, B, intensity code), in
# the default light zone with the frame's avatar; no compared pixel is
# within their reach.
MAP_LIGHTS = [[1400, 200, -200, 10, 600, 255, 200, 120, 140], [1600, -200, -200, 10, 400, 120, 160, 255, 136]]


# The lit scene (skylit.map): the sky and water map whose Light chunk adds
# LIT_LIGHT to MAP_LIGHTS, a point light just in front of the +x face of a
# small box (LIT_BOX, LIT_BOX_HALF x LIT_BOX_HALF x LIT_BOX_HEIGHT standing
# on the water at LIT_BOX_AT, in view of the sky and water camera) and off
# its centre, so the face's four corners are lit apart. Its reach (far
# 3200, so an attenuation of 3200 / (32 d)) covers the box; MAP_LIGHTS stay
# out of its reach. The sky map's sun group is black: only the map lights
# light the box.
LIT_BOX = 7291
LIT_BOX_HALF, LIT_BOX_HEIGHT = 50.0, 100.0
LIT_BOX_AT = (-600.0, 0.0, -WATER_LEVEL)
LIT_LIGHT = [-480, 30, -190, 10, 3200, 255, 200, 120, 129]


def sky_water_desc(surface=WATER_SURFACE, flags=0, chunk=None, lights=None):
    desc = sky_desc()
    env = desc['environment']
    tables = dict(env['tables'])
    tables['water'] = [[0, flags, WATER_LEVEL, 0.0, 1.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 1.0, 0x80204060, surface, 0,
                        NONE]]
    default = dict(env['default'])
    default['refs'] = default['refs'][:6] + [0, default['refs'][7]]
    return dict(desc, environment=dict(env, tables=tables, default=default), water=chunk or {},
                lights=lights or MAP_LIGHTS)


# The ground and water scene (skyground.map): the sky and water map over a
# terrain of 64 x 64 samples on GROUND_LAYERS (96 units apart from the
# rectangle's corner SKYGROUND_RECT[0:2]) whose west chunks (samples 0..31)
# stand as a flat plateau at z = PLATEAU_Z above the water (level 150, z =
# -150) and whose east chunks lie flat at z = 0 below it, so the cliff
# between them spans x = CLIFF[0]..CLIFF[1]. The environment's only light
# is GROUND_ENV's white ambient one. An overlay (radius
# SKYGROUND_OVERLAY[2]) lies on the plateau in view; the camera above the
# plateau looks south over the plateau's edge and the water to the sky.
SKYGROUND_RECT = [-2600.0, -4000.0, 3544.0, 2144.0]
PLATEAU_Z = -304
CLIFF = (SKYGROUND_RECT[0] + 31 * 96, SKYGROUND_RECT[0] + 32 * 96)
SKYGROUND_EYE = (0.0, 0.0, -600.0)
SKYGROUND_TARGET = (300.0, -2000.0, -450.0)
SKYGROUND_OVERLAY = (-250.0, -2200.0, 220.0)


def sky_ground_desc():
    desc = sky_water_desc()
    env = desc['environment']
    tables = dict(env['tables'], sun=GROUND_ENV['tables']['sun'])
    n = 64
    terrain = {'width': n, 'height': n, 'heights': [[PLATEAU_Z if c < n // 2 else 0 for c in range(n)] for _ in range(n)],
               'surface_index': [[0 if c < n // 2 else 1 for c in range(n)] for _ in range(n)],
               'surface_bytes': [0, 1], 'surface_words': [0, 0]}
    deps = dict(desc['deps'])
    deps[str(MapWrite.T_TERRAIN)] = [encoded(file_id) for file_id, _ in GROUND_LAYERS]
    return dict(desc, params=dict(desc['params'], rect=SKYGROUND_RECT), terrain=terrain, deps=deps,
                environment=dict(env, tables=tables))


def sky_mix_desc():
    """The sky map with a volume that overrides the sky group only (its
    textures 0 and 1 are SKY2 and SKY3, the sun as the default's)."""
    desc = sky_desc()
    env = desc['environment']
    tables = dict(env['tables'])
    tables['sky'] = tables['sky'] + [[0, 3, 4, NONE, 2, 0, 32768, 32768, SKY_SUN_SIZE]]
    env = dict(env, tables=tables, volumes=[{'refs': [0, 0, 0, 0, 0, 2, 0, 0], 'centre': list(SKY_VOLUME_CENTRE),
                                             'radii': list(SKY_VOLUME_RADII)}])
    names = desc['deps']['9'] + [pixel_fixtures.encoded(t[0]) for t in (SKY2, SKY3)]
    return dict(desc, environment=env, deps={'9': names})


def sky_two_volumes_desc():
    """The sky mix map with two sky-overriding volumes and no weight for
    the default record at the origin: A (textures SKY2 and SKY3) holds it at
    full weight, B (the default's sky row: SKY0 and SKY1) on its rim at
    (4000^2 - 2500^2) / (4000^2 - 1000^2) = 0.65; divided by their sum, A
    weighs 1 / 1.65."""
    desc = sky_mix_desc()
    env = desc['environment']
    volumes = [{'refs': [0, 0, 0, 0, 0, 2, 0, 0], 'centre': [-1000, 0], 'radii': [1500, 4000]},
               {'refs': [0, 0, 0, 0, 0, 1, 0, 0], 'centre': [2500, 0], 'radii': [1000, 4000]}]
    return dict(desc, environment=dict(env, volumes=volumes))


def box_eye():
    n = math.sqrt(sum(v * v for v in BOX_VIEW))
    return tuple(t + BOX_DISTANCE * v / n for t, v in zip(BOX_TARGET, BOX_VIEW))


def box_faces(half=BOX_HALF, height=BOX_HEIGHT):
    """(name, four corners in drawing order, outward normal) of the box's
    six faces, corners counter-clockwise seen from outside."""
    h, z = half, -height
    return [('-x', [(-h, -h, 0), (-h, -h, z), (-h, h, z), (-h, h, 0)], (-1, 0, 0)),
            ('+x', [(h, -h, 0), (h, h, 0), (h, h, z), (h, -h, z)], (1, 0, 0)),
            ('-y', [(-h, -h, 0), (h, -h, 0), (h, -h, z), (-h, -h, z)], (0, -1, 0)),
            ('+y', [(-h, h, 0), (-h, h, z), (h, h, z), (h, h, 0)], (0, 1, 0)),
            ('top', [(-h, -h, z), (h, -h, z), (h, h, z), (-h, h, z)], (0, 0, -1)),
            ('base', [(-h, -h, 0), (-h, h, 0), (h, h, 0), (h, -h, 0)], (0, 0, 1))]


def box_desc(half=BOX_HALF, height=BOX_HEIGHT):
    uvs = [(0.1, 0.9), (0.9, 0.9), (0.9, 0.1), (0.1, 0.1)]
    vertices, indices = [], []
    # Written clockwise seen from outside: the device's front faces (the
    # back faces are culled).
    for _, corners, normal in box_faces(half, height):
        b = len(vertices)
        vertices += [{'position': list(map(float, c)), 'normal': list(map(float, normal)), 'uv': [list(uv)],
                      'group': 0} for c, uv in zip(corners[::-1], uvs)]
        indices += [b, b + 1, b + 2, b, b + 2, b + 3]
    skeleton = _skeleton(top=height, radius=half * 1.5)
    return {'texture_names': [pixel_fixtures.encoded(pixel_fixtures.TEXTURE)],
            'geometry': {
                # Stage flags 0x000A: the texture modulated by the vertex colour.
                'materials': [{'stages': [{'op': 0, 'texture': 0, 'flags': 0x000A}]}],
                'materials2': [], 'stages2': [], 'value_pairs': [],
                'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                             'vertices': vertices, 'lods': [indices] * 3, 'groups': [1], 'bones': [0]}]},
            'skeleton': skeleton}


# The overlay scene: a flat terrain of 32 x 32 cells (z = 0) around the
# origin, no environment.
OVERLAY_RECT = [-1536.0, -1536.0, 1536.0, 1536.0]


def overlay_desc():
    heights = [[0] * 32 for _ in range(32)]
    return {'params': {'rect': OVERLAY_RECT, 'flags': 2 << 24},
            'terrain': {'width': 32, 'height': 32, 'heights': heights}}


# The ground scene: a flat terrain of 64 x 64 samples (z = 0) around the
# origin on two stored layers of one colour each (Tools/TerrainTexture.py),
# named by the Terrain chunk's dependency list: the west half of the samples
# on layer 0, the east half on layer 1 laid over it; an environment whose
# only light is a white ambient one (the sun group's second colour at full
# intensity, its first colour black), fog beyond the map and no sky.
GROUND_RECT = [-3072.0, -3072.0, 3072.0, 3072.0]
GROUND_LAYERS = ((7401, (70, 150, 70)), (7402, (170, 150, 110)))
GROUND_ENV = {'variant': 0,
              'tables': {'fog': [[0, 0, 0, 1000000, 2000000, 0, 0]], 'sun': [[0, 0, 0, 0, 255, 255, 255, 255]],
                         'names': [[NONE]]},
              'default': {'refs': [0, 0, 0, 0, 0, 0, 0, 0], 'angle': 64}}


def ground_desc():
    n = 64
    return {'params': {'rect': GROUND_RECT, 'flags': 2 << 24},
            'terrain': {'width': n, 'height': n, 'heights': [[0] * n for _ in range(n)],
                        'surface_index': [[0 if c < n // 2 else 1 for c in range(n)] for _ in range(n)],
                        'surface_bytes': [0, 1], 'surface_words': [0, 0]},
            'environment': GROUND_ENV,
            'deps': {str(MapWrite.T_TERRAIN): [encoded(file_id) for file_id, _ in GROUND_LAYERS]}}


# The path scene, in the map's stored form (its Path chunk is unpacked by
# the map's bloat): a flat terrain of 32 x 32 samples (z = 0) over
# (0, 0)-(3072, 3072), one collision wall polygon from x 1000 to 1100 and
# y 600 to 2400, no props, one ground seed west of it.
PATH_WALL = (1000.0, 600.0, 1100.0, 2400.0)


def path_desc():
    x0, y0, x1, y1 = (int(v) for v in PATH_WALL)
    return {'params': {'rect': [0, 0, 3072, 3072], 'flags': 1 << 24},
            'terrain': {'width': 32, 'height': 32, 'heights': [[0] * 32 for _ in range(32)]},
            'collision': [[[x0, y0, 0], [x1, y0, 0], [x1, y1, 0], [x0, y1, 0], [x0, y0, 0]]],
            'props': {'props': []},
            'path': {'value': 3, 'seeds': [[300, 1500]], 'checksum': 0}}


def map_desc(level):
    return {'params': {'rect': RECT, 'flags': level << 24}, 'environment': ENV_FAR}


def main(out_dir, kvimg, kvarc):
    body = MapWrite.environment_body(ENV)
    MapWrite.read_environment(body)   # the reader check
    with open(os.path.join(out_dir, 'env.bin'), 'wb') as f:
        f.write(body)
    for level in (2, 3):
        image = MapWrite.Map(map_desc(level)).unpacked()
        MapWrite.read(image)   # the reader check
        with open(os.path.join(out_dir, 'env%d.map' % level), 'wb') as f:
            f.write(image)
    for name, desc in (('sky.map', sky_desc()), ('skymix.map', sky_mix_desc()), ('overlay.map', overlay_desc()),
                       ('skytwo.map', sky_two_volumes_desc()), ('ground.map', ground_desc()),
                       ('skywater.map', sky_water_desc()),
                       ('skyreflect.map', sky_water_desc(WATER_SURFACE & 0xFFFFFF, 1, {'quality': 1})),
                       ('skyfog.map', sky_fog_desc()),
                       ('skylit.map', sky_water_desc(lights=MAP_LIGHTS + [LIT_LIGHT])),
                       ('skyground.map', sky_ground_desc())):
        image = MapWrite.Map(desc).unpacked()
        MapWrite.read(image)
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(image)
    with open(os.path.join(out_dir, 'path.stored'), 'wb') as f:
        f.write(MapWrite.Map(path_desc()).stored())
    pixel_fixtures.main(out_dir, kvimg, kvarc)
    archive = os.path.join(out_dir, 'Kv.dat')
    # The files are stored by one kvarc run when the block ends.
    with kvarc_list.batch(kvarc, archive):
        for file_id, r, g, b, a in (SKY0, SKY1, SUN, SKY2, SKY3, (GRADIENT, 0, 0, 0, 0)):
            tga = os.path.join(out_dir, '%d.tga' % file_id)
            dds = os.path.join(out_dir, '%d.dds' % file_id)
            if file_id == GRADIENT:
                set_fixtures.tga(tga, None, size=16, pixels=gradient_pixels())
            elif file_id == SUN[0]:
                set_fixtures.tga(tga, None, size=16, pixels=sun_pixels())
            else:
                set_fixtures.tga(tga, (r, g, b), alpha=a)
            subprocess.run([kvimg, '-f', 'ARGB 8888', tga, dds], check=True, stdout=subprocess.DEVNULL)
            set_fixtures.store_file(archive, file_id, dds, kvarc)
        for file_id in SHOW_TEXTURES:
            tga = os.path.join(out_dir, '%d.tga' % file_id)
            dds = os.path.join(out_dir, '%d.dds' % file_id)
            set_fixtures.tga(tga, pixel_fixtures.TEXTURE_RGB)
            subprocess.run([kvimg, '-f', 'ARGB 8888', tga, dds], check=True, stdout=subprocess.DEVNULL)
            set_fixtures.store_file(archive, file_id, dds, kvarc)
        MdlWrite.store(MdlWrite.build(box_desc()), os.path.join(out_dir, 'Kv.dat'), BOX, kvarc)
        MdlWrite.store(MdlWrite.build(box_desc(LIT_BOX_HALF, LIT_BOX_HEIGHT)), os.path.join(out_dir, 'Kv.dat'), LIT_BOX,
                       kvarc)
        # The layers, and their colours as the stored blocks decode (the
        # writer's reader check): one line "r g b" per layer.
        decoded = []
        for file_id, rgb in GROUND_LAYERS:
            dds = os.path.join(out_dir, '%d.dds' % file_id)
            decoded.append(TerrainTexture.solid_layer(rgb, dds))
            set_fixtures.store_file(archive, file_id, dds, kvarc)
    with open(os.path.join(out_dir, 'ground_layers.txt'), 'w') as f:
        f.write(''.join('%d %d %d\n' % tuple(c) for c in decoded))


if __name__ == '__main__':
    main(*sys.argv[1:4])
