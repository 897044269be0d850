"""The numpy model of a frame of a generated world (Tools/MapWorld.py): the
camera's rays (map_view_model.py) against the terrain's height field on its
cells' triangle split (a cell's north-east to south-west diagonal), the
props' boxes and the shore's strip (Engine/Map/Tests/Shore/shore_model.py);
a ray that meets none of them shows the clear colour.

    world_frame_model.py FRAME JSON LAYER...

FRAME: the captured back buffer (B, G, R, A bytes, rows from the top).
JSON: eye, target, up, fov, width, height, clear (0xAARRGGBB), rect, heights
(rows from the north edge), surface (the samples' layer indices), layers
(each layer's colour as its stored blocks decode), boxes ([x0, y0, z0, x1,
y1, z1] of the props' boxes), box_grey (the boxes' texture), shore (the
shore's one chain), shore_texture ([side, [r, g, b]] of its one-colour
texture), shore_clock and shore_colour (the shores' wave clock and chains'
colour at the capture).
LAYER: each layer's file as the client wrote it back on loading (its
re-coded levels, variant tiles and average colour), in the layers' order.

The environment's only light is a white ambient one: a box shows its
texture's grey and a ray that meets nothing the clear colour, each within 3
units; a terrain point shows its layer's re-coded colours within 3 units
(the terrain's light image blends between two equal whites here), and
where its texel footprint reaches the coarsest level of the layers' shared
tile picture, those colours mixed with the picture's grey empty tile by as
much as the bilinear filter reaches across the quadrant's margin there
(coarse()). Each layer is judged on flat and on sloped ground (the heights
step by 16 over 96-unit cells: flat cells and 1-in-6 slopes). A terrain
point is judged only within LAYER_DISTANCE of the eye and where every
sample within BLEND cells has one layer (the layers
blend across their boundary); a box point only where it stands more than
LOD_MARGIN above or below the ground (the drawn terrain's simplified levels
differ from the samples by up to that); a pixel only EDGE pixels away from
the terrain's silhouette against the clear colour and where the rays a
little off its centre meet the same surface. Exit status 0 when every
judged pixel passes and each kind (clear, box, both layers, flat and
sloped ground, the shore over ground of the finer levels) has at least
MIN_POINTS.

The shore's strip shows its two wave layers blended in turn over what lies
behind it, each the texture's colour times the chains' colour at the
strip's vertex alpha times the layer's wave alpha (shore_pixel_model.py's
wave curve at the clock), within 3 units; it is judged where it stands
more than LOD_MARGIN above the ground, over one layer's ground or the
clear colour, where a ray meets it once and where its alpha changes little
across the pixel."""

import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'Tools'))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'Tests', 'Shore'))
import map_view_model as mv  # noqa: E402
import shore_model  # noqa: E402
import shore_pixel_model as sp  # noqa: E402
import TerrainTexture as TT  # noqa: E402

STEP = 96.0
BLEND = 2.5          # cells around a point that must share its layer
MARCH = 8.0          # the height field march's step (units)
LOD_MARGIN = 48.0    # the height a drawn terrain level may differ by
EDGE = 2             # pixels kept from the terrain's silhouette against the clear colour
FLAT, SLOPED = 0.01, 0.1   # the ground's two slopes (rise over run): flat cells and 1-in-6 ones
LAYER_DISTANCE = 3000.0
TOLERANCE = 3
MIN_POINTS = 40
CLEAR, MIXED, BOX, SHORE = -1, -2, 10, 11
SHORE_CELL = 3072.0  # the shores' map cells, from the rectangle's corner
SHORE_SMOOTH = 0.03  # how much the strip's alpha may change across a judged pixel


