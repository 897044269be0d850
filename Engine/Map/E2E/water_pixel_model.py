#!/usr/bin/env python3
"""The water pixel test (WaterPixelTest.cpp): its files and a numpy model of
its frame, written from the water's description; never from images the
program made.

  water_pixel_model.py fixtures OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat: the surface texture, one DXT1 texture of one colour
on the RGB 565 grid (made by kvimg from a TGA).

  water_pixel_model.py compare FRAME
compares a captured frame (WIDTH x HEIGHT pixels of 4 bytes B, G, R, A,
top row first) with the model of the plain water form:
- Geometry: the water's disc lies in the plane z = -(level) (no waves: the
  wave height is 0) around the map's origin, far wider than the view; a
  pixel shows it when the ray through the pixel meets the plane in front of
  the camera and nearer than the far plane (view depth < FAR). The camera
  is the engine's look-at (up (0, 0, -1)) with the perspective of a
  diagonal field of view.
- Colour: the surface texel times the surface colour, blended over the
  clear colour by the surface colour's alpha (the texture is opaque).
- Sample points: pixels whose four corners agree with the centre on water
  or not; both groups need enough points.
Exit status 0 when every sample point matches within TOLERANCE.
"""
import math
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))

TEXTURE = 7413
TEXTURE_RGB = (0x42, 0x8A, 0xC5)      # on the RGB 565 grid
TEXTURE_SIDE = 32
SURFACE = (0xB0, 0xF0, 0xC0, 0x90)    # A, R, G, B of the surface colour
LEVEL = 20.0                          # the plane z = -20
EYE = (150.0, -2600.0, -620.0)
TARGET = (0.0, 0.0, -20.0)
UP = (0.0, 0.0, -1.0)
FOV = 0.6
FAR = 9000.0
WIDTH, HEIGHT = 256, 192
CLEAR = 0xFF305878
TOLERANCE = 3
MIN_POINTS = 40


def fixtures(outdir, kvimg, kvarc):
    from set_fixtures import new_archive, tga
    archive = new_archive(outdir, kvarc)
    image = os.path.join(outdir, 'surface.tga')
    dds = os.path.join(outdir, 'surface.dds')
    tga(image, TEXTURE_RGB, size=TEXTURE_SIDE)
    subprocess.run([kvimg, '-f', 'DXT1', image, dds], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([kvarc, 'add', archive, str(TEXTURE), dds], check=True, stdout=subprocess.DEVNULL)
    return 0


class Camera:
    """The engine's look-at (r = up x f, u = f x r) and a perspective window
    of a diagonal field of view, one ray per pixel."""

    def __init__(self):
        self.eye = np.array(EYE)
        f = np.array(TARGET) - self.eye
        self.fwd = f / np.linalg.norm(f)
        r = np.cross(UP, self.fwd)
        self.right = r / np.linalg.norm(r)
        self.up = np.cross(self.fwd, self.right)
        aspect = WIDTH / HEIGHT
        t = math.tan(FOV / 2) / math.sqrt(aspect * aspect + 1)
        self.half = (aspect * t, t)

    def rays(self, dx, dy):
        ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH].astype(float)
        x = (2 * (xs + dx) / WIDTH - 1) * self.half[0]
        y = (1 - 2 * (ys + dy) / HEIGHT) * self.half[1]
        # Pixel centres on whole screen coordinates, as Direct3D 9 places them.
        # Unnormalised: the forward component is 1, so t is the view depth.
        return self.fwd[None, None, :] + x[..., None] * self.right + y[..., None] * self.up


def water(camera, dx, dy):
    d = camera.rays(dx, dy)
    z = -LEVEL
    with np.errstate(divide='ignore', invalid='ignore'):
        t = (z - camera.eye[2]) / d[..., 2]
    return (t > 0) & (t < FAR)


def compare(path):
    camera = Camera()
    frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    on = water(camera, 0.0, 0.0)
    stable = np.ones(on.shape, bool)
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        stable &= water(camera, dx, dy) == on
    clear = np.array([(CLEAR >> 16) & 255, (CLEAR >> 8) & 255, CLEAR & 255], float) / 255
    alpha = SURFACE[0] / 255
    texel = np.array(TEXTURE_RGB) / 255 * np.array(SURFACE[1:]) / 255
    surface = texel * alpha + clear * (1 - alpha)
    colour = np.where(on[..., None], surface, clear)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    status = 0
    for name, mask in (("water", stable & on), ("beyond", stable & ~on)):
        n = int(mask.sum())
        print("  %s: %d sample points" % (name, n))
        if n < MIN_POINTS:
            print("  too few sample points: %s" % name)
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
    sys.exit(compare(sys.argv[2]))
