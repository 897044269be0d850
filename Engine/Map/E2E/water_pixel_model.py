#!/usr/bin/env python3
"""The water pixel test (WaterPixelTest.cpp): its files and a numpy model of
its frame, written from the water's description; never from images the
program made.

  water_pixel_model.py fixtures OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat: the surface texture (two stripes), the frame texture
and the box's texture, DXT1 textures on the RGB 565 grid (made by kvimg
from TGAs), and OUTDIR/water.map (Tools/MapWrite.py, see water_map).

  water_pixel_model.py map FRAME
compares a frame of the map's plain water drawn through the view passes
(the same model, the map's opaque surface colour, water pixels only).

  water_pixel_model.py reflection FRAME
compares a frame of the animated form with the model of the reflection
(compare_reflection below).

  water_pixel_model.py stored FRAME
compares a frame of the shader forms' stored material with the model of
compare_stored below.

  water_pixel_model.py stored_bump FLAT BUMPED
compares the stored material's frames without and with the bump
(compare_stored_bump below).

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
  clear colour by the surface colour's alpha (the texture is opaque). The
  texture is two stripes (its left and right halves), laid over the plane
  by the map's x and y, scaled and scrolled along the wind.
- Sample points: pixels whose four corners agree with the centre on water
  or not; both groups need enough points.
Exit status 0 when every sample point matches within TOLERANCE.
"""
import math
import os
import subprocess
import sys

import numpy as np

import map_view_model

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))

TEXTURE = 7413
TEXTURE_RGB = (0x42, 0x8A, 0xC6)      # the left half of the surface texture, on the RGB 565 grid
STRIPE_RGB = (0x84, 0xCB, 0x42)       # its right half
TEXTURE_SIDE = 32
# The surface layer's coordinates: the map's x and y times surface scale x
# 0.00025, plus the scroll: elapsed x scroll speed x 0.01 along the wind (1, 0).
SURFACE_SCALE = 4.0
SCROLL = 0.5 * 20.0 * 0.01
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


# The reflection scene: the animated form's frames (all one texture) and a
# box standing on the water, seen only in the water's reflection.
FRAME = 7414
FRAME_RGB = (0x84, 0x82, 0x84)        # on the RGB 565 grid
BOX = 7415
BOX_RGB = (0x84, 0xCB, 0x42)
BOX_MIN = (-260.0, 350.0, -420.0)
BOX_MAX = (240.0, 650.0, -20.0)
R_EYE = (0.0, -1800.0, -450.0)
R_TARGET = (0.0, 300.0, -20.0)
R_FAR = 9000.0
ABSORPTION_ALPHA = 1                  # the absorption colour: black, alpha 1
# The shader forms' scene (the reflection scene's camera and box): the
# surface texture is the frame texture (one colour), the absorption colour
# and the pattern strength as the test sets them, no surface colour.
STORED_ABSORPTION = (0x20, 0x40, 0x60)
STORED_PATTERN = 0.25
DISC_RADIUS = 33941.0                 # the far radius of the blocks
# The map of the view passes' test: the plain water of the same scene from
# its Environment chunk's default record, its surface colour opaque.
MAP_SURFACE = (0xFF, 0xF0, 0xC0, 0x90)
MAP_RECT = [-12288.0, -12288.0, 12288.0, 12288.0]
# The map has no terrain chunk: its ground is flat at z = -100, so its water
# lies higher, at z = -150, for the grids to see cells beyond it.
MAP_LEVEL = 150.0


