#!/usr/bin/env python3
"""A numpy model of the sky pixel test's frame (EnvPixelTest.cpp, the sky
scene of env_pixel_fixtures.py), written from the formulas; never from
images the program made.

- The dome: 11 rings of 24 vertices of radius R = 33941 around the origin
  (ring k: height factor h, radius factor r, value m of the ring table;
  vertex i at (R r cos(2 pi i / 23), R r sin(2 pi i / 23), -R h), the
  world's up being -z), triangles (a, b + 24, b) and (a, a + 24, b + 24)
  with a = 24 k + i, b = 24 k + (i + 1) mod 24; each vertex grey
  trunc(max((1 - m)^2 x 255, 1)), interpolated across a triangle (the ray's
  barycentric weights: the device interpolates in perspective).
- The dome's colour on the fixed path: texture 0 (read into 16-bit RGB
  565, its colour a 565 level exactly) times the grey, then texture 1
  laid over it by its alpha:
  c0 x grey x (1 - a1) + c1 x a1.
  With two records (the default and a volume whose rim passes through the
  camera) the heavier A and the other B mix by the dome colour
  c = (255 - trunc(w_A x 255)) / 255: (1 - c) A + c B.
- The shader path (the sky's material descriptions): each record's
  texture 0 times the grey with texture 1 laid over by its alpha, as
  above, the two records mixed by their weights w_A A + w_B B (no rounding
  between), texture 1 shifted in u by the scroll; then the haze: per
  vertex the sky's share f = min((R h - offset)^2 / height^2, 1) (the
  haze constant (1 / height^2, or 1e8 at height 0; -offset)),
  interpolated as the grey is, and the colour f c + (1 - f) haze colour.
- The sun sprite: a square of half side size x 25000 centred at -direction
  x R, the direction (cos a, 0, sin a), its sides along the horizontal
  perpendicular of the direction and the perpendicular of both; drawn with
  the sun texture over the dome, upright and unmirrored: the camera looks
  at the sun with the world's up (-z) at the top of the frame, so the
  image's top row is at the sprite's top on the screen and its left column
  at the left (each quadrant of the texture is one colour).
- The camera: the look-at of the eye and target with up -z, the field of
  view on the frame's diagonal (as Engine/Model/E2E/pixel_model.py).
- Sample points: pixels whose four corners see the same surface with
  colours within 2/255 of the centre's; each surface needs MIN_POINTS of
  them and every one must match within 3.

The fixed path's texture cache: every texel of the gradient texture's
level 0, read back from the cached texture, is a 16-bit RGB 565 colour
(each channel within 1 of the expansion of a 5-, 6- or 5-bit level) no
more than one level from the TGA file's pixel (as Pillow reads it); its
level 1 holds 16-bit colours too.

  sky_pixel_model.py FRAME
  sky_pixel_model.py mix FRAME FIRST WEIGHT   (the frame of the two-record
      map: FIRST the heavier record's index, -1 the default; WEIGHT its weight)
  sky_pixel_model.py scroll FRAME SHIFT   (the sky map's frame with the sun
      texture as texture 1, scrolled by SHIFT in u)
  sky_pixel_model.py shader FRAME FIRST WEIGHT HEIGHT OFFSET HAZE SHIFT
      (the shader path: FIRST and WEIGHT as for mix, FIRST 'one' for the
      sky map's record alone; HEIGHT and OFFSET the haze, HAZE the haze
      colour as an ARGB word; SHIFT 'none', or texture 1 is the sun texture
      scrolled by SHIFT as for scroll)
  sky_pixel_model.py inner FRAME SCALE SHIFT  (the shader path's inner
      dome: the sky map's record naming the sun texture as texture 2, the
      dome scaled by SCALE, the texture shifted by SHIFT in u, no haze; it
      is opaque and hides the sun sprite, which lies on the outer dome)
  sky_pixel_model.py clouds FRAME ALTITUDE LAYER   (the sky map's sky on
      the fixed path with the cloud layer of cloud_pixel_model.py drawn
      over it: the disc at ALTITUDE, the layer colour alpha LAYER (0..255);
      the sun sprite lies behind the disc, so the disc covers it too)
  sky_pixel_model.py water FRAME   (the sky and water map's frame, 256 x
      128: the plain water (its disc on the plane z = -level around the
      eye's place: texture 0 of the sky times the opaque surface colour) in
      front of the sky of the fixed path; the disc's rim is not compared)
  sky_pixel_model.py fog FRAME   (the fog map's frame: the same under the
      device's linear fog of the fog volume, FOG_WATER, by view depth)
  sky_pixel_model.py lit FRAME   (the lit map's frame: the same as water,
      with the small box standing on the water lit by the map lights: see
      lit_box below)
  sky_pixel_model.py ground FRAME LAYERS CLOCK   (the ground map's frame:
      see with_ground below; LAYERS the fixtures' ground_layers.txt, CLOCK
      the overlays' clock at the draw)
  sky_pixel_model.py reflection WITH WITHOUT WIDTH HEIGHT   (the water's
      reflection target read back with the box among the extra models and
      without: see reflection below)
  sky_pixel_model.py cache LEVEL0 LEVEL1 TGA
Exit status 0 when every sample point (texel) matches.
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

RINGS = [(0, 1, 1.0), (0.03125, 1, 0.96875), (0.0625, 1, 0.9375), (0.125, 1, 0.875), (0.25, 1, 0.75),
         (1, 1, 0.25), (1, 0.5, 0.125), (1, 0.25, 0.0625), (1, 0.125, 0.03125), (1, 0.0625, 0.015625),
         (1, 0, 0.001953125)]
R = efx.SKY_RADIUS
SUN_HALF = efx.SKY_SUN_SIZE / 256.0 * 25000


class SkyCamera(pm.Camera):
    def __init__(self):
        super().__init__(efx.SKY_EYE, efx.sky_target(), efx.SKY_WIDTH, efx.SKY_HEIGHT)


def dome_uv():
    """Vertex positions, greys (0..1) and texture coordinates (1 - i / 23,
    m; vertex 23 has u = 0)."""
    pos, grey, uv = [], [], []
    for h, r, m in RINGS:
        g = math.trunc(max((1 - m) ** 2 * 255, 1)) / 255.0
        for i in range(24):
            a = 2 * math.pi * (i % 23) / 23
            pos.append((R * r * math.cos(a), R * r * math.sin(a), -R * h))
            grey.append(g)
            uv.append((0.0 if i == 23 else 1 - i / 23, m))
    tris = []
    for k in range(10):
        for i in range(23):
            a, b = 24 * k + i, 24 * k + (i + 1) % 24
            tris += [(a, b + 24, b), (a, a + 24, b + 24)]
    dome_uv.tris = tris
    return np.array(pos), np.array(grey), np.array(uv)


def rgb565(r, g, b):
    """Texture 0's colour as the device samples it (0..1): the fixtures
    give it levels of 16-bit RGB 565 exactly (R = 82, G = 142 and B = 49
    are levels 10, 35 and 6), so the conversion keeps it whatever its
    rounding."""
    return np.array([r, g, b]) / 255.0


def sprite():
    a = efx.SKY_ANGLE * math.pi / 128
    d = np.array([math.cos(a), 0.0, math.sin(a)])
    centre = -d * R
    right = np.array([d[1], -d[0], 0.0])
    right /= np.linalg.norm(right)
    up = np.cross(right, d)
    s = SUN_HALF
    corners = [centre + sx * s * right + sy * s * up for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
    return [(corners[0], corners[1], corners[2]), (corners[0], corners[2], corners[3])]


def layered(t0, t1, g):
    """A record's colour at ring grey g: texture 0 (16-bit exact) times the
    grey, texture 1 laid over by its alpha."""
    c0 = rgb565(*t0[1:4])
    c1 = np.array(t1[1:4]) / 255.0
    a1 = t1[4] / 255.0
    return c0 * g[..., None] * (1 - a1) + c1 * a1


def haze_share(height, offset):
    """The sky's share at each dome vertex."""
    scale = 1.0 / (height * height) if height != 0 else 1e8
    heights = np.array([R * h for h, _, _ in RINGS for _ in range(24)])
    return np.minimum((heights - offset) ** 2 * scale, 1.0)