class Ground:
    def __init__(self, heights, surface, rect):
        # The vertex grid: the samples, the last row and column repeated.
        self.h = np.pad(np.array(heights, float), ((0, 1), (0, 1)), mode='edge')
        self.s = np.array(surface)
        self.rect = rect

    def inside(self, x, y):
        r = self.rect
        return (x >= r[0]) & (x <= r[2]) & (y >= r[1]) & (y <= r[3])

    def altitude(self, x, y):
        fx = (x - self.rect[0]) / STEP
        fy = (self.rect[3] - y) / STEP
        rows, cols = self.h.shape[0] - 2, self.h.shape[1] - 2
        c = np.clip(np.floor(fx).astype(int), 0, cols)
        r = np.clip(np.floor(fy).astype(int), 0, rows)
        u, v = fx - c, fy - r
        h00, h10 = self.h[r, c], self.h[r, c + 1]
        h01, h11 = self.h[r + 1, c], self.h[r + 1, c + 1]
        first = h00 + (h10 - h00) * u + (h01 - h00) * v
        second = h11 + (h01 - h11) * (1 - u) + (h10 - h11) * (1 - v)
        return np.where(u + v <= 1, first, second)

    def grade(self, x, y):
        """The slope (rise over run) of the triangle under each point."""
        e = 0.01
        gx = (self.altitude(x + e, y) - self.altitude(x - e, y)) / (2 * e)
        gy = (self.altitude(x, y + e) - self.altitude(x, y - e)) / (2 * e)
        return np.hypot(gx, gy)

    def layer(self, x, y):
        """The layer every sample within BLEND cells of the point has, or
        MIXED."""
        c0 = (x - self.rect[0]) / STEP
        r0 = (self.rect[3] - y) / STEP
        rows, cols = self.s.shape
        out = np.full(x.shape, MIXED)
        for k in np.ndindex(x.shape):
            lo_c, hi_c = max(int(np.ceil(c0[k] - BLEND)), 0), min(int(np.floor(c0[k] + BLEND)), cols - 1)
            lo_r, hi_r = max(int(np.ceil(r0[k] - BLEND)), 0), min(int(np.floor(r0[k] + BLEND)), rows - 1)
            patch = self.s[lo_r:hi_r + 1, lo_c:hi_c + 1]
            if patch.size and (patch == patch.flat[0]).all():
                out[k] = patch.flat[0]
        return out


def ground_hits(eye, d, ground, far):
    """Distance along each ray to its first point at or below the ground
    inside the rectangle (inf: none)."""
    shape = d.shape[:2]
    d = d.reshape(-1, 3)
    hit = np.full(len(d), np.inf)
    r = ground.rect
    # The rays still marching, by index. A ray outside the rectangle on a
    # side its direction leaves by stays outside at every later step (its
    # coordinate there moves away monotonically, rounding included), so it
    # can never meet the ground and stops marching: the march ends once
    # every ray has met the ground or left, instead of at far.
    live = np.arange(len(d))
    dx, dy = d[:, 0], d[:, 1]
    t = 0.0
    while t < far and len(live):
        t += MARCH
        p = eye + t * d[live]
        below = ground.inside(p[:, 0], p[:, 1]) & (p[:, 2] >= ground.altitude(p[:, 0], p[:, 1]))
        hit[live[below]] = t
        x, y, ex, ey = p[:, 0], p[:, 1], dx[live], dy[live]
        gone = (((x < r[0]) & (ex <= 0)) | ((x > r[2]) & (ex >= 0)) |
                ((y < r[1]) & (ey <= 0)) | ((y > r[3]) & (ey >= 0)))
        live = live[~(below | gone)]
    # Bisection between the last point above and the first below.
    found = np.isfinite(hit)
    lo, hi = hit[found] - MARCH, hit[found]
    dd = d[found]
    for _ in range(24):
        mid = (lo + hi) / 2
        p = eye + mid[:, None] * dd
        below = p[:, 2] >= ground.altitude(p[:, 0], p[:, 1])
        hi = np.where(below, mid, hi)
        lo = np.where(below, lo, mid)
    hit[found] = hi
    return hit.reshape(shape)


def box_hits(eye, d, box):
    """Distance along each ray to its entry into the box (inf: none)."""
    lo = np.array(box[:3], float)
    hi = np.array(box[3:], float)
    with np.errstate(divide='ignore', invalid='ignore'):
        a = (lo - eye) / d
        b = (hi - eye) / d
    t0 = np.nanmax(np.minimum(a, b), axis=2)
    t1 = np.nanmin(np.maximum(a, b), axis=2)
    return np.where((t0 <= t1) & (t0 > 0), t0, np.inf)


def shore_triangles(camera, scene):
    """The shore's strip triangles the device draws (clockwise on the
    screen), cell by cell as the shores build them:
    [(a, b, c, vertex alphas, v coordinates)]."""
    side = scene['shore_texture'][0]
    r = scene['rect']
    out = []
    for x0 in np.arange(r[0], r[2], SHORE_CELL):
        for y0 in np.arange(r[1], r[3], SHORE_CELL):
            built = shore_model.strip(scene['shore'], (x0, y0, x0 + SHORE_CELL, y0 + SHORE_CELL), side, side)
            if built is None:
                continue
            verts, idx = built
            for k in range(0, len(idx), 3):
                tri = [verts[i] for i in idx[k:k + 3]]
                sc = [camera.screen(t[:3]) for t in tri]
                cross = (sc[1][0] - sc[0][0]) * (sc[2][1] - sc[0][1]) - (sc[1][1] - sc[0][1]) * (sc[2][0] - sc[0][0])
                if cross <= 0:
                    continue
                out.append(tuple(np.array(t[:3]) for t in tri) + (tuple((t[3] >> 24) / 255.0 for t in tri),))
    return out


