#!/usr/bin/env python3
"""The ground-cover batch pixel test (ZnPixelTest.cpp): its files and a
numpy model of its frame, written from the batches' description; never
from images the program made.

  zn_cluster_pixel_model.py fixtures OUTDIR KVIMG KVARC
writes OUTDIR/Kv.dat with a DXT3 cover texture of one colour (TEXTURE,
TEXTURE_SIDE square, opaque) and a cluster model (MODEL, Tools/MdlWrite.py):
one standing quad QUAD of one op-7 material without culling over it; and
its detail twin (DETAIL_MODEL: model flag 0x1000, a second coordinate pair
(0, w) with the sway weights QUAD_WEIGHT).

  zn_cluster_pixel_model.py compare FRAME INSTANCES plain|detail PHASE FX FY
compares a captured frame (WIDTH x HEIGHT pixels of 4 bytes B, G, R, A,
top row first) with the model of the level-0 batches drawn with the
built-in plain definition:
- Geometry: every instance listed in INSTANCES (lines "px py pz fx fy fz
  ux uy uz ox oy cx cy": its position P, forward F and up U, its block's
  light-texture origin o and centre c) places the quad's vertices v by
  the three rows (-R.x, R.y, -R.z, P.x), (-F.x, F.y, -F.z, P.y), (-U.x,
  U.y, -U.z, P.z) with R = F x U (world = row . (v, 1)); the detail
  model's vertices then move in x and y by w x A sin(f (P.x, P.y) + PHASE)
  (A = 16, f = 0.2: the sway); seen through the engine's look-at camera
  (up (0, 0, -1)) and the perspective of a diagonal field of view; both
  faces drawn.
- Colour: a x (texel x ambient) + (1 - a) x (texel x diffuse-plus-ambient)
  with a the light texture's alpha where the quad stands in its block's
  chunk (u = (x + o.x) / 3072, v = -(y + o.y) / 3072): a quad of a block
  left of the chunk edge samples the right of the texture (u near 1), one
  right of it the left (u near 0); one below the edge (smaller y) the top
  rows (v near 0), one above it the bottom rows; laid over the clear
  colour by the block's fade (the texel is opaque; the block's part colour
  alpha is 255 (1 - (d - 1440) / 768) between 1440 and 2208 units from
  the focus (FX, FY) to the block's centre, 255 nearer, 0 beyond); the
  nearest quad is seen.
- Sample points: pixels whose four corners see the quad (or the clear
  colour) the centre sees, and for a faded quad no other quad, in groups:
  the quads of each quarter, the clear colour and (when blocks fade) the
  faded quads.
Exit status 0 when every sample point matches within TOLERANCE and each
group has enough points.
"""
import math
import os
import subprocess
import sys

import numpy as np

import map_view_model

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'E2E'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'Model', 'Tests'))

TEXTURE = 7421
MODEL = 7422
DETAIL_MODEL = 7423
# The sway of the detail model's batches: offset A sin(f q + phase) per
# component of q, the instance's ground position, weighted by w (1 at the
# quad's top, 0 at its foot).
SWAY_A, SWAY_F = 16.0, 0.2
QUAD_WEIGHT = [0.0, 0.0, 1.0, 1.0]
TEXTURE_RGB = (0xCE, 0x9A, 0x42)      # on the RGB 565 grid
TEXTURE_SIDE = 64
# The standing quad: 16 units wide along x, 24 tall (z up is negative).
QUAD = [(-8.0, 0.0, 0.0), (8.0, 0.0, 0.0), (8.0, 0.0, -24.0), (-8.0, 0.0, -24.0)]
QUAD_INDICES = [0, 1, 2, 0, 2, 3]
# The light texture: 8 x 8 texels whose alpha (the darkness) is one value a
# quadrant: LIGHT_ALPHA[top or bottom half][left or right half] (top: the
# first rows). A block's light texture spans its terrain chunk (3072 units,
# u growing with x from the chunk's left, v growing from the chunk's top,
# the largest y, downwards); the zone's quarters lie in four chunks around
# (CHUNK_EDGE, CHUNK_EDGE), each at the chunk's corner nearest that point.
LIGHT_ALPHA = ((0x20, 0x60), (0xA0, 0xE0))
CHUNK_EDGE = 3072.0
AMBIENT = (0.25, 0.3, 0.35)
DIFFUSE = (0.9, 0.8, 0.6)
EYE = (3072.0, 2622.0, -330.0)
TARGET = (3072.0, 3072.0, -30.0)
UP = (0.0, 0.0, -1.0)
FOV = 0.9
WIDTH, HEIGHT = 192, 144
CLEAR = 0xFF203048
TOLERANCE = 4
MIN_POINTS = 60