def image(camera, dx, dy, mix=None, scroll=None, shader=None):
    """Colours (0..1) and the surface (-1 clear, 0 dome, 1 sprite). mix:
    None for the default record alone, else (whether the default record
    is the heavier, its weight w): the heavier record A and the other B
    mixed by the dome colour c = 255 - trunc(w x 255) as (1 - c) A + c B,
    A being what the frame holds after the first pass (whole bytes).
    scroll: None, else the shift of texture 1's u, texture 1 being the
    opaque four-quadrant sun texture (so the dome shows its quadrant at
    (u + shift, v) alone; no sample points within a texel of a quadrant
    border, where the filter mixes them)."""
    d = camera.rays(dx, dy)
    colour = np.broadcast_to(pm.rgb(efx.SKY_CLEAR), d.shape).copy()
    which = np.full(d.shape[:2], -1)
    coords = np.full(d.shape[:2] + (2,), np.nan)
    pos, grey, uv = dome_uv()
    tris = dome_uv.tris
    if shader is not None:
        # The inner dome: the same dome scaled about the origin (its haze
        # share follows the unscaled vertices, as the vertex program reads
        # them).
        pos = pos * shader.get('scale', 1.0)
        share = haze_share(shader['height'], shader['offset'])
        haze = np.array(pm.rgb(shader['haze']))
    quads = np.array(efx.SUN_QUADRANTS) / 255.0
    depth = np.full(d.shape[:2], np.inf)
    for ia, ib, ic in tris:
        t, u, v = pm.tri_hits_uv(camera.eye, d, pos[ia], pos[ib], pos[ic])
        near = t < depth
        if not near.any():
            continue
        g = (1 - u - v) * grey[ia] + u * grey[ib] + v * grey[ic]
        c = layered(efx.SKY0, efx.SKY1, g)
        on = 0
        if scroll is not None:
            tu = np.mod((1 - u - v) * uv[ia, 0] + u * uv[ib, 0] + v * uv[ic, 0] + scroll, 1.0)
            tv = (1 - u - v) * uv[ia, 1] + u * uv[ib, 1] + v * uv[ic, 1]
            c = quads[2 * (tv >= 0.5) + (tu >= 0.5)]
            texel = 1 / 16
            border = np.minimum(np.minimum(tu, 1 - tu), np.abs(tu - 0.5)) < texel
            border |= np.minimum(np.minimum(tv, 1 - tv), np.abs(tv - 0.5)) < texel
            on = np.where(border, 2, 0)
            coords = np.where(near[..., None], np.stack([tu, tv], axis=-1), coords)
        if mix is not None and shader is not None:
            other = layered(efx.SKY2, efx.SKY3, g)
            first, second = (c, other) if mix[0] else (other, c)
            c = mix[1] * first + (1 - mix[1]) * second
        elif mix is not None:
            other = layered(efx.SKY2, efx.SKY3, g)
            first, second = (c, other) if mix[0] else (other, c)
            share = (255 - math.trunc(mix[1] * 255)) / 255.0
            c = (1 - share) * np.floor(np.clip(first, 0, 1) * 255 + 0.5) / 255.0 + share * second
        if shader is not None:
            f = ((1 - u - v) * share[ia] + u * share[ib] + v * share[ic])[..., None]
            c = f * c + (1 - f) * haze
        depth = np.where(near, t, depth)
        colour = np.where(near[..., None], c, colour)
        which = np.where(near, on, which)
    quadrants = np.array(efx.SUN_QUADRANTS) / 255.0
    centre = sum(sprite()[0][i] for i in (0, 2)) / 2
    # The sprite lies on the outer dome: an opaque inner dome hides it.
    for a, b, c in sprite() if shader is None or 'scale' not in shader else []:
        t, _, _ = pm.tri_hits_uv(camera.eye, d, a, b, c)
        on = np.isfinite(t)
        at = camera.eye + np.where(on, t, 0)[..., None] * d - centre
        # Right of the centre on the screen: the texture's right half;
        # below it: the bottom half.
        x, y = at @ camera.right, at @ camera.up
        sun = quadrants[2 * (y < 0) + (x > 0)]
        colour = np.where(on[..., None], sun, colour)
        # The filter mixes neighbouring texels (and, at the sides, the
        # wrapped ones) within a texel of the quadrants' borders: no sample
        # points there.
        texel = SUN_HALF / 8
        band = np.minimum(np.minimum(np.abs(x), SUN_HALF - np.abs(x)), np.minimum(np.abs(y), SUN_HALF - np.abs(y)))
        which = np.where(on, np.where(band < texel, 2, 1), which)
        coords = np.where(on[..., None], np.nan, coords)
    image.coords = coords
    image.depth = depth
    return colour, which


