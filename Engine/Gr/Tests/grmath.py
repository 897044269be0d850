"""Reference transform math of the graphics engine's tests, in float64 numpy.

Reads one request per line from standard input, "op n1 n2 ...", and prints
one line of numbers per request, in order. Matrices travel as their 12 numbers
in row order (a 3 x 4 affine matrix: 3 x 3 linear part and a translation
column; points are column vectors). Written from the geometry itself: inverses
come from numpy.linalg, rotations from Rodrigues' formula, view volumes from
unprojecting the corners of the projected cube, and footprints from a convex
hull cut by a row band.
"""
import sys

import numpy as np

NEAR = 1.0 / 1024.0


def affine(v):
    m = np.eye(4)
    m[:3, :] = np.asarray(v, dtype=np.float64).reshape(3, 4)
    return m


def flat(m):
    return list(np.asarray(m)[:3, :].reshape(12))


def unit(v):
    return v / np.linalg.norm(v)


def op_mul(a):
    return flat(affine(a[:12]) @ affine(a[12:24]))


def op_inv(a):
    return flat(np.linalg.inv(affine(a[:12])))


def op_maxscale(a):
    return [np.linalg.svd(affine(a[:12])[:3, :3], compute_uv=False).max()]


def op_point(a):
    return list((affine(a[:12]) @ np.append(a[12:15], 1.0))[:3])


def op_invpoint(a):
    return list((np.linalg.inv(affine(a[:12])) @ np.append(a[12:15], 1.0))[:3])


def op_direction(a):
    return list(affine(a[:12])[:3, :3] @ np.asarray(a[12:15]))


def op_rot(a):
    # The engine's rotation table is the Rodrigues rotation by -angle (it
    # turns the frame rather than the point): the transpose of R(angle).
    k = unit(np.asarray(a[:3]))
    angle = a[3]
    kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    r = np.eye(3) + np.sin(angle) * kx + (1 - np.cos(angle)) * (kx @ kx)
    m = np.eye(4)
    m[:3, :3] = r.T
    return flat(m)


def op_lookat(a):
    eye, target, up = np.asarray(a[:3]), np.asarray(a[3:6]), np.asarray(a[6:9])
    f = unit(target - eye)
    r = unit(np.cross(up, f))
    u = np.cross(f, r)
    m = np.eye(4)
    m[:3, :3] = np.stack([r, u, f])
    m[:3, 3] = -m[:3, :3] @ eye
    return flat(m)


def op_devproj(a):
    # What a back end makes of a point with the device projection: x/w, y/w,
    # depth/w running from 0 on the near plane (w = 1/1024) to 1 at w = 1,
    # and w itself.
    q = affine(a[:12]) @ np.append(a[12:15], 1.0)
    w = q[2]
    return [q[0] / w, q[1] / w, (w - NEAR) / (1 - NEAR) / w, w]


def volume(view, proj):
    """Eye, far corners, outward unit planes and length of a view volume."""
    to_world = np.linalg.inv(affine(proj) @ affine(view))
    ortho = bool(int(proj_flags[0]) & 0x10)

    def world(x, y, z):
        p = to_world @ np.array([x, y, z, 1.0])
        return p[:3]

    eye = world(0, 0, 0)
    corners = [world(-1, -1, 1), world(1, -1, 1), world(1, 1, 1), world(-1, 1, 1)]
    pts = [eye] + corners
    near = [world(-1, -1, 0), world(1, -1, 0), world(1, 1, 0), world(-1, 1, 0)]
    inside = np.mean(corners + (near if ortho else [eye]), axis=0)

    def plane(p0, p1, p2):
        n = unit(np.cross(p1 - p0, p2 - p0))
        d = -n @ p0
        if n @ inside + d > 0:
            n, d = -n, -d
        return list(n) + [d]

    sides = []
    for k in range(4):
        a, b = corners[k], corners[(k + 1) % 4]
        third = near[k] if ortho else eye
        sides.append(plane(a, b, third))
    # Engine order: plane 0 through corners 1 and 4 (x = -1), 1 through 2 and 1
    # (y = -1), 2 through 3 and 2 (x = +1), 3 through 4 and 3 (y = +1).
    planes = [sides[3], sides[0], sides[1], sides[2], plane(*corners[:3])]
    length = np.linalg.norm(np.mean(corners, axis=0) - world(0, 0, NEAR))
    return pts, planes, length


