#!/usr/bin/env python3
"""Writes and reads the map's props chunk in its two forms.

The chunk starts with u32 magic 0x39583392 and a version byte (17 or 18),
then sub-chunks (MsChunk.py) in a fixed order:

  stored form (compact headers):
    0    u16 N, N packed 20-byte records, each followed by C points {i16 dx, i16 dy}
    4    u16 Q, Q records {u16 key, u16 prop index}
    6    optional: byte 0, u16 R, R records {u16 prop index, u16 name index}
    255  end
  client form (sized headers):
    0    u16 N, N 48-byte records, each followed by C points {f32 x, f32 y}
    1    u32 M, M collision vertices of 24 bytes
    2    u32 K, K u16 owner prop indices (entry i owns collision id i)
    3    u32 P, P segment points {f32 x, f32 y}
    4, 6, 255 as in the stored form

Packed record: u16 model name index, 3 f32 position, bytes a, b, c (angles
of 2 pi / 256), s (scale s x (2 - 1/128) / 256 + 1/128), flags, C.
Client record: u16 name index, 3 f32 position, 3 f32 up, 3 f32 forward,
f32 scale, f32 radius, byte flags, byte C.

The client form's collision data (sub-chunks 1-3) and radius fields are
computed here from the model files' collision tables, given as data:
shapes = {model name: {'entries': [(type, flags, link, second, x, y, z)],
'kinds': [(kind, value)]}}; a name not in shapes has no collision data.

As a module:
    forward_up(a, b, c) -> (forward, up), float32 triples
    unpack_scale(s) -> float32
    stored(props, keys, textures=None, version=17) -> bytes
    client(props, keys, names, shapes, textures=None) -> bytes
    collision(records, names, shapes) -> (vertices, owners, points, radii)
    read(data, mode) -> dict (mode 1 stored, 2 client); raises ValueError
  A prop is a dict {'model': name index, 'pos': (x, y, z), 'angles':
  (a, b, c), 'scale': byte, 'flags': byte, 'points': [(dx, dy)]}; keys a
  list of (key, prop index); textures a list of (prop index, name index).

As a program:
    PropsChunk.py check MODE FILE   reads FILE in MODE (1 or 2) and prints a
        summary. Exit status 0 when it reads, 1 when not, 2 on a bad command line.
"""
import math
import struct
import sys

import numpy as np

sys.path.insert(0, __import__('os').path.dirname(__file__))
import MsChunk  # noqa: E402

MAGIC = 0x39583392
F = np.float32


def forward_up(a, b, c):
    step = 2.0 * math.pi / 256.0
    fa, fb, fc = a * step, b * step, c * step
    sa, ca, sb, cb, sc, cc = math.sin(fa), math.cos(fa), math.sin(fb), math.cos(fb), math.sin(fc), math.cos(fc)
    forward = (sc * cb - sa * sb * cc, ca * cc, -sb * sc - sa * cb * cc)
    up = (-ca * sb, -sa, -ca * cb)
    return tuple(F(v) for v in forward), tuple(F(v) for v in up)


def unpack_scale(s):
    return F(F(s) * F((2.0 - 0.0078125) / 256.0) + F(0.0078125))


def _prop_list_stored(props):
    out = bytearray(struct.pack('<H', len(props)))
    for p in props:
        a, b, c = p['angles']
        pts = p.get('points', [])
        out += struct.pack('<H3f6B', p['model'], *p['pos'], a, b, c, p['scale'], p['flags'], len(pts))
        for dx, dy in pts:
            out += struct.pack('<2h', dx, dy)
    return bytes(out)


def _tail(w, keys, textures):
    w.chunk(4, struct.pack('<H', len(keys)) + b''.join(struct.pack('<2H', k, i) for k, i in keys))
    if textures is not None:
        w.chunk(6, struct.pack('<BH', 0, len(textures)) + b''.join(struct.pack('<2H', i, n) for i, n in textures))
    w.chunk(MsChunk.END_ID, b'')


