"""Oracle of the terrain queries, in numpy, from the geometry alone.

Reads one JSON document on standard input and prints "ok" or the
mismatches. The surface is a triangle soup: either the full grid of a
height field (an .npy of (H + 1) x (W + 1) vertex heights, rows from the
top; cell (i, j) split along (i + 1, j)-(i, j + 1)), or the triangles a test
read from drawn geosets. Every answer is computed here from first
principles:

- discs: the smallest z of the surface inside the disc is the smallest of
  the vertices strictly inside it, the points where edges cross the rim and,
  per triangle, the rim point against the plane's gradient when it lies in
  the triangle; checked again against dense samples of the disc;
- segments: a brute force over every triangle (hits from above only), the
  smallest fraction, with the floor plane z = 0 inside the rectangle;
- lines: every profile point lies on the line and on the surface, in order,
  and every crossing of the line with a triangle edge has a profile point;
- overlays: the set of triangles touching a circle;
- normals: the plane normal under a point and weighted vertex normals.
"""
import json
import sys

import numpy as np

EPS = 1e-7


def grid_soup(h, rect):
    """Triangles (N, 3, 3) of the full grid, north-west then south-east per
    cell, with their cell (i, j)."""
    rows, cols = h.shape[0] - 1, h.shape[1] - 1
    left, top = rect[0], rect[3]
    j, i = np.mgrid[0:rows, 0:cols]
    i = i.ravel()
    j = j.ravel()

    def v(ii, jj):
        return np.stack([left + 96.0 * ii, top - 96.0 * jj, h[jj, ii]], axis=1)

    nw = np.stack([v(i, j), v(i + 1, j), v(i, j + 1)], axis=1)
    se = np.stack([v(i + 1, j + 1), v(i, j + 1), v(i + 1, j)], axis=1)
    return np.concatenate([nw, se]).astype(np.float64)


def cross2(ax, ay, bx, by):
    return ax * by - ay * bx


def inside(tri, px, py, slack=1e-6):
    """Closed point-in-triangle of (N, 3, 3) triangles and points (N,)."""
    a, b, c = tri[:, 0], tri[:, 1], tri[:, 2]
    o = np.sign(cross2(b[:, 0] - a[:, 0], b[:, 1] - a[:, 1], c[:, 0] - a[:, 0], c[:, 1] - a[:, 1]))
    ok = np.ones(len(tri), bool)
    for p, q in ((a, b), (b, c), (c, a)):
        s = cross2(q[:, 0] - p[:, 0], q[:, 1] - p[:, 1], px - p[:, 0], py - p[:, 1])
        scale = np.hypot(q[:, 0] - p[:, 0], q[:, 1] - p[:, 1])
        ok &= s * o >= -slack * scale
    return ok


def up_normals(tri):
    n = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    n[n[:, 2] > 0] *= -1
    return n


# The bounds of each triangle of the last soup asked about: a document asks
# about one soup many times (the soups are never changed in place).
BOUNDS = [None, None, None]


def near(soup, x0, y0, x1, y1):
    if BOUNDS[0] is not soup:
        BOUNDS[:] = [soup, soup.min(axis=1), soup.max(axis=1)]
    lo, hi = BOUNDS[1], BOUNDS[2]
    return soup[(lo[:, 0] <= x1) & (hi[:, 0] >= x0) & (lo[:, 1] <= y1) & (hi[:, 1] >= y0)]


