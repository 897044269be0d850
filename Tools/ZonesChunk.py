#!/usr/bin/env python3
"""Writes and reads the map's zones (ground cover) chunk in its two forms.

Numbers are little-endian. Both forms start with u32 magic 0x59220320.

  stored form: version 10 as one byte, then
    id byte 1, u32 size, u32 count D, D definition records:
        u32 id, name (UTF-16LE, zero-terminated), u32 layer count L,
        u32 model count N, L x u32 view class, L x f32 radius,
        L x f32 clearance, L x f32 density, L x f32 scale variation,
        L x u8 noise type, L x u32 models of the layer, N x f32 cumulative
        choice weight, N x u32 model flags
    id byte 2, u32 size, the model table (below)
    id byte 3, u32 size, u32 count Z, Z zone records:
        u32 definition id, u8 value, u16 quantised height h
        (h x 50000 / 65536 - 25000), u32 vertex count V, V x (f32 x, f32 y)
    id byte 255, u32 size 0
  imported form: u32 version 10, then sized sub-chunks (id byte, u32 size):
    1  u32 count D, D definition records as above without the name
    2  the model table
    3  u32 count Z, Z zone records: u32 definition id, u8 value, f32 height,
       u32 V, V x (f32 x, f32 y), u32 coverage offset, 4 x i32 coverage
       range (first column, first row, end column, end row)
    4  the coverage bytes
    255 end

  model table: u8 count M, M x u32 indexes into the names the definitions
  took (in order), then M 4-bit texture-size codes, two a byte, the first
  in the low four bits; code k means 8 << ((k + 1) / 2) x 8 << (k / 2) texels.

Coverage: a zone's bounding box (limited to the map rectangle) in squares
of 192 units: first column floor(x0 / 192), end column ceil(x1 / 192), the
same for rows (float32 arithmetic, dividing by multiplying with
0.0052083335). Each square has a 2-bit code, computed here with shapely from
the square's four edges: 1 when an edge lies partly inside and partly
outside the zone; else 3 when all four lie inside; else 1 when the square's
lower-left corner is inside and 0 when not. Four codes a byte, the first
square in the top two bits; a row holds the column count rounded up to 4
(the extra squares computed like the others); rows go upwards. A zone's
inside lies to the right of its edges: zones are wound clockwise (x right,
y up).

The conversion drops zones of fewer than 3 or more than 100 vertices.

As a module:
    height(h) -> float32 decoded height
    texture_size(code) -> (width, height)
    stored(defs, models, zones) -> bytes
    imported(defs, models, zones, rect) -> bytes (the conversion's result)
    imported_raw(defs, models, records, coverage) -> bytes (records as given:
        {'def', 'value', 'height', 'vertices', 'offset', 'range'})
    coverage(vertices, rect) -> (range, codes as rows of lists)
    pack(codes) -> bytes
    read(data, mode) -> dict (mode 1 stored, 2 imported); raises ValueError
  defs: [{'id', 'name', 'layers': [{'class', 'radius', 'clearance',
  'density', 'scale', 'noise', 'models': [(weight, flags), ...]}]}];
  models: {'indexes': [...], 'codes': [...]} (optional 'code_bytes' gives
  the code bytes as they stand); zones: [{'def', 'value', 'h', 'vertices':
  [(x, y), ...]}].

As a program:
    ZonesChunk.py check MODE FILE   reads FILE in MODE (1 or 2) and prints a
        summary. Exit status 0 when it reads, 1 when not, 2 on a bad command line.
"""
import struct
import sys

import numpy as np

MAGIC, VERSION = 0x59220320, 10
MAX_VERTICES = 100
F = np.float32
SCALE = F(0.0052083335)
STEP = F(192.0)


def height(h):
    return F(F(h) * F(0.762939453125)) + F(-25000.0)