def stored(props, keys, textures=None, version=17):
    w = MsChunk.Writer(MsChunk.COMPACT)
    w.append(struct.pack('<IB', MAGIC, version))
    w.chunk(0, _prop_list_stored(props))
    _tail(w, keys, textures)
    return bytes(w.data)


def unpacked_records(props):
    """The client records (dicts) of packed props, radius 0."""
    out = []
    for p in props:
        fwd, up = forward_up(*p['angles'])
        x, y = F(p['pos'][0]), F(p['pos'][1])
        out.append({'model': p['model'], 'pos': tuple(F(v) for v in p['pos']), 'up': up, 'forward': fwd,
                    'scale': unpack_scale(p['scale']), 'radius': F(0), 'flags': p['flags'],
                    'points': [(F(x + F(dx)), F(y + F(dy))) for dx, dy in p.get('points', [])]})
    return out


def _merge(entries):
    out = []
    i, n = 0, len(entries)
    while i < n:
        kept = entries[i]
        out.append(kept)
        j = i + 1
        if not kept[1] & 3:
            while j + 1 < n:
                c, nxt = entries[j], entries[j + 1]
                if c[0] != kept[0] or c[1] != kept[1] or c[2] != kept[2] or c[1] & 2:
                    break
                lx, ly = float(F(nxt[4]) - F(kept[4])), float(F(nxt[5]) - F(kept[5]))
                cross = lx * (float(c[5]) - float(kept[5])) - ly * (float(c[4]) - float(kept[4]))
                l2 = lx * lx + ly * ly
                dist = 0.0 if l2 == 0 else abs(cross) / math.sqrt(l2)
                if not dist < 2.0:
                    break
                j += 1
        i = j
    return out


def collision(records, names, shapes):
    """Ordinary then tagged vertices (tuples x, y, z, id, flags, link, second),
    the owner table, the segment points and each record's radius."""
    ordinary, tagged, owners, radii = [], [], [], []
    id_base, link_base = 0, 0
    for index, r in enumerate(records):
        name = names[r['model']]
        shape = shapes.get(name.lower(), shapes.get(name, {'entries': [], 'kinds': []}))
        kinds = shape.get('kinds', [])
        radius = 0.0
        for kind, value in kinds:
            radius = value
            if kind == 0:
                break
        pts = r['points']
        for k, (x, y) in enumerate(pts):
            ordinary.append((F(x), F(y), F(0), 0, 2 if k + 1 == len(pts) else 0, 0, 0))
        s = F(r['scale'])
        radii.append(F(s * F(radius)))
        entries = shape['entries']
        if not entries or r['flags'] & 1:
            continue
        merged = _merge(entries)
        fx, fy = F(r['forward'][0]), F(r['forward'][1])
        px, py, pz = (F(v) for v in r['pos'])
        prev = None
        max_link = max(e[2] for e in merged)
        max_type = max(e[0] for e in merged)
        for t, g, w, v, x, y, z in merged:
            x, y, z = F(x), F(y), F(z)
            wx = F(np.rint(F(F(F(x * fy) + F(y * fx)) * s) + px))
            wy = F(np.rint(F(F(F(y * fy) - F(x * fx)) * s) + py))
            wz = F(F(z * s) + pz)
            if prev is not None and prev[0] == (wx, wy, wz) and prev[1] == t and not prev[2] & 2:
                continue
            prev = ((wx, wy, wz), t, g)
            vert = [wx, wy, wz, t + id_base if t else 0, g, 0, 0]
            if w:
                vert[5] = w + link_base
                vert[6] = v + id_base if v else 0
                vert[4] |= 4
            (tagged if t else ordinary).append(tuple(vert))
        link_base += max_link
        if max_type > 0:
            owners += [0] * (id_base + max_type + 1 - len(owners))
            for k in range(1, max_type + 1):
                owners[id_base + k] = index
            id_base += max_type
    allv = ordinary + tagged
    points = []
    for k, vert in enumerate(ordinary):
        if vert[4] & 4 and k + 1 < len(allv):
            points += [(vert[0], vert[1]), (allv[k + 1][0], allv[k + 1][1])]
    return allv, owners, points, radii


