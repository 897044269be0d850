"""Pixel model of the doll's floor.

The floor colour follows a critically damped spring: from start s toward
goal g with smooth time T (w = 2 / T) and no speed at the start, after t
seconds it is g + (s - g)(1 + w t) exp(-w t); each channel is drawn as the
whole part of that value. The floor's centre (the world origin) is seen
through the doll's camera: world z grows downward (up is (0, 0, -1)), the
view looks from the eye to the focus with x right and y up, and the field
of view spans the diagonal of the doll's rectangle.

The floor is a flat polygon of 32 corners at radius R in the plane z = 0
around the origin: a pixel whose ray meets that plane well inside the
polygon's inner circle shows the floor, one whose ray misses it (no hit,
or beyond R) shows the clear colour; pixels within one pixel of the edge
are not judged.

Seen from the floor's own camera (a wall job) the floor is a closed
cylinder of 32 sides at radius R around the vertical axis, from z = 0 (the
feet) down to z = D: a pixel whose ray meets the cylinder of the polygon's
inner circle shows the floor colour blended over the clear colour by the
opacity A / 255 (within 3 per channel), one whose ray
misses the cylinder of radius R shows the clear colour; pixels within one
pixel of the edge are not judged.

The player figure (doll_fixtures.py) framed by view preset 3 with a jump:
the focus is the figure's link location FRAME_KEY (scaled with the model)
raised by 0.1 (z lowered); the field of view is infinite in the preset,
so it is fitted: h = 0.7 |-s * RADIUS - link z| and the view angle is
max(2 atan2(h, 110), 0.17453294); at zoom 0 the eye stands at
focus + 109.18008 (cos r, sin r, 0) - (0, 0, 13.405627). The figure's quads
(body and face, scaled by s about the origin) project to convex polygons;
their pixels differ from the clear colour, every other pixel shows it. Pixels within one
pixel of the polygon's edge are not judged.

Standard input: the capture's PNG path on the first line, then one job per
line:
  floor EX EY EZ FX FY FZ FOV LEFT TOP WIDTH HEIGHT R SR SG SB GR GG GB T
  disc EX EY EZ FX FY FZ FOV LEFT TOP WIDTH HEIGHT R CLEAR_R CLEAR_G CLEAR_B
  wall EX EY EZ FX FY FZ FOV LEFT TOP WIDTH HEIGHT R D CLEAR_R CLEAR_G CLEAR_B CR CG CB A
  figure S ROT LEFT TOP WIDTH HEIGHT CLEAR_R CLEAR_G CLEAR_B FX FY FZ FOV
(with a last word "face": only the face piece is shown)
(FX FY FZ FOV: the focus and view angle the doll reports, checked against
the model's within 1e-3.)
A floor job judges one pixel the rays put well inside the floor: of those,
the one nearest the projection of the floor's centre (which may lie outside
the capture).
Prints one line per failure (a channel more than 3 away from the model; a
pixel on the wrong side of the floor's edge); nothing when all match.
"""

import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SMOOTH_TIME = 0.25


def spring(start, goal, t, smooth=SMOOTH_TIME):
    w = 2.0 / smooth
    start = np.asarray(start, dtype=float)
    goal = np.asarray(goal, dtype=float)
    return goal + (start - goal) * (1.0 + w * t) * np.exp(-w * t)


def project(point, eye, focus, fov, rect):
    f = focus - eye
    f /= np.linalg.norm(f)
    up = np.array([0.0, 0.0, -1.0])
    r = np.cross(up, f)
    r /= np.linalg.norm(r)
    u = np.cross(f, r)
    rel = point - eye
    x, y, z = rel @ r, rel @ u, rel @ f
    left, top, w, h = rect
    half_diagonal = np.hypot(w, h) / 2.0
    k = half_diagonal / np.tan(fov / 2.0)
    return left + w / 2.0 + k * x / z, top + h / 2.0 - k * y / z


def camera(eye, focus):
    f = focus - eye
    f /= np.linalg.norm(f)
    up = np.array([0.0, 0.0, -1.0])
    r = np.cross(up, f)
    r /= np.linalg.norm(r)
    return f, r, np.cross(f, r)