def disc(soup, x, y, r):
    """(touched, smallest z, unit normal sum) of the disc over the soup."""
    r = max(r, 1.0)
    tri = near(soup, x - r, y - r, x + r, y + r).copy()
    if len(tri) == 0:
        return False, 0.0, np.zeros(3)
    tri[:, :, 0] -= x
    tri[:, :, 1] -= y
    best = np.full(len(tri), np.inf)
    touched = np.zeros(len(tri), bool)
    for k in range(3):
        v = tri[:, k]
        ins = v[:, 0] ** 2 + v[:, 1] ** 2 < r * r
        best = np.where(ins, np.minimum(best, v[:, 2]), best)
        touched |= ins
        s, e = tri[:, k], tri[:, (k + 1) % 3]
        d = e - s
        a = d[:, 0] ** 2 + d[:, 1] ** 2
        b = 2 * (s[:, 0] * d[:, 0] + s[:, 1] * d[:, 1])
        c = s[:, 0] ** 2 + s[:, 1] ** 2 - r * r
        disc_ = b * b - 4 * a * c
        root = np.sqrt(np.maximum(disc_, 0))
        for t in ((-b + root) / (2 * a), (-b - root) / (2 * a)):
            hit = (disc_ >= 0) & (t >= 0) & (t <= 1)
            best = np.where(hit, np.minimum(best, s[:, 2] + t * d[:, 2]), best)
            touched |= hit
    touched |= inside(tri, np.zeros(len(tri)), np.zeros(len(tri)))
    n = up_normals(tri)
    flat = (n[:, 0] == 0) & (n[:, 1] == 0)
    g = np.stack([-n[:, 0] / n[:, 2], -n[:, 1] / n[:, 2]], axis=1)
    glen = np.hypot(g[:, 0], g[:, 1])
    glen[flat] = 1
    px = -g[:, 0] / glen * r
    py = -g[:, 1] / glen * r
    rim = tri[:, 0, 2] + g[:, 0] * (px - tri[:, 0, 0]) + g[:, 1] * (py - tri[:, 0, 1])
    ok = inside(tri, px, py) & ~flat
    best = np.where(ok, np.minimum(best, rim), best)
    best = np.where(flat & touched, np.minimum(best, tri[:, 0, 2]), best)
    if not touched.any():
        return False, 0.0, np.zeros(3)
    units = n / np.linalg.norm(n, axis=1)[:, None]
    return True, float(best[touched].min()), units[touched].sum(axis=0)


def grid_z(h, rect, x, y):
    """Surface z of the full grid at points (arrays)."""
    u = (x - rect[0]) / 96.0
    v = (rect[3] - y) / 96.0
    i = np.clip(np.floor(u).astype(int), 0, h.shape[1] - 2)
    j = np.clip(np.floor(v).astype(int), 0, h.shape[0] - 2)
    fu, fv = u - i, v - j
    h00, h10, h01, h11 = h[j, i], h[j, i + 1], h[j + 1, i], h[j + 1, i + 1]
    nw = h00 + fu * (h10 - h00) + fv * (h01 - h00)
    se = h11 + (1 - fu) * (h01 - h11) + (1 - fv) * (h10 - h11)
    return np.where(fu + fv <= 1, nw, se)


def check_discs(out, soup, data, h):
    rect = data['rect']
    floor = data.get('floor', 0)
    rng = np.random.default_rng(5)
    for q in data.get('discs', []):
        x, y, r, hit, alt = q[:5]
        t, a, nsum = disc(soup, x, y, r)
        n = nsum / np.linalg.norm(nsum) if t else np.zeros(3)
        if floor and a > 0 or (floor and not t):
            t, a, n = True, 0.0, np.array([0.0, 0.0, -1.0])
        if int(t) != hit or abs(a - alt) > 0.01:
            out.append('disc %r: want hit %d alt %.4f' % (q, t, a))
            continue
        if len(q) > 5 and t and np.abs(np.array(q[5:8]) - n).max() > 0.01:
            out.append('disc %r: want normal %r' % (q, list(n)))
        if h is not None and t and not floor:
            # The answer is a point of the disc's surface and no sample of
            # the disc lies higher.
            rr = max(r, 1.0)
            ang = rng.uniform(0, 2 * np.pi, 4000)
            rad = rr * np.sqrt(rng.uniform(0, 1, 4000)) * 0.9999
            sx = np.concatenate([x + rad * np.cos(ang), x + rr * 0.9999 * np.cos(np.linspace(0, 2 * np.pi, 720))])
            sy = np.concatenate([y + rad * np.sin(ang), y + rr * 0.9999 * np.sin(np.linspace(0, 2 * np.pi, 720))])
            keep = (sx >= rect[0]) & (sx < rect[2]) & (sy > rect[1]) & (sy <= rect[3])
            if keep.any() and grid_z(h, rect, sx[keep], sy[keep]).min() < a - 0.01:
                out.append('disc %r: a sample lies higher than %.4f' % (q, a))


