#!/usr/bin/env python3
"""Writes and reads the map's shore chunk.

  u32 magic 0x53484F52 (stored bytes "ROHS"), u32 version 3,
  u32 chain count; per chain: u32 flags (bit 0 closed), f32 height,
  f32 edge opacity, f32 wave frequency, u32 P, P points {f32 x, f32 y},
  u32 texture index into the map's name list;
  then a sized sub-chunk 255 (MsChunk.py mode 2) ends the chunk.

As a module:
    write(chains, end=True, magic=MAGIC, version=3) -> bytes
    read(data) -> [chain dicts]; raises ValueError
  A chain is a dict {'flags', 'height', 'opacity', 'frequency', 'points':
  [(x, y), ...], 'texture': name index}.

As a program:
    ShoreChunk.py check FILE   reads FILE and prints a summary. Exit status
        0 when it reads, 1 when not, 2 on a bad command line.
"""
import struct
import sys

sys.path.insert(0, __import__('os').path.dirname(__file__))
import MsChunk  # noqa: E402

MAGIC = 0x53484F52
VERSION = 3


def write(chains, end=True, magic=MAGIC, version=VERSION):
    out = bytearray(struct.pack('<III', magic, version, len(chains)))
    for c in chains:
        out += struct.pack('<IfffI', c.get('flags', 0), c['height'], c['opacity'], c['frequency'],
                           len(c['points']))
        for x, y in c['points']:
            out += struct.pack('<ff', x, y)
        out += struct.pack('<I', c['texture'])
    if end:
        out += MsChunk.header(MsChunk.SIZED, 255, 0)
    return bytes(out)


def read(data):
    data = bytes(data)
    pos = 0

    def take(fmt):
        nonlocal pos
        n = struct.calcsize(fmt)
        if pos + n > len(data):
            raise ValueError('cut short at %d' % pos)
        v = struct.unpack_from(fmt, data, pos)
        pos += n
        return v

    magic, version, count = take('<III')
    if magic != MAGIC or version != VERSION:
        raise ValueError('not a version-3 shore chunk')
    chains = []
    for _ in range(count):
        flags, height, opacity, frequency, p = take('<IfffI')
        if not 0.0 <= opacity <= 1.0:
            raise ValueError('edge opacity %r' % opacity)
        points = [take('<ff') for _ in range(p)]
        (texture,) = take('<I')
        chains.append({'flags': flags, 'height': height, 'opacity': opacity, 'frequency': frequency,
                       'points': points, 'texture': texture})
    r = MsChunk.Reader(MsChunk.SIZED, data, pos)
    ok, _ = r.read(255)
    if not ok:
        raise ValueError('no end')
    return chains


def main(argv):
    if len(argv) != 3 or argv[1] != 'check':
        print('ShoreChunk.py check FILE', file=sys.stderr)
        return 2
    try:
        with open(argv[2], 'rb') as f:
            chains = read(f.read())
    except (OSError, ValueError, struct.error) as e:
        print('unreadable: %s' % e)
        return 1
    print('%d chains, %d points' % (len(chains), sum(len(c['points']) for c in chains)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