def fixtures(outdir, kvimg, kvarc):
    import kvarc_list
    from set_fixtures import new_archive, store_file, tga
    archive = new_archive(outdir, kvarc)
    image = os.path.join(outdir, 'cover.tga')
    dds = os.path.join(outdir, 'cover.dds')
    tga(image, TEXTURE_RGB, size=TEXTURE_SIDE)
    subprocess.run([kvimg, '-f', 'DXT3', image, dds], check=True, stdout=subprocess.DEVNULL)
    # The three files are stored by one kvarc run at the end.
    with kvarc_list.batch(kvarc, archive):
        store_file(archive, TEXTURE, dds, kvarc)
        store_models(archive, kvarc)
    return 0


def store_models(archive, kvarc):
    """The ground-cover model and its swaying detail model."""
    import MdlWrite
    from cache_fixtures import encoded, _geoset, _geometry, _skeleton
    uv = [(0.0, 1.0), (1.0, 1.0), (1.0, 0.0), (0.0, 0.0)]
    quad = dict(_geoset(0), groups=[1],
                vertices=[{'position': list(p), 'uv': [list(t)]} for p, t in zip(QUAD, uv)],
                lods=[QUAD_INDICES] * 3)
    desc = {'texture_names': [encoded(TEXTURE)],
            'geometry': _geometry([quad], materials=[{'flags': 0x01, 'stages': [{'op': 4, 'texture': 0}]}]),
            'skeleton': _skeleton()}
    MdlWrite.store(MdlWrite.build(desc), archive, MODEL, kvarc)
    # The detail model: model flag 0x1000 (the geometry's detail flag) and a
    # second coordinate pair (0, w) holding the sway weight.
    swaying = dict(quad, tex_sets=2,
                   vertices=[{'position': list(p), 'uv': [list(t), [0.0, w]]}
                             for p, t, w in zip(QUAD, uv, QUAD_WEIGHT)])
    detail = dict(desc, geometry=dict(_geometry([swaying], materials=desc['geometry']['materials']),
                                      model_flags=0x1000))
    MdlWrite.store(MdlWrite.build(detail), archive, DETAIL_MODEL, kvarc)


def Camera():
    """The scene's camera."""
    return map_view_model.Camera(EYE, TARGET, UP, FOV, WIDTH, HEIGHT)


def light_alpha(p, origin):
    """The light texture's alpha under a quad standing at p in a block of
    light-texture origin o (the chunk's left and top, times -1): the
    transform scales (1/3072, -1/3072) after moving by o, so u = (x + o.x) /
    3072 and v = -(y + o.y) / 3072, clamped to the texture."""
    u = min(max((p[0] + origin[0]) / 3072.0, 0.0), 1.0)
    v = min(max(-(p[1] + origin[1]) / 3072.0, 0.0), 1.0)
    # The quadrants are read well inside (u and v near 0 or 1).
    assert min(abs(u - 0.5), abs(v - 0.5)) > 0.3, (u, v)
    return LIGHT_ALPHA[int(v > 0.5)][int(u > 0.5)] / 255.0


def block_alpha(centre, focus):
    """A block's fade: opaque within E - 768, E = (24 - 1) x 96, gone
    beyond E, linear between (to the nearest 255th)."""
    end = 23 * 96.0
    start = end - 768.0
    d = math.hypot(centre[0] - focus[0], centre[1] - focus[1])
    if d > end:
        return 0.0
    if d <= start:
        return 1.0
    return math.floor(max(255.0 * (1 - (d - start) / (end - start)), 0.0) + 0.5) / 255.0


