"""Reference models for the route and move tests, on shapely (Debian's
python3-shapely): the walkable region of a path map description (what lies
inside an odd number of its rings), the checks of written routes against
it, and the slide rule of a move that meets one straight wall."""
import functools
import math
import struct

import numpy as np
from shapely.geometry import LineString, Point, Polygon
from shapely.prepared import prep

F = np.float32
ALMOST_ONE = struct.unpack('<f', struct.pack('<I', 0x3F7FFFEF))[0]


def region(map_desc):
    """The walkable area of one path map description."""
    rings = [Polygon(r) for r in map_desc['polygons']]
    return functools.reduce(lambda a, b: a.symmetric_difference(b), rings)


def trapezoid_index(layout_trapezoids, x, y, margin=1e-3):
    """Brute-force containment over the writer's trapezoids (top, bottom,
    tl, tr, bl, br): the index of the one holding (x, y), -1 for none, or
    None when the point lies within margin of a trapezoid's border (where
    the answer depends on the last bit)."""
    t = np.array(layout_trapezoids, dtype=np.float64)
    top, bottom, tl, tr, bl, br = t.T
    f = (y - bottom) / (top - bottom)
    left = bl + (tl - bl) * f
    right = br + (tr - br) * f
    inside = (bottom < y) & (y < top) & (left <= x) & (x <= right)
    near = ((np.abs(y - bottom) < margin) | (np.abs(y - top) < margin) |
            (np.abs(x - left) < margin) | (np.abs(x - right) < margin)) & \
        (bottom - margin < y) & (y < top + margin) & (left - margin <= x) & (x <= right + margin)
    if near.any():
        return None
    hits = np.nonzero(inside)[0]
    return int(hits[0]) if len(hits) else -1


def adjusted(d):
    """The mover's direction: never exactly along an axis."""
    dx, dy = F(d[0]), F(d[1])
    if abs(dy) < F(0.001):
        return float(math.copysign(ALMOST_ONE, dx)), float(F(0.001))
    if abs(dx) < F(0.001):
        return float(F(0.001)), float(math.copysign(ALMOST_ONE, dy))
    return float(dx), float(dy)


def slide_end(area, start, direction, distance):
    """Where a sliding move ends that meets one straight wall piece: straight
    to the first point of the area's border, then along that border segment
    by the whole remaining distance (up to the segment's end)."""
    dx, dy = adjusted(direction)
    ray = LineString([start, (start[0] + dx * distance, start[1] + dy * distance)])
    hit = ray.intersection(area.boundary)
    if hit.is_empty:
        return start[0] + dx * distance, start[1] + dy * distance
    points = [hit] if hit.geom_type == 'Point' else list(hit.geoms)
    first = min(points, key=lambda p: Point(start).distance(p))
    t = Point(start).distance(first)
    # The border segment under the hit.
    rings = [area.exterior] + list(area.interiors)
    for ring in rings:
        c = list(ring.coords)
        for a, b in zip(c, c[1:]):
            if LineString([a, b]).distance(first) < 1e-6:
                wx, wy = b[0] - a[0], b[1] - a[1]
                n = math.hypot(wx, wy)
                wx, wy = wx / n, wy / n
                if wx * dx + wy * dy < 0:
                    wx, wy, a, b = -wx, -wy, b, a
                left = distance - t
                reach = math.hypot(b[0] - first.x, b[1] - first.y)
                s = min(left, reach)
                return first.x + wx * s, first.y + wy * s
    raise ValueError('no border segment under the hit')


_areas = {}


def _area(regions, planes, tolerance):
    """The union of the regions of planes, buffered, prepared once."""
    key = (id(regions), tuple(sorted(set(planes))), tolerance)
    if key not in _areas:
        union = functools.reduce(lambda a, b: a.union(b), [regions[k] for k in key[1]])
        _areas[key] = prep(union.buffer(tolerance))
    return _areas[key]


def check_route(regions, start, goal, points, tolerance=0.02, on_border=None):
    """The faults of one route: a segment outside the region of its ends'
    path maps (buffered by tolerance), a route shorter than the straight
    distance, a last point that is not the goal, and (on_border, for maps of
    one path map) an interior waypoint that is not on the region's border
    within that distance (a route bends only at walls)."""
    faults = []
    prev = start
    length = 0.0
    for i, p in enumerate(points):
        seg = LineString([prev[:2], p[:2]]) if prev[:2] != p[:2] else Point(p[:2])
        if not _area(regions, (prev[2], p[2]), tolerance).contains(seg):
            faults.append('segment %d %s-%s leaves the region' % (i, prev, p))
        if not _area(regions, (p[2],), tolerance).contains(Point(p[:2])):
            faults.append('point %d %s outside the region of its map index' % (i, p))
        if on_border is not None and i < len(points) - 1 and \
                regions[p[2]].boundary.distance(Point(p[:2])) > on_border:
            faults.append('waypoint %d %s is not on a wall' % (i, p))
        length += math.hypot(p[0] - prev[0], p[1] - prev[1])
        prev = p
    straight = math.hypot(goal[0] - start[0], goal[1] - start[1])
    if length < straight - 0.01:
        faults.append('route of %g shorter than the straight %g' % (length, straight))
    if points and (abs(points[-1][0] - goal[0]) > 1e-3 or abs(points[-1][1] - goal[1]) > 1e-3):
        faults.append('last point %s is not the goal %s' % (points[-1], goal))
    return faults