def floor_masks(shape, eye, focus, fov, rect, radius):
    """Pixels whose whole neighbourhood (one pixel around) is on the floor,
    and those whose whole neighbourhood is off it."""
    f, r, u = camera(eye, focus)
    left, top, w, h = rect
    k = np.hypot(w, h) / 2.0 / np.tan(fov / 2.0)
    ys, xs = np.mgrid[0:shape[0], 0:shape[1]]
    inner = radius * np.cos(np.pi / 32)

    def meets(dx, dy):
        # Where the ray through the pixel's centre moved by (dx, dy) pixels
        # meets the floor: 1 inside the polygon's inner circle, -1 off the
        # floor, 0 between.
        x = (xs + 0.5 + dx - (left + w / 2.0)) / k
        y = ((top + h / 2.0) - (ys + 0.5 + dy)) / k
        d = f[None, None, :] + x[..., None] * r + y[..., None] * u
        with np.errstate(divide='ignore', invalid='ignore'):
            t = -eye[2] / d[..., 2]
        hit = eye[None, None, :2] + t[..., None] * d[..., :2]
        dist = np.hypot(hit[..., 0], hit[..., 1])
        front = t > 0
        return np.where(front & (dist < inner), 1, np.where(~front | (dist > radius), -1, 0))

    # The rasteriser's edge rule is not modelled: only pixels whose corners
    # all agree are judged.
    corners = [meets(dx, dy) for dx in (-1.0, 1.0) for dy in (-1.0, 1.0)]
    inside = np.logical_and.reduce([c == 1 for c in corners])
    outside = np.logical_and.reduce([c == -1 for c in corners])
    return inside, outside


def cylinder_masks(shape, eye, focus, fov, rect, radius, depth):
    """Pixels whose whole neighbourhood meets the floor's cylinder, and those
    whose whole neighbourhood misses it."""
    f, r, u = camera(eye, focus)
    left, top, w, h = rect
    k = np.hypot(w, h) / 2.0 / np.tan(fov / 2.0)
    ys, xs = np.mgrid[0:shape[0], 0:shape[1]]

    def hits(d, rho):
        # The ray eye + t d (t > 0) is inside the infinite cylinder of radius
        # rho for t in (t0, t1) and between the caps for t in (z0, z1).
        a = d[..., 0] ** 2 + d[..., 1] ** 2
        b = 2.0 * (eye[0] * d[..., 0] + eye[1] * d[..., 1])
        c = eye[0] ** 2 + eye[1] ** 2 - rho ** 2
        disc_ = b * b - 4.0 * a * c
        root = np.sqrt(np.maximum(disc_, 0.0))
        with np.errstate(divide='ignore', invalid='ignore'):
            t0 = (-b - root) / (2.0 * a)
            t1 = (-b + root) / (2.0 * a)
            za = (0.0 - eye[2]) / d[..., 2]
            zb = (depth - eye[2]) / d[..., 2]
        z0 = np.where(d[..., 2] != 0, np.minimum(za, zb), np.where((eye[2] > 0) & (eye[2] < depth), -np.inf, np.inf))
        z1 = np.where(d[..., 2] != 0, np.maximum(za, zb), np.where((eye[2] > 0) & (eye[2] < depth), np.inf, -np.inf))
        lo = np.maximum(np.maximum(t0, z0), 0.0)
        hi = np.minimum(t1, z1)
        return (disc_ > 0) & (lo < hi)

    def meets(dx, dy):
        x = (xs + 0.5 + dx - (left + w / 2.0)) / k
        y = ((top + h / 2.0) - (ys + 0.5 + dy)) / k
        d = f[None, None, :] + x[..., None] * r + y[..., None] * u
        inner = hits(d, radius * np.cos(np.pi / 32))
        outer = hits(d, radius)
        return np.where(inner, 1, np.where(~outer, -1, 0))

    corners = [meets(dx, dy) for dx in (-1.0, 1.0) for dy in (-1.0, 1.0)]
    inside = np.logical_and.reduce([c == 1 for c in corners])
    outside = np.logical_and.reduce([c == -1 for c in corners])
    return inside, outside


