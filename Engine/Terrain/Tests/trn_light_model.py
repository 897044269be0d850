#!/usr/bin/env python3
"""numpy model of a chunk's light image, and a Pillow check of its DXT5 form.

  trn_light_model.py fill INPUT LEVEL OUTPUT
      INPUT: 33 x 33 intensity bytes (the chunk's vertices, row by row),
      272 x 272 shadow samples (one byte each, 0 or 1), 32 x 32 mask bytes
      (0 or 1, a cell row by row). Writes the (256 >> LEVEL)^2 light bytes.

      Each texel (i, j) of a cell (n = 8 >> LEVEL texels across) is the
      intensity on the cell's triangle (north-west c0 c1 c2 when i + j <= n,
      else south-east c1 c2 c3) at (i/n, j/n), exact and rounded to nearest
      with halves up, times (D - s) / D truncated, with the shadow coverage s
      of the level: scipy's ndimage.convolve with the 1-2-1 x 1-2-1 kernel
      over the samples (LEVEL 0, D 16) or over the 2 x 2 block counts
      (LEVEL 1, D 64), block counts of 4 x 4 (LEVEL 2, D 16) or 8 x 8
      samples (LEVEL 3, D 64). A masked cell is 0.

  trn_light_model.py dxt5 DDS LIGHT SIDE COLOUR
      Decodes the DDS (level 0) with Pillow and prints the largest distance
      of its alpha from 255 - light in units of the block's alpha step, and
      whether every texel's colour is the RGB565 COLOUR widened.
"""
import sys

import numpy as np
from scipy import ndimage


def coverage(samples, level):
    k = np.array([1, 2, 1])
    kernel = np.outer(k, k)
    if level == 0:
        s = ndimage.convolve(samples.astype(np.int64), kernel, mode='constant')
        return s[8:264, 8:264], 16
    if level == 1:
        blocks = samples.reshape(136, 2, 136, 2).sum(axis=(1, 3))
        s = ndimage.convolve(blocks.astype(np.int64), kernel, mode='constant')
        return s[4:132, 4:132], 64
    per = 4 if level == 2 else 8
    n = 272 // per
    counts = samples.reshape(n, per, n, per).sum(axis=(1, 3))
    border = 8 // per
    return counts[border:n - border, border:n - border], 16 if level == 2 else 64


def fill(data, level):
    inten = np.frombuffer(data[:33 * 33], dtype=np.uint8).reshape(33, 33).astype(np.float64)
    samples = np.frombuffer(data[33 * 33:33 * 33 + 272 * 272], dtype=np.uint8).reshape(272, 272)
    mask = np.frombuffer(data[33 * 33 + 272 * 272:], dtype=np.uint8).reshape(32, 32)
    n = 8 >> level
    side = 256 >> level
    s, d = coverage(samples, level)
    # Per texel: its cell's corners and its position (u, v) = (i/n, j/n)
    # inside the cell; n is a power of two, so the float64 values are exact.
    idx = np.arange(side)
    cell, sub = idx // n, idx % n
    cy, cx = cell[:, None], cell[None, :]
    u = (sub[None, :] / n) * np.ones((side, 1))
    v = (sub[:, None] / n) * np.ones((1, side))
    c0, c1 = inten[cy, cx], inten[cy, cx + 1]
    c2, c3 = inten[cy + 1, cx], inten[cy + 1, cx + 1]
    north_west = c0 + (c1 - c0) * u + (c2 - c0) * v
    south_east = c3 + (c2 - c3) * (1 - u) + (c1 - c3) * (1 - v)
    exact = np.where(u + v <= 1, north_west, south_east)
    value = np.floor(exact + 0.5).astype(np.int64)   # halves go up
    out = value * (d - s) // d
    out[np.repeat(np.repeat(mask, n, axis=0), n, axis=1) != 0] = 0
    return out.astype(np.uint8)


def dxt5(dds_path, light_path, side, colour):
    import io
    from PIL import Image
    raw = open(dds_path, 'rb').read()
    img = np.asarray(Image.open(io.BytesIO(raw)).convert('RGBA'), dtype=np.int64)
    light = np.frombuffer(open(light_path, 'rb').read(), dtype=np.uint8).reshape(side, side).astype(np.int64)
    worst = 0.0
    for by in range(max(1, side // 4)):
        for bx in range(max(1, side // 4)):
            want = 255 - light[by * 4:by * 4 + 4, bx * 4:bx * 4 + 4]
            got = img[by * 4:by * 4 + 4, bx * 4:bx * 4 + 4, 3]
            step = max(1.0, (want.max() - want.min()) / 7.0)
            worst = max(worst, float(np.abs(got - want).max()) / step)
    r5, g6, b5 = (colour >> 11) & 31, (colour >> 5) & 63, colour & 31
    rgb = np.array([(r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)])
    colours_ok = bool((img[..., :3] == rgb).all())
    print('%.3f %d' % (worst, 1 if colours_ok else 0))


def main(argv):
    if argv[1] == 'fill':
        data = open(argv[2], 'rb').read()
        open(argv[4], 'wb').write(fill(data, int(argv[3])).tobytes())
        return 0
    if argv[1] == 'dxt5':
        dxt5(argv[2], argv[3], int(argv[4]), int(argv[5]))
        return 0
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