def with_clouds(path, altitude, layer):
    import cloud_pixel_model as cpm
    frame = np.fromfile(path, np.uint8).reshape(efx.SKY_HEIGHT, efx.SKY_WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    camera = SkyCamera()

    def both(dx, dy):
        sky, which = image(camera, dx, dy)
        colour, on = cpm.image(camera, dx, dy, altitude, layer / 255.0, background=sky)
        return colour, np.where(on, which, -1)

    colour, which = both(0, 0)
    stable = which >= 0
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        c, w = both(dx, dy)
        stable &= (w == which) & (np.max(np.abs(c - colour), axis=2) <= 2.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    counts = {"clouds over the dome": int(np.sum(stable & (which == 0))),
              "clouds over the sun sprite": int(np.sum(stable & (which == 1)))}
    return pm.compare(counts, got, want, stable & (which >= 0) & (which <= 1), pm.MIN_POINTS, pm.TOLERANCE)


def main(path, mix=None, scroll=None, shader=None):
    frame = np.fromfile(path, np.uint8).reshape(efx.SKY_HEIGHT, efx.SKY_WIDTH, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    camera = SkyCamera()
    colour, which = image(camera, 0, 0, mix, scroll, shader)
    centre = image.coords
    spread = np.zeros(which.shape)
    stable = np.ones(which.shape, bool)
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        c, w = image(camera, dx, dy, mix, scroll, shader)
        stable &= (w == which) & (np.max(np.abs(c - colour), axis=2) <= 2.0 / 255)
        if scroll is not None:
            step = np.abs(image.coords - centre)
            step[..., 0] = np.minimum(step[..., 0], 1 - step[..., 0])   # u wraps
            spread = np.maximum(spread, np.nan_to_num(np.max(step, axis=-1), nan=1.0))
    if scroll is not None:
        # Where the texture is minified the device filters a smaller level:
        # its texels (twice the coordinates' change across the pixel, at
        # least one texel of level 0) must keep clear of the borders too.
        size = np.maximum(1 / 16, 4 * spread)
        tu, tv = centre[..., 0], centre[..., 1]
        # The borders: the quadrants' and, the texture wrapping, its edges.
        gap = np.minimum(np.minimum(np.minimum(tu, 1 - tu), np.abs(tu - 0.5)),
                         np.minimum(np.minimum(tv, 1 - tv), np.abs(tv - 0.5)))
        stable &= ~((which == 0) & ~(gap >= size))
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    counts = {"dome": int(np.sum(stable & (which == 0)))}
    if shader is None or 'scale' not in shader:
        counts["sun sprite"] = int(np.sum(stable & (which == 1)))
    return pm.compare(counts, got, want, stable & ((which == 0) | (which == 1)), pm.MIN_POINTS, pm.TOLERANCE)


def point_lit(position, normal, lights):
    """A vertex's colour (0..1, before the texture) under the map lights of
    the Light chunk, as the device's vertex lighting has them: every light
    whose reach (a cube of half side far around it) meets the model adds
    its second colour (the same colour and intensity, code x 0.234375 - 30)
    as ambient; a point light adds its colour x max(N.L, 0) x 1 / (a0 + a1 d
    + a2 d^2) with a0 = a2 = 0 and a1 = 32 / far, within its range (d below
    far); the sum clamped to 0..1."""
    total = np.zeros(3)
    for x, y, z, _, far, r, g, b, code in lights:
        colour = np.array([r, g, b]) / 255.0 * (code * 0.234375 - 30.0)
        total = total + colour
        to = np.array([x, y, z], float) - position
        d = float(np.linalg.norm(to))
        if d < far:
            total = total + colour * max(0.0, float(normal @ to) / d) / (32.0 / far * d)
    return np.clip(total, 0.0, 1.0)


def lit_box_faces():
    """(triangles of (corner, vertex colour) triples) of the lit box: the
    faces of env_pixel_fixtures.py box_faces at LIT_BOX_AT, the writer's
    vertex order (the corners reversed) and triangles (0, 1, 2), (0, 2, 3);
    the texture modulated by the colour lit at each vertex."""
    texel = np.array(fx.TEXTURE_RGB) / 255.0
    at = np.array(efx.LIT_BOX_AT)
    h = efx.LIT_BOX_HALF
    lo = at + np.array([-h, -h, -efx.LIT_BOX_HEIGHT])
    hi = at + np.array([h, h, 0.0])
    # The lights whose reach meets the box.
    lights = [l for l in efx.MAP_LIGHTS + [efx.LIT_LIGHT]
              if np.all(np.array(l[:3]) - l[4] <= hi) and np.all(np.array(l[:3]) + l[4] >= lo)]
    print("lights in reach: %d" % len(lights))
    tris = []
    for _, corners, normal in efx.box_faces(efx.LIT_BOX_HALF, efx.LIT_BOX_HEIGHT):
        p = [np.array(c, float) + at for c in corners[::-1]]
        c = [texel * point_lit(q, np.array(normal, float), lights) for q in p]
        tris += [((p[0], c[0]), (p[1], c[1]), (p[2], c[2])), ((p[0], c[0]), (p[2], c[2]), (p[3], c[3]))]
    return tris


def with_water(path, fogged=False, lit=False):
    frame = np.fromfile(path, np.uint8).reshape(efx.SKYWATER_HEIGHT, efx.SKYWATER_WIDTH, 4)
    got = frame[..., 2::-1].astype(float)
    camera = pm.Camera(efx.SKYWATER_EYE, efx.SKYWATER_TARGET, efx.SKYWATER_WIDTH, efx.SKYWATER_HEIGHT)
    surface = np.array([(efx.WATER_SURFACE >> s) & 255 for s in (16, 8, 0)]) / 255.0
    water = rgb565(*efx.SKY0[1:4]) * surface

    def both(dx, dy):
        sky, which = image(camera, dx, dy)
        d = camera.rays(dx, dy)
        with np.errstate(divide='ignore', invalid='ignore'):
            t = (-efx.WATER_LEVEL - camera.eye[2]) / d[..., 2]
        t = np.where(t > 0, t, np.inf)
        at = camera.eye[:2] + np.where(np.isfinite(t), t, 0)[..., None] * d[..., :2]
        radius = np.where(np.isfinite(t), np.hypot(at[..., 0], at[..., 1]), np.inf)
        # The disc (radius R, its rim a polygon of 23 sides) around the
        # eye's place; between the polygon's sides and the circle it is
        # not known which shows.
        on = radius < R * math.cos(math.pi / 23)
        rim = ~on & (radius <= R)
        colour = np.where(on[..., None], water, sky)
        if fogged:
            # The device's linear fog over the water and the dome: f =
            # clamp((end - z) / (end - start)), z the view depth.
            fr, fg, fb, start, end = efx.FOG_WATER[:5]
            z = np.where(on, t, np.where(np.isfinite(image.depth), image.depth, 0)) * (d @ camera.fwd)
            f = np.clip((end - z) / (end - start), 0, 1)[..., None]
            colour = f * colour + (1 - f) * np.array([fr, fg, fb]) / 255.0
        which = np.where(on, 3, np.where(rim, 4, which))
        if lit:
            # The box in front of the water and the sky: the vertex colours
            # interpolated by the ray's barycentric weights (the device
            # interpolates in perspective).
            depth = np.where(on, t, np.where(np.isfinite(image.depth), image.depth, np.inf))
            for (a, ca), (b, cb), (e, ce) in lit_box_faces():
                hit, u, v = pm.tri_hits_uv(camera.eye, d, a, b, e)
                near = hit < depth
                c = (1 - u - v)[..., None] * ca + u[..., None] * cb + v[..., None] * ce
                depth = np.where(near, hit, depth)
                colour = np.where(near[..., None], c, colour)
                which = np.where(near, 5, which)
        return colour, which

    colour, which = both(0, 0)
    stable = np.ones(which.shape, bool)
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        c, w = both(dx, dy)
        stable &= (w == which) & (np.max(np.abs(c - colour), axis=2) <= 2.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    counts = {"water": int(np.sum(stable & (which == 3))), "sky dome": int(np.sum(stable & (which == 0)))}
    compared = (which == 0) | (which == 3)
    if lit:
        counts["lit box"] = int(np.sum(stable & (which == 5)))
        compared |= which == 5
    return pm.compare(counts, got, want, stable & compared, pm.MIN_POINTS, pm.TOLERANCE)


GROUND_NEAR = 3000.0


def with_ground(path, layers, clock):
    """The ground map's frame (env_pixel_fixtures.py sky_ground_desc), 256 x
    128 from SKYGROUND_EYE: the sky of the fixed path; the plain water (as
    for water) on the plane z = -150; in front of it the plateau's flat
    ground at z = PLATEAU_Z, west of the cliff, in the first layer's colour
    (as the fixture's reader decoded the stored blocks) under the white
    ambient light of intensity 255 / 256; and on the plateau the overlay: a
    circle of radius r at SKYGROUND_OVERLAY lifted 0.5 units, textured with
    the one-colour texture of pixel_fixtures.py, its colour alpha 200
    pulsing (amplitude 0.5, phase 0, frequency 0.5) at the clock, a =
    round((1 - (cos(2 pi f (phase + t)) + 1) x amplitude / 2) x 200) / 255,
    blended over the ground as texel x a + ground x (1 - a). Not compared:
    the ground beyond GROUND_NEAR from the camera (the device filters the
    layer's smaller levels there), within 8 units of a cell's edge (the
    seams between the cells' texture tiles), within 200 units of the cliff
    (its lighting there follows the cliff's slope) or of the terrain's
    edges; the overlay's rim (its ground mesh covers whole cells around the
    circle); the water's disc rim and the water near the cliff."""
    w, h = efx.SKYWATER_WIDTH, efx.SKYWATER_HEIGHT
    frame = np.fromfile(path, np.uint8).reshape(h, w, 4)
    got = frame[..., 2::-1].astype(float)
    with open(layers) as f:
        layer = np.array([float(v) for v in f.readline().split()])
    ground = np.floor(layer * 255 / 256) / 255.0
    camera = pm.Camera(efx.SKYGROUND_EYE, efx.SKYGROUND_TARGET, w, h)
    surface = np.array([(efx.WATER_SURFACE >> s) & 255 for s in (16, 8, 0)]) / 255.0
    water = rgb565(*efx.SKY0[1:4]) * surface
    alpha = round((1 - (math.cos(2 * math.pi * 0.5 * clock) + 1) * 0.5 * 0.5) * 200) / 255.0
    print("overlay alpha %d" % round(alpha * 255))
    texel = np.array(fx.TEXTURE_RGB) / 255.0
    x0, y0, x1, y1 = efx.SKYGROUND_RECT
    cx, cy, r = efx.SKYGROUND_OVERLAY

    def plane(d, z):
        with np.errstate(divide='ignore', invalid='ignore'):
            t = (z - camera.eye[2]) / d[..., 2]
        t = np.where(t > 0, t, np.inf)
        at = camera.eye[:2] + np.where(np.isfinite(t), t, 0)[..., None] * d[..., :2]
        return t, at

    def both(dx, dy):
        sky, which = image(camera, dx, dy)
        d = camera.rays(dx, dy)
        t, at = plane(d, -efx.WATER_LEVEL)
        radius = np.where(np.isfinite(t), np.hypot(at[..., 0], at[..., 1]), np.inf)
        on = radius < R * math.cos(math.pi / 23)
        rim = ~on & (radius <= R)
        # The water by the cliff and the terrain's east and west edges.
        rim |= on & (at[..., 0] > efx.CLIFF[0] - 200) & (at[..., 0] < efx.CLIFF[1] + 100)
        rim |= on & (np.abs(at[..., 0] - x0) < 200) & (at[..., 1] > y0 - 200) & (at[..., 1] < y1 + 200)
        colour = np.where(on[..., None], water, sky)
        which = np.where(rim, 4, np.where(on, 3, which))
        tp, p = plane(d, efx.PLATEAU_Z)
        px, py = p[..., 0], p[..., 1]
        hit = np.isfinite(tp) & (px >= x0 - 200) & (px <= efx.CLIFF[1]) & (py >= y0 - 200) & (py <= y1 + 200)
        # The ground near the camera only: farther off the device filters
        # the layer's smaller levels, whose colours the fixture's reader
        # does not decode.
        sure = (px >= x0 + 200) & (px <= efx.CLIFF[0] - 200) & (py <= y1 - 200)
        sure &= np.hypot(px - camera.eye[0], py - camera.eye[1]) < GROUND_NEAR
        # The seams between the cells' texture tiles.
        gx, gy = np.mod(px - x0, 96.0), np.mod(py - y0, 96.0)
        seam = (np.minimum(gx, 96 - gx) < 8) | (np.minimum(gy, 96 - gy) < 8)
        near = np.hypot(px - cx, py - cy)
        inside = near <= r - 20
        blended = texel * alpha + ground * (1 - alpha)
        colour = np.where((hit & inside)[..., None], blended, np.where(hit[..., None], ground, colour))
        kind = np.where(inside, 7, np.where(near <= r + 200, 4, 6))
        which = np.where(hit, np.where(sure & ~seam, kind, 4), which)
        return colour, which

    colour, which = both(0, 0)
    stable = np.ones(which.shape, bool)
    for dx, dy in ((-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
        c, k = both(dx, dy)
        stable &= (k == which) & (np.max(np.abs(c - colour), axis=2) <= 2.0 / 255)
    want = np.floor(np.clip(colour, 0, 1) * 255 + 0.5)
    names = {0: "sky dome", 3: "water", 6: "ground", 7: "overlay"}
    counts = {name: int(np.sum(stable & (which == k))) for k, name in names.items()}
    compared = np.isin(which, list(names))
    return pm.compare(counts, got, want, stable & compared, pm.MIN_POINTS, pm.TOLERANCE)


def reflection(with_box, without_box, width, height):
    """The reflection target read back with the box among the extra models
    and without: the pixels that differ must be those where the camera
    mirrored in the water plane (eye and target; the up direction kept)
    sees the box (env_pixel_fixtures.py box_faces at REFLECT_BOX), at the
    points whose four corners agree."""
    a = np.fromfile(with_box, np.uint8).reshape(height, width, 4)[..., :3].astype(float)
    b = np.fromfile(without_box, np.uint8).reshape(height, width, 4)[..., :3].astype(float)
    plane = -efx.WATER_LEVEL
    eye = np.array(efx.SKYWATER_EYE)
    target = np.array(efx.SKYWATER_TARGET)
    eye[2], target[2] = 2 * plane - eye[2], 2 * plane - target[2]
    camera = pm.Camera(eye, target, width, height)
    lo = np.array(efx.REFLECT_BOX) + np.array([-efx.BOX_HALF, -efx.BOX_HALF, -efx.BOX_HEIGHT])
    hi = np.array(efx.REFLECT_BOX) + np.array([efx.BOX_HALF, efx.BOX_HALF, 0.0])

    def hits(dx, dy):
        d = camera.rays(dx, dy)
        with np.errstate(divide='ignore', invalid='ignore'):
            t1 = (lo - camera.eye) / d
            t2 = (hi - camera.eye) / d
        near = np.nanmax(np.minimum(t1, t2), axis=-1)
        far = np.nanmin(np.maximum(t1, t2), axis=-1)
        return (far >= near) & (far > 0)

    box = hits(0, 0)
    stable = np.ones(box.shape, bool)
    for dx, dy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        stable &= hits(dx, dy) == box
    changed = np.max(np.abs(a - b), axis=2) > 6
    inside, outside = stable & box, stable & ~box
    print("  box: %d sample points, elsewhere: %d" % (int(inside.sum()), int(outside.sum())))
    status = 0
    if inside.sum() < pm.MIN_POINTS or outside.sum() < pm.MIN_POINTS:
        print("  too few sample points")
        status = 1
    missing, extra = inside & ~changed, outside & changed
    for name, mask in (("the box not shown", missing), ("changed away from the box", extra)):
        if mask.any():
            y, x = np.argwhere(mask)[0]
            print("  %s at %d points, the first (%d, %d)" % (name, int(mask.sum()), x, y))
            status = 1
    return status


def on_grid(v, bits):
    """Whether bytes are (within 1) the expansion of a level of a channel of
    bits."""
    top = (1 << bits) - 1
    return np.abs(v - np.round(np.round(v * top / 255.0) * 255.0 / top)) <= 1


def cache(level0, level1, tga):
    from PIL import Image
    source = np.asarray(Image.open(tga).convert('RGB'), float)
    n = source.shape[0]
    got0 = np.fromfile(level0, np.uint8).reshape(n, n, 4)[..., 2::-1].astype(float)
    got1 = np.fromfile(level1, np.uint8).reshape(n // 2, n // 2, 4)[..., 2::-1].astype(float)
    status = 0
    step = np.array([255 / 31.0, 255 / 63.0, 255 / 31.0])
    grid = on_grid(got0[..., 0], 5) & on_grid(got0[..., 1], 6) & on_grid(got0[..., 2], 5)
    near = np.all(np.abs(got0 - source) <= step, axis=2)
    bad = ~(grid & near)
    for y, x in list(zip(*np.nonzero(bad)))[:10]:
        print("texel (%d, %d): got %s, the file has %s" % (x, y, got0[y, x].tolist(), source[y, x].tolist()))
    if bad.any():
        print("%d of %d texels of level 0 are no 16-bit level next to the file's colour" % (int(bad.sum()), n * n))
        status = 1
    grid = on_grid(got1[..., 0], 5) & on_grid(got1[..., 1], 6) & on_grid(got1[..., 2], 5)
    if not grid.all():
        print("%d texels of level 1 are not 16-bit colours" % int((~grid).sum()))
        status = 1
    print("level 0: %d texels, largest change from the file %d" % (n * n, int(np.max(np.abs(got0 - source)))))
    return status


if __name__ == "__main__":
    if sys.argv[1] == 'cache':
        sys.exit(cache(*sys.argv[2:5]))
    if sys.argv[1] == 'water':
        sys.exit(with_water(sys.argv[2]))
    if sys.argv[1] == 'ground':
        sys.exit(with_ground(sys.argv[2], sys.argv[3], float(sys.argv[4])))
    if sys.argv[1] == 'lit':
        sys.exit(with_water(sys.argv[2], lit=True))
    if sys.argv[1] == 'fog':
        sys.exit(with_water(sys.argv[2], True))
    if sys.argv[1] == 'reflection':
        sys.exit(reflection(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])))
    if sys.argv[1] == 'scroll':
        sys.exit(main(sys.argv[2], scroll=float(sys.argv[3])))
    if sys.argv[1] == 'clouds':
        sys.exit(with_clouds(sys.argv[2], float(sys.argv[3]), float(sys.argv[4])))
    if sys.argv[1] == 'inner':
        sys.exit(main(sys.argv[2], None, float(sys.argv[4]),
                      {'height': 0.0, 'offset': 0.0, 'haze': 0, 'scale': float(sys.argv[3])}))
    if sys.argv[1] == 'shader':
        first, weight, height, offset, haze, shift = sys.argv[3:9]
        sys.exit(main(sys.argv[2], None if first == 'one' else (first == '-1', float(weight)),
                      None if shift == 'none' else float(shift),
                      {'height': float(height), 'offset': float(offset), 'haze': int(haze, 0)}))
    if sys.argv[1] == 'mix':
        sys.exit(main(sys.argv[2], (sys.argv[3] == '-1', float(sys.argv[4]))))
    sys.exit(main(sys.argv[1]))