def segment(soup, s, e, rect, floor):
    s = np.array(s, float)
    e = np.array(e, float)
    d = e - s
    soup = near(soup, min(s[0], e[0]), min(s[1], e[1]), max(s[0], e[0]), max(s[1], e[1]))
    n = up_normals(soup)
    w = -(n * soup[:, 0]).sum(axis=1)
    ds = n @ s + w
    de = n @ e + w
    facing = n @ d <= 0
    cross = ~(((ds > 0) & (de > 0)) | ((ds < 0) & (de < 0)))
    with np.errstate(divide='ignore', invalid='ignore'):
        f = np.where(ds == de, 0.0, ds / (ds - de))
    hx = s[0] + f * d[0]
    hy = s[1] + f * d[1]
    ok = facing & cross & inside(soup, hx, hy) if len(soup) else np.zeros(0, bool)
    best = f[ok].min() if ok.any() else None
    if floor and d[2] >= 0 and not (s[2] > 0 and e[2] > 0) and not (s[2] < 0 and e[2] < 0):
        ff = 0.0 if s[2] == e[2] else -s[2] / (e[2] - s[2])
        fx, fy = s[0] + ff * d[0], s[1] + ff * d[1]
        if rect[0] <= fx < rect[2] and rect[1] <= fy < rect[3]:
            best = ff if best is None else min(best, ff)
    return best


def check_segments(out, soup, data):
    for q in data.get('segments', []):
        s, e, hit, frac = q[0:3], q[3:6], q[6], q[7]
        want = segment(soup, s, e, data['rect'], data.get('floor', 0))
        if (want is not None) != bool(hit) or (want is not None and abs(want - frac) > 1e-4):
            out.append('segment %r: want %r' % (q, want))


def surface_zs(soup, x, y):
    """Heights at (x, y) of every triangle holding it (more than one on a
    shared edge, where neighbours drawn at different detail may differ)."""
    tri = near(soup, x - 0.01, y - 0.01, x + 0.01, y + 0.01)
    ins = inside(tri, np.full(len(tri), x), np.full(len(tri), y), 1e-3)
    out = []
    for t in tri[ins]:
        n = np.cross(t[1] - t[0], t[2] - t[0])
        out.append(t[0, 2] - (n[0] * (x - t[0, 0]) + n[1] * (y - t[0, 1])) / n[2])
    return out


def edge_crossings(soup, a, b):
    """Distances along a..b where the line crosses triangle edges, with the
    sine of the angle between line and edge."""
    d = b - a
    length = np.hypot(*d)
    found, sines = [], []
    for k in range(3):
        p = soup[:, k, :2]
        q = soup[:, (k + 1) % 3, :2]
        e = q - p
        denom = cross2(d[0], d[1], e[:, 0], e[:, 1])
        good = np.abs(denom) > 1e-9
        ap = p - a
        with np.errstate(divide='ignore', invalid='ignore'):
            t = cross2(ap[:, 0], ap[:, 1], e[:, 0], e[:, 1]) / denom
            u = cross2(ap[:, 0], ap[:, 1], d[0], d[1]) / denom
        hit = good & (t >= 0) & (t <= 1) & (u >= 0) & (u <= 1)
        found.extend(list(t[hit] * length))
        sines.extend(list(np.abs(denom[hit]) / (length * np.hypot(e[hit, 0], e[hit, 1]))))
    order = np.argsort(found)
    return np.array(found)[order], np.array(sines)[order]


