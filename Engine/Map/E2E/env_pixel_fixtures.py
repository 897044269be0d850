#!/usr/bin/env python3
"""The files of the environment pixel test (EnvPixelTest.cpp): the model
archive of Engine/Model/E2E/pixel_fixtures.py (its skinned model, camera
and sun) and an Environment chunk body written by Tools/MapWrite.py: a
default record whose fog is near the camera and one circular volume with
a soft rim that sets fog and the sun light group. The numbers here are shared by the numpy model
(env_pixel_model.py) and the test.

  env_pixel_fixtures.py OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat and OUTDIR/env.bin.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
import MapWrite  # noqa: E402
import pixel_fixtures  # noqa: E402

NONE = 0xFFFF
# Fog entries: R, G, B, start, end, fade near, fade far. The skinned model
# is about 400 units from the camera, so both ranges fog it part way; equal
# fade distances leave the device's fade off (plain linear fog).
FOG_DEFAULT = [40, 60, 200, 200, 1200, 0, 0]
FOG_VOLUME = [220, 200, 30, 0, 500, 0, 0]
# The volume: a circle at the origin, full weight within INNER, falling to
# 0 at OUTER.
INNER, OUTER = 1000, 3000
# Sun light groups: R, G, B, intensity / 256, second R, G, B, second
# intensity / 256. The model is drawn in the environment's sun zone: the
# second colour is its ambient light, the first its directional light
# along (cos a, 0, sin a), a = ANGLE x pi / 128.
SUN_DEFAULT = [200, 180, 160, 200, 60, 50, 40, 160]
SUN_VOLUME = [40, 200, 90, 230, 90, 30, 110, 200]
ANGLE = 16
TABLES = {'fog': [[0] * 7, FOG_DEFAULT, FOG_VOLUME], 'sun': [[0] * 8, SUN_DEFAULT, SUN_VOLUME],
          'names': [[NONE]]}
ENV = {'variant': 0, 'tables': TABLES,
       'default': {'refs': [0, 0, 1, 1, 0, 0, 0, 0], 'angle': ANGLE},
       'volumes': [{'refs': [0, 0, 2, 2, 0, 0, 0, 0], 'centre': [0, 0], 'radii': [INNER, OUTER]}]}


def main(out_dir, kvimg, kvarc):
    body = MapWrite.environment_body(ENV)
    MapWrite.read_environment(body)   # the reader check
    with open(os.path.join(out_dir, 'env.bin'), 'wb') as f:
        f.write(body)
    pixel_fixtures.main(out_dir, kvimg, kvarc)


if __name__ == '__main__':
    main(*sys.argv[1:4])
