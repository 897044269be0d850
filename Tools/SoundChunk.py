#!/usr/bin/env python3
"""Writes and reads the map's sound-source chunk, and models its listener
update.

The chunk starts with the bytes "dnsm" and a u32 version, then sub-chunks
(MsChunk.py):

  version 2 (compact headers):
    0    u16 first-layer default name index, u16 second-layer one
    1    u16 N, N 24-byte sources
    255  end
  version 1 (sized headers): the same ids, 20-byte sources (no middle
    radius), and optionally one extra sub-chunk before the end.

Source: u16 first-layer name index, u16 second-layer name index (0xFFFF
none), i32 x, i32 y, u32 inner, u32 outer radius, and in version 2 a u32
middle radius.

As a module:
    v2(defaults, sources) -> bytes; v1(defaults, sources, extra=None) -> bytes
    read(data) -> (version, defaults, sources); raises ValueError
    names_block(names) -> bytes: the name list as zero-ended UTF-16LE
        strings ended by an empty one
    Model(defaults, sources, names).update(x, y) -> {layer: [(key, name,
        volume)]} of the playing entries after the update
  defaults is a pair of name indexes (None = none); a source a dict {'n1',
  'n2' (name index or None), 'x', 'y', 'inner', 'outer', 'middle'}.

As a program:
    SoundChunk.py check FILE   reads FILE and prints a summary. Exit status
        0 when it reads, 1 when not, 2 on a bad command line.
"""
import struct
import sys

import numpy as np

sys.path.insert(0, __import__('os').path.dirname(__file__))
import MsChunk  # noqa: E402

MAGIC = b'dnsm'
NONE = 0xFFFF
F = np.float32


def _idx(v):
    return NONE if v is None else v


def v2(defaults, sources):
    w = MsChunk.Writer(MsChunk.COMPACT)
    w.append(MAGIC + struct.pack('<I', 2))
    w.chunk(0, struct.pack('<HH', _idx(defaults[0]), _idx(defaults[1])))
    body = struct.pack('<H', len(sources))
    for s in sources:
        body += struct.pack('<HHiiIII', _idx(s.get('n1')), _idx(s.get('n2')), s['x'], s['y'],
                            s['inner'], s['outer'], s['middle'])
    w.chunk(1, body)
    w.chunk(255)
    return bytes(w.data)


def v1(defaults, sources, extra=None):
    w = MsChunk.Writer(MsChunk.SIZED)
    w.append(MAGIC + struct.pack('<I', 1))
    w.chunk(0, struct.pack('<HH', _idx(defaults[0]), _idx(defaults[1])))
    body = struct.pack('<H', len(sources))
    for s in sources:
        body += struct.pack('<HHiiII', _idx(s.get('n1')), _idx(s.get('n2')), s['x'], s['y'],
                            s['inner'], s['outer'])
    w.chunk(1, body)
    if extra is not None:
        w.chunk(extra[0], extra[1])
    w.chunk(255)
    return bytes(w.data)


def read(data):
    data = bytes(data)
    if len(data) < 8 or data[:4] != MAGIC:
        raise ValueError('not a sound chunk')
    version = struct.unpack_from('<I', data, 4)[0]
    if version not in (1, 2):
        raise ValueError('version %d' % version)
    mode = MsChunk.COMPACT if version == 2 else MsChunk.SIZED
    r = MsChunk.Reader(mode, data, 8)

    def need(cid):
        ok, _ = r.read(cid)
        if not ok:
            raise ValueError('sub-chunk %d missing or cut short' % cid)

    need(0)
    d = struct.unpack('<HH', r.take(4))
    defaults = tuple(None if v == NONE else v for v in d)
    need(1)
    (n,) = struct.unpack('<H', r.take(2))
    size = 24 if version == 2 else 20
    sources = []
    for _ in range(n):
        rec = r.take(size)
        if version == 2:
            a, b, x, y, inner, outer, middle = struct.unpack('<HHiiIII', rec)
        else:
            a, b, x, y, inner, outer = struct.unpack('<HHiiII', rec)
            middle = None
        sources.append({'n1': None if a == NONE else a, 'n2': None if b == NONE else b, 'x': x, 'y': y,
                        'inner': inner, 'outer': outer, 'middle': middle})
    if version == 1:
        ok, cid, size = r.read_any()
        if not ok:
            raise ValueError('no end')
        if cid != 255:
            r.take(size)
            need(255)
    else:
        need(255)
    if r.pos != r.end:
        raise ValueError('bytes after the end')
    return version, defaults, sources