def wall(pixels, eye, focus, fov, rect, radius, depth, clear, colour, alpha):
    a = alpha / 255.0
    colour = np.asarray(colour, dtype=float) * a + np.asarray(clear, dtype=float) * (1.0 - a)
    inside, outside = cylinder_masks(pixels.shape, eye, focus, fov, rect, radius, depth)
    out = []
    if not inside.any():
        out.append('the model puts no floor in the capture')
    if not outside.any():
        out.append('the model puts the floor over the whole capture')
    bad_in = inside & np.any(np.abs(pixels - np.asarray(colour)[None, None, :]) > 3, axis=2)
    bad_out = outside & ~np.all(pixels == np.asarray(clear)[None, None, :], axis=2)
    if bad_in.any():
        yy, xx = np.nonzero(bad_in)
        out.append('%d floor pixels are not the floor colour, first (%d, %d) %s' %
                   (len(xx), xx[0], yy[0], list(pixels[yy[0], xx[0]])))
    if bad_out.any():
        yy, xx = np.nonzero(bad_out)
        out.append('%d pixels off the floor are drawn, first (%d, %d) %s' %
                   (len(xx), xx[0], yy[0], list(pixels[yy[0], xx[0]])))
    return out


def disc(pixels, eye, focus, fov, rect, radius, clear):
    inside, outside = floor_masks(pixels.shape, eye, focus, fov, rect, radius)
    is_clear = np.all(pixels == np.asarray(clear)[None, None, :], axis=2)
    out = []
    if not inside.any():
        out.append('the model puts no floor in the capture')
    bad_in = inside & is_clear
    bad_out = outside & ~is_clear
    if bad_in.any():
        yy, xx = np.nonzero(bad_in)
        out.append('%d floor pixels show the clear colour, first (%d, %d)' % (len(xx), xx[0], yy[0]))
    if bad_out.any():
        yy, xx = np.nonzero(bad_out)
        out.append('%d pixels off the floor are drawn, first (%d, %d)' % (len(xx), xx[0], yy[0]))
    return out


NEAR_DISTANCE = 109.18008
NEAR_DROP = 13.405627
MIN_FOV = 0.17453294


def preset3_camera(scale, rotation):
    import doll_fixtures as fx
    link = scale * np.array(fx.FRAME_LINK)
    focus = link - np.array([0.0, 0.0, 0.1])
    h = 0.7 * abs(-scale * fx.RADIUS - link[2])
    fov = max(2.0 * np.arctan2(h, 110.0), MIN_FOV)
    eye = focus + NEAR_DISTANCE * np.array([np.cos(rotation), np.sin(rotation), 0.0]) - np.array([0, 0, NEAR_DROP])
    return eye, focus, fov