def check_lines(out, soup, data):
    rect = data['rect']
    for q in data.get('lines', []):
        a = np.array(q['from'], float)
        b = np.array(q['to'], float)
        pts = np.array(q['points'], float).reshape(-1, 3)
        if not q['result']:
            want = np.array([[a[0], a[1], 0], [b[0], b[1], 0]])
            if pts.shape != (2, 3) or np.abs(pts - want).max() > 1e-6:
                out.append('line %r: want the two ends at 0, got %r' % (q['from'], pts.tolist()))
            continue
        d = (b - a) / np.hypot(*(b - a))
        along = (pts[:, :2] - a) @ d
        off = np.abs(cross2(d[0], d[1], pts[:, 0] - a[0], pts[:, 1] - a[1]))
        # Crossings are found in single precision at world coordinates of
        # some 10^4: a point may lie a few hundredths off.
        if off.max() > 0.1 or np.any(np.diff(along) < -0.1):
            out.append('line %r: points off the line or out of order' % (q['from'],))
            continue
        # The first point is the drawn altitude under a disc of radius 1.
        t, first, _ = disc(soup, pts[0, 0], pts[0, 1], 1.0)
        if abs(first - pts[0, 2]) > 0.05:
            out.append('line %r: first point z %.4f, want %.4f' % (q['from'], pts[0, 2], first))
        for p in pts[1:]:
            zs = surface_zs(soup, p[0], p[1])
            if not zs or min(abs(z - p[2]) for z in zs) > 0.05:
                out.append('line %r: point %r not on the surface (%r)' % (q['from'], p.tolist(), zs))
                break
        for p, nxt in zip(pts[:-1], pts[1:]):
            if np.all(np.abs(p - nxt) <= 0.1):
                out.append('line %r: points closer than 0.1 kept' % (q['from'],))
        # Every kink of the surface along the line has a profile point: each
        # edge crossing (crossings closer than 1.5 to one another may be
        # stepped over together; a line almost along an edge meets it a
        # little off in single precision).
        # The walk moves in single precision at coordinates of some 10^4, so
        # the line drifts a few hundredths sideways: a crossing at a shallow
        # angle moves along the line by that over the angle's sine.
        cuts, sines = edge_crossings(soup, a, b)
        keep = (cuts > along[0] + 1.5) & (cuts < along[-1] - 1.5)
        cuts, sines = cuts[keep], sines[keep]
        for k, c in enumerate(cuts):
            lonely = (k == 0 or c - cuts[k - 1] > 1.5) and (k + 1 == len(cuts) or cuts[k + 1] - c > 1.5)
            if lonely and np.abs(along - c).min() > 0.5 + 0.1 / max(sines[k], 1e-3):
                out.append('line %r: the profile misses the kink at %.3f' % (q['from'], c))
                break
        # The profile reaches the end of the line, or where it leaves the
        # terrain.
        lo, hi = 0.0, 1.0
        for k in range(2):
            span = b[k] - a[k]
            for edge, sign in ((rect[k], 1), (rect[k + 2], -1)):
                if span == 0:
                    continue
                t_ = (edge - a[k]) / span
                if sign * span > 0:
                    lo = max(lo, t_)
                else:
                    hi = min(hi, t_)
        end = a + hi * (b - a)
        if np.hypot(*(pts[-1, :2] - end)) > 4.0:
            out.append('line %r: ends at %r, short of %r' % (q['from'], pts[-1].tolist(), end.tolist()))


def check_overlays(out, soup, data):
    for q in data.get('overlays', []):
        x, y, r = q['circle']
        got = np.array(q['vertices'], float).reshape(-1, 3, 3)
        tri = near(soup, x - r, y - r, x + r, y + r)
        t = tri.copy()
        t[:, :, 0] -= x
        t[:, :, 1] -= y
        touch = np.zeros(len(t), bool)
        for k in range(3):
            v = t[:, k]
            touch |= v[:, 0] ** 2 + v[:, 1] ** 2 < r * r
            s, e = t[:, k], t[:, (k + 1) % 3]
            d = e - s
            a = d[:, 0] ** 2 + d[:, 1] ** 2
            b = 2 * (s[:, 0] * d[:, 0] + s[:, 1] * d[:, 1])
            c = s[:, 0] ** 2 + s[:, 1] ** 2 - r * r
            dd = b * b - 4 * a * c
            root = np.sqrt(np.maximum(dd, 0))
            for tt in ((-b + root) / (2 * a), (-b - root) / (2 * a)):
                touch |= (dd >= 0) & (tt >= 0) & (tt <= 1)
        touch |= inside(t, np.zeros(len(t)), np.zeros(len(t)))
        want = sorted(tuple(np.round(np.sort(tr.reshape(3, 3), axis=0).ravel(), 2)) for tr in tri[touch])
        have = sorted(tuple(np.round(np.sort(tr.reshape(3, 3), axis=0).ravel(), 2)) for tr in got)
        if want != have:
            out.append('overlay %r: %d triangles, want %d' % (q['circle'], len(have), len(want)))


def segments_meet(p, q, a, b):
    """Whether segments p-q (arrays (N, 2)) and a-b (2,) cross or touch."""
    r = q - p
    s_ = b - a
    denom = cross2(r[:, 0], r[:, 1], s_[0], s_[1])
    with np.errstate(divide='ignore', invalid='ignore'):
        t = cross2(a[0] - p[:, 0], a[1] - p[:, 1], s_[0], s_[1]) / denom
        u = cross2(a[0] - p[:, 0], a[1] - p[:, 1], r[:, 0], r[:, 1]) / denom
    return (denom != 0) & (t >= 0) & (t <= 1) & (u >= 0) & (u <= 1)


