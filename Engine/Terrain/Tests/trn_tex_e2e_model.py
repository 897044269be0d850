#!/usr/bin/env python3
"""The end-to-end check of a textured terrain: for every chunk folder
DIR/chunk<k> (level.txt, light_input.bin as trn_light_model.py reads it,
light.dds and colour.dds the top levels of the chunk's light and colour
textures, cells.txt as trn_blend_model.py reads it) Pillow's decodes are
compared with the numpy models at 8 x 8 sample texels. Prints one line per
chunk: k, the light's largest distance from the model in alpha steps of its
block, the colour's mean absolute difference (8-bit units).
"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import trn_blend_model as B  # noqa: E402
import trn_light_model as L  # noqa: E402


def main(argv):
    folder = argv[1]
    k = 0
    lines = []
    while os.path.isdir(os.path.join(folder, 'chunk%d' % k)):
        c = os.path.join(folder, 'chunk%d' % k)
        level = int(open(os.path.join(c, 'level.txt')).read())
        light = L.fill(open(os.path.join(c, 'light_input.bin'), 'rb').read(), level).astype(np.int64)
        alpha = B.pillow(os.path.join(c, 'light.dds'))[..., 3]
        side = 256 >> level
        samples = [(side * i) // 8 + side // 16 for i in range(8)]
        worst = 0.0
        for y in samples:
            for x in samples:
                bx, by = x // 4 * 4, y // 4 * 4
                block = 255 - light[by:by + 4, bx:bx + 4]
                step = max(1.0, (block.max() - block.min()) / 7.0)
                worst = max(worst, abs(alpha[y, x] - (255 - light[y, x])) / step)
        cells = [list(map(int, line.split())) for line in open(os.path.join(c, 'cells.txt'))]
        model = B.composite(folder, level, cells)
        got = B.pillow(os.path.join(c, 'colour.dds'))[..., :3]
        cside = 1024 >> level
        cs = [(cside * i) // 8 + cside // 16 for i in range(8)]
        diff = np.mean([np.abs(got[y, x] - model[y, x]).mean() for y in cs for x in cs])
        lines.append('%d %.3f %.3f' % (k, worst, diff))
        k += 1
    print('\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
