#!/usr/bin/env python3
"""The archive of the composite pixel test (CpsPixelTest.cpp): the combined
character's base skeleton, body and armour pieces and their textures as the
model pixel test writes them (Engine/Model/E2E/pixel_fixtures.py, through
Tools/MdlWrite.py), a skin texture for the NPC's blit 0 (ARGB 8888, so that the
hue shift changes every texel), and the composite
data file (Tools/CpsWrite.py) as file 13290, whose records 1 and 2 name the
body and the armour as their geometry.

  cps_pixel_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..', '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Engine', 'Model', 'E2E'))
import CpsWrite  # noqa: E402
import MdlWrite  # noqa: E402
import pixel_fixtures as fx  # noqa: E402
import subprocess  # noqa: E402
from set_fixtures import tga  # noqa: E402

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


def appearance():
    return 100 << 24 | (HUE[2] & 0xFF) << 16 | (HUE[1] & 0xFF) << 8 | (HUE[0] & 0xFF)


def main(outdir, kvimg, kvarc):
    fx.main(outdir, kvimg, kvarc)
    archive = os.path.join(outdir, 'Kv.dat')
    image = os.path.join(outdir, '%d.tga' % SKIN)
    dds = os.path.join(outdir, '%d.dds' % SKIN)
    tga(image, SKIN_RGB)
    subprocess.run([kvimg, '-f', 'ARGB 8888', image, dds], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([kvarc, 'add', archive, str(SKIN), dds], check=True, stdout=subprocess.DEVNULL)
    for file_id, desc in ((NPC_BASE, NPC_BASE_DESC), (BLADE, BLADE_DESC)):
        MdlWrite.store(MdlWrite.build(desc), archive, file_id, kvarc)
    CpsWrite.store(CpsWrite.build(DATA), archive, CpsWrite.FILE_ID, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
