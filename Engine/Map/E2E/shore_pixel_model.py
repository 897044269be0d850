#!/usr/bin/env python3
"""The shore pixel test (ShrPixelTest.cpp): its files and a numpy model of
its frames, written from the shores' description; never from images the
program made.

  shore_pixel_model.py fixtures OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat (one DXT1 texture of TEXTURE_SIDE x TEXTURE_SIDE
texels of one colour on the RGB 565 grid, made by kvimg from a TGA) and
OUTDIR/shore.bin (Tools/ShoreChunk.py: one closed, irregular loop of
eight points whose strip lies on both sides of the map's cell corner at
the origin).

  shore_pixel_model.py compare FRAME CLOCK [FRAME CLOCK ...]
compares captured frames (WIDTH x HEIGHT pixels of 4 bytes B, G, R, A, top
row first) at their wave clocks with the model:
- Geometry: the strip of the loop within each of the four cells around
  the origin, vertex by vertex as Engine/Map/Tests/Shore/shore_model.py
  builds it (w = texture height x 0.85714287 out along the normal at
  z = (h - 1) / 2, the points at z = h - 1), seen through the engine's
  look-at camera (up (0, 0, -1)) and the perspective of a diagonal field
  of view; triangles Direct3D culls (counter-clockwise on the screen) are
  not drawn.
- Colour of each wave layer (models A and B, the same strips): the texel
  times the chains' colour, its alpha the vertex alpha (interpolated
  across the triangle by the ray's barycentric weights) times the layer's
  alpha floor(clamp(alpha(p) x 255, 0, 255)) / 255, with p = fmod(t / d,
  1) for model A and fmod((t + d / 2) / d, 1) for model B (d = 1 /
  frequency) and alpha(p) the wave curve; each layer blended over the
  frame by its alpha, starting from the clear colour.
- Sample points: pixels whose four corners see what the centre sees (the
  strip or not) with colours within SMOOTH of the centre's, in three groups: the strip's inner half (by the
  interpolated v < 0.5), its outer half, and the clear colour outside.
Exit status 0 when every sample point matches within TOLERANCE and each
group of each frame has enough points.
"""
import math
import os
import struct
import subprocess
import sys

import numpy as np

import map_view_model

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', 'Tests', 'Shore'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'Tests'))

TEXTURE = 7411
TEXTURE_RGB = (0x84, 0xCB, 0x42)      # on the RGB 565 grid
TEXTURE_SIDE = 64
CHAIN_COLOUR = (200, 160, 255)        # the chains' colour the test gives
HEIGHT_PARAM = -19.0                  # inner edge z = -20, outer z = -10
OPACITY = 0.8
FREQUENCY = 0.5
RECT = (-6144.0, -6144.0, 6144.0, 6144.0)
LOOP = [(260.0, 0.0), (190.0, 170.0), (0.0, 240.0), (-180.0, 200.0), (-270.0, 0.0), (-170.0, -190.0),
        (0.0, -250.0), (200.0, -180.0)]      # counter-clockwise
EYE = (40.0, -1300.0, -1100.0)
TARGET = (0.0, 0.0, -15.0)
UP = (0.0, 0.0, -1.0)
FOV = 0.6
WIDTH, HEIGHT = 256, 192
CLEAR = 0xFF203048
TOLERANCE = 3
MIN_POINTS = 40
# Across a sample point's pixel the model's colour changes by at most this
# (the strip's alpha falls to 0 over a few pixels; the pixel centre is
# compared).
SMOOTH = 8


def chain():
    return {'flags': 1, 'height': HEIGHT_PARAM, 'opacity': OPACITY, 'frequency': FREQUENCY, 'points': LOOP,
            'texture': 0}


def fixtures(outdir, kvimg, kvarc):
    import ShoreChunk
    from set_fixtures import new_archive, tga
    archive = new_archive(outdir, kvarc)
    image = os.path.join(outdir, 'shore.tga')
    dds = os.path.join(outdir, 'shore.dds')
    tga(image, TEXTURE_RGB, size=TEXTURE_SIDE)
    subprocess.run([kvimg, '-f', 'DXT1', image, dds], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([kvarc, 'add', archive, str(TEXTURE), dds], check=True, stdout=subprocess.DEVNULL)
    data = ShoreChunk.write([chain()])
    assert len(ShoreChunk.read(data)) == 1
    with open(os.path.join(outdir, 'shore.bin'), 'wb') as f:
        f.write(data)
    return 0


def Camera():
    """The scene's camera."""
    return map_view_model.Camera(EYE, TARGET, UP, FOV, WIDTH, HEIGHT)


def triangles(camera):
    """[(a, b, c, (alpha_a, alpha_b, alpha_c), (v_a, v_b, v_c))] of the strips
    Direct3D draws (clockwise on the screen)."""
    import shore_model
    out = []
    for x0 in (-3072.0, 0.0):
        for y0 in (-3072.0, 0.0):
            r = shore_model.strip(chain(), (x0, y0, x0 + 3072.0, y0 + 3072.0), TEXTURE_SIDE, TEXTURE_SIDE)
            if r is None:
                continue
            verts, idx = r
            for k in range(0, len(idx), 3):
                tri = [verts[i] for i in idx[k:k + 3]]
                s = [camera.screen(t[:3]) for t in tri]
                # Screen y runs down: a positive cross product is clockwise.
                cross = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[1][1] - s[0][1]) * (s[2][0] - s[0][0])
                if cross <= 0:
                    continue
                out.append(tuple(np.array(t[:3]) for t in tri) + (tuple((t[3] >> 24) / 255.0 for t in tri),
                                                                   tuple(t[5] for t in tri)))
    return out


