#!/usr/bin/env python3
"""A numpy model of the overlay pixel test's frames (EnvPixelTest.cpp),
written from the overlay's formulas; never from images the program made.

- The overlay: a circle of radius R around the origin laid on the flat
  terrain (z = 0) and lifted 0.5 units (z = -0.5, up being -z), textured
  with the one-colour opaque texture of pixel_fixtures.py and modulated by
  the overlay's colour, whose alpha a pulsing layer sets at clock t to
  round((1 - (cos(2 pi f (phase + t)) + 1) x amplitude / 2) x alpha).
- With QUADRANTS, the texture is the four-quadrant sun texture of
  env_pixel_fixtures.py instead, laid by the layer's texture transform:
  the overlay facing (0, 1) (no turn), the circle's centre at the
  texture's centre and the circle's radius at its edges (scale 0.5 / R):
  u = 0.5 + (x - cx) x 0.5 / R, v = 0.5 + (y - cy) x 0.5 / R, row 0 of the
  image at v = 0; no sample points within two texels of the quadrants'
  borders (the filter mixes them there).
- The pixel: colour x a + clear x (1 - a), a that alpha / 255.
- Sample points: pixels whose centre and four corners meet the plane
  within R - 20 of the origin (the ground mesh covers every terrain cell
  the circle touches, so at least the circle).

  overlay_pixel_model.py FRAME EX EY EZ TX TY TZ RADIUS ALPHA AMPLITUDE PHASE FREQUENCY T [QUADRANTS]
Exit status 0 when every sample point matches (within 3) and there are
enough of them.
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
import env_pixel_fixtures as efx  # noqa: E402
import pixel_fixtures as fx  # noqa: E402
import pixel_model as pm  # noqa: E402

WIDTH, HEIGHT = 160, 120
CLEAR = 0xFF203048
LIFT = -0.5


def ground(camera, dx, dy):
    """The rays' points on the overlay's plane (nan where they miss)."""
    d = camera.rays(dx, dy)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = (LIFT - camera.eye[2]) / d[..., 2]
    t = np.where(t > 0, t, np.nan)
    return camera.eye[None, None, :2] + t[..., None] * d[..., :2]


def main(path, eye, target, radius, alpha, amplitude, phase, frequency, clock, quadrants=False):
    frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    camera = pm.Camera(eye, target, WIDTH, HEIGHT)
    pulse = round((1 - (math.cos(2 * math.pi * frequency * (phase + clock)) + 1) * amplitude * 0.5) * alpha)
    print("pulse alpha %d" % pulse)
    a = pulse / 255.0
    inside = np.ones((HEIGHT, WIDTH), bool)
    for dx, dy in ((0, 0), (-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        p = ground(camera, dx, dy)
        inside &= np.nan_to_num(np.hypot(p[..., 0], p[..., 1]), nan=np.inf) <= radius - 20
    texture = np.broadcast_to(np.array(fx.TEXTURE_RGB) / 255.0, got.shape)
    if quadrants:
        p = np.nan_to_num(ground(camera, 0, 0), nan=0.0)
        u = 0.5 + p[..., 0] * 0.5 / radius
        v = 0.5 + p[..., 1] * 0.5 / radius
        texture = (np.array(efx.SUN_QUADRANTS) / 255.0)[2 * (v >= 0.5) + (u >= 0.5)]
        inside &= (np.abs(u - 0.5) > 2 / 16) & (np.abs(v - 0.5) > 2 / 16)
    colour = texture * a + pm.rgb(CLEAR) * (1 - a)
    want = np.floor(colour * 255 + 0.5)
    return pm.compare({"overlay": int(inside.sum())}, got, want, inside, pm.MIN_POINTS, pm.TOLERANCE)


if __name__ == "__main__":
    v = [float(x) for x in sys.argv[2:14]]
    sys.exit(main(sys.argv[1], tuple(v[0:3]), tuple(v[3:6]), *v[6:12], quadrants=sys.argv[14:15] == ['quadrants']))
