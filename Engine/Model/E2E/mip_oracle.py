#!/usr/bin/env python3
"""Checks the mip-level display's texture of impostor_fixtures.MIP_TEXTURE:
levels 1 and 2 of the recoloured image, decoded by Pillow (each level as a
DXT1 DDS file of its own), are red and green, and level 1's block kept its
three-colour mode (its first row, index 3, stays transparent black).

  mip_oracle.py LEVEL1 LEVEL2
LEVEL1, LEVEL2: the block bytes of levels 1 (4 x 4) and 2 (2 x 2).
Exit status 0 when both levels look as said.
"""
import io
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'Tests'))
import impostor_fixtures as fx  # noqa: E402


def decode(block, side):
    image = Image.open(io.BytesIO(fx.dxt1_dds(side, side, [block])))
    image.load()
    return np.asarray(image.convert('RGBA'), dtype=np.int32)[:side, :side]


def main(level1, level2):
    one = decode(open(level1, 'rb').read(), 4)
    two = decode(open(level2, 'rb').read(), 2)
    status = 0
    # Level 1: the first row transparent black, the rest opaque red.
    if not (one[0] == 0).all():
        print("level 1's first row is not transparent black: %s" % one[0].tolist())
        status = 1
    rest = one[1:]
    if not ((rest[..., 0] >= 240) & (rest[..., 1] == 0) & (rest[..., 2] == 0) & (rest[..., 3] == 255)).all():
        print("level 1 is not red: %s" % rest.tolist())
        status = 1
    # Level 2: opaque, no red, green at its strongest in the first colour.
    if not ((two[..., 0] == 0) & (two[..., 1] >= 240) & (two[..., 3] == 255)).all():
        print("level 2 is not green: %s" % two.tolist())
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