def hits(eye, d, a, b, c):
    e1, e2 = b - a, c - a
    p = np.cross(d, e2)
    det = p @ e1
    s = eye - a
    with np.errstate(divide="ignore", invalid="ignore"):
        u = (p @ s) / det
        q = np.cross(s, e1)
        v = (d @ q) / det
        t = np.full(det.shape, float(e2 @ q)) / det
    hit = (np.abs(det) > 1e-12) & (u >= -1e-9) & (v >= -1e-9) & (u + v <= 1 + 1e-9) & (t > 0)
    return np.where(hit, t, np.inf), u, v


def wave_alpha(p):
    if p >= 0.5:
        a = math.cos((p - 0.5) * math.pi) * 0.9
    else:
        a = 0.4 * (2 * p) ** 8 + 0.5
    return math.floor(min(max(a * 255, 0), 255)) / 255.0


def layer_alphas(clock):
    d = 1.0 / FREQUENCY
    return wave_alpha(math.fmod(clock / d, 1.0)), wave_alpha(math.fmod((clock + d / 2) / d, 1.0))


def image(camera, tris, dx, dy, layers):
    """The frame's colours (0..1), the strip's vertex alpha and v per pixel
    (nan outside)."""
    d = camera.rays(dx, dy)
    clear = np.array([(CLEAR >> 16) & 255, (CLEAR >> 8) & 255, CLEAR & 255]) / 255.0
    depth = np.full(d.shape[:2], np.inf)
    alpha = np.full(d.shape[:2], np.nan)
    vcoord = np.full(d.shape[:2], np.nan)
    for a, b, c, al, vv in tris:
        t, u, v = hits(camera.eye, d, a, b, c)
        near = t < depth
        depth = np.where(near, t, depth)
        alpha = np.where(near, (1 - u - v) * al[0] + u * al[1] + v * al[2], alpha)
        vcoord = np.where(near, (1 - u - v) * vv[0] + u * vv[1] + vv[2] * v, vcoord)
    texel = np.array(TEXTURE_RGB) / 255.0 * np.array(CHAIN_COLOUR) / 255.0
    colour = np.broadcast_to(clear, d.shape).copy()
    on = ~np.isnan(alpha)
    for layer in layers:
        a = np.where(on, alpha * layer, 0.0)[..., None]
        colour = texel * a + colour * (1 - a)
    return colour, alpha, vcoord


def compare(pairs):
    camera = Camera()
    tris = triangles(camera)
    print("%d triangles drawn" % len(tris))
    status = 0
    for path, clock in pairs:
        layers = layer_alphas(clock)
        print("%s: clock %.3f, layer alphas %.4f %.4f" % (path, clock, layers[0], layers[1]))
        frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
        got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
        colour, alpha, v = image(camera, tris, 0, 0, layers)
        stable = np.ones(colour.shape[:2], bool)
        for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
            c, a, _ = image(camera, tris, dx, dy, layers)
            stable &= (np.isnan(a) == np.isnan(alpha)) & (np.max(np.abs(c - colour), axis=2) <= SMOOTH / 255)
        want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
        on = ~np.isnan(alpha)
        groups = {"inner half": stable & on & (v < 0.5), "outer half": stable & on & (v >= 0.5),
                  "outside": stable & ~on}
        for name, mask in groups.items():
            n = int(mask.sum())
            print("  %s: %d sample points" % (name, n))
            if n < MIN_POINTS:
                print("  too few sample points in the %s" % name)
                status = 1
        diff = np.max(np.abs(got - want), axis=2)
        bad = stable & (diff > TOLERANCE)
        for y, x in list(zip(*np.nonzero(bad)))[:12]:
            print("  pixel (%d, %d): got %s want %s" % (x, y, got[y, x].astype(int).tolist(),
                                                       want[y, x].astype(int).tolist()))
        if bad.any():
            print("  %d of %d sample points differ by more than %d" % (int(bad.sum()), int(stable.sum()), TOLERANCE))
            status = 1
    return status


if __name__ == "__main__":
    if sys.argv[1] == 'fixtures':
        sys.exit(fixtures(*sys.argv[2:5]))
    args = sys.argv[2:]
    sys.exit(compare([(args[i], float(args[i + 1])) for i in range(0, len(args), 2)]))