def water_map(outdir):
    """OUTDIR/water.map: parameters, a Water chunk (empty body) and an
    Environment chunk whose default record holds the water (level, scales,
    colours, the surface texture) and a fog too far to reach the view."""
    import MapWrite as M
    water = [1, 1, MAP_LEVEL, 0.0, 1.0, 2.0, 1.0, SURFACE_SCALE, 20.0, 0.5, 0.0, 1.0, 0x80204060,
             MAP_SURFACE[0] << 24 | MAP_SURFACE[1] << 16 | MAP_SURFACE[2] << 8 | MAP_SURFACE[3], 0, 0xFFFF]
    name = chr((TEXTURE - 1) % 65280 + 256) + chr((TEXTURE - 1) // 65280 + 256)
    desc = {'params': {'rect': MAP_RECT, 'flags': 0x03000000, 'keys': [1, 2, 3, 4]},
            'water': {},
            'environment': {'tables': {'water': [water], 'fog': [[0x30, 0x58, 0x78, 60000, 70000, 60000, 70000]]},
                            'default': {'refs': [0] * 8, 'angle': 0}},
            'deps': {'9': [name]}}
    with open(os.path.join(outdir, 'water.map'), 'wb') as f:
        f.write(M.Map(desc).unpacked())


def fixtures(outdir, kvimg, kvarc):
    from set_fixtures import new_archive, tga
    archive = new_archive(outdir, kvarc)
    half = [TEXTURE_RGB + (255,)] * (TEXTURE_SIDE // 2) + [STRIPE_RGB + (255,)] * (TEXTURE_SIDE // 2)
    for file_id, rgb, pixels in ((TEXTURE, TEXTURE_RGB, [half] * TEXTURE_SIDE), (FRAME, FRAME_RGB, None),
                                 (BOX, BOX_RGB, None)):
        image = os.path.join(outdir, '%d.tga' % file_id)
        dds = os.path.join(outdir, '%d.dds' % file_id)
        tga(image, rgb, size=TEXTURE_SIDE, pixels=pixels)
        subprocess.run([kvimg, '-f', 'DXT1', image, dds], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([kvarc, 'add', archive, str(file_id), dds], check=True, stdout=subprocess.DEVNULL)
    water_map(outdir)
    return 0


class Camera:
    """The engine's look-at (r = up x f, u = f x r) and a perspective window
    of a diagonal field of view, one ray per pixel."""

    def __init__(self, eye=EYE, target=TARGET):
        self.eye = np.array(eye)
        f = np.array(target) - self.eye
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


def water(camera, dx, dy, level=LEVEL):
    """(on the water, u, v of the surface layer) per pixel."""
    d = camera.rays(dx, dy)
    z = -level
    with np.errstate(divide='ignore', invalid='ignore'):
        t = (z - camera.eye[2]) / d[..., 2]
    on = (t > 0) & (t < FAR)
    x = camera.eye[0] + d[..., 0] * np.where(on, t, 0)
    y = camera.eye[1] + d[..., 1] * np.where(on, t, 0)
    return on, x * SURFACE_SCALE * 0.00025 + SCROLL, y * SURFACE_SCALE * 0.00025


def compare(path, surface=SURFACE, beyond=True, level=LEVEL):
    camera = Camera()
    frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    on, u, v = water(camera, 0.0, 0.0, level)
    frac = u - np.floor(u)
    # Sample points: away from the stripes' edges (u = 0 and 0.5) by two
    # texels, where a pixel spans less than a texel in u and v (the first
    # mip level).
    stable = np.ones(on.shape, bool)
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        o, uc, vc = water(camera, dx, dy, level)
        wide = np.maximum(np.abs(uc - u), np.abs(vc - v)) * TEXTURE_SIDE > 0.5
        stable &= (o == on) & ~(on & wide)
    edge = np.minimum(np.abs(frac - 0.5), np.minimum(frac, 1 - frac))
    stable &= ~on | (edge * TEXTURE_SIDE > 2)
    clear = np.array([(CLEAR >> 16) & 255, (CLEAR >> 8) & 255, CLEAR & 255], float) / 255
    alpha = surface[0] / 255
    texel = np.where((frac < 0.5)[..., None], np.array(TEXTURE_RGB), np.array(STRIPE_RGB)) / 255
    shown = texel * np.array(surface[1:]) / 255 * alpha + clear * (1 - alpha)
    colour = np.where(on[..., None], shown, clear)
    if not beyond:
        # Beyond the water the map's sky and fog show: not compared.
        stable &= on
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    groups = [("left stripes", stable & on & (frac < 0.5)), ("right stripes", stable & on & (frac >= 0.5))]
    if beyond:
        groups.append(("beyond", stable & ~on))
    return map_view_model.report(groups, got, want, stable, MIN_POINTS, TOLERANCE)


def box_hits(origin, d):
    """Whether rays from origin (per pixel) along d meet the box ahead."""
    lo = np.array(BOX_MIN)
    hi = np.array(BOX_MAX)
    with np.errstate(divide='ignore', invalid='ignore'):
        t1 = (lo - origin) / d
        t2 = (hi - origin) / d
    near = np.nanmax(np.minimum(t1, t2), axis=-1)
    far = np.nanmin(np.maximum(t1, t2), axis=-1)
    return (far >= near) & (far > 0)


def reflection(camera, dx, dy):
    """(water, box): the pixels showing the water, and those whose ray,
    mirrored at the water plane where it meets it, meets the box."""
    d = camera.rays(dx, dy)
    z = -LEVEL
    with np.errstate(divide='ignore', invalid='ignore'):
        t = (z - camera.eye[2]) / d[..., 2]
    on = (t > 0) & (t < R_FAR)
    hit = camera.eye + d * np.where(on, t, 0)[..., None]
    mirrored = d * np.array([1.0, 1.0, -1.0])
    return on, on & box_hits(hit, mirrored)


def compare_reflection(path):
    """The animated form over the reflection target: the box's texel where
    the mirrored rays meet it, times the absorption blend (1 - alpha / 255)
    and the frame's modulate x 2; elsewhere on the water anything but that."""
    camera = Camera(R_EYE, R_TARGET)
    frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    on, box = reflection(camera, 0.0, 0.0)
    stable = np.ones(on.shape, bool)
    # The target has fewer rows than the screen: the box's edges are
    # resampled over a few pixels.
    for dx, dy in ((-2.0, -2.0), (2.0, -2.0), (-2.0, 2.0), (2.0, 2.0), (0.0, -2.0), (0.0, 2.0)):
        o, b = reflection(camera, dx, dy)
        stable &= (o == on) & (b == box)
    colour = np.array(BOX_RGB) / 255 * (1 - ABSORPTION_ALPHA / 255) * np.minimum(2 * np.array(FRAME_RGB) / 255, 4)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    status = 0
    inside = stable & box
    outside = stable & on & ~box
    print("  box: %d sample points, water without the box: %d" % (int(inside.sum()), int(outside.sum())))
    if inside.sum() < MIN_POINTS or outside.sum() < MIN_POINTS:
        print("  too few sample points")
        status = 1
    diff = np.max(np.abs(got - want), axis=2)
    bad = inside & (diff > TOLERANCE)
    for y, x in list(zip(*np.nonzero(bad)))[:12]:
        print("  pixel (%d, %d): got %s want %s" % (x, y, got[y, x].astype(int).tolist(), want.tolist()))
    if bad.any():
        print("  %d of %d box points differ by more than %d" % (int(bad.sum()), int(inside.sum()), TOLERANCE))
        status = 1
    same = outside & (diff <= 12)
    if same.any():
        print("  %d water points without the box show its colour" % int(same.sum()))
        status = 1
    return status


def disc(radius=DISC_RADIUS):
    """The disc's corners (x, y) and triangles, from the water's description:
    a centre and 16 rings k of 24 corners at radius (k/15)^2 x radius, corner
    i at angle 2 pi i / 23; a fan and two triangles per ring pair and step."""
    corners = [(0.0, 0.0)]
    for k in range(16):
        r = (k / 15.0) ** 2 * radius
        corners += [(r * math.cos(2 * math.pi * i / 23), r * math.sin(2 * math.pi * i / 23)) for i in range(24)]
    triangles = [(0, i + 2, i + 1) for i in range(23)] + [(0, 1, 24)]
    for e in range(15):
        for i in range(23):
            v, w = 24 * e + i + 1, 24 * e + (i + 1) % 24 + 1
            triangles += [(v, w, w + 24), (v, w + 24, v + 24)]
    return np.array(corners), triangles


def falloff_texture():
    """Level 0 of the falloff texture's alpha: column u of 256,
    truncate(255 / (1 + u / 256)^8) / 255."""
    u = np.arange(256)
    return np.floor(255.0 / (1 + u / 256.0) ** 8) / 255.0


def falloff(camera, xs, ys, plane_z):
    """The falloff at plane points (xs, ys): the vertex stage's |cos| of the
    angle between the vertical and the ray to the camera at the corners of
    the disc's triangle holding the point, interpolated over it (the
    triangles are flat, so the perspective-correct interpolation is the
    barycentric one on the plane), then the falloff texture read there
    (linear filter, clamped, level 0)."""
    corners, triangles = disc()
    ray = np.stack([camera.eye[0] - corners[:, 0], camera.eye[1] - corners[:, 1],
                    np.full(len(corners), camera.eye[2] - plane_z)], 1)
    cos = np.abs(ray[:, 2]) / np.linalg.norm(ray, axis=1)
    c = np.full(xs.shape, np.nan)
    for a, b, d in triangles:
        pa, pb, pd = corners[a], corners[b], corners[d]
        det = (pb[0] - pa[0]) * (pd[1] - pa[1]) - (pd[0] - pa[0]) * (pb[1] - pa[1])
        if abs(det) < 1e-6:
            continue
        l1 = ((xs - pa[0]) * (pd[1] - pa[1]) - (pd[0] - pa[0]) * (ys - pa[1])) / det
        l2 = ((pb[0] - pa[0]) * (ys - pa[1]) - (xs - pa[0]) * (pb[1] - pa[1])) / det
        inside = (l1 >= -1e-9) & (l2 >= -1e-9) & (l1 + l2 <= 1 + 1e-9) & np.isnan(c)
        c = np.where(inside, (1 - l1 - l2) * cos[a] + l1 * cos[b] + l2 * cos[d], c)
    texels = falloff_texture()
    x = c * 256 - 0.5
    x0 = np.floor(x)
    t = x - x0
    i0 = np.clip(x0, 0, 255).astype(int)
    i1 = np.clip(x0 + 1, 0, 255).astype(int)
    return texels[i0] * (1 - t) + texels[i1] * t


def compare_stored(path):
    """The stored material: C = f x reflection + (1 - f) x absorption, f the
    falloff; no surface colour over it (alpha 0); the surface texel times
    the pattern strength added. Compared where the mirrored rays meet the
    box (the reflection there is the box's texel); elsewhere on the water
    the reflection target holds no known picture, and the frame must not
    show the box's look there."""
    camera = Camera(R_EYE, R_TARGET)
    frame = np.fromfile(path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    on, box = reflection(camera, 0.0, 0.0)
    stable = np.ones(on.shape, bool)
    for dx, dy in ((-2.0, -2.0), (2.0, -2.0), (-2.0, 2.0), (2.0, 2.0), (0.0, -2.0), (0.0, 2.0)):
        o, b = reflection(camera, dx, dy)
        stable &= (o == on) & (b == box)
    d = camera.rays(0.0, 0.0)
    with np.errstate(divide='ignore', invalid='ignore'):
        t = (-LEVEL - camera.eye[2]) / d[..., 2]
    t = np.where(on, t, 0)
    f = falloff(camera, camera.eye[0] + d[..., 0] * t, camera.eye[1] + d[..., 1] * t, -LEVEL)[..., None]
    absorption = np.array(STORED_ABSORPTION) / 255
    rest = np.array(FRAME_RGB) / 255 * STORED_PATTERN
    colour = f * np.array(BOX_RGB) / 255 + (1 - f) * absorption + rest
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    inside = stable & box
    outside = stable & on & ~box
    fs = f[..., 0][inside]
    if inside.any():
        print("  falloff over the box's points: %.3f .. %.3f" % (fs.min(), fs.max()))
    status = map_view_model.report([("box", inside), ("water without the box", outside)], got, want, inside,
                                   MIN_POINTS, TOLERANCE)
    diff = np.max(np.abs(got - want), axis=2)
    same = outside & (diff <= TOLERANCE)
    if same.any():
        print("  %d water points without the box show its look" % int(same.sum()))
        status = 1
    return status


def compare_stored_bump(flat_path, bumped_path):
    """The stored material with bump scale 0 and with bump matrix 0.05: the
    reflection's coordinates move by less than 0.05 of the target (the
    generated bump's channels stay within (24 + 32 + 24 + 32) / 127 of 1),
    at most SHIFT pixels of the frame. Where every pixel within SHIFT of
    the point meets the box in the mirrored view, the frames agree within
    the tolerance; near the box's rim enough points differ."""
    camera = Camera(R_EYE, R_TARGET)
    flat = np.fromfile(flat_path, np.uint8).reshape(HEIGHT, WIDTH, 4)[..., :3].astype(float)
    bumped = np.fromfile(bumped_path, np.uint8).reshape(HEIGHT, WIDTH, 4)[..., :3].astype(float)
    _, box = reflection(camera, 0.0, 0.0)
    # The target is WIDTH x HEIGHT * 2 / 3 texels: 0.05 of it is 0.05 x
    # WIDTH pixels across and 0.05 x HEIGHT down; a margin of two pixels
    # for the filters.
    shift = int(math.ceil(0.05 * max(WIDTH, HEIGHT))) + 2
    deep = box.copy()
    rim = np.zeros_like(box)
    for dy in range(-shift, shift + 1, 2):
        for dx in range(-shift, shift + 1, 2):
            moved = np.roll(np.roll(box, dy, axis=0), dx, axis=1)
            deep &= moved
            rim |= moved != box
    diff = np.max(np.abs(bumped - flat), axis=2)
    inside = deep & (diff > TOLERANCE)
    near = rim & (diff > TOLERANCE)
    print("  deep in the box: %d points, %d differ; near its rim: %d points differ" %
          (int(deep.sum()), int(inside.sum()), int(near.sum())))
    status = 0
    if deep.sum() < MIN_POINTS or inside.any():
        status = 1
    if near.sum() < MIN_POINTS:
        print("  the bump moves too little of the rim")
        status = 1
    return status


if __name__ == "__main__":
    if sys.argv[1] == 'stored_bump':
        sys.exit(compare_stored_bump(sys.argv[2], sys.argv[3]))
    if sys.argv[1] == 'stored':
        sys.exit(compare_stored(sys.argv[2]))
    if sys.argv[1] == 'fixtures':
        sys.exit(fixtures(*sys.argv[2:5]))
    if sys.argv[1] == 'reflection':
        sys.exit(compare_reflection(sys.argv[2]))
    if sys.argv[1] == 'map':
        sys.exit(compare(sys.argv[2], MAP_SURFACE, False, MAP_LEVEL))
    sys.exit(compare(sys.argv[2]))