def image(camera, scene, ground, tris, dx, dy):
    """Each pixel's label (CLEAR, MIXED, a layer index, BOX or SHORE),
    colour (0..255; behind the shore the colour behind it), the ground point
    its ray meets (nan: none), the label behind the shore and the shore
    strip's vertex alpha (nan: no strip in front)."""
    d = camera.rays(dx, dy)
    eye = camera.eye
    t_ground = ground_hits(eye, d, ground, scene['far'])
    t_box = np.full(t_ground.shape, np.inf)
    for box in scene['boxes']:
        t_box = np.minimum(t_box, box_hits(eye, d, box))
    label = np.full(t_ground.shape, CLEAR)
    colour = np.broadcast_to(mv_rgb(scene['clear']), d.shape).copy()
    on_ground = np.isfinite(t_ground) & (t_ground < t_box)
    p = eye + t_ground[on_ground][:, None] * d[on_ground]
    layers = ground.layer(p[:, 0], p[:, 1])
    # The distant chunks' coarser textures blend the layers over wider
    # strips: only ground within LAYER_DISTANCE is judged.
    layers = np.where(t_ground[on_ground] <= LAYER_DISTANCE, layers, MIXED)
    label[on_ground] = layers
    layer_rgb = np.array(scene['layers'], float) * 255.0 / 256.0
    colour[on_ground] = np.where((layers >= 0)[:, None], layer_rgb[np.maximum(layers, 0)], 0)
    on_box = np.isfinite(t_box) & (t_box <= t_ground)
    label[on_box] = BOX
    colour[on_box] = float(scene['box_grey'])
    # Where a box meets the ground the drawn terrain's simplified distant
    # levels may stand higher or lower than the samples: points of a box
    # within LOD_MARGIN of the ground, above or below, are not judged.
    near_box = np.isfinite(t_box)
    q = eye + np.where(near_box, t_box, 0.0)[..., None] * d
    clearance = ground.altitude(q[..., 0], q[..., 1]) - q[..., 2]
    label[near_box & (np.abs(clearance) < LOD_MARGIN)] = MIXED
    points = np.full(d.shape, np.nan)
    points[on_ground] = p
    # The shore strip in front of the ground and the boxes: judged where it
    # stands more than LOD_MARGIN above the ground (the strip runs into the
    # ground towards its outer edge) and over what the model knows.
    t_shore = np.full(t_ground.shape, np.inf)
    t_last = np.full(t_ground.shape, -np.inf)
    alpha = np.full(t_ground.shape, np.nan)
    for a, b, c, al in tris:
        t, u, v = sp.hits(eye, d, a, b, c)
        near = t < t_shore
        t_shore = np.where(near, t, t_shore)
        t_last = np.where(np.isfinite(t), np.maximum(t_last, t), t_last)
        alpha = np.where(near, (1 - u - v) * al[0] + u * al[1] + v * al[2], alpha)
    on_shore = np.isfinite(t_shore) & (t_shore < t_ground) & (t_shore < t_box)
    alpha[~on_shore] = np.nan
    q = eye + np.where(on_shore, t_shore, 0.0)[..., None] * d
    clearance = ground.altitude(q[..., 0], q[..., 1]) - q[..., 2]
    behind = label.copy()
    label[on_shore] = np.where(clearance[on_shore] > LOD_MARGIN, SHORE, MIXED)
    # The boxes are drawn after the shore.
    label[on_shore & (behind == BOX)] = MIXED
    # A ray through both sides of the loop blends the far side too.
    label[on_shore & (t_last > t_shore + 1.0)] = MIXED
    return label, colour, points, behind, alpha


