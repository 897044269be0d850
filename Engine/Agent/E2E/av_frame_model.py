#!/usr/bin/env python3
"""A numpy model of the avatar frame device test's captures
(AvFrameE2ETest.cpp), written from the scene's numbers
(av_frame_fixtures.py) and the engine's camera; never from images the
program made.

- Camera: the engine's look-at (r = up x f, u = f x r) and the perspective
  window of a diagonal field of view; Direct3D's pixel (x, y) is lit at
  screen point (x, y).
- Placement: every avatar's box (the model's box about the agent's x, y)
  stands on the ground under the agent: its bottom at the world's
  altitude (MapWorld.World.altitude on the terrain's triangle split).
- Sample points: pixels 2 pixels away from every silhouette edge. Inside a
  box the box's red shows (the lit texture: green and blue within 3 of 0,
  red above them); outside every box the ground shows (not the box's red:
  green or blue beyond 3).

- Distance fade: a box between 4750 and 5000 units from the eye is drawn
  with opacity 255 - round((d - 4750) x 255 x 0.004), its near and far
  faces each blended over what lies behind; beyond 5000 it is not drawn.
- Motion: a long box walking a leg from (x, y) to (tx, ty) at a speed
  (units a second) stands at its start plus the leg's direction times the
  speed times the view clock (ms since both clocks were reset as the leg
  began), never beyond the leg's end. The view clock is paced against the
  server's: each frame the server ticks first (the drift is the server's
  lead; a lag above 1 s is caught up at once, a lead above 10 s dropped),
  then the frame's step is scaled by f / 32 (remainder kept): f is 33 for a
  drift above 250 ms, 31 below -50 ms, else 32, falling from 32 to 0
  between 1250 and 3250 ms without a tick. The agent faces along its leg
  from the leg's start (move mode 1); the shown facing turns from angle 0
  towards it each frame by the difference times 20 / pi a second, at least
  5 radians a second, never past it, and snaps within one degree.
- Blob shadows: each character's circle overlay on the ground darkens it
  by the light record's colour where its texture (a white disc) is white:
  ground x (1 - colour / 255) (check_blobs).
- Projected shadow: the own character's box, seen from the sun, darkens
  the ground by the same colour exactly where the sun's lines through the
  box meet it (check_projected).
- Health bar: a hovered character's bar, 2.25 times its size, stands
  across the view 16 units above its head; its colour is the bar
  texture's filled row plus the enlarged overlay's row (check_bar).
- Removal: the agents removed (message 22) have no box: their place shows
  the ground, the other boxes stand as before.

  av_frame_model.py FOLDER placement WORLD FRAME
  av_frame_model.py FOLDER removal WORLD FRAME AGENT...
  av_frame_model.py FOLDER boxes WORLD FRAME (X Y)...
  av_frame_model.py FOLDER walk WORLD FRAME FRAMES STEP SPEED (X Y TX TY)...
  av_frame_model.py FOLDER fade WORLD FRAME FOV EYE TARGET (X Y ALPHA)...
  av_frame_model.py FOLDER blob WORLD FRAME EYE TARGET COLOUR_A A COLOUR_B B (X Y)... [gone (X Y)...]
  av_frame_model.py FOLDER bar WORLD FRAME EYE TARGET X Y SCALE
  av_frame_model.py FOLDER projected WORLD FRAME EYE TARGET COLOUR_A A COLOUR_B B ELEVATION X Y (X Y)...
FRAME holds the captured frame: 256 x 192 pixels of 4 bytes (B, G, R, A),
top row first. Exit status 0 when every sample point matches.
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import av_frame_fixtures as fx  # noqa: E402

TOLERANCE = 3
EDGE = 2


class Camera:
    def __init__(self, eye, target, fov=fx.FOV):
        self.eye = np.array(eye, float)
        f = np.array(target, float) - self.eye
        self.fwd = f / np.linalg.norm(f)
        r = np.cross(fx.UP, self.fwd)
        self.right = r / np.linalg.norm(r)
        self.up = np.cross(self.fwd, self.right)
        aspect = fx.WIDTH / fx.HEIGHT
        t = math.tan(fov / 2) / math.sqrt(aspect * aspect + 1)
        self.half = (aspect * t, t)

    def rays(self):
        ys, xs = np.mgrid[0:fx.HEIGHT, 0:fx.WIDTH].astype(float)
        x = (2 * xs / fx.WIDTH - 1) * self.half[0]
        y = (1 - 2 * ys / fx.HEIGHT) * self.half[1]
        d = self.fwd[None, None, :] + x[..., None] * self.right + y[..., None] * self.up
        return d / np.linalg.norm(d, axis=2, keepdims=True)


def box_hits(eye, d, lo, hi):
    """True where the rays d from eye enter the axis-aligned box lo..hi."""
    with np.errstate(divide='ignore', invalid='ignore'):
        t0 = (lo[None, None, :] - eye) / d
        t1 = (hi[None, None, :] - eye) / d
    near = np.nanmax(np.minimum(t0, t1), axis=2)
    far = np.nanmin(np.maximum(t0, t1), axis=2)
    return (near <= far) & (far > 0)


def erode(mask, n):
    """True where mask holds over the whole (2n+1)-square around a pixel."""
    out = mask.copy()
    padded = np.pad(mask, n, constant_values=False)
    for dy in range(-n, n + 1):
        for dx in range(-n, n + 1):
            out &= padded[n + dy:n + dy + mask.shape[0], n + dx:n + dx + mask.shape[1]]
    return out


def boxes(world, placed):
    """The world boxes (lo, hi) of the avatars placed at (x, y)."""
    out = []
    for x, y in placed:
        z = world.altitude(x, y)
        out.append((np.array([x - fx.HALF, y - fx.HALF, z - fx.BOX_TOP]), np.array([x + fx.HALF, y + fx.HALF, z])))
    return out


def turned_hits(eye, d, world, x, y, facing):
    """True where the rays d from eye enter the long box of an avatar
    standing at (x, y) and facing the angle facing (radians,
    counter-clockwise from +x): a model's forward is its +y, so the box's
    long (x) axis lies across the facing. The rays are taken into the box's
    own frame."""
    z = world.altitude(x, y)
    angle = facing - math.pi / 2
    c, s = math.cos(angle), math.sin(angle)
    rot = np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]])   # world to box
    local_eye = rot @ (eye - np.array([x, y, z]))
    local_d = d @ rot.T
    lo = np.array([-fx.LONG_HALF, -fx.LONG_WIDTH, -fx.BOX_TOP])
    hi = np.array([fx.LONG_HALF, fx.LONG_WIDTH, 0.0])
    return box_hits(local_eye, local_d, lo, hi)


def read_frame(path):
    raw = np.fromfile(path, np.uint8).reshape(fx.HEIGHT, fx.WIDTH, 4).astype(int)
    return raw[..., 2], raw[..., 1], raw[..., 0]


def check_boxes(frame, world, placed, eye, target):
    """The failures of the frame against the boxes at placed (a list): (x, y)
    a box, (x, y, angle) a long box turned by angle."""
    cam = Camera(eye, target)
    d = cam.rays()
    r, g, b = read_frame(frame)
    failures = []
    covered = np.zeros((fx.HEIGHT, fx.WIDTH), bool)
    hits = [turned_hits(cam.eye, d, world, *p) if len(p) == 3 else box_hits(cam.eye, d, lo, hi)
            for p, (lo, hi) in zip(placed, boxes(world, [p[:2] for p in placed]))]
    for i, hit in enumerate(hits):
        covered |= hit
        inner = erode(hit, EDGE)
        if inner.sum() < 20:
            failures.append('box %d: only %d inner points' % (i, inner.sum()))
            continue
        red = (g <= TOLERANCE) & (b <= TOLERANCE) & (r > g + TOLERANCE)
        bad = inner & ~red
        if bad.any():
            ys, xs = np.nonzero(bad)
            failures.append('box %d: %d of %d inner points not the box (first at %d,%d: %d %d %d)' %
                            (i, bad.sum(), inner.sum(), xs[0], ys[0], r[ys[0], xs[0]], g[ys[0], xs[0]],
                             b[ys[0], xs[0]]))
    outer = erode(~covered, EDGE)
    ground = (g > TOLERANCE) | (b > TOLERANCE)
    bad = outer & ~ground
    if bad.any():
        ys, xs = np.nonzero(bad)
        failures.append('%d outer points show the box (first at %d,%d)' % (bad.sum(), xs[0], ys[0]))
    return failures


def check_fade(frame, world, avatars, eye, target, fov):
    """The failures of the frame against boxes of the given opacities,
    (x, y, alpha) each, seen over the clear colour: inside a box, above the
    horizon, green and blue are the clear colour's times (1 - alpha / 255)
    once for each of the two faces the ray crosses (the box's texture has
    none) and red exceeds them; a box of opacity 0
    is not drawn: the clear colour shows."""
    cam = Camera(eye, target, fov)
    d = cam.rays()
    r, g, b = read_frame(frame)
    clear = [(fx.CLEAR >> 16) & 255, (fx.CLEAR >> 8) & 255, fx.CLEAR & 255]
    # Rays that rise above the eye's height see no ground behind the box.
    sky = erode(d[..., 2] < 0, EDGE + 1)
    failures = []
    for i, (lo, hi) in enumerate(boxes(world, [(x, y) for x, y, _ in avatars])):
        alpha = avatars[i][2]
        inner = erode(box_hits(cam.eye, d, lo, hi), EDGE) & sky
        if inner.sum() < 20:
            failures.append('box %d: only %d inner points' % (i, inner.sum()))
            continue
        # A ray through the box crosses two of its faces (the model draws
        # both sides of each), each blended over what lies behind it.
        k = (1.0 - alpha / 255.0) ** 2
        want_g, want_b = clear[1] * k, clear[2] * k
        if alpha > 0:
            bad = inner & ((np.abs(g - want_g) > TOLERANCE) | (np.abs(b - want_b) > TOLERANCE) | (r <= g))
        else:
            bad = inner & ((np.abs(r - clear[0]) > TOLERANCE) | (np.abs(g - clear[1]) > TOLERANCE) |
                           (np.abs(b - clear[2]) > TOLERANCE))
        if bad.any():
            ys, xs = np.nonzero(bad)
            y0, x0 = ys[0], xs[0]
            failures.append('box %d (opacity %d): %d of %d inner points off (first at %d,%d: %d %d %d; '
                            'want g %.1f b %.1f)' % (i, alpha, bad.sum(), inner.sum(), x0, y0, r[y0, x0], g[y0, x0],
                                                     b[y0, x0], want_g, want_b))
    return failures


def shadow_colour(colour_a, a, colour_b, b, f):
    """The shadow overlay's colour (r, g, b) from the light record: colour A
    and B as ARGB words, k = 1 - luma(B) x b / 255 + a (at most 0.75), each
    channel (255 - k x A) x f to the nearest integer."""
    ch = lambda c: ((c >> 16) & 255, (c >> 8) & 255, c & 255)
    ar, ag, ab = ch(colour_a)
    br, bg, bb = ch(colour_b)
    k = min(1.0 - (0.072169 * bb + 0.71516 * bg + 0.212671 * br) * b / 255.0 + a, 0.75)
    return [float(np.clip(np.rint((255.0 - k * c) * f), 0, 255)) for c in (ar, ag, ab)]


def ground_points(cam, d, z):
    """Where the rays d from the eye meet the plane at height z (nan where
    they do not)."""
    with np.errstate(divide='ignore', invalid='ignore'):
        t = (z - cam.eye[2]) / d[..., 2]
    t = np.where(t > 0, t, np.nan)
    return cam.eye[None, None, :2] + t[..., None] * d[..., :2]


def check_blobs(frame, world, placed, eye, target, light, gone=()):
    """The failures of the frame against characters' blob shadows on flat
    ground: each a circle overlay of radius BLOB_RADIUS lifted 0.5 units,
    its texture (the white disc) laid with the circle's centre at the
    texture's centre and its radius at the texture's edge, drawn by
    darkening what lies below: pixel = ground x (1 - texel x colour / 255),
    colour the light record's (shadow_colour) at intensity f = 1 within 1000
    of the eye, (1500 - distance) x 0.002 beyond. Sample points: on the
    ground outside every box (2 pixels from its edges), within 0.55 of the
    radius of a character (inside the disc, clear of the texture's
    compressed edge blocks) the shade, beyond 0.95 of the radius of every
    character the plain ground, which the shaded points are compared with
    (the plain points' median within 1.2 to 2 radii of the same character
    must be one colour: the lit flat ground). Where a removed character
    stood (gone), every plain point within its blob's radius is the ground
    its surroundings show (1.2 to 2.5 radii away): its shadow went with
    it."""
    failures = check_boxes(frame, world, placed, eye, target)
    cam = Camera(eye, target)
    d = cam.rays()
    r, g, b = read_frame(frame)
    got = np.stack([r, g, b], axis=2).astype(float)
    covered = np.zeros((fx.HEIGHT, fx.WIDTH), bool)
    for lo, hi in boxes(world, placed):
        covered |= box_hits(cam.eye, d, lo, hi)
    free = erode(~covered, EDGE)
    radius = fx.BLOB_RADIUS
    # The pixel's centre and its corners must agree on the region.
    dist = []
    for x, y in placed:
        z = world.altitude(x, y)
        corners = []
        for dx, dy in ((0, 0), (-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5), (0.5, 0.5)):
            shifted = Camera(eye, target)
            ys, xs = np.mgrid[0:fx.HEIGHT, 0:fx.WIDTH].astype(float)
            xs, ys = xs + dx, ys + dy
            u = (2 * xs / fx.WIDTH - 1) * shifted.half[0]
            v = (1 - 2 * ys / fx.HEIGHT) * shifted.half[1]
            dd = shifted.fwd[None, None, :] + u[..., None] * shifted.right + v[..., None] * shifted.up
            p = ground_points(shifted, dd, z - 0.5)
            corners.append(np.nan_to_num(np.hypot(p[..., 0] - x, p[..., 1] - y), nan=np.inf))
        dist.append((np.min(corners, axis=0), np.max(corners, axis=0)))
    plain = free.copy()
    for near, far in dist:
        plain &= near > 0.95 * radius
    for i, ((x, y), (near, far)) in enumerate(zip(placed, dist)):
        distance = float(np.linalg.norm(np.array([x, y, world.altitude(x, y)]) - cam.eye))
        f = 1.0 if distance <= 1000 else max((1500.0 - distance) * 0.002, 0.0)
        colour = np.array(shadow_colour(*light, f))
        shade = free & (far < 0.55 * radius)
        reference = plain & (near > 1.2 * radius) & (far < 2 * radius)
        if shade.sum() < 20 or reference.sum() < 20:
            failures.append('shadow %d: only %d shaded and %d reference points' % (i, shade.sum(), reference.sum()))
            continue
        ground = np.median(got[reference], axis=0)
        spread = np.abs(got[reference] - ground).max()
        if spread > TOLERANCE:
            failures.append('shadow %d: the plain ground around it is not one colour (%.0f off)' % (i, spread))
        want = np.floor(ground * (1.0 - colour / 255.0) + 0.5)
        bad = shade & (np.abs(got - want).max(axis=2) > TOLERANCE)
        print('shadow %d: colour %s, ground %s, shade %s, %d points' % (i, colour, ground, want, shade.sum()))
        if bad.any():
            ys, xs = np.nonzero(bad)
            failures.append('shadow %d: %d of %d shaded points off (first at %d,%d: %s, want %s)' %
                            (i, bad.sum(), shade.sum(), xs[0], ys[0], got[ys[0], xs[0]], want))
    p = np.nan_to_num(ground_points(cam, d, fx.GROUND - 0.5), nan=1e9)
    for x, y in gone:
        dist_gone = np.hypot(p[..., 0] - x, p[..., 1] - y)
        spot = plain & (dist_gone < radius)
        around = plain & (dist_gone > 1.2 * radius) & (dist_gone < 2.5 * radius)
        if spot.sum() < 20 or around.sum() < 20:
            failures.append('gone (%g, %g): only %d points of its place, %d around' % (x, y, spot.sum(), around.sum()))
            continue
        ground = np.median(got[around], axis=0)
        bad = spot & (np.abs(got - ground).max(axis=2) > TOLERANCE)
        if bad.any():
            ys, xs = np.nonzero(bad)
            failures.append('gone (%g, %g): %d of %d points of its place not the ground (first at %d,%d: %s, '
                            'ground %s)' % (x, y, bad.sum(), spot.sum(), xs[0], ys[0], got[ys[0], xs[0]], ground))
    return failures


def check_projected(frame, world, at, others, eye, target, light, elevation):
    """The failures of the frame against the projected shadow of the box
    standing at (x, y) on flat ground: a ground point lies in its shadow
    when the line from it towards the sun (on the -x side at the elevation,
    clamped to 40..85 degrees) passes through the box. Sample points on the
    ground outside the boxes: 3 pixels inside the shadow's outline the
    ground times (1 - colour / 255) (the silhouette is white, the colour the
    light record's at full intensity, the character being within 1000 of
    the eye); 3 pixels outside it within 250 units (and beyond 250 of the
    other characters) the plain ground (their median, which must be one
    colour)."""
    failures = check_boxes(frame, world, [at] + others, eye, target)
    cam = Camera(eye, target)
    d = cam.rays()
    r, g, b = read_frame(frame)
    got = np.stack([r, g, b], axis=2).astype(float)
    x, y = at
    z = world.altitude(x, y)
    lo, hi = boxes(world, [at])[0]
    free = erode(~box_hits(cam.eye, d, lo, hi), EDGE)
    e = min(max(elevation, math.radians(40)), math.radians(85))
    sin_e, cos_e = math.sin(e), math.cos(e)
    p = np.nan_to_num(ground_points(cam, d, z - 0.5), nan=1e9)
    gx, gy = p[..., 0] - x, p[..., 1] - y
    # p(t) = (gx - t cos, gy, -t sin) towards the sun, z growing downwards.
    with np.errstate(divide='ignore', invalid='ignore'):
        t_lo = np.maximum(np.maximum((gx - fx.HALF) / cos_e, 0.0), 0.0)
        t_hi = np.minimum((gx + fx.HALF) / cos_e, fx.BOX_TOP / sin_e)
    shadow = (t_lo <= t_hi) & (np.abs(gy) <= fx.HALF)
    inside = erode(shadow, 3) & free
    outside = erode(~shadow, 3) & free & (np.hypot(gx, gy) < 250)
    for ox, oy in others:
        # Not the other characters' shadows.
        outside &= np.hypot(p[..., 0] - ox, p[..., 1] - oy) > 250
    if inside.sum() < 30 or outside.sum() < 30:
        return failures + ['only %d points in the shadow and %d around it' % (inside.sum(), outside.sum())]
    ground = np.median(got[outside], axis=0)
    spread = np.abs(got[outside] - ground).max(axis=1)
    if (spread > TOLERANCE).any():
        ys, xs = np.nonzero(outside & (np.abs(got - ground).max(axis=2) > TOLERANCE))
        failures.append('%d points outside the silhouette darkened (first at %d,%d: %s, ground %s)' %
                        ((spread > TOLERANCE).sum(), xs[0], ys[0], got[ys[0], xs[0]], ground))
    colour = np.array(shadow_colour(*light, 1.0))
    want = np.floor(ground * (1.0 - colour / 255.0) + 0.5)
    bad = inside & (np.abs(got - want).max(axis=2) > TOLERANCE)
    print('projected: colour %s, ground %s, shade %s, %d in, %d out' % (colour, ground, want, inside.sum(),
                                                                       outside.sum()))
    if bad.any():
        ys, xs = np.nonzero(bad)
        failures.append('%d of %d points in the silhouette off (first at %d,%d: %s, want %s)' %
                        (bad.sum(), inside.sum(), xs[0], ys[0], got[ys[0], xs[0]], want))
    return failures


def bar_hits(cam, d, world, x, y, scale):
    """True where the rays d meet the health bar of the character at
    (x, y) drawn at scale: an upright rectangle across the view's ground
    direction (dx, dy), 27 x scale long along (dy, -dx) and 3 x scale high,
    its centre 16 units above the head (the box's top)."""
    gx, gy = cam.fwd[0], cam.fwd[1]
    n = math.hypot(gx, gy)
    dx, dy = gx / n, gy / n
    centre = np.array([x, y, world.altitude(x, y) - fx.BOX_TOP - 16.0])
    across = np.array([dy, -dx, 0.0])
    normal = np.array([dx, dy, 0.0])
    with np.errstate(divide='ignore', invalid='ignore'):
        t = ((centre - cam.eye) @ normal) / (d @ normal)
    p = cam.eye + np.where(t > 0, t, np.nan)[..., None] * d - centre
    along = np.abs(p @ across)
    up = np.abs(p[..., 2])
    return np.nan_to_num(np.maximum(along / (13.5 * scale), up / (1.5 * scale)), nan=np.inf) <= 1.0


def check_bar(frame, world, at, eye, target, scale):
    """The failures of the frame against the health bar of the character at
    at: with scale 0 no bar (no point of the enlarged bar's place shows
    either bar colour); otherwise every inner point of the bar at that
    scale shows the filled row's colour plus the overlay row's (row 1 when
    enlarged, row 0 at scale 1) times its alpha, the overlay drawn over the
    bar adding its light; around it, out to 1.3 times its size, neither
    colour."""
    cam = Camera(eye, target)
    d = cam.rays()
    r, g, b = read_frame(frame)
    got = np.stack([r, g, b], axis=2).astype(float)
    filled = np.array(fx.BAR_ROWS[2][:3], float)
    colours = [np.minimum(filled + np.array(fx.BAR_ROWS[row][:3], float) * fx.BAR_ROWS[row][3] / 255.0, 255.0)
               for row in (0, 1)]
    if scale == 0:
        place = erode(bar_hits(cam, d, world, at[0], at[1], 2.25), EDGE)
        failures = []
        for c in colours:
            shown = place & (np.abs(got - c).max(axis=2) <= TOLERANCE)
            if shown.any():
                failures.append('%d points of the bar\'s place show %s' % (shown.sum(), c))
        if place.sum() < 20:
            failures.append('only %d points in the bar\'s place' % place.sum())
        return failures
    want = colours[1 if scale > 1 else 0]
    inner = erode(bar_hits(cam, d, world, at[0], at[1], scale), EDGE)
    if inner.sum() < 20:
        return ['only %d inner points of the bar' % inner.sum()]
    bad = inner & (np.abs(got - want).max(axis=2) > TOLERANCE)
    print('bar: %d inner points, want %s' % (inner.sum(), want))
    failures = []
    if bad.any():
        ys, xs = np.nonzero(bad)
        failures.append('%d of %d bar points off (first at %d,%d: %s, want %s)' %
                        (bad.sum(), inner.sum(), xs[0], ys[0], got[ys[0], xs[0]], want))
    # Around it (out to 1.3 times the size) neither bar colour: the bar is
    # no larger than the scale makes it.
    around = erode(~bar_hits(cam, d, world, at[0], at[1], scale), EDGE) & bar_hits(cam, d, world, at[0], at[1],
                                                                                   1.3 * scale)
    for c in colours:
        shown = around & (np.abs(got - c).max(axis=2) <= TOLERANCE)
        if shown.any():
            failures.append('%d points around the bar show %s' % (shown.sum(), c))
    return failures


def view_clock(frames, step):
    """The view clock after frames frames of step ms, the server ticking
    step ms before each, both clocks 0 at the start."""
    server = view = since = drift = remainder = 0
    for _ in range(frames):
        server += step
        since = 0
        drift = server - view
        if drift < -10000 or drift > 1000:
            view = max(view, server) if drift > 0 else view
            drift = 0
        since += step
        if since >= 3250:
            f = 0
        elif since >= 1250:
            f = 32 - ((since - 1250) * 32) // 2000
        else:
            f = 33 if drift > 250 else 31 if drift < -50 else 32
        r = step * f + remainder
        remainder = r % 32
        view += r // 32
    return view


def wrap(a):
    """a wrapped once into [-pi, pi]."""
    return a - 2 * math.pi if a > math.pi else a + 2 * math.pi if a < -math.pi else a


def shown_facing(target, frames, seconds):
    """The shown facing angle of an avatar turning from angle 0 towards the
    agent's facing angle target over frames of seconds each: a difference
    under one degree snaps; otherwise the step is the difference times
    20 / pi a second, at least 5 radians a second, never past the target."""
    angle = 0.0
    for _ in range(frames):
        diff = wrap(target - angle)
        if abs(diff) < math.radians(1.0):
            return target
        rate = diff * 20.0 / math.pi
        step = min(max(rate, 5.0) * seconds, diff) if diff > 0 else max(min(rate, -5.0) * seconds, diff)
        angle = wrap(angle + step)
    return angle


def walked(legs, frames, step, speed):
    """Where each leg (x, y, tx, ty) has taken its walker after frames, and
    the walker's shown facing: the agent faces along the leg from its
    start, the avatar turns towards it."""
    distance = speed * view_clock(frames, step) / 1000.0
    out = []
    for x, y, tx, ty in legs:
        length = math.hypot(tx - x, ty - y)
        k = min(distance, length) / length
        facing = shown_facing(math.atan2(ty - y, tx - x), frames, step / 1000.0)
        out.append((x + (tx - x) * k, y + (ty - y) * k, facing))
    return out


def read_scene(folder):
    eye = target = None
    placed = []
    for line in open(os.path.join(folder, 'scene.txt')):
        w = line.split()
        if w[0] == 'camera':
            v = [float(a) for a in w[1:7]]
            eye, target = v[:3], v[3:]
        else:
            placed.append((int(w[1]), float(w[2]), float(w[3])))
    return eye, target, placed


def main(argv):
    folder, what = argv[1], argv[2]
    if what in ('placement', 'removal'):
        kind, frame = argv[3], argv[4]
        gone = {int(a) for a in argv[5:]} if what == 'removal' else set()
        eye, target, placed = read_scene(folder)
        kept = [(x, y) for agent, x, y in placed if agent not in gone]
        failures = check_boxes(frame, fx.world(kind), kept, eye, target)
    elif what == 'boxes':
        # boxes WORLD FRAME then x y per box, seen from the scene's camera
        kind, frame = argv[3], argv[4]
        v = [float(a) for a in argv[5:]]
        eye, target, _ = read_scene(folder)
        failures = check_boxes(frame, fx.world(kind), list(zip(v[0::2], v[1::2])), eye, target)
    elif what == 'walk':
        # walk WORLD FRAME FRAMES STEP SPEED then x y tx ty per leg
        kind, frame = argv[3], argv[4]
        frames, step, speed = int(argv[5]), int(argv[6]), float(argv[7])
        v = [float(a) for a in argv[8:]]
        legs = [tuple(v[i:i + 4]) for i in range(0, len(v), 4)]
        eye, target, _ = read_scene(folder)
        failures = check_boxes(frame, fx.world(kind), walked(legs, frames, step, speed), eye, target)
    elif what == 'fade':
        # fade WORLD FRAME FOV EX EY EZ TX TY TZ then x y alpha per box
        kind, frame = argv[3], argv[4]
        v = [float(a) for a in argv[5:]]
        fov, eye, target = v[0], v[1:4], v[4:7]
        avatars = [(v[i], v[i + 1], v[i + 2]) for i in range(7, len(v), 3)]
        failures = check_fade(frame, fx.world(kind), avatars, eye, target, fov)
    elif what == 'blob':
        # blob WORLD FRAME EYE TARGET COLOUR_A A COLOUR_B B then x y per character
        kind, frame = argv[3], argv[4]
        v = [float(a) for a in argv[5:11]]
        light = (int(argv[11], 16), float(argv[12]), int(argv[13], 16), float(argv[14]))
        rest = argv[15:]
        cut = rest.index('gone') if 'gone' in rest else len(rest)
        w = [float(a) for a in rest[:cut]]
        g = [float(a) for a in rest[cut + 1:]]
        failures = check_blobs(frame, fx.world(kind), list(zip(w[0::2], w[1::2])), v[:3], v[3:], light,
                               list(zip(g[0::2], g[1::2])))
    elif what == 'projected':
        # projected WORLD FRAME EYE TARGET COLOUR_A A COLOUR_B B ELEVATION X Y (X Y)...
        kind, frame = argv[3], argv[4]
        v = [float(a) for a in argv[5:11]]
        light = (int(argv[11], 16), float(argv[12]), int(argv[13], 16), float(argv[14]))
        elevation = float(argv[15])
        w = [float(a) for a in argv[16:]]
        placed = list(zip(w[0::2], w[1::2]))
        failures = check_projected(frame, fx.world(kind), placed[0], placed[1:], v[:3], v[3:], light, elevation)
    elif what == 'bar':
        # bar WORLD FRAME EYE TARGET X Y SCALE (0: no bar)
        kind, frame = argv[3], argv[4]
        v = [float(a) for a in argv[5:14]]
        failures = check_bar(frame, fx.world(kind), (v[6], v[7]), v[:3], v[3:6], v[8])
    else:
        print('unknown check', what)
        return 2
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
