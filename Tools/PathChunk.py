#!/usr/bin/env python3
"""Writes the Path chunk (map chunk type 8) from a description of walkable
areas, and reads it back.

A path map is the walkable area of one plane (map index 0 the ground, 1..
the walkable surfaces of prop instances) given as polygons: rings of points,
the area being what lies inside an odd number of rings (so a ring inside
another is a hole). The writer decomposes it into trapezoids by horizontal
slabs: every distinct vertex y bounds a slab; in each slab the non-horizontal
edges that span it are sorted by x and paired, each pair a trapezoid whose
bottom and top edges lie on the slab's bounds and whose sides lie on the two
edges. No two vertices of a path map may share a y unless no trapezoid would
get more than two upper or lower neighbours (the writer checks it).

The location structure: point nodes split the slabs (side 0 above the
slab bound, side 1 below, a balanced tree over the bounds, with no node
below the lowest bound or above the highest), and in each slab
line nodes split its edges (a balanced tree; a line node runs from the
edge's upper end, vertex a, to its lower end, vertex b, so side 1 is the
larger-x side); a region between two paired edges is a leaf of its
trapezoid, the gaps are no node (0xFFFFFFFF). Nodes are numbered in
pre-order, so each kind's root is its first record.

A portal joins an edge of one path map to another path map: the trapezoids
whose left or right side lies on that edge name the portal, and the portal
lists them (its run of trapezoid references).

Stage 2 (sized sub-records, what the client imports):
    u32 0xEEFE704C, u32 12, u32 value;
    7 {u16 n, n x (f32 x, f32 y)} the ground's seeds;
    8 {u32 m, per map: 0 counts (seeds, vertices, trapezoids, line nodes,
      point nodes, leaves, portals, references), 11 seeds, 1 vertices,
      2 trapezoids (4 x u32 neighbours, u16 left portal, u16 right portal,
      f32 top y, bottom y, top left x, top right x, bottom left x, bottom
      right x), 3 root kind (u8), 4 line nodes (u32 a, u32 b, 2 x node
      reference), 5 point nodes (u32 vertex, 2 x node reference), 6 leaves
      (u32 trapezoid), 10 references (u32 trapezoid), 9 portals (u16 count,
      u16 first reference, u16 other map index, u16 id, u8 flags)};
    12 {u16 k, k x u16 prop id}; 13 obstacle grid; 14 {u32 checksum,
    u8 differs}; 255.
Node reference: 0xFFFFFFFF none, a line node index, 0x40000000 + a point
node index, 0x80000000 + a leaf index.
Obstacle grid: 1024-unit cells over the map rectangle, columns from x0,
rows from y1 down; each zone obstacle (x, y, r), r > 0, is entered in every
cell that its square of half-side r + 100, clipped to the rectangle, touches;
u16 width, u16 height, u16 entries, cells {u8 count, u16 first}, entries
{f32 x, f32 y, f32 r}.
Stage 1 (compact sub-records, stored): u32 magic, u8 12, u32 value;
7 seeds; 14 {u32 checksum, u8 0}; 255.

Description:
    {"value": 7, "seeds": [[x, y], ...], "checksum": 0, "differs": 0,
     "maps": [{"prop": id (maps 1..), "polygons": [[[x, y], ...], ...],
               "seeds": [[x, y], ...],
               "portals": [{"edge": [ring, edge], "other": map index,
                            "id": portal id, "flags": 0}]}, ...],
     "obstacles": [[x, y, r], ...]}
Edge e of a ring runs from its point e to point e + 1 (the last closes it).

As a module: Path(description, rect).stage1() / .stage2() -> bytes;
.layout() -> the decomposition (trapezoids, nodes, portals, serials);
read_stage2(data) -> the parsed chunk (the reader check, raises ValueError);
read_map(data, pos) -> one path map's ten sub-records decoded and checked
(also the reader of the maps the client's path map builder writes), with
locate(map, x, y) descending its location structure;
holes_description(seed, cells, rect) -> a ground with a grid of random holes.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import MsChunk  # noqa: E402

MAGIC = 0xEEFE704C
VERSION = 12
NONE = 0xFFFFFFFF
NO_PORTAL = 0xFFFF
REF_POINT = 0x40000000
REF_LEAF = 0x80000000
CELL = 1024.0
MARGIN = 100.0


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


class _Map:
    """The decomposition of one path map."""

    def __init__(self, desc):
        self.desc = desc
        rings = [[(f32(x), f32(y)) for x, y in ring] for ring in desc.get('polygons', [])]
        self.vertices = []
        self.edges = []           # (upper vertex, lower vertex, (ring, edge))
        for r, ring in enumerate(rings):
            base = len(self.vertices)
            self.vertices += ring
            for e in range(len(ring)):
                a, b = base + e, base + (e + 1) % len(ring)
                pa, pb = self.vertices[a], self.vertices[b]
                if pa[1] == pb[1]:
                    continue
                upper, lower = (a, b) if pa[1] > pb[1] else (b, a)
                self.edges.append((upper, lower, (r, e)))
        self.ys = sorted({v[1] for v in self.vertices})
        self._slabs()
        self._neighbours()
        self._portals()
        self._nodes()

    def _x_at(self, edge, y):
        (ux, uy), (lx, ly) = self.vertices[edge[0]], self.vertices[edge[1]]
        if y == uy:
            return ux
        if y == ly:
            return lx
        return f32(lx + (ux - lx) * (y - ly) / (uy - ly))

    def _slabs(self):
        self.trapezoids = []      # dict: bottom, top, bl, br, tl, tr, left, right (edges), slab
        self.slab_edges = []
        # Each edge spans the slabs between its lower and upper vertex.
        index = {y: k for k, y in enumerate(self.ys)}
        spans = [[] for _ in self.ys]
        for e in self.edges:
            for k in range(index[self.vertices[e[1]][1]], index[self.vertices[e[0]][1]]):
                spans[k].append(e)
        for k in range(len(self.ys) - 1):
            ya, yb = self.ys[k], self.ys[k + 1]
            active = spans[k]
            active.sort(key=lambda e: (self._x_at(e, ya) + self._x_at(e, yb)) / 2)
            if len(active) % 2:
                raise ValueError('slab %g..%g crosses an odd number of edges' % (ya, yb))
            self.slab_edges.append(active)
            for i in range(0, len(active), 2):
                left, right = active[i], active[i + 1]
                self.trapezoids.append({
                    'slab': k, 'bottom': ya, 'top': yb,
                    'bl': self._x_at(left, ya), 'br': self._x_at(right, ya),
                    'tl': self._x_at(left, yb), 'tr': self._x_at(right, yb),
                    'left': left, 'right': right, 'up': [], 'down': [],
                    'lp': NO_PORTAL, 'rp': NO_PORTAL})

    def _neighbours(self):
        by_slab = {}
        for i, t in enumerate(self.trapezoids):
            by_slab.setdefault(t['slab'], []).append(i)
        for i, t in enumerate(self.trapezoids):
            for j in by_slab.get(t['slab'] + 1, []):
                u = self.trapezoids[j]
                if max(t['tl'], u['bl']) < min(t['tr'], u['br']):
                    t['up'].append(j)
                    u['down'].append(i)
        for t in self.trapezoids:
            if len(t['up']) > 2 or len(t['down']) > 2:
                raise ValueError('a trapezoid would have more than two neighbours on one edge')

    def _portals(self):
        self.portals = []
        self.refs = []
        for index, p in enumerate(self.desc.get('portals', [])):
            source = tuple(p['edge'])
            run = []
            for i, t in enumerate(self.trapezoids):
                if t['left'][2] == source:
                    t['lp'] = index
                    run.append(i)
                elif t['right'][2] == source:
                    t['rp'] = index
                    run.append(i)
            self.portals.append({'count': len(run), 'first': len(self.refs), 'other': p['other'],
                                 'id': p['id'], 'flags': p.get('flags', 0)})
            self.refs += run

    def _nodes(self):
        self.lines, self.points, self.leaves = [], [], []
        slab_trap = {}
        for i, t in enumerate(self.trapezoids):
            slab_trap[(t['slab'], t['left'])] = i
        bound_vertex = {}
        for i, v in enumerate(self.vertices):
            bound_vertex.setdefault(v[1], i)

        def slab_tree(k, lo, hi):
            # Edges lo..hi-1 of slab k; region r lies right of edge r - 1.
            if lo == hi:
                if lo % 2 == 1:
                    t = slab_trap[(k, self.slab_edges[k][lo - 1])]
                    self.leaves.append(t)
                    return REF_LEAF + len(self.leaves) - 1
                return NONE
            m = (lo + hi) // 2
            edge = self.slab_edges[k][m]
            record = [edge[0], edge[1], None, None]
            self.lines.append(record)
            ref = len(self.lines) - 1
            record[2] = slab_tree(k, lo, m)          # side 0: left of the edge
            record[3] = slab_tree(k, m + 1, hi)      # side 1: right of it
            return ref

        # Regions by y: 0 below the lowest bound, r (1..n) slab r - 1, n + 1
        # above the highest bound; the outer two hold no trapezoid.
        def tree(lo, hi):
            if hi - lo == 1:
                if lo == 0 or lo == len(self.ys):
                    return NONE
                return slab_tree(lo - 1, 0, len(self.slab_edges[lo - 1]))
            m = (lo + hi) // 2
            record = [bound_vertex[self.ys[m - 1]], None, None]
            self.points.append(record)
            ref = REF_POINT + len(self.points) - 1
            record[1] = tree(m, hi)                  # side 0: above the bound
            record[2] = tree(lo, m)                  # side 1: below it
            return ref

        self.root = tree(0, len(self.ys) + 1) if len(self.ys) > 1 else NONE
        self.root_kind = 2 if self.root == NONE or self.root >= REF_LEAF else (1 if self.root >= REF_POINT else 0)

    def counts(self):
        return (len(self.desc.get('seeds', [])), len(self.vertices), len(self.trapezoids), len(self.lines),
                len(self.points), len(self.leaves), len(self.portals), len(self.refs))

    def write(self, w):
        def ref(v):
            return NONE if v is None else v
        w.chunk(0, struct.pack('<8I', *self.counts()))
        w.chunk(11, b''.join(struct.pack('<ff', x, y) for x, y in self.desc.get('seeds', [])))
        w.chunk(1, b''.join(struct.pack('<ff', x, y) for x, y in self.vertices))
        body = bytearray()
        for t in self.trapezoids:
            up = (t['up'] + [NONE, NONE])[:2]
            down = (t['down'] + [NONE, NONE])[:2]
            body += struct.pack('<4I2H6f', *up, *down, t['lp'], t['rp'], t['top'], t['bottom'],
                                t['tl'], t['tr'], t['bl'], t['br'])
        w.chunk(2, bytes(body))
        w.chunk(3, bytes([self.root_kind]))
        w.chunk(4, b''.join(struct.pack('<4I', a, b, ref(c0), ref(c1)) for a, b, c0, c1 in self.lines))
        w.chunk(5, b''.join(struct.pack('<3I', v, ref(c0), ref(c1)) for v, c0, c1 in self.points))
        w.chunk(6, b''.join(struct.pack('<I', t) for t in self.leaves))
        w.chunk(10, b''.join(struct.pack('<I', t) for t in self.refs))
        w.chunk(9, b''.join(struct.pack('<4HB', p['count'], p['first'], p['other'], p['id'], p['flags'])
                            for p in self.portals))


def obstacle_grid(rect, obstacles):
    """(width, height, cells [(count, first)], entries [(x, y, r)])."""
    x0, y0, x1, y1 = (f32(v) for v in rect)
    width = int(math.ceil((x1 - x0) / CELL)) if x1 > x0 else 0
    height = int(math.ceil((y1 - y0) / CELL)) if y1 > y0 else 0
    lists = [[] for _ in range(width * height)]
    for x, y, r in obstacles:
        x, y, r = f32(x), f32(y), f32(r)
        if r == 0:
            continue
        if r < 0:
            raise ValueError('an obstacle of negative radius')
        reach = f32(r + MARGIN)
        left, right = max(f32(x - reach), x0), min(f32(x + reach), x1)
        bottom, top = max(f32(y - reach), y0), min(f32(y + reach), y1)
        if not (right > left and top > bottom):
            continue
        for row in range(int(math.floor(f32(y1 - top) / CELL)), min(int(math.ceil(f32(y1 - bottom) / CELL)), height)):
            for col in range(int(math.floor(f32(left - x0) / CELL)),
                             min(int(math.ceil(f32(right - x0) / CELL)), width)):
                lists[row * width + col].append((x, y, r))
    cells, entries = [], []
    for lst in lists:
        if len(lst) > 255:
            raise ValueError('more than 255 obstacles in a cell')
        cells.append((len(lst), len(entries) if lst else 0))
        entries += lst
    if len(entries) > 65535 or width > 65535 or height > 65535:
        raise ValueError('the obstacle grid does not fit its stored form')
    return width, height, cells, entries


def obstacle_body(grid):
    width, height, cells, entries = grid
    out = bytearray(struct.pack('<3H', width, height, len(entries)))
    for count, first in cells:
        out += struct.pack('<BH', count, first)
    for x, y, r in entries:
        out += struct.pack('<3f', x, y, r)
    return bytes(out)


def holes_description(seed, cells, rect, size=0.45):
    """A ground path map with many holes: the rectangle less 10 units, and
    in each of cells x cells grid cells a quadrilateral hole of random shape
    whose vertices have distinct y (so no trapezoid gets more than two
    neighbours on an edge). The holes never touch, so the area is connected."""
    import random
    rng = random.Random(seed)
    x0, y0, x1, y1 = (float(v) for v in rect)
    x0, y0, x1, y1 = x0 + 10, y0 + 10, x1 - 10, y1 - 10
    w, h = (x1 - x0) / cells, (y1 - y0) / cells
    rings = [[[x0, y0], [x1, y0], [x1, y1], [x0, y1]]]
    for i in range(cells):
        for j in range(cells):
            # Within 0.04 of a cell of its cell's centre and at most
            # size (below 0.46) from it: clear of the border and the others.
            cx = x0 + (i + 0.5) * w + rng.uniform(-0.04, 0.04) * w
            cy = y0 + (j + 0.5) * h + rng.uniform(-0.04, 0.04) * h
            ring = []
            for k in range(4):
                a = (k + rng.uniform(-0.3, 0.3)) * math.pi / 2 + rng.uniform(0, 0.2)
                r = rng.uniform(0.5, 1.0) * size
                ring.append([f32(cx + r * w * math.cos(a)), f32(cy + r * h * math.sin(a))])
            rings.append(ring)
    return {'maps': [{'polygons': rings}]}


class Path:
    def __init__(self, desc, rect):
        self.desc = desc
        self.rect = rect
        self.maps = [_Map(m) for m in desc.get('maps', [])]
        self.grid = obstacle_grid(rect, desc.get('obstacles', []))

    def _seeds(self):
        seeds = self.desc.get('seeds', [])
        return struct.pack('<H', len(seeds)) + b''.join(struct.pack('<ff', x, y) for x, y in seeds)

    def stage1(self):
        w = MsChunk.Writer(MsChunk.COMPACT)
        w.append(struct.pack('<IBI', MAGIC, VERSION, self.desc.get('value', 0)))
        w.chunk(7, self._seeds())
        w.chunk(14, struct.pack('<IB', self.desc.get('checksum', 0), 0))
        w.chunk(MsChunk.END_ID)
        return bytes(w.data)

    def stage2(self):
        w = MsChunk.Writer(MsChunk.SIZED)
        w.append(struct.pack('<3I', MAGIC, VERSION, self.desc.get('value', 0)))
        w.chunk(7, self._seeds())
        pos = w.open(8)
        w.append(struct.pack('<I', len(self.maps)))
        for m in self.maps:
            m.write(w)
        w.close(pos)
        props = [0] + [m.desc.get('prop', 0) for m in self.maps[1:]]
        w.chunk(12, struct.pack('<H', len(props)) + b''.join(struct.pack('<H', p) for p in props))
        w.chunk(13, obstacle_body(self.grid))
        w.chunk(14, struct.pack('<IB', self.desc.get('checksum', 0), self.desc.get('differs', 0)))
        w.chunk(MsChunk.END_ID)
        return bytes(w.data)

    def layout(self):
        """What an import must find: per map its counts and serials, the
        portals' peers, the prop index and the obstacle grid."""
        out = {'maps': [], 'props': {}, 'grid': self.grid}
        serial = 0
        peers = {}
        for i, m in enumerate(self.maps):
            traps = list(range(serial, serial + len(m.trapezoids)))
            serial += len(m.trapezoids)
            nodes = list(range(serial + 1, serial + 1 + len(m.lines) + len(m.points) + len(m.leaves)))
            serial += len(nodes)
            for k, p in enumerate(m.portals):
                peers.setdefault(p['id'], []).append((i, k, p['other']))
            out['maps'].append({'counts': m.counts(), 'trapezoid_serials': traps, 'node_serials': nodes,
                                'trapezoids': [(t['top'], t['bottom'], t['tl'], t['tr'], t['bl'], t['br'])
                                               for t in m.trapezoids]})
        out['serial_count'] = serial
        out['peers'] = {}
        for pid, entries in peers.items():
            for i, k, other in entries:
                match = [(j, q) for j, q, o in entries if j == other and o == i]
                out['peers'][(i, k)] = match[0] if match else None
        instance, previous = 0, None
        for i, m in enumerate(self.maps[1:], start=1):
            pid = m.desc.get('prop', 0)
            instance = instance + 1 if pid == previous else 0
            previous = pid
            out['props'][(pid << 16) | instance] = i
        return out