def quads(path, focus, phase=None):
    """The world triangles of every instance's quad, with the light
    texture's alpha under it and its block's fade; with a phase, the quads
    sway."""
    tris = []
    for line in open(path):
        vals = [float(v) for v in line.split()]
        if len(vals) != 13:
            continue
        p, f, u = np.array(vals[0:3]), np.array(vals[3:6]), np.array(vals[6:9])
        origin, centre = vals[9:11], vals[11:13]
        r = np.cross(f, u)
        rows = [np.array([-a[0], a[1], -a[2], c]) for a, c in ((r, p[0]), (f, p[1]), (u, p[2]))]
        world = [np.array([row @ np.array(v + (1.0,)) for row in rows]) for v in QUAD]
        if phase is not None:
            offset = SWAY_A * np.sin(SWAY_F * p[:2] + phase)
            for k, w in enumerate(QUAD_WEIGHT):
                world[k][:2] += w * offset
        for k in range(0, len(QUAD_INDICES), 3):
            tris.append(tuple(world[i] for i in QUAD_INDICES[k:k + 3]) + (light_alpha(p, origin),
                                                                  block_alpha(centre, focus)))
    return tris


def nearest(camera, tris, dx, dy):
    """Per pixel the index of the nearest triangle hit (-1: none) and the
    number of quads hit."""
    d = camera.rays(dx, dy)
    depth = np.full(d.shape[:2], np.inf)
    index = np.full(d.shape[:2], -1)
    count = np.zeros(d.shape[:2], int)
    quad_hit = np.zeros(d.shape[:2], bool)
    for k, (a, b, c, _, _) in enumerate(tris):
        e1, e2 = b - a, c - a
        p = np.cross(d, e2)
        det = p @ e1
        s = camera.eye - a
        with np.errstate(divide="ignore", invalid="ignore"):
            u = (p @ s) / det
            q = np.cross(s, e1)
            v = (d @ q) / det
            t = np.full(det.shape, float(e2 @ q)) / det
        hit = (np.abs(det) > 1e-12) & (u >= 0) & (v >= 0) & (u + v <= 1) & (t > 0)
        quad_hit |= hit
        if k % 2 == 1:
            count += quad_hit
            quad_hit[:] = False
        hit &= t < depth
        depth = np.where(hit, t, depth)
        index = np.where(hit, k, index)
    return index, count


def compare(frame_path, instances_path, kind, phase, fx, fy):
    camera = Camera()
    tris = quads(instances_path, (float(fx), float(fy)), float(phase) if kind == 'detail' else None)
    print("%d quads" % (len(tris) // 2))
    texel = np.array(TEXTURE_RGB) / 255.0
    clear = np.array([(CLEAR >> 16) & 255, (CLEAR >> 8) & 255, CLEAR & 255], float)
    colours = []
    for _, _, _, a, fade in tris:
        colour = a * (texel * np.array(AMBIENT)) + (1 - a) * (texel * np.array(DIFFUSE))
        # Laid over the clear colour by the block's fade.
        colour = colour * fade + clear / 255.0 * (1 - fade)
        colours.append(np.floor(np.clip(colour, 0, 1) * 255 + 0.5))
    index, count = nearest(camera, tris, 0, 0)
    # Both triangles of a quad count as one.
    quad = np.where(index >= 0, index // 2, -1)
    fades = np.array([1.0] + [t[4] for t in tris])[np.where(index >= 0, index + 1, 0)]
    # A faded quad is compared where no other quad lies behind or before it.
    stable = (fades == 1) | (count == 1)
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        other, n = nearest(camera, tris, dx, dy)
        stable &= (np.where(other >= 0, other // 2, -1) == quad) & ((fades == 1) | (n == 1))
    frame = np.fromfile(frame_path, np.uint8).reshape(HEIGHT, WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    table = np.array([clear] + colours)
    want = table[np.where(index >= 0, index + 1, 0)]
    alphas = np.array([-1.0] + [t[3] for t in tris])[np.where(index >= 0, index + 1, 0)]
    groups = [("clear", stable & (index < 0))]
    for row in range(2):
        for column in range(2):
            a = LIGHT_ALPHA[row][column] / 255.0
            groups.append(("quads of light alpha %.3f" % a, stable & (index >= 0) & (alphas == a)))
    if any(t[4] < 1 for t in tris):
        groups.append(("faded quads", stable & (index >= 0) & (fades < 1) & (fades > 0)))
    return map_view_model.report(groups, got, want, stable, MIN_POINTS, TOLERANCE)


if __name__ == "__main__":
    if sys.argv[1] == 'fixtures':
        sys.exit(fixtures(*sys.argv[2:5]))
    sys.exit(compare(*sys.argv[2:8]))