# The shared tile picture of the layers: 256-texel tiles (the empty tile 0,
# then the layers; the unused tiles stay empty), 6 levels; a cell samples a
# 111-texel quadrant of its layer's tile inset by an 8.5-texel margin. The
# empty tile is transparent grey (RGB565 red 16, green 32, blue 16); with two
# layers every tile's neighbour on each side is an empty one.
QUADRANT_TEXELS = 111.0
EMPTY_GREY = TT._expand565(16 << 11 | 32 << 5 | 16).astype(float)
# At level 5 a tile is 8 texels and the margin 8.5 / 32 texel: the bilinear
# filter gives the neighbouring tile's texel a weight of up to
# 0.5 - 8.5 / 32 on each axis, 1 - (1 - that)^2 at a quadrant's corner. At
# level 4 the margin (8.5 / 16) keeps the filter inside the tile.
EMPTY_BLEED = 1.0 - (0.5 + 8.5 / 32) ** 2
# Level 5 enters the filter above a level of detail of 4; the estimate from
# neighbouring pixels' ground points may differ from the device's by half a
# level.
COARSE_LOD = 3.5


def coarse(points):
    """Pixels whose ground point's texel footprint may reach the shared tile
    picture's coarsest level: the distance to the neighbouring pixels'
    ground points (the larger of the two axes, forward or else backward
    differences) times the quadrant's texels per unit, as a level of detail
    above COARSE_LOD. A pixel without neighbours on the ground counts as
    fine."""
    def step(axis):
        fwd = np.full(points.shape[:2], np.nan)
        back = np.full(points.shape[:2], np.nan)
        diff = np.linalg.norm(np.diff(points, axis=axis), axis=2)
        if axis == 0:
            fwd[:-1], back[1:] = diff, diff
        else:
            fwd[:, :-1], back[:, 1:] = diff, diff
        return np.where(np.isnan(fwd), back, fwd)
    footprint = np.fmax(step(0), step(1)) * QUADRANT_TEXELS / STEP
    with np.errstate(divide='ignore', invalid='ignore'):
        lod = np.log2(footprint)
    return np.nan_to_num(lod, nan=-np.inf) > COARSE_LOD


def mv_rgb(argb):
    return np.array([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255], float)


def recoded_span(path):
    """The per-channel span of the colours of a layer file as the client
    wrote it back: the variant tiles' texels at every level and the
    average colour."""
    info = TT.parse_bloated(open(path, 'rb').read())
    colours = [TT._expand565(info['average'])[None, :]]
    for level in range(info['variant']['levels']):
        side = 128 >> level
        texels = TT.decode_level(info['variant']['level_data'][level], side, side, 'DXT3')
        colours.append(texels[..., :3].reshape(-1, 3))
    colours = np.concatenate(colours).astype(float)
    return colours.min(axis=0), colours.max(axis=0)


def span_distance(got, lo, hi):
    """Each pixel's largest channel distance from the span [lo, hi]."""
    return np.max(np.maximum(lo - got, 0) + np.maximum(got - hi, 0), axis=2)