def check_quads(out, soup, data):
    for q in data.get('quads', []):
        c = np.array(q['corners'], float).reshape(4, 2)
        got = np.array(q['vertices'], float).reshape(-1, 3, 3)
        lo, hi = c.min(axis=0), c.max(axis=0)
        tri = near(soup, lo[0], lo[1], hi[0], hi[1])
        meet = np.zeros(len(tri), bool)
        for k in range(4):
            for e in range(3):
                meet |= segments_meet(tri[:, e, :2], tri[:, (e + 1) % 3, :2], c[k], c[(k + 1) % 4])
        for e in range(3):
            sides = np.stack([cross2(c[(k + 1) % 4, 0] - c[k, 0], c[(k + 1) % 4, 1] - c[k, 1],
                                     tri[:, e, 0] - c[k, 0], tri[:, e, 1] - c[k, 1]) for k in range(4)])
            meet |= np.all(sides < 0, axis=0) | np.all(sides > 0, axis=0)
        for k in range(4):
            meet |= inside(tri, np.full(len(tri), c[k, 0]), np.full(len(tri), c[k, 1]))
        want = sorted(tuple(np.round(np.sort(tr.reshape(3, 3), axis=0).ravel(), 2)) for tr in tri[meet])
        have = sorted(tuple(np.round(np.sort(tr.reshape(3, 3), axis=0).ravel(), 2)) for tr in got)
        if want != have:
            out.append('quad %r: %d triangles, want %d' % (q['corners'], len(have), len(want)))


def check_normals(out, h, data):
    rect = data['rect']
    for q in data.get('normals', []):
        x, y, r = q[:3]
        got = np.array(q[3:6])
        if r < 96:
            u, v = (x - rect[0]) / 96.0, (rect[3] - y) / 96.0
            i, j = min(int(u), h.shape[1] - 2), min(int(v), h.shape[0] - 2)
            fu, fv = u - i, v - j
            x0, y0 = rect[0] + 96 * i, rect[3] - 96 * j
            if fu + fv <= 1:
                tri = np.array([[x0, y0, h[j, i]], [x0 + 96, y0, h[j, i + 1]], [x0, y0 - 96, h[j + 1, i]]])
            else:
                tri = np.array([[x0 + 96, y0 - 96, h[j + 1, i + 1]], [x0, y0 - 96, h[j + 1, i]],
                                [x0 + 96, y0, h[j, i + 1]]])
            n = up_normals(tri[None])[0]
        else:
            jj, ii = np.mgrid[1:h.shape[0] - 1, 1:h.shape[1] - 1]
            vx = rect[0] + 96.0 * ii - x
            vy = rect[3] - 96.0 * jj - y
            w = 1 - (vx * vx + vy * vy) / (r * r)
            vn = np.stack([h[jj, ii + 1] - h[jj, ii - 1], h[jj - 1, ii] - h[jj + 1, ii], np.full(ii.shape, -192.0)],
                          axis=-1)
            vn /= np.linalg.norm(vn, axis=-1)[..., None]
            n = (vn * np.where(w >= 0, w, 0)[..., None]).reshape(-1, 3).sum(axis=0)
        n = n / np.linalg.norm(n)
        if np.abs(n - got).max() > 0.01:
            out.append('normal %r: want %r' % (q, list(n)))


def check(data):
    """The differences between one document's answers and the model."""
    h = np.load(data['heights']).astype(np.float64) if data.get('heights') else None
    if 'tris' in data:
        soup = np.array(data['tris'], float).reshape(-1, 3, 3)
        if data.get('gridChunks'):
            grid = grid_soup(h, data['rect'])
            cx = ((grid[:, :, 0].mean(axis=1) - data['rect'][0]) // 3072).astype(int)
            cy = ((data['rect'][3] - grid[:, :, 1].mean(axis=1)) // 3072).astype(int)
            keep = np.zeros(len(grid), bool)
            for x, y in data['gridChunks']:
                keep |= (cx == x) & (cy == y)
            soup = np.concatenate([soup, grid[keep]])
    else:
        soup = grid_soup(h, data['rect'])
    out = []
    check_discs(out, soup, data, None if 'tris' in data else h)
    check_segments(out, soup, data)
    check_lines(out, soup, data)
    check_overlays(out, soup, data)
    check_quads(out, soup, data)
    if h is not None:
        check_normals(out, h, data)
    return out


def main():
    # One document, or a list of them (one interpreter for many checks):
    # "ok" or the first differences, a line a document.
    data = json.load(sys.stdin)
    for doc in data if isinstance(data, list) else [data]:
        out = check(doc)
        print('ok' if not out else ' | '.join(out[:20]))


if __name__ == '__main__':
    main()
