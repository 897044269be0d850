#!/usr/bin/env python3
"""A numpy model of the fireworks pixel test's frame (EnvPixelTest.cpp),
written from the show's rules; never from images the program made.

Three particles placed by the test (one-colour opaque texture of
pixel_fixtures.py in every array), each drawn as a camera-facing quad:
- fade at f = clamp(age / lifetime, 0, 1), fade-in fi and hold h: f / fi
  while f < fi, 1 - (f - (fi + h)) / (1 - (fi + h)) once f >= fi + h,
  else 1; alpha = trunc(fade x 255) x colour alpha // 255;
- the colour: a palette entry (bytes blue, green, red, alpha) or white;
- arrays 0, 1 and 3 add the texture x colour x alpha to the frame (source
  alpha, one); array 2 blends it over the frame by its alpha.
Sample points: the pixels within a tenth of the quad's side of the
particle's projected centre (the camera: look-at with up -z, the field of
view on the diagonal).

  show_pixel_model.py FRAME EX EY EZ TX TY TZ [PARTICLES]
PARTICLES: a file of the show's live particles, one a line (array, x, y,
z, age, lifetime, start and end size, colour ARGB, fade-in, hold), in
place of the three above. The quads may overlap: each pixel is the clear
colour with every quad covering it applied in drawing order (the device's
render lists by sort order: array 2's material has 9, the others 10; then
by array, each in list order), the frame rounded to bytes after each; the
sample points are the covered pixels no nearer than 2 pixels and a twentieth of
the side to any quad's edge (a quad's screen square: its centre's
projection, side / depth), at least 50 in all.
Exit status 0 when every sample point matches (within 3).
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
PALETTE0 = [(255, 247, 16, 255), (233, 150, 0, 255), (255, 211, 0, 255), (0, 69, 238, 255), (0, 41, 200, 255),
            (0, 158, 247, 255)]
# The test's particles: array, position, age, lifetime, start and end
# size, colour (R, G, B, A), fade-in, hold.
B, G, R, A = PALETTE0[1]
PARTICLES = [
    (1, (-1500.0, 6000.0, -6000.0), 1.0, 2.0, 100.0, 1000.0, (R, G, B, A), 0.1, 0.3),
    (2, (0.0, 6000.0, -6000.0), 0.2, 2.0, 100.0, 2000.0, (255, 255, 255, 48), 0.1, 0.4),
    (0, (1500.0, 6000.0, -6000.0), 0.03, 0.6, 250.0, 5000.0, (255, 255, 255, 255), 0.1, 0.0),
]


def fade(f, fi, h):
    if fi > 0 and f < fi:
        return f / fi
    if f >= fi + h:
        return 1 - (f - (fi + h)) / (1 - (fi + h))
    return 1.0


def project(camera, p):
    v = np.array(p) - camera.eye
    z = v @ camera.fwd
    x = (v @ camera.right) / z / camera.half[0]
    y = (v @ camera.up) / z / camera.half[1]
    return (x + 1) * camera.width / 2, (1 - y) * camera.height / 2, z


def read_particles(path):
    out = []
    with open(path) as f:
        for line in f:
            v = line.split()
            if not v:
                continue
            c = int(v[8], 0)
            colour = ((c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24)
            out.append((int(v[0]), tuple(float(x) for x in v[1:4]), float(v[4]), float(v[5]), float(v[6]),
                        float(v[7]), colour, float(v[9]), float(v[10])))
    return out


def composite(camera, particles, got):
    clear = pm.rgb(CLEAR) * 255
    texture = np.array(fx.TEXTURE_RGB, float)
    want = np.broadcast_to(clear, got.shape).copy()
    covered = np.zeros((HEIGHT, WIDTH), bool)
    edge = np.zeros((HEIGHT, WIDTH), bool)
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH] + 0.5
    order = sorted(range(len(particles)), key=lambda k: (9 if particles[k][0] == 2 else 10, particles[k][0], k))
    for k in order:
        array, pos, age, life, s0, s1, colour, fi, h = particles[k]
        f = min(max(age / life, 0.0), 1.0)
        size = s0 + (s1 - s0) * f
        alpha = math.trunc(fade(f, fi, h) * 255) * colour[3] // 255
        cx, cy, z = project(camera, pos)
        if z <= 0:
            continue
        half = size / z / camera.half[0] * camera.width / 2 / 2
        dist = np.maximum(np.abs(xs - cx), np.abs(ys - cy))
        inside = dist <= half
        edge |= np.abs(dist - half) <= 2 + half / 10
        src = texture * np.array(colour[:3]) / 255.0
        if array == 2:
            c = src * alpha / 255.0 + want * (1 - alpha / 255.0)
        else:
            c = np.minimum(want + src * alpha / 255.0, 255)
        want = np.where(inside[..., None], np.floor(c + 0.5), want)
        covered |= inside
    points = covered & ~edge
    return pm.compare({"covered, away from edges": int(points.sum())}, got, want, points, 50, pm.TOLERANCE)


def main(path, eye, target, particles=None):
    frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    camera = pm.Camera(eye, target, WIDTH, HEIGHT)
    print("drawn pixels", int(np.sum(np.any(got != pm.rgb(CLEAR) * 255, axis=2))))
    if particles is not None:
        return composite(camera, particles, got)
    clear = pm.rgb(CLEAR) * 255
    texture = np.array(fx.TEXTURE_RGB, float)
    want = np.broadcast_to(clear, got.shape).copy()
    points = np.zeros((HEIGHT, WIDTH), bool)
    counts = {}
    ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH] + 0.5
    for array, pos, age, life, s0, s1, colour, fi, h in PARTICLES:
        f = min(max(age / life, 0.0), 1.0)
        size = s0 + (s1 - s0) * f
        alpha = math.trunc(fade(f, fi, h) * 255) * colour[3] // 255
        src = texture * np.array(colour[:3]) / 255.0
        if array == 2:
            c = src * alpha / 255.0 + clear * (1 - alpha / 255.0)
        else:
            c = np.minimum(clear + src * alpha / 255.0, 255)
        cx, cy, z = project(camera, pos)
        # The quad's side on the screen (its corners lie size / 2 along
        # right and up from the centre).
        side = size / z / camera.half[0] * camera.width / 2
        near = (np.abs(xs - cx) <= side / 10) & (np.abs(ys - cy) <= side / 10)
        want[near] = np.floor(c + 0.5)
        points |= near
        counts["array %d" % array] = int(near.sum())
    return pm.compare(counts, got, want, points, 4, pm.TOLERANCE)


if __name__ == "__main__":
    v = [float(x) for x in sys.argv[2:8]]
    sys.exit(main(sys.argv[1], tuple(v[0:3]), tuple(v[3:6]),
                  read_particles(sys.argv[8]) if len(sys.argv) > 8 else None))