def texture_size(code):
    return 8 << ((code + 1) // 2), 8 << (code // 2)


def _def_body(d, named):
    out = bytearray(struct.pack('<I', d['id']))
    if named:
        out += (d.get('name', '') + '\0').encode('utf-16-le')
    layers = d['layers']
    models = [m for layer in layers for m in layer['models']]
    out += struct.pack('<II', len(layers), len(models))
    for key, fmt in (('class', 'I'), ('radius', 'f'), ('clearance', 'f'), ('density', 'f'), ('scale', 'f'),
                     ('noise', 'B')):
        out += b''.join(struct.pack('<' + fmt, layer[key]) for layer in layers)
    out += b''.join(struct.pack('<I', len(layer['models'])) for layer in layers)
    out += b''.join(struct.pack('<f', w) for w, _ in models)
    out += b''.join(struct.pack('<I', f) for _, f in models)
    return bytes(out)


def _model_table(models):
    idx, codes = models.get('indexes', []), models.get('codes', [])
    out = bytearray(struct.pack('<B', len(idx)))
    out += b''.join(struct.pack('<I', i) for i in idx)
    if 'code_bytes' in models:
        out += bytes(models['code_bytes'])
    else:
        packed = bytearray((len(idx) + 1) // 2)
        for i, c in enumerate(codes):
            packed[i // 2] |= (c & 15) << (4 * (i % 2))
        out += packed
    return bytes(out)


def _sized(cid, body):
    return struct.pack('<BI', cid, len(body)) + body


def stored(defs, models, zones):
    out = bytearray(struct.pack('<IB', MAGIC, VERSION))
    body = struct.pack('<I', len(defs)) + b''.join(_def_body(d, True) for d in defs)
    out += _sized(1, body)
    out += _sized(2, _model_table(models))
    body = bytearray(struct.pack('<I', len(zones)))
    for z in zones:
        body += struct.pack('<IBHI', z['def'], z['value'], z['h'], len(z['vertices']))
        body += b''.join(struct.pack('<ff', x, y) for x, y in z['vertices'])
    out += _sized(3, bytes(body))
    out += _sized(255, b'')
    return bytes(out)


def _signed_area(vertices):
    v = np.array(vertices, dtype=np.float64)
    x, y = v[:, 0], v[:, 1]
    return 0.5 * float(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y))


def coverage(vertices, rect):
    """The zone's coverage range and codes (rows upwards, padded columns)."""
    from shapely.geometry import LineString, Point, Polygon, box
    if _signed_area(vertices) >= 0:
        raise ValueError('a zone must be wound clockwise')
    xs = [F(x) for x, _ in vertices]
    ys = [F(y) for _, y in vertices]
    x0, y0 = max(min(xs), F(rect[0])), max(min(ys), F(rect[1]))
    x1, y1 = min(max(xs), F(rect[2])), min(max(ys), F(rect[3]))
    c0, r0 = int(np.floor(F(x0 * SCALE))), int(np.floor(F(y0 * SCALE)))
    c1, r1 = max(c0, int(np.ceil(F(x1 * SCALE)))), max(r0, int(np.ceil(F(y1 * SCALE))))
    width = (c1 - c0 + 3) // 4 * 4
    poly = Polygon([(float(x), float(y)) for x, y in zip(xs, ys)])
    codes = []
    for r in range(r1 - r0):
        row = []
        for c in range(width):
            x, y = float(F(c0 + c) * STEP), float(F(r0 + r) * STEP)
            square = box(x, y, x + 192.0, y + 192.0)
            if not square.intersects(poly):
                row.append(0)
                continue
            if poly.contains(square):
                row.append(3)
                continue
            edges = [LineString([(x, y), (x + 192, y)]), LineString([(x, y + 192), (x + 192, y + 192)]),
                     LineString([(x, y + 192), (x, y)]), LineString([(x + 192, y + 192), (x + 192, y)])]
            parts = [(e.intersection(poly).length > 0, e.difference(poly).length > 0) for e in edges]
            if any(i and o for i, o in parts):
                row.append(1)
            elif not any(o for _, o in parts):
                row.append(3)
            else:
                row.append(1 if poly.contains(Point(x, y)) else 0)
        codes.append(row)
    return (c0, r0, c1, r1), codes


def pack(codes):
    out = bytearray()
    for row in codes:
        for i in range(0, len(row), 4):
            b = 0
            for k, code in enumerate(row[i:i + 4]):
                b |= code << (6 - 2 * k)
            out.append(b)
    return bytes(out)


def imported_raw(defs, models, records, cover):
    out = bytearray(struct.pack('<II', MAGIC, VERSION))
    out += _sized(1, struct.pack('<I', len(defs)) + b''.join(_def_body(d, False) for d in defs))
    out += _sized(2, _model_table(models))
    body = bytearray(struct.pack('<I', len(records)))
    for z in records:
        body += struct.pack('<IBfI', z['def'], z['value'], z['height'], len(z['vertices']))
        body += b''.join(struct.pack('<ff', x, y) for x, y in z['vertices'])
        body += struct.pack('<I4i', z['offset'], *z['range'])
    out += _sized(3, bytes(body))
    out += _sized(4, bytes(cover))
    out += _sized(255, b'')
    return bytes(out)


def imported(defs, models, zones, rect):
    records, cover = [], bytearray()
    for z in zones:
        if not 3 <= len(z['vertices']) <= MAX_VERTICES:
            continue
        rng, codes = coverage(z['vertices'], rect)
        records.append({'def': z['def'], 'value': z['value'], 'height': float(height(z['h'])),
                        'vertices': z['vertices'], 'offset': len(cover), 'range': rng})
        cover += pack(codes)
    return imported_raw(defs, models, records, cover)


class _Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        n = struct.calcsize(fmt)
        if self.at + n > len(self.data):
            raise ValueError('cut short at %d' % self.at)
        v = struct.unpack_from(fmt, self.data, self.at)
        self.at += n
        return v

    def sub(self, cid):
        got, size = self.take('<BI')
        if got != cid or self.at + size > len(self.data):
            raise ValueError('sub-chunk %d expected, %d found' % (cid, got))
        return size


def _read_def(r, named):
    (did,) = r.take('<I')
    name = None
    if named:
        chars = []
        while True:
            (c,) = r.take('<H')
            if c == 0:
                break
            chars.append(c)
        name = struct.pack('<%dH' % len(chars), *chars).decode('utf-16-le')
    n_layers, n_models = r.take('<II')
    cols = {}
    for key, fmt in (('class', 'I'), ('radius', 'f'), ('clearance', 'f'), ('density', 'f'), ('scale', 'f'),
                     ('noise', 'B')):
        cols[key] = list(r.take('<%d%s' % (n_layers, fmt)))
    counts = list(r.take('<%dI' % n_layers))
    weights = list(r.take('<%df' % n_models))
    flags = list(r.take('<%dI' % n_models))
    if sum(counts) != n_models:
        raise ValueError('layer model counts do not add up')
    layers, at = [], 0
    for i in range(n_layers):
        layer = {k: cols[k][i] for k in cols}
        layer['models'] = list(zip(weights[at:at + counts[i]], flags[at:at + counts[i]]))
        at += counts[i]
        layers.append(layer)
    return {'id': did, 'name': name, 'layers': layers}


def _read_models(r, size):
    end = r.at + size
    (m,) = r.take('<B')
    idx = list(r.take('<%dI' % m))
    code_bytes = r.take('<%dB' % ((m + 1) // 2))
    codes = [(code_bytes[i // 2] >> (4 * (i % 2))) & 15 for i in range(m)]
    if r.at != end:
        raise ValueError('model table of the wrong size')
    return {'indexes': idx, 'codes': codes}


def read(data, mode):
    r = _Reader(data)
    if mode == 1:
        magic, version = r.take('<IB')
    elif mode == 2:
        magic, version = r.take('<II')
    else:
        raise ValueError('mode 1 or 2')
    if magic != MAGIC or version != VERSION:
        raise ValueError('not a zones chunk')
    size = r.sub(1)
    end = r.at + size
    (n,) = r.take('<I')
    defs = [_read_def(r, mode == 1) for _ in range(n)]
    if mode == 2 and r.at != end:
        raise ValueError('definitions of the wrong size')
    models = _read_models(r, r.sub(2))
    size = r.sub(3)
    end = r.at + size
    (n,) = r.take('<I')
    zones = []
    for _ in range(n):
        if mode == 1:
            did, value, h, nv = r.take('<IBHI')
        else:
            did, value, h, nv = r.take('<IBfI')
        flat = r.take('<%df' % (2 * nv))
        zone = {'def': did, 'value': value, 'vertices': list(zip(flat[0::2], flat[1::2]))}
        if mode == 1:
            zone['h'] = h
        else:
            zone['height'] = h
            offset, *rng = r.take('<I4i')
            zone['offset'], zone['range'] = offset, tuple(rng)
        zones.append(zone)
    if mode == 2 and r.at != end:
        raise ValueError('zones of the wrong size')
    out = {'defs': defs, 'models': models, 'zones': zones}
    if mode == 2:
        size = r.sub(4)
        out['coverage'] = bytes(data[r.at:r.at + size])
        r.at += size
        for z in zones:
            c0, r0, c1, r1 = z['range']
            if z['offset'] + (r1 - r0) * ((c1 - c0 + 3) // 4) > len(out['coverage']):
                raise ValueError('a zone coverage runs past the coverage bytes')
    if r.sub(255) != 0 or r.at != len(data):
        raise ValueError('bytes after the end marker')
    return out


def main(argv):
    if len(argv) != 3 or argv[0] != 'check' or argv[1] not in ('1', '2'):
        sys.stderr.write(__doc__.split('As a program:')[1])
        return 2
    try:
        with open(argv[2], 'rb') as f:
            c = read(f.read(), int(argv[1]))
    except (OSError, ValueError, struct.error) as e:
        sys.stderr.write('ZonesChunk: %s\n' % e)
        return 1
    print('definitions %d, models %d, zones %d' % (len(c['defs']), len(c['models']['indexes']), len(c['zones'])))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