def client(props, keys, names, shapes, textures=None, records=None):
    """The client form of packed props (or of ready records)."""
    recs = records if records is not None else unpacked_records(props)
    verts, owners, points, radii = collision(recs, names, shapes) if recs else ([], [], [], [])
    w = MsChunk.Writer(MsChunk.SIZED)
    w.append(struct.pack('<IB', MAGIC, 17))
    body = bytearray(struct.pack('<H', len(recs)))
    for r, radius in zip(recs, radii):
        body += struct.pack('<H3f3f3f2f2B', r['model'], *r['pos'], *r['up'], *r['forward'], r['scale'],
                            radius if records is None else r['radius'], r['flags'], len(r['points']))
        for x, y in r['points']:
            body += struct.pack('<2f', x, y)
    w.chunk(0, bytes(body))
    w.chunk(1, struct.pack('<I', len(verts)) + b''.join(struct.pack('<3f2I2H', *v) for v in verts))
    w.chunk(2, struct.pack('<I', len(owners)) + b''.join(struct.pack('<H', o) for o in owners))
    w.chunk(3, struct.pack('<I', len(points)) + b''.join(struct.pack('<2f', *p) for p in points))
    _tail(w, keys, textures)
    return bytes(w.data)


def read(data, mode):
    """Reads either form back into a dict; ValueError on anything malformed."""
    if len(data) < 5:
        raise ValueError('no header')
    magic, version = struct.unpack_from('<IB', data)
    if magic != MAGIC or version not in (17, 18):
        raise ValueError('bad header')
    r = MsChunk.Reader(mode, data, 5)
    out = {'version': version}

    def take(fmt):
        b = r.take(struct.calcsize('<' + fmt))
        if len(b) != struct.calcsize('<' + fmt):
            raise ValueError('truncated')
        return struct.unpack('<' + fmt, b)

    def need(cid):
        ok, _ = r.read(cid)
        if not ok:
            raise ValueError('sub-chunk %d missing' % cid)

    need(0)
    (n,) = take('H')
    props = []
    for _ in range(n):
        if mode == MsChunk.COMPACT:
            m, x, y, z, a, b, c, s, fl, cnt = take('H3f6B')
            pts = [take('2h') for _ in range(cnt)]
            props.append({'model': m, 'pos': (x, y, z), 'angles': (a, b, c), 'scale': s, 'flags': fl,
                          'points': pts})
        else:
            v = take('H3f3f3f2f2B')
            pts = [take('2f') for _ in range(v[13])]
            props.append({'model': v[0], 'pos': v[1:4], 'up': v[4:7], 'forward': v[7:10], 'scale': v[10],
                          'radius': v[11], 'flags': v[12], 'points': pts})
    out['props'] = props
    if mode == MsChunk.SIZED:
        need(1)
        (m,) = take('I')
        out['vertices'] = [take('3f2I2H') for _ in range(m)]
        need(2)
        (k,) = take('I')
        out['owners'] = [take('H')[0] for _ in range(k)]
        need(3)
        (p,) = take('I')
        out['points'] = [take('2f') for _ in range(p)]
    need(4)
    (q,) = take('H')
    out['keys'] = [take('2H') for _ in range(q)]
    save = r.pos
    ok, _ = r.read(6)
    if ok:
        (zero, cnt) = take('BH')
        if zero != 0:
            raise ValueError('sub-chunk 6 flag byte %d' % zero)
        out['textures'] = [take('2H') for _ in range(cnt)]
    else:
        r.pos = save
    need(MsChunk.END_ID)
    return out


def main(argv):
    if len(argv) != 4 or argv[1] != 'check' or argv[2] not in ('1', '2'):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    try:
        with open(argv[3], 'rb') as f:
            info = read(f.read(), int(argv[2]))
    except (OSError, ValueError) as e:
        print('PropsChunk: %s' % e, file=sys.stderr)
        return 1
    print('version %d, %d props, %d keys' % (info['version'], len(info['props']), len(info['keys'])))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
