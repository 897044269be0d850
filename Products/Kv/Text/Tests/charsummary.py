"""Character summary records as a server writes them (versions 3-6), with
struct, and the 28 words the character screens must read from each,
following the published layouts and upgrade rules; nothing is shared with
the C++ code.

A record's values: {'A', 'B', 'C', 'D': [4], 'packed', 'entries': [(u16, u16, byte)...], 'reserved'}."""
import struct

HEAD = '<HHII4IIB'


def write(version, r):
    """The bytes of a record of version 3, 4, 5 or 6."""
    out = struct.pack(HEAD, version, r['A'], r['B'], r['C'], *r['D'], r['packed'], len(r['entries']))
    if version >= 4:
        out += struct.pack('<I', r['reserved'])
    for a, b, c in r['entries']:
        out += struct.pack('<HHB', a, b, c) if version == 6 else struct.pack('<HH', a, b)
    if version == 3:
        out += bytes(max(0, 37 - len(out)))   # a version-3 record is at least 37 bytes long
    return out


def words(version, r):
    """The 28 words a record of the version reads as once brought to version 6."""
    packed = r['packed']
    if version == 3:
        profession = (r['C'] >> 20) & 0xF
        packed = (packed & ~0x3FFF) | (2 if profession in (7, 8) else 1)
    if version <= 4:
        packed |= 0x4000
    entries = [(a, b, c if version == 6 else 0) for a, b, c in r['entries']]
    entries += [(0, 0, 0)] * (5 - len(entries))
    return ([r['C'], packed & 0xF] + r['D'] + [len(r['entries'])] + [e[0] for e in entries] +
            [e[1] for e in entries] + [e[2] for e in entries] +
            [(packed >> 4) & 0x1F, r['A'], r['B'], (packed >> 9) & 1, (packed >> 10) & 0xF, (packed >> 14) & 1])


def random_record(rng, count=None):
    count = rng.randint(0, 5) if count is None else count
    return {'A': rng.getrandbits(16), 'B': rng.getrandbits(32), 'C': rng.getrandbits(32),
            'D': [rng.getrandbits(32) for _ in range(4)], 'packed': rng.getrandbits(32),
            'reserved': rng.getrandbits(32),
            'entries': [(rng.getrandbits(16), rng.getrandbits(16), rng.getrandbits(8)) for _ in range(count)]}