def main(frame_path, json_path, *layer_files):
    scene = json.load(open(json_path))
    w, h = scene['width'], scene['height']
    frame = np.fromfile(frame_path, np.uint8).reshape(h, w, 4)
    got = frame[..., 2::-1].astype(float)   # B, G, R -> R, G, B
    camera = mv.Camera(scene['eye'], scene['target'], scene['up'], scene['fov'], w, h)
    ground = Ground(scene['heights'], scene['surface'], scene['rect'])
    tris = shore_triangles(camera, scene)
    label, want, points, behind, alpha = image(camera, scene, ground, tris, 0, 0)
    stable = label != MIXED
    for dx, dy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        other, _, _, other_behind, other_alpha = image(camera, scene, ground, tris, dx, dy)
        stable &= (other == label) & (other_behind == behind)
        # The strip's alpha falls to 0 across it: its pixels are judged where
        # the alpha changes little across the pixel.
        stable &= ~(label == SHORE) | (np.abs(other_alpha - alpha) <= SHORE_SMOOTH)
    # The terrain's silhouette against the clear colour: EDGE pixels either
    # side are not judged.
    clear = label == CLEAR
    edge = np.zeros_like(clear)
    for k in range(1, EDGE + 1):
        edge[:-k] |= clear[:-k] != clear[k:]
        edge[k:] |= clear[k:] != clear[:-k]
    stable &= ~edge
    exact = stable & ((label == CLEAR) | (label == BOX))
    groups = [('clear', stable & (label == CLEAR)), ('box', stable & (label == BOX))]
    status = mv.report(groups, got, np.floor(want + 0.5), exact, MIN_POINTS, TOLERANCE)
    # The layers: each judged terrain point shows its layer as the client
    # re-coded it on loading (the variant tiles it draws from, and the
    # average colour of its last level), lit by the white ambient light
    # alone (both ends of the light image's blend are that white), within
    # TOLERANCE of its layer's span of those colours; where the shared tile
    # picture's coarsest level is sampled, of that span mixed with the empty
    # tile's grey by at most EMPTY_BLEED (see coarse()).
    spans = [recoded_span(path) for path in layer_files]
    far = coarse(points)
    grade = np.full(label.shape, np.nan)
    on_ground = ~np.isnan(points[..., 0])
    grade[on_ground] = ground.grade(points[on_ground][:, 0], points[on_ground][:, 1])
    slopes = {'flat': grade < FLAT, 'sloped': grade >= SLOPED}
    for i, (lo, hi) in enumerate(spans):
        mask = stable & (label == i)
        n = int(mask.sum())
        pure = span_distance(got, lo, hi)
        mixed = np.min([span_distance(got, lo + w * (EMPTY_GREY - lo), hi + w * (EMPTY_GREY - hi))
                        for w in np.linspace(0.0, EMPTY_BLEED, 84)], axis=0)
        bad = mask & (np.where(far, mixed, pure) > TOLERANCE)
        tinted = mask & far & (pure > TOLERANCE)
        print('  layer %d (%s..%s): %d sample points (%d on the coarsest level, %d of them mixed with the empty '
              'tile), %d not of its colour; %s' %
              (i, lo.astype(int).tolist(), hi.astype(int).tolist(), n, int((mask & far).sum()), int(tinted.sum()),
               int(bad.sum()), ', '.join('%d %s' % (int((mask & m).sum()), k) for k, m in slopes.items())))
        for y, x in list(zip(*np.nonzero(bad)))[:8]:
            print('  pixel (%d, %d): got %s%s' % (x, y, got[y, x].astype(int).tolist(),
                                                  ' (coarsest level)' if far[y, x] else ''))
        # Each layer is judged on flat and on sloped ground.
        if n < MIN_POINTS or bad.any() or min(int((mask & m).sum()) for m in slopes.values()) < MIN_POINTS:
            status = 1
    # The shore: its two wave layers (A at the phase of the wave clock, B
    # half a period later), each the texture's colour times the chains'
    # colour (the light's white) at the vertex alpha times the layer's wave
    # alpha, blended in turn over what lies behind the strip.
    period = 1.0 / scene['shore']['frequency']
    clock = scene['shore_clock']
    waves = [sp.wave_alpha(math.fmod(clock / period, 1.0)),
             sp.wave_alpha(math.fmod((clock + period / 2) / period, 1.0))]
    texel = np.array(scene['shore_texture'][1], float) * np.array(scene['shore_colour']) / 255.0

    def composite(lo, hi):
        for wave in waves:
            a = (alpha * wave)[..., None]
            lo, hi = texel * a + lo * (1 - a), texel * a + hi * (1 - a)
        return np.floor(lo + 0.5), np.floor(hi + 0.5)
    # Each judged pixel's distance from the composite over what is behind
    # it: the clear colour; a layer's span; on the coarsest level that span
    # mixed with the empty tile's grey by any weight up to EMPTY_BLEED.
    dist = np.full(label.shape, np.inf)
    clear_rgb = np.broadcast_to(np.floor(mv_rgb(scene['clear']) + 0.5), got.shape)
    dist[behind == CLEAR] = span_distance(got, *composite(clear_rgb, clear_rgb))[behind == CLEAR]
    for i, (slo, shi) in enumerate(spans):
        for w in np.linspace(0.0, EMPTY_BLEED, 42):
            where = (behind == i) & (far | (w == 0.0))
            lo = np.broadcast_to(slo + w * (EMPTY_GREY - slo), got.shape)
            hi = np.broadcast_to(shi + w * (EMPTY_GREY - shi), got.shape)
            dist = np.where(where, np.minimum(dist, span_distance(got, *composite(lo, hi))), dist)
    mask = stable & (label == SHORE) & (behind != MIXED)
    bad = mask & (dist > TOLERANCE)
    n = int(mask.sum())
    print('  shore (clock %.3f, wave alphas %.4f %.4f): %d sample points (%d over the clear colour, %d over fine '
          'ground), %d not of its colour' % (clock, waves[0], waves[1], n, int((mask & (behind == CLEAR)).sum()),
                                            int((mask & (behind >= 0) & ~far).sum()), int(bad.sum())))
    for y, x in list(zip(*np.nonzero(bad)))[:8]:
        print('  pixel (%d, %d): got %s' % (x, y, got[y, x].astype(int).tolist()))
    # The shore is judged over ground of the finer levels, whose colour the
    # model knows within the layers' spans.
    if n < MIN_POINTS or int((mask & (behind >= 0) & ~far).sum()) < MIN_POINTS or bad.any():
        status = 1
    return status


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