def figure(pixels, v, pieces='all'):
    import doll_fixtures as fx
    quads = [fx.FACE_QUAD] if pieces == 'face' else [fx.BODY_QUAD, fx.FACE_QUAD]
    scale, rotation = v[0], v[1]
    rect, clear, seen_focus, seen_fov = v[2:6], np.array(v[6:9]), np.array(v[9:12]), v[12]
    eye, focus, fov = preset3_camera(scale, rotation)
    out = []
    if np.max(np.abs(seen_focus - focus)) > 1e-3 or abs(seen_fov - fov) > 1e-3:
        out.append('the doll frames focus %s angle %.6f, the model %s %.6f' % (list(seen_focus), seen_fov,
                                                                              list(focus), fov))
    ys, xs = np.mgrid[0:pixels.shape[0], 0:pixels.shape[1]]
    cx, cy = xs + 0.5, ys + 0.5
    depth = np.full(cx.shape, -np.inf)
    for quad in quads:
        pts = np.array([project(scale * np.array([x, 0.0, z]), eye, focus, fov, rect) for x, z in quad])
        # Signed distance (in pixels) of each pixel centre inside the convex
        # polygon: the least over its edges, whatever the winding; the
        # figure's is the greatest over its pieces.
        dists = []
        for i in range(len(pts)):
            a, b = pts[i], pts[(i + 1) % len(pts)]
            e = b - a
            n = np.array([-e[1], e[0]]) / np.hypot(*e)
            dists.append((cx - a[0]) * n[0] + (cy - a[1]) * n[1])
        dists = np.array(dists)
        depth = np.maximum(depth, np.maximum(np.min(dists, axis=0), np.min(-dists, axis=0)))
    drawn = np.any(np.abs(pixels - clear[None, None, :]) > 8, axis=2)
    sure_in, sure_out = depth > 1.0, depth < -1.0
    if not sure_in.any():
        out.append('the model puts no figure in the capture')
    bad_in, bad_out = sure_in & ~drawn, sure_out & drawn
    if bad_in.any():
        yy, xx = np.nonzero(bad_in)
        out.append('%d figure pixels show the clear colour, first (%d, %d)' % (len(xx), xx[0], yy[0]))
    if bad_out.any():
        yy, xx = np.nonzero(bad_out)
        out.append('%d pixels off the figure are drawn, first (%d, %d)' % (len(xx), xx[0], yy[0]))
    # The silhouette's moments: centroid and spread against the polygon's.
    for name, mask in (('capture', drawn), ('model', depth > 0)):
        if not mask.any():
            return out + ['the %s has no silhouette' % name]
    m_seen = [f(cx[drawn]) for f in (np.mean, np.std)] + [f(cy[drawn]) for f in (np.mean, np.std)]
    m_want = [f(cx[depth > 0]) for f in (np.mean, np.std)] + [f(cy[depth > 0]) for f in (np.mean, np.std)]
    if np.max(np.abs(np.array(m_seen) - np.array(m_want))) > 1.0:
        out.append('silhouette x mean, spread, y mean, spread %s, the model %s' %
                   (['%.2f' % m for m in m_seen], ['%.2f' % m for m in m_want]))
    return out


def main():
    lines = sys.stdin.read().splitlines()
    pixels = np.asarray(Image.open(lines[0]).convert('RGB')).astype(int)
    for line in lines[1:]:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == 'disc':
            v = [float(p) for p in parts[1:]]
            for line_out in disc(pixels, np.array(v[0:3]), np.array(v[3:6]), v[6], v[7:11], v[11], v[12:15]):
                print(line_out)
            continue
        if parts[0] == 'wall':
            v = [float(p) for p in parts[1:]]
            for line_out in wall(pixels, np.array(v[0:3]), np.array(v[3:6]), v[6], v[7:11], v[11], v[12],
                                 v[13:16], v[16:19], v[19]):
                print(line_out)
            continue
        if parts[0] == 'figure':
            pieces = parts[14] if len(parts) > 14 else 'all'
            for line_out in figure(pixels, [float(p) for p in parts[1:14]], pieces):
                print(line_out)
            continue
        if parts[0] != 'floor':
            print('unknown job %s' % parts[0])
            continue
        v = [float(p) for p in parts[1:]]
        eye, focus, fov = np.array(v[0:3]), np.array(v[3:6]), v[6]
        rect, radius = v[7:11], v[11]
        start, goal, t = v[12:15], v[15:18], v[18]
        inside, _ = floor_masks(pixels.shape, eye, focus, fov, rect, radius)
        if not inside.any():
            print('the model puts no floor in the capture')
            continue
        px, py = project(np.zeros(3), eye, focus, fov, rect)
        yy, xx = np.nonzero(inside)
        pick = np.argmin(np.hypot(xx + 0.5 - px, yy + 0.5 - py))
        ix, iy = xx[pick], yy[pick]
        want = np.floor(spring(start, goal, t))
        got = pixels[iy, ix]
        if np.any(np.abs(got - want) > 3):
            print('at %.4f s pixel (%d, %d) is %s, the spring gives %s' % (t, ix, iy, list(got), list(want)))

if __name__ == '__main__':
    main()