def names_block(names):
    return b''.join(n.encode('utf-16-le') + b'\0\0' for n in names) + b'\0\0'


class Model:
    """The listener update: weights in float32, at most four entries a layer."""

    def __init__(self, defaults, sources, names):
        key = lambda i: None if i is None else names[i].lower()  # noqa: E731
        self.defaults = (key(defaults[0]), key(defaults[1]))
        self.sources = []
        for s in sources:
            inner, middle, outer = s['inner'], s['middle'], s['outer']
            if inner == 0 or not (inner <= middle <= outer):
                continue
            self.sources.append({'n': (key(s.get('n1')), key(s.get('n2'))), 'x': F(s['x']), 'y': F(s['y']),
                                 'i2': F(inner) * F(inner), 'm2': F(middle) * F(middle),
                                 'o2': F(outer) * F(outer)})
        self.layers = [[], []]   # entries [generation, key, name, weight]
        self.gen = 0

    def _add(self, layer, key, name, w):
        for e in self.layers[layer]:
            if e[1] == key:
                e[3] = F(e[3] + w) if e[0] == self.gen else F(w)
                e[0] = self.gen
                return
        self.layers[layer].append([self.gen, key, name, F(w)])

    def _layer_update(self, layer):
        entries = self.layers[layer]
        entries.sort(key=lambda e: (e[0], -e[3]))
        total = F(0)
        i = 0
        while i < len(entries):
            if entries[i][0] != self.gen or i >= 4:
                entries[i] = entries[-1]
                entries.pop()
                continue
            total = F(total + entries[i][3])
            i += 1
        total = max(total, F(1))
        return [(e[1], e[2], float(F(e[3] / total))) for e in entries]

    def update(self, x, y):
        self.gen += 1
        x, y = F(x), F(y)
        total = F(0)
        best, bd2 = None, F(0)
        for i, s in enumerate(self.sources):
            dx, dy = F(x - s['x']), F(y - s['y'])
            d2 = F(F(dx * dx) + F(dy * dy))
            if d2 > s['o2']:
                continue
            if s['n'][0] is not None:
                w = F(1) if d2 < s['i2'] else F(F(s['o2'] - d2) / F(s['o2'] - s['i2']))
                self._add(0, i, s['n'][0], w)
                total = F(total + w)
            if s['n'][1] is None:
                continue
            if best is None:
                take = True
            else:
                b = self.sources[best]
                inner, mid = d2 <= s['i2'], d2 <= s['m2']
                if bd2 <= b['i2']:
                    take = inner and d2 <= bd2
                elif bd2 <= b['m2']:
                    take = mid and (inner or d2 <= bd2)
                else:
                    take = mid or d2 <= bd2
            if take:
                best, bd2 = i, d2
        if total < 1 and self.defaults[0] is not None:
            self._add(0, -1, self.defaults[0], F(F(1) - total))
        if best is None:
            if self.defaults[1] is not None:
                self._add(1, -1, self.defaults[1], F(1))
        else:
            b = self.sources[best]
            if bd2 <= b['m2']:
                w = F(1) if bd2 <= b['i2'] else F(F(b['m2'] - bd2) / F(b['m2'] - b['i2']))
                self._add(1, best, b['n'][1], w)
            elif self.defaults[1] is not None:
                self._add(1, -1, self.defaults[1], F(F(bd2 - b['m2']) / F(b['o2'] - b['m2'])))
        return {0: self._layer_update(0) if self.layers[0] else [],
                1: self._layer_update(1) if self.layers[1] else []}


def main(argv):
    if len(argv) != 3 or argv[1] != 'check':
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    try:
        with open(argv[2], 'rb') as f:
            version, defaults, sources = read(f.read())
    except (OSError, ValueError, struct.error) as e:
        print('unreadable: %s' % e)
        return 1
    print('version %d, defaults %s, %d sources' % (version, defaults, len(sources)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