proj_flags = [0]


def op_volume(a):
    proj_flags[0] = a[24]
    pts, planes, length = volume(a[:12], a[12:24])
    return [v for p in pts for v in p] + [v for p in planes for v in p] + [length]


def constraints(view, proj, points):
    """Per point the six projected-space constraints, each <= 0 inside."""
    q = (affine(proj) @ affine(view) @ np.vstack([points.T, np.ones(len(points))]))[:3]
    x, y, w = q
    return np.stack([x - w, -x - w, y - w, -y - w, w - 1.0, NEAR - w])


def sphere_samples(centre, radius, n=400):
    i = np.arange(n) + 0.5
    phi = np.arccos(1 - 2 * i / n)
    theta = np.pi * (1 + 5 ** 0.5) * i
    dirs = np.stack([np.cos(theta) * np.sin(phi), np.sin(theta) * np.sin(phi), np.cos(phi)], axis=1)
    return np.vstack([centre, centre + radius * dirs])


def op_sphere(a):
    # 1: the sphere (grown by the margin) lies wholly inside the volume; 0: it
    # lies wholly beyond one face; -1: neither clearly. Then the depth key of
    # the sphere's near side: its w, as a fraction of the far distance.
    view, proj = a[:12], a[12:24]
    centre, radius, margin = np.asarray(a[24:27]), a[27], a[28]
    g = constraints(view, proj, sphere_samples(centre, radius + margin))
    if np.all(g <= 0):
        verdict = 1
    elif np.any(np.all(g > 0, axis=1)):
        verdict = 0
    else:
        verdict = -1
    pv = affine(proj) @ affine(view)
    key = (pv @ np.append(centre, 1.0))[2] - radius * np.linalg.norm(pv[2, :3])
    return [verdict, key]


def hull(points):
    pts = sorted(set(map(tuple, points)))
    if len(pts) <= 2:
        return pts

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def clip(poly, y, keep_above):
    out = []
    for k in range(len(poly)):
        p, q = poly[k], poly[(k + 1) % len(poly)]
        pin = p[1] >= y if keep_above else p[1] <= y
        qin = q[1] >= y if keep_above else q[1] <= y
        if pin:
            out.append(p)
        if pin != qin:
            t = (y - p[1]) / (q[1] - p[1])
            out.append((p[0] + t * (q[0] - p[0]), y))
    return out


def op_footprint(a):
    # The ground footprint of the view volume: the cell bounds of its points,
    # then per row of the range 1 and the x range of the footprint within the
    # row's band, or 0 0 0 when the band misses it.
    proj_flags[0] = a[24]
    pts, _, _ = volume(a[:12], a[12:24])
    sx, sy, first, end = a[25], a[26], int(a[27]), int(a[28])
    xy = np.array([p[:2] for p in pts])
    bounds = [np.floor(xy[:, 0].min() / sx), np.floor(xy[:, 1].min() / sy),
              np.ceil(xy[:, 0].max() / sx), np.ceil(xy[:, 1].max() / sy)]
    poly = hull(xy)
    out = bounds
    for r in range(first, end):
        band = clip(clip(poly, r * sy, True), (r + 1) * sy, False) if len(poly) >= 3 else []
        if band:
            xs = [p[0] for p in band]
            out += [1, min(xs), max(xs)]
        else:
            out += [0, 0, 0]
    return out


OPS = {name[3:]: fn for name, fn in globals().items() if name.startswith("op_")}

for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    result = OPS[parts[0]]([float(v) for v in parts[1:]])
    print(" ".join("%.17g" % v for v in result))
