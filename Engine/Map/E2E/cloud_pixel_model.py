#!/usr/bin/env python3
"""A numpy model of the cloud pixel test's frames (EnvPixelTest.cpp),
written from the cloud layer's formulas; never from images the program
made.

- The disc: a centre vertex of alpha 255, then 7 rings k = 0..6 of 24
  vertices with t = k / 6 at radius 28072 t, alpha trunc((1 - t^2) x 255);
  vertex i at angle 2 pi i / 23 (vertex 23 repeats vertex 0); a fan
  (0, i + 1, i + 2) and (0, 24, 1), then per ring pair f and i = 0..22 with
  v = 24 f + i + 1, w = 24 f + (i + 1) mod 24 + 1 the triangles
  (v, w + 24, w) and (v, v + 24, w + 24). It lies at z = -altitude around
  the world's origin (the camera stands over it). The vertex alpha is
  interpolated across a triangle by the ray's barycentric weights (the
  device interpolates in perspective).
- The layer colour alpha: trunc(min(1, |(-z) - altitude| x 0.002)^2 x
  opacity x weight x 255) for the camera's z.
- The pixel: the one-colour opaque cloud texture blended over the clear
  colour by texture alpha x vertex alpha x layer alpha.
- Sample points: pixels whose four corners see the disc with colours
  within 2/255 of the centre's.

  cloud_pixel_model.py FRAME EX EY EZ TX TY TZ ALTITUDE OPACITY WEIGHT
Exit status 0 when every sample point matches (within 3) and there are
enough of them.

  cloud_pixel_model.py dxt5 BLOCKS WIDTH HEIGHT
The alpha texture of Tests/cloud_model.py's ramp terrain as the device
holds it: level 0's DXT5 blocks, decoded by Pillow from a DDS file made
around them; every texel's alpha within its block's DXT5 step ((largest -
smallest of the block's exact alphas) / 10, plus 1) of the exact formula's
alpha (cloud_model.alpha_image), and the colour white.
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
import pixel_fixtures as fx  # noqa: E402
import pixel_model as pm  # noqa: E402

WIDTH, HEIGHT = 160, 120
CLEAR = 0xFF203048
DISC_RADIUS = 28072.0


def disc(altitude):
    """Positions (n x 3), vertex alphas (0..1) and triangles of the disc."""
    pos = [(0.0, 0.0, -altitude)]
    alpha = [1.0]
    for k in range(7):
        t = k / 6.0
        a = math.trunc((1 - t * t) * 255) / 255.0
        for i in range(24):
            angle = 2 * math.pi * i / 23
            pos.append((DISC_RADIUS * t * math.cos(angle), DISC_RADIUS * t * math.sin(angle), -altitude))
            alpha.append(a)
    tris = [(0, i + 1, i + 2) for i in range(23)] + [(0, 24, 1)]
    for f in range(6):
        for i in range(23):
            v = 24 * f + i + 1
            w = 24 * f + (i + 1) % 24 + 1
            tris += [(v, w + 24, w), (v, v + 24, w + 24)]
    return np.array(pos), np.array(alpha), tris


def image(camera, dx, dy, altitude, layer, background=None):
    """The disc over the clear colour, or over background (per pixel)."""
    d = camera.rays(dx, dy)
    clear = pm.rgb(CLEAR) if background is None else background
    colour = np.broadcast_to(clear, d.shape).copy()
    on = np.zeros(d.shape[:2], bool)
    pos, alpha, tris = disc(altitude)
    texture = np.array(fx.TEXTURE_RGB) / 255.0
    depth = np.full(d.shape[:2], np.inf)
    for ia, ib, ic in tris:
        t, u, v = pm.tri_hits_uv(camera.eye, d, pos[ia], pos[ib], pos[ic], slack=1e-9)
        near = t < depth
        if not near.any():
            continue
        va = (1 - u - v) * alpha[ia] + u * alpha[ib] + v * alpha[ic]
        a = (va * layer)[..., None]
        c = texture * a + clear * (1 - a)
        depth = np.where(near, t, depth)
        colour = np.where(near[..., None], c, colour)
        on |= near
    return colour, on


def main(path, eye, target, altitude, opacity, weight):
    frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    camera = pm.Camera(eye, target, WIDTH, HEIGHT)
    fade = min(1.0, abs(-eye[2] - altitude) * 0.002)
    layer = math.trunc(fade * fade * opacity * weight * 255) / 255.0
    print("layer alpha %d" % round(layer * 255))
    colour, on = image(camera, 0, 0, altitude, layer)
    stable = on.copy()
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        c, o = image(camera, dx, dy, altitude, layer)
        stable &= o & (np.max(np.abs(c - colour), axis=2) <= 2.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    return pm.compare({"cloud disc": int(stable.sum())}, got, want, stable, pm.MIN_POINTS, pm.TOLERANCE)


def dxt5(path, width, height):
    import struct
    import tempfile
    from PIL import Image
    sys.path.insert(0, os.path.join(HERE, '..', 'Tests'))
    import cloud_model
    iw, ih, exact = cloud_model.alpha_image()
    if (iw, ih) != (width, height):
        print("the texture is %d x %d, the formula's image %d x %d" % (width, height, iw, ih))
        return 1
    blocks = open(path, 'rb').read()
    # A DDS header: size 124, flags caps | height | width | pixel format |
    # linear size, the pixel format's FourCC "DXT5".
    header = struct.pack('<4s7I44x', b'DDS ', 124, 0x81007, height, width, len(blocks), 0, 1)
    header += struct.pack('<2I4s5I', 32, 0x4, b'DXT5', 0, 0, 0, 0, 0) + struct.pack('<I16x', 0x1000)
    with tempfile.NamedTemporaryFile(suffix='.dds') as f:
        f.write(header + blocks)
        f.flush()
        got = np.asarray(Image.open(f.name).convert('RGBA'), float)
    want = np.array(exact, float).reshape(ih, iw)
    step = np.zeros_like(want)
    for by in range(0, ih, 4):
        for bx in range(0, iw, 4):
            b = want[by:by + 4, bx:bx + 4]
            step[by:by + 4, bx:bx + 4] = (b.max() - b.min()) / 10 + 1
    bad = np.abs(got[..., 3] - want) > step
    for y, x in list(zip(*np.nonzero(bad)))[:10]:
        print("texel (%d, %d): alpha %d, the formula %d" % (x, y, got[y, x, 3], want[y, x]))
    partial = int(np.sum((want > 0) & (want < 255)))
    print("%d texels, %d in the fade band, largest difference %d" % (iw * ih, partial,
                                                                     int(np.max(np.abs(got[..., 3] - want)))))
    white = np.all(got[..., :3] >= 254)
    if not white:
        print("the colour is not white")
    return 1 if bad.any() or partial < 10 or not white else 0


if __name__ == "__main__":
    if sys.argv[1] == 'dxt5':
        sys.exit(dxt5(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])))
    v = [float(x) for x in sys.argv[2:11]]
    sys.exit(main(sys.argv[1], tuple(v[0:3]), tuple(v[3:6]), v[6], v[7], v[8]))
