#!/usr/bin/env python3
"""The archive of the composite pixel test (CpsPixelTest.cpp): the combined
character's base skeleton, body and armour pieces and their textures as the
model pixel test writes them (Engine/Model/E2E/pixel_fixtures.py, through
Tools/MdlWrite.py), a skin texture for the NPC's blit 0 (ARGB 8888, so that the
hue shift changes every texel), and the composite
data file (Tools/CpsWrite.py) as file 13290, whose records 1 and 2 name the
body and the armour as their geometry.

  cps_pixel_fixtures.py OUTDIR KVIMG KVARC EMBLEM_BASE [BORDER PATTERN EMBLEM]
writes OUTDIR/Kv.dat and the composite data file as OUTDIR/13290.cps (EMBLEM_BASE: the file id of emblem style 0's base
texture, as the interface constants name it; BORDER, PATTERN and EMBLEM: the file ids of style 0's border, of the
emblem record's pattern and of its emblem picture).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..', '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Engine', 'Model', 'E2E'))
import CpsWrite  # noqa: E402
import MdlWrite  # noqa: E402
import kvarc_list  # noqa: E402
import pixel_fixtures as fx  # noqa: E402
import subprocess  # noqa: E402
from set_fixtures import store_file, tga  # noqa: E402

WIDTH, HEIGHT = 160, 120
SKIN = 7025
SKIN_RGB = (0xCE, 0x59, 0x31)   # stored as ARGB 8888
# The NPC: agent AGENT of name id NAME_ID (model file NPC_BASE, skin SKIN), with
# composite ids 1 and 2 and name-record flag 0x4 (combine them); its
# appearance word: hue bytes HUE (angle, saturation, value), scale byte 100.
AGENT, NAME_ID = 41, 77
HUE = (10, -20, 15)
# The NPC's own base skeleton (NPC_BASE): the combined character's, with
# the link location of part position 0 (key POSITION0) at HAND and a
# cylinder 0 of height TALL, so that a part model linked there is scaled by
# PART_SCALE (heights outside 48-96 scale by height / 72, kept within
# 0.8-1.2); its part: item ITEM (type 5, position 0) of model file BLADE,
# the sword quad attached by the same key.
NPC_BASE, BLADE, ITEM = 7530, 7531, 501
POSITION0 = 0x0932B878
TALL = 120.0
PART_SCALE = 1.2
NPC_BASE_DESC = {'skeleton': dict(fx.BASE_DESC['skeleton'],
                                  cylinders=[{'slot': 0, 'radius': 36.0, 'top': TALL, 'bottom': 0.0}],
                                  links=[{'key': POSITION0, 'values': list(fx.HAND) + [0.0, 0.0]}])}
BLADE_DESC = dict(fx.SWORD_DESC, skeleton=dict(fx.SWORD_DESC['skeleton'], attach_key=POSITION0))
# The player composite: race 0, profession PROFESSION, whose skeleton
# (record 3) is the base file; its face and hair (records 4 and 5) have no
# geometry and its four body pieces (lists 3-6, record 6) are the body file,
# so that it draws as the model-file composite; record 7 is an armour item
# (kind 14, component 6) of the armour file.
PROFESSION = 2
PLAYER_LISTS = [(1, [3]), (10, [4]), (11, [4]), (12, [5]), (13, [5]), (3, [6]), (4, [6]), (5, [6]), (6, [6])]
DATA = {'race_count': 1,
        'lists': [{'race': 0, 'profession': PROFESSION, 'kind': kind, 'ids': ids} for kind, ids in PLAYER_LISTS],
        'records': [{}, {'fields': {0: fx.BODY}}, {'fields': {0: fx.ARMOUR}},
                    {'kind': 0, 'profession': PROFESSION, 'fields': {0: fx.BASE, 5: fx.BASE}},
                    {'kind': 10, 'profession': PROFESSION},
                    {'kind': 12, 'profession': PROFESSION},
                    {'kind': 3, 'profession': PROFESSION, 'fields': {0: fx.BODY, 5: fx.BODY}},
                    {'kind': 14, 'profession': PROFESSION, 'fields': {0: fx.ARMOUR, 5: fx.ARMOUR}}]}


# The painted player: profession PAINTED (race 0, sex 0) whose skeleton
# (record 8) is the NPC's base with its part link and height; its face
# (record 9), hair (record 10), body pieces (record 11, the body file) and
# emblem piece (record 12, list 9) are combined, and an armour item (record
# 13, kind 14, dyeable) takes the fourth body piece's place. Each painted
# piece is a quad whose stage draws a composite texture (stage blit = blit
# id + 1) over a small patch inside its component's rectangle: the face's
# texture C (blit 0, skin colour), the hair's texture A (blit 1, hair
# colour), the armour's texture C (blit 0, the dye), and the cape over the
# emblem texture (blit 2). PIECE_RGB gives each piece texture's colour (on
# the RGB 565 grid); EMBLEM_BASE_RGB is the emblem style's base texture.
PAINTED = 3
FACE_GEO, HAIR_GEO, CAPE_GEO, DYED_GEO = 7540, 7541, 7542, 7543
FACE_TEX, HAIR_TEX, DYED_TEX = 7550, 7552, 7554
PIECE_RGB = {FACE_TEX: (0x84, 0x61, 0x42), HAIR_TEX: (0x42, 0x8A, 0xC6), DYED_TEX: (0xA5, 0x45, 0x29)}
EMBLEM_BASE_RGB = (0x73, 0xB6, 0x52)
PIECE_TEXTURE_SIZE = 256
# (name, geometry file, quad corners (x, z) about the character, blit id,
# component, layout of the blit's rectangle used: the patch is a 16 x 16
# texel square at the rectangle's centre).
PAINTED_QUADS = [('face', FACE_GEO, [(-20.0, -100.0), (10.0, -100.0), (10.0, -76.0), (-20.0, -76.0)], 0, 0),
                 ('hair', HAIR_GEO, [(15.0, -100.0), (45.0, -100.0), (45.0, -76.0), (15.0, -76.0)], 1, 2),
                 ('cape', CAPE_GEO, [(-62.0, -70.0), (-46.0, -70.0), (-46.0, -10.0), (-62.0, -10.0)], 2, None),
                 ('armour', DYED_GEO, fx.ARMOUR_QUAD, 0, 6)]
PAINTED_LISTS = [(1, [8]), (10, [9]), (11, [9]), (12, [10]), (13, [10]), (3, [11]), (4, [11]), (5, [11]),
                 (6, [11]), (9, [12])]
PAINTED_RECORDS = [{'kind': 0, 'profession': PAINTED, 'fields': {0: NPC_BASE, 5: NPC_BASE}},
                   {'kind': 10, 'profession': PAINTED, 'fields': {0: FACE_GEO, 3: FACE_TEX}},
                   {'kind': 12, 'profession': PAINTED, 'fields': {0: HAIR_GEO, 1: HAIR_TEX}},
                   {'kind': 3, 'profession': PAINTED, 'fields': {0: fx.BODY, 5: fx.BODY}},
                   {'kind': 7, 'profession': PAINTED, 'fields': {0: CAPE_GEO}},
                   {'kind': 14, 'profession': PAINTED, 'dyeable': True, 'fields': {0: DYED_GEO, 3: DYED_TEX}}]
DATA['lists'] += [{'race': 0, 'profession': PAINTED, 'kind': kind, 'ids': ids} for kind, ids in PAINTED_LISTS]
DATA['records'] += PAINTED_RECORDS
ARMOUR_RECORD = 13

# The emblem record's pieces (DXT5, each 4 x 4 block of one colour and one
# alpha, so that every step keeps the blocks uniform): the style's base
# (EMBLEM_BASE_RGB, alpha 160 in rows 96-127, else opaque), the pattern
# (stripes of 32 columns of PATTERN_ALPHAS; its colour must not show), the
# style's border (bands of 32 rows of BORDER_ALPHAS) and the emblem picture
# (EMBLEM_SIZE square, quadrants of EMBLEM_ALPHAS). Alphas of 128 and above
# stamp the cape's alpha; below 128 they are the tint's coverage, doubled.
PATTERN_RGB, BORDER_RGB, EMBLEM_RGB = (0x10, 0xF3, 0x21), (0xD6, 0xC3, 0x29), (0x31, 0x65, 0xCE)
PATTERN_ALPHAS = [0, 255, 128, 40, 0, 255, 200, 90]
BORDER_ALPHAS = [0, 60, 220, 100]
EMBLEM_ALPHAS = [[0, 255], [70, 180]]
EMBLEM_SIZE = 64


def base_alpha(x, y):
    return 160 if 96 <= y % 128 < 128 else 255


def pattern_alpha(x, y):
    return PATTERN_ALPHAS[(x // 32) % 8]


def border_alpha(x, y):
    return BORDER_ALPHAS[(y // 32) % 4]


def emblem_alpha(x, y):
    return EMBLEM_ALPHAS[(y // 32) % 2][(x // 32) % 2]
CONST_TABLE = os.path.join(ROOT, 'Products', 'Kv', 'Text', 'ConstEffect.txt')


def layouts():
    """The composite textures' sizes and the rectangles of their components,
    {blit: (width, height, {component: [(x0, y0, x1, y1)]})}, from the text
    table the interface constants are generated from."""
    out, sizes, mode = {}, [], None
    with open(CONST_TABLE) as f:
        for line in f:
            words = line.split('#')[0].split()
            if not words:
                continue
            if words[0] == 'table':
                mode = 'sizes' if 'name=kConstCompositeSizes' in words else 'rects' if words[1] == 'composite' \
                    else None
                continue
            if mode == 'sizes':
                sizes.append((int(words[0]), int(words[1])))
            elif mode == 'rects':
                blit, comp, x, y, w, h = (int(v) for v in words)
                out.setdefault(blit, (sizes[blit][0], sizes[blit][1], {}))[2].setdefault(comp, []).append(
                    (x, y, x + w, y + h))
    return out


def patch(blit, component):
    """The 16 x 16 patch (u0, v0, u1, v1) at the centre of the component's
    first rectangle (the whole texture's centre without a component)."""
    width, height, rects = layouts()[blit]
    x0, y0, x1, y1 = rects[component][0] if component is not None else (0, 0, width, height)
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    return ((cx - 8) / width, (cy - 8) / height, (cx + 8) / width, (cy + 8) / height)


def painted_piece(corners, blit, component):
    u0, v0, u1, v1 = patch(blit, component)
    uvs = [(u0, v1), (u1, v1), (u1, v0), (u0, v0)]
    vertices = [{'position': [x, 0.0, z], 'normal': [0.0, -1.0, 0.0], 'uv': [list(uv)], 'group': 0}
                for (x, z), uv in zip(corners, uvs)]
    stage = {'op': 0, 'texture': 0, 'flags': 0x000A, 'blit': blit + 1}
    return {'texture_names': [fx.encoded(fx.BODY_TEXTURE)],
            'geometry': {'value_a': fx.SIGNATURE[0], 'value_b': fx.SIGNATURE[1], 'blit_ids': 1,
                         'materials': [{'stages': [stage]}], 'materials2': [], 'stages2': [], 'value_pairs': [],
                         'geosets': [{'material': 0, 'normal': True, 'bone_index': True, 'tex_sets': 1,
                                      'vertices': vertices, 'lods': [[0, 1, 2, 0, 2, 3]] * 3, 'groups': [1],
                                      'bones': [0], 'seams': []}]}}


def texture(archive, outdir, file_id, rgb, fmt, kvimg, kvarc):
    image = os.path.join(outdir, '%d.tga' % file_id)
    dds = os.path.join(outdir, '%d.dds' % file_id)
    tga(image, rgb, size=PIECE_TEXTURE_SIZE)
    subprocess.run([kvimg, '-f', fmt, image, dds], check=True, stdout=subprocess.DEVNULL)
    store_file(archive, file_id, dds, kvarc)


def alpha_texture(archive, outdir, file_id, rgb, alpha, size):
    """A DXT5 texture of one colour whose alpha at (x, y) is alpha(x, y)."""
    image = os.path.join(outdir, '%d.tga' % file_id)
    dds = os.path.join(outdir, '%d.dds' % file_id)
    tga(image, rgb, size=size, pixels=[[rgb + (alpha(x, y),) for x in range(size)] for y in range(size)])
    subprocess.run([kvimg_path[0], '-f', 'DXT5', image, dds], check=True, stdout=subprocess.DEVNULL)
    store_file(archive, file_id, dds, kvarc_path[0])


kvimg_path, kvarc_path = [None], [None]


def appearance():
    return 100 << 24 | (HUE[2] & 0xFF) << 16 | (HUE[1] & 0xFF) << 8 | (HUE[0] & 0xFF)


def main(outdir, kvimg, kvarc, emblem_base, border=None, pattern=None, emblem=None):
    kvimg_path[0], kvarc_path[0] = kvimg, kvarc
    fx.main(outdir, kvimg, kvarc)
    archive = os.path.join(outdir, 'Kv.dat')
    # The files are stored by one kvarc run when the block ends.
    with kvarc_list.batch(kvarc, archive):
        write(outdir, kvimg, kvarc, archive, emblem_base, border, pattern, emblem)
    return 0


def write(outdir, kvimg, kvarc, archive, emblem_base, border, pattern, emblem):
    image = os.path.join(outdir, '%d.tga' % SKIN)
    dds = os.path.join(outdir, '%d.dds' % SKIN)
    tga(image, SKIN_RGB)
    subprocess.run([kvimg, '-f', 'ARGB 8888', image, dds], check=True, stdout=subprocess.DEVNULL)
    store_file(archive, SKIN, dds, kvarc)
    for file_id, desc in ((NPC_BASE, NPC_BASE_DESC), (BLADE, BLADE_DESC)):
        MdlWrite.store(MdlWrite.build(desc), archive, file_id, kvarc)
    for _, file_id, corners, blit, component in PAINTED_QUADS:
        MdlWrite.store(MdlWrite.build(painted_piece(corners, blit, component)), archive, file_id, kvarc)
    for file_id, rgb in PIECE_RGB.items():
        texture(archive, outdir, file_id, rgb, 'DXT1', kvimg, kvarc)
    alpha_texture(archive, outdir, int(emblem_base), EMBLEM_BASE_RGB, base_alpha, PIECE_TEXTURE_SIZE)
    for file_id, rgb, alpha, size in ((border, BORDER_RGB, border_alpha, PIECE_TEXTURE_SIZE),
                                      (pattern, PATTERN_RGB, pattern_alpha, PIECE_TEXTURE_SIZE),
                                      (emblem, EMBLEM_RGB, emblem_alpha, EMBLEM_SIZE)):
        if file_id is not None:
            alpha_texture(archive, outdir, int(file_id), rgb, alpha, size)
    data = CpsWrite.build(DATA)
    CpsWrite.store(data, archive, CpsWrite.FILE_ID, kvarc)
    # The data file beside the archive, for the manifest check.
    with open(os.path.join(outdir, '%d.cps' % CpsWrite.FILE_ID), 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:8]))
