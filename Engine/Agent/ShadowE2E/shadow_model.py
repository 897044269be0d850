#!/usr/bin/env python3
"""The numpy model of the projected-shadow device test (AvShadowE2ETest.cpp).

  shadow_model.py CAPTURE SIZE R0 R1 R2 R3 H COLOUR

CAPTURE holds the slot texture as drawn texel for texel onto a SIZE x SIZE
back buffer (ARGB 8888, blue first in memory); R0..R3 the overlay's
rectangle about the character, H the shadow's fitted height and COLOUR the
overlay's colour word (hex), all as the map's overlay recorded them.

The rectangle must be (-R, -R, cot(e) H + R, R) with the box inside it
with the margin of 10, and the colour the light formula of the scripted
record. The silhouette: every texel, through the overlay's rectangle (the
drawn area inside the texture's clear border), is a ground point; it is in
shadow when the line from it towards the sun (which stands on the -x side
at elevation e) passes through the box. A texel whose neighbourhood of 2
texels along each axis lies wholly in shadow must be white, wholly outside
black; the texels near the outline may be anything (the copies between
targets filter and shift by up to a texel and a half).
"""

import math
import sys

import numpy as np

import shadow_fixtures as fx

BORDER = (0.01015625, 0.9898437)   # the drawn part of the texture, both axes


def expected_colour(f):
    a_rgb, b_rgb = fx.COLOUR_A, fx.COLOUR_B
    luma = 0.072169 * b_rgb[2] + 0.71516 * b_rgb[1] + 0.212671 * b_rgb[0]
    k = min(1.0 - luma * fx.B / 255.0 + fx.A, 0.75)
    channels = [int(np.clip(np.rint((255.0 - k * c) * f), 0, 255)) for c in a_rgb]
    return 0xFF000000 | channels[0] << 16 | channels[1] << 8 | channels[2]


def in_shadow(gx, gy, sin_e, cos_e):
    """Ground points (relative to the character) whose sunward line meets the box."""
    (x0, x1), (y0, y1), (z0, z1) = fx.BOX_X, fx.BOX_Y, fx.BOX_Z
    # p(t) = (gx - t cos, gy, -t sin), t >= 0 towards the sun (z grows down).
    t_lo = np.maximum(np.maximum((gx - x1) / cos_e, -z1 / sin_e), 0.0)
    t_hi = np.minimum((gx - x0) / cos_e, -z0 / sin_e)
    return (t_lo <= t_hi) & (gy >= y0) & (gy <= y1)


def main(path, size, r0, r1, r2, r3, height, colour):
    size = int(size)
    rect = [float(r0), float(r1), float(r2), float(r3)]
    height = float(height)
    colour = int(colour, 16)
    e = math.radians(min(max(fx.SUN_DEGREES, 40.0), 85.0))
    sin_e, cos_e = math.sin(e), math.cos(e)
    failures = []

    r = rect[3]
    reach = max(math.hypot(x, y) for x in fx.BOX_X for y in fx.BOX_Y)
    if not (rect[0] == -r and rect[1] == -r and abs(rect[2] - (cos_e / sin_e * height + r)) < 1e-3):
        failures.append('rectangle %s is not (-R, -R, cot(e) H + R, R) for H %g' % (rect, height))
    if r < reach + 10 - 1e-3 or height < (fx.BOX_Z[1] - fx.BOX_Z[0]) + 10 - 1e-3:
        failures.append('R %g, H %g do not hold the box (reach %g) with its margin' % (r, height, reach))
    f = max((1500.0 - fx.CAMERA_DISTANCE) * 0.002, 0.0)
    if colour != expected_colour(f):
        failures.append('colour %08X, expected %08X' % (colour, expected_colour(f)))

    argb = np.fromfile(path, dtype=np.uint8).reshape(size, size, 4)
    grey = argb[:, :, :3].astype(np.int32).min(axis=2)   # B, G, R: white only when all are high

    def ground(col, row):
        u = (col + 0.5) / size
        v = (row + 0.5) / size
        su = (u - BORDER[0]) / (BORDER[1] - BORDER[0])
        sv = (v - BORDER[0]) / (BORDER[1] - BORDER[0])
        return rect[0] + su * (rect[2] - rect[0]), rect[3] - sv * (rect[3] - rect[1])

    rows, cols = np.mgrid[0:size, 0:size].astype(np.float64)
    votes_in = np.zeros((size, size), dtype=bool)
    votes_out = np.zeros((size, size), dtype=bool)
    for dy in np.linspace(-2, 2, 9):
        for dx in np.linspace(-2, 2, 9):
            gx, gy = ground(cols + dx, rows + dy)
            s = in_shadow(gx, gy, sin_e, cos_e)
            votes_in |= s
            votes_out |= ~s
    sure_in = votes_in & ~votes_out
    sure_out = votes_out & ~votes_in
    if sure_in.sum() < 200:
        failures.append('the model puts only %d texels surely in shadow' % sure_in.sum())
    bad_in = sure_in & (grey < 200)
    bad_out = sure_out & (grey > 55)
    if bad_in.any() or bad_out.any():
        failures.append('%d texels inside not white, %d outside not black' % (bad_in.sum(), bad_out.sum()))
        lit = np.argwhere(grey > 0)
        if len(lit):
            failures.append('lit texels: %d, rows %d..%d, columns %d..%d' %
                            (len(lit), lit[:, 0].min(), lit[:, 0].max(), lit[:, 1].min(), lit[:, 1].max()))
        for y, x in np.argwhere(bad_in | bad_out)[:10]:
            gx, gy = ground(x, y)
            failures.append('texel (%d, %d) grey %d, ground (%.2f, %.2f) %s' %
                            (x, y, grey[y, x], gx, gy, 'in shadow' if sure_in[y, x] else 'lit'))
        failures.append('colours seen: %s' % ['%08X' % int(c) for c in np.unique(argb.view('<u4'))[:8]])
        for y in range(size):
            line = ''
            for x in range(size):
                line += ('#' if grey[y, x] > 128 else '.') if not (bad_in[y, x] or bad_out[y, x]) else 'X'
            print(line)
    for message in failures:
        print('shadow_model: ' + message)
    centre_in = in_shadow(*ground(cols, rows), sin_e, cos_e)
    print('shadow_model: rectangle %s; the model puts rows %d..%d, columns %d..%d in shadow' %
          (rect, rows[centre_in].min(), rows[centre_in].max(), cols[centre_in].min(), cols[centre_in].max()))
    half = np.argwhere(grey >= 128)
    if len(half):
        print('shadow_model: the texture is at least half white in rows %d..%d, columns %d..%d' %
              (half[:, 0].min(), half[:, 0].max(), half[:, 1].min(), half[:, 1].max()))
    print('shadow_model: %d texels in, %d out, %d near the outline' %
          (sure_in.sum(), sure_out.sum(), size * size - sure_in.sum() - sure_out.sum()))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:9]))