def read_stage2(data):
    """The reader check: the parsed stage-2 chunk; raises ValueError."""
    r = MsChunk.Reader(MsChunk.SIZED, data)
    if len(data) < 12:
        raise ValueError('short header')
    magic, version, value = struct.unpack_from('<3I', data, 0)
    if magic != MAGIC or version != VERSION:
        raise ValueError('not a path chunk')
    r.pos = 12

    def sub(tag):
        ok, size = r.read(tag)
        if not ok:
            raise ValueError('sub-record %d missing or past the end' % tag)
        body = data[r.pos:r.pos + size]
        r.pos += size
        return body
    out = {'value': value}
    seeds = sub(7)
    out['seeds'] = [struct.unpack_from('<ff', seeds, 2 + 8 * i)
                    for i in range(struct.unpack_from('<H', seeds)[0])]
    ok, size = r.read(8)
    if not ok:
        raise ValueError('no path maps')
    m = struct.unpack_from('<I', data, r.pos)[0]
    r.pos += 4
    out['maps'] = []
    for _ in range(m):
        entry, r.pos = read_map(data, r.pos)
        out['maps'].append(entry)
    props = sub(12)
    out['props'] = [struct.unpack_from('<H', props, 2 + 2 * i)[0]
                    for i in range(struct.unpack_from('<H', props)[0])]
    grid = sub(13)
    w, h, n = struct.unpack_from('<3H', grid)
    if len(grid) != 6 + 3 * w * h + 12 * n:
        raise ValueError('obstacle grid of the wrong size')
    cells = [struct.unpack_from('<BH', grid, 6 + 3 * c) for c in range(w * h)]
    entries = [struct.unpack_from('<3f', grid, 6 + 3 * w * h + 12 * i) for i in range(n)]
    out['grid'] = (w, h, cells, entries)
    out['checksum'], out['differs'] = struct.unpack('<IB', sub(14))
    sub(255)
    if r.pos != len(data):
        raise ValueError('bytes after the end')
    return out


