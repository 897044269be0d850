#!/usr/bin/env python3
"""numpy model of a baked chunk colour texture, checked against Pillow's
decode of the texture.

  trn_blend_model.py DIR LEVEL

DIR holds: layer<k>.dds (each layer's 128 x 128 DXT3 variant image, 4
levels, blocks tile by tile), colour<n>.dds (level n of the baked DXT1
texture, n = 0 .. levels - 1) and cells.txt (one line per cell, row by row:
variant, base layer, then layer and corner mask of each overlay group).

For the levels composed from variant level d = LEVEL + n (n <= 3 - LEVEL)
every cell's pixels are the base layer's tile {12, 2, 5, 8}[variant] with the
group tiles (tile number = corner mask) drawn over it by their alpha; the
levels below are 2 x 2 averages of the level above. Prints, per level, the
mean and the largest absolute difference (8-bit units) of Pillow's decode
from the model.
"""
import io
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'Tools'))
import TerrainTexture as T  # noqa: E402

BASE_TILE = [12, 2, 5, 8]


def pillow(path):
    return np.asarray(Image.open(io.BytesIO(open(path, 'rb').read())).convert('RGBA'), dtype=np.float64)


# Decoded variant tiles by (folder, prefix, layer, level), shared by calls.
_TILES = {}


def composite(folder, d, cells, prefix='layer'):
    """The model of the level composed from variant level d: every cell's
    base tile with its group tiles drawn over it by their alpha."""
    def tile(layer, number):
        key = (folder, prefix, layer, d)
        if key not in _TILES:
            path = os.path.join(folder, '%s%d.dds' % (prefix, layer))
            dds = T.parse_dds(open(path, 'rb').read())
            _TILES[key] = [t.astype(np.float64) for t in T.variant_tiles(dds, d)]
        return _TILES[key][number]

    side = 32 >> d
    model = np.zeros((32 * side, 32 * side, 3))
    for i, c in enumerate(cells):
        cy, cx = divmod(i, 32)
        rgb = tile(c[1], BASE_TILE[c[0]])[..., :3]
        for g in range(2, len(c), 2):
            over = tile(c[g], c[g + 1])
            a = over[..., 3:4] / 255.0
            rgb = over[..., :3] * a + rgb * (1 - a)
        model[cy * side:(cy + 1) * side, cx * side:(cx + 1) * side] = rgb
    return model


def main(argv):
    folder, level = argv[1], int(argv[2])
    cells = [list(map(int, line.split())) for line in open(os.path.join(folder, 'cells.txt'))]
    out = []
    previous = None
    n = 0
    while os.path.exists(os.path.join(folder, 'colour%d.dds' % n)):
        got = pillow(os.path.join(folder, 'colour%d.dds' % n))[..., :3]
        d = level + n
        if d <= 3:
            model = composite(folder, d, cells)
        else:
            h = previous.shape[0] // 2
            model = previous.reshape(h, 2, h, 2, 3).mean(axis=(1, 3))
        diff = np.abs(got - model)
        out.append('%d %.3f %d' % (n, diff.mean(), int(diff.max())))
        previous = got
        n += 1
    print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
