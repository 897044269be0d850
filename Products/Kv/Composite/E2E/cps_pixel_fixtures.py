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
import pixel_fixtures as fx  # noqa: E402
import subprocess  # noqa: E402
from set_fixtures import tga  # noqa: E402

WIDTH, HEIGHT = 160, 120
SKIN = 7025
SKIN_RGB = (0xCE, 0x59, 0x31)   # stored as ARGB 8888
# The NPC: agent AGENT of name id NAME_ID (model file BASE, skin SKIN), with
# composite ids 1 and 2 and name-record flag 0x4 (combine them); its
# appearance word: hue bytes HUE (angle, saturation, value), scale byte 100.
AGENT, NAME_ID = 41, 77
HUE = (10, -20, 15)
DATA = {'race_count': 0,
        'records': [{}, {'fields': {0: fx.BODY}}, {'fields': {0: fx.ARMOUR}}]}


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
    CpsWrite.store(CpsWrite.build(DATA), archive, CpsWrite.FILE_ID, kvarc)
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