MAP_TAGS = (0, 11, 1, 2, 3, 4, 5, 6, 10, 9)


def read_map(data, pos=0):
    """One path map's ten sized sub-records from pos: (the decoded map, the
    position after it). Raises ValueError when a record is missing, out of
    order, of the wrong size, or names a neighbour, vertex, node, trapezoid
    or reference that does not exist; when a trapezoid is inverted (top
    below bottom, left beyond right: a zero-height one is valid) or a
    portal's run is longer than 1023 or beyond the references."""
    r = MsChunk.Reader(MsChunk.SIZED, data, pos)
    body = {}
    for tag in MAP_TAGS:
        ok, got, size = r.read_any()
        if not ok or got != tag:
            raise ValueError('sub-record %d missing (found %r)' % (tag, got))
        body[tag] = bytes(r.data[r.pos:r.pos + size])
        r.pos += size
    if len(body[0]) != 32:
        raise ValueError('header of %d bytes' % len(body[0]))
    counts = struct.unpack('<8I', body[0])
    seeds_n, vertex_n, trap_n, line_n, point_n, leaf_n, portal_n, ref_n = counts
    for tag, count, size in ((11, seeds_n, 8), (1, vertex_n, 8), (2, trap_n, 44), (3, 1, 1), (4, line_n, 16),
                             (5, point_n, 12), (6, leaf_n, 4), (10, ref_n, 4), (9, portal_n, 9)):
        if len(body[tag]) != count * size:
            raise ValueError('sub-record %d holds %d bytes, not %d' % (tag, len(body[tag]), count * size))

    def node(ref):
        if ref == NONE:
            return None
        kind, index = (0, ref) if ref < REF_POINT else (1, ref - REF_POINT) if ref < REF_LEAF else (2, ref - REF_LEAF)
        if index >= (line_n, point_n, leaf_n)[kind]:
            raise ValueError('node reference %#x out of range' % ref)
        return kind, index

    def vertex(v):
        if v >= vertex_n:
            raise ValueError('vertex %d out of range' % v)
        return v

    m = {'counts': counts,
         'seeds': [struct.unpack_from('<2f', body[11], 8 * i) for i in range(seeds_n)],
         'vertices': [struct.unpack_from('<2f', body[1], 8 * i) for i in range(vertex_n)],
         'trapezoids': [], 'root': body[3][0]}
    for i in range(trap_n):
        v = struct.unpack_from('<4i2h6f', body[2], 44 * i)
        nb = [None if k == -1 else k for k in v[:4]]
        if any(k is not None and not 0 <= k < trap_n for k in nb):
            raise ValueError('trapezoid %d: neighbour out of range' % i)
        lp, rp = (None if p == -1 else p for p in v[4:6])
        if any(p is not None and not 0 <= p < portal_n for p in (lp, rp)):
            raise ValueError('trapezoid %d: portal out of range' % i)
        top, bottom, tl, tr, bl, br = v[6:]
        if not (top >= bottom and tl <= tr and bl <= br) or not all(math.isfinite(c) for c in v[6:]):
            raise ValueError('trapezoid %d is not one: %r' % (i, v[6:]))
        m['trapezoids'].append({'up': nb[:2], 'down': nb[2:], 'lp': lp, 'rp': rp, 'top': top, 'bottom': bottom,
                                'tl': tl, 'tr': tr, 'bl': bl, 'br': br})
    if m['root'] > 2:
        raise ValueError('root kind %d' % m['root'])
    m['lines'] = []
    for i in range(line_n):
        a, b, c0, c1 = struct.unpack_from('<4I', body[4], 16 * i)
        m['lines'].append((vertex(a), vertex(b), node(c0), node(c1)))
    m['points'] = []
    for i in range(point_n):
        v, c0, c1 = struct.unpack_from('<3I', body[5], 12 * i)
        m['points'].append((vertex(v), node(c0), node(c1)))
    m['leaves'] = list(struct.unpack('<%dI' % leaf_n, body[6]))
    m['refs'] = list(struct.unpack('<%dI' % ref_n, body[10]))
    if any(t >= trap_n for t in m['leaves'] + m['refs']):
        raise ValueError('a leaf or reference names no trapezoid')
    m['portals'] = []
    for i in range(portal_n):
        count, first, other, pid, flags = struct.unpack_from('<4HB', body[9], 9 * i)
        if count > 1023 or first + count > ref_n:
            raise ValueError('portal %d: run %d+%d beyond the references' % (i, first, count))
        m['portals'].append({'count': count, 'first': first, 'other': other, 'id': pid, 'flags': flags})
    if (line_n, point_n, leaf_n)[m['root']] == 0:
        raise ValueError('no root node')
    return m, r.pos


def locate(m, x, y):
    """The trapezoid index the location structure of a read map gives for
    (x, y) (exact comparisons on the stored float32 values), or None."""
    n = (m['root'], 0)
    for _ in range(100000):
        if n is None:
            return None
        kind, index = n
        if kind == 2:
            return m['leaves'][index]
        if kind == 1:
            v, above, below = m['points'][index]
            px, py = m['vertices'][v]
            n = above if (y > py or (y == py and x >= px)) else below
        else:
            a, b, left, right = m['lines'][index]
            (ax, ay), (bx, by) = m['vertices'][a], m['vertices'][b]
            n = right if (y - ay) * (bx - ax) - (x - ax) * (by - ay) > 0 else left
    raise ValueError('the location structure loops')
