#!/usr/bin/env python3
"""A numpy model of the path debug model's frame (EnvPixelTest.cpp),
written from the debug model's description; never from images the program
made.

- The scene: the path map of env_pixel_fixtures.py (flat ground at z = 0,
  one collision wall polygon, PATH_WALL) with only the path maps' debug
  model drawn over the clear colour, seen from EYE towards TARGET.
- The wall polygon's west face lies on x = PATH_WALL[0] from y
  PATH_WALL[1] to PATH_WALL[3]; its debug wall is a vertical quad from
  100 units below the ground to 100 above it (z from -100 to 100 at
  altitude 0), drawn in the debug colour COLOUR (0xAARRGGBB, opaque).
- Sample points: pixels whose centre and four corners hit that face at
  least 100 units inside its ends and 10 units inside its top and bottom
  show the colour; pixels whose rays pass 10 units or more above the
  quad's top at x = PATH_WALL[0] (and so, rising, above every wall behind
  it) show the clear colour.

  path_debug_pixel_model.py FRAME EX EY EZ TX TY TZ COLOUR
Exit status 0 when every sample point matches (within 3) and there are
enough of them.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
import env_pixel_fixtures as efx  # noqa: E402
import pixel_model as pm  # noqa: E402

WIDTH, HEIGHT = 160, 120
CLEAR = 0xFF203048
HALF_HEIGHT = 100.0
CORNERS = ((0, 0), (-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5))


def face_hits(camera, dx, dy):
    """Where the rays meet the plane x = wall x: (y, z), nan behind."""
    d = camera.rays(dx, dy)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = (efx.PATH_WALL[0] - camera.eye[0]) / d[..., 0]
    t = np.where(t > 0, t, np.nan)
    return camera.eye[1] + t * d[..., 1], camera.eye[2] + t * d[..., 2]


def main(path, eye, target, colour):
    frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    camera = pm.Camera(eye, target, WIDTH, HEIGHT)
    _, y0, _, y1 = efx.PATH_WALL
    wall = np.ones((HEIGHT, WIDTH), bool)
    above = np.ones((HEIGHT, WIDTH), bool)
    for dx, dy in CORNERS:
        y, z = face_hits(camera, dx, dy)
        y = np.nan_to_num(y, nan=np.inf)
        z = np.nan_to_num(z, nan=np.inf)
        wall &= (y >= y0 + 100) & (y <= y1 - 100) & (np.abs(z) <= HALF_HEIGHT - 10)
        # Up is -z: above the quad's top means z below -100.
        above &= z <= -HALF_HEIGHT - 10
    want = np.where(wall[..., None], pm.rgb(colour), pm.rgb(CLEAR)) * 255
    want = np.floor(want + 0.5)
    return pm.compare({"wall": int(wall.sum()), "above": int(above.sum())}, got, want, wall | above,
                      pm.MIN_POINTS, pm.TOLERANCE)


if __name__ == "__main__":
    v = [float(x) for x in sys.argv[2:8]]
    sys.exit(main(sys.argv[1], tuple(v[0:3]), tuple(v[3:6]), int(sys.argv[8], 0)))
