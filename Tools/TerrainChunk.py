#!/usr/bin/env python3
"""Writes the map chunk "Terrain" in its stored and its unpacked form.

A terrain is a grid of width x height samples (multiples of 32), 96 world
units apart; a chunk is 32 x 32 samples. Arrays are kept chunk-tiled: chunk
rows from the top, chunks from the left, 32 rows of 32 samples each.

Both forms start with the magic 0x87821134 and the version 17 (u32 each).

Stored form (compact sub-chunks, MsChunk mode 1):
    0  packed header: u32 bit fields (radius r in bits 0-5, 2 in bits 6-7,
       96 in bits 8-15, height/32 - 1 in bits 16-23, width/32 - 1 in bits
       24-31), angle byte (angle = a x (pi/2) / 254), RGB565 shadow colour,
       ambient byte and diffuse byte (level = byte x 2/255)
    1  height stream: per chunk, DC base (16 bits signed), DC width - 1
       (4 bits), escape base (16 bits signed), escape width - 1 (4 bits),
       padding; a canonical Huffman table (8 bits k, per length 1-18 a count
       of k + 1 bits, then the symbols in 10 bits each); 64 blocks of 4 x 4
       (DC value, then 15 coefficients as symbols: 1023 escapes to escape
       width bits plus the escape base, others mean symbol - 512); padding
    2  surface index map (one byte per sample, chunk-tiled)
    4, 5  packed byte lists (8 bits count n; for n > 0, 3 bits width w and
       n values of w bits; padding)
    3  two-bit map (four samples a byte, the first in the lowest bits; 8
       bytes per chunk row, chunk-tiled)
    7  optional shadow records, 3 optional shiny record (17 bytes), 255
Bit streams are written most significant bit first.

The heights of a 4 x 4 block are coded through a two-level integer Haar
step whose inverse is, columns first and then rows,
(s, d, e, f) -> (s - d - e, s - d + e, s + d - f, s + d + f).
Such an inverse gives pairs of even sum only, so not every integer block is
representable: the writer rounds each coefficient to the nearest integer
and the heights the stored form holds are the inverse of those (`decoded`).
Blocks of multiples of 16 are always kept exactly.

Unpacked form (sized sub-chunks, MsChunk mode 2): 0 header record (26
bytes: width, height, radius, angle, colour, ambient, diffuse), 1 heights
(f32), 2 surface indices, 4 surface bytes and 5 surface words (count byte
and values), 3 two-bit map, 9 light intensities, 7 shadow records, the
optional 3 shiny record, 255. A list of count 0 is kept as a sub-chunk of
count 0.

Intensity of a vertex: with C = (0, 0, h) and its neighbours N (0, -96),
W (-96, 0), E (96, 0), S (0, 96) (the vertex itself at the grid's edge),
n = unit of the sum of unit((W-C)x(N-C)), unit((C-E)x(N-E)),
unit((S-C)x(W-C)), unit((S-E)x(C-E)); d = clamp(n.x cos a + n.z sin a);
intensity = round((1 - (1 - d)^4) x 255).

Shadow records: per chunk u32 L, L bytes of the run-length coded 272 x 272
one-bit image (per row, bytes alternating runs starting with 0-bits: 255
adds 254 bits and keeps the value, 0-254 add that many and flip it), then a
128-byte mask.

As a module:
    Terrain(width, height, heights) and its fields; .stored() -> bytes,
    .unpacked() -> bytes, .decoded (the heights the stored form holds, row
    by row), .rect(x0=0, y1=None) -> the map rectangle.
    read_stored(data) -> dict: the reader check, decoding a stored form
    independently of the writer's state.
    shadow_encode_rows(rows, bits) and shadow_decode_rows(data, bits, n).
    sine_ridge, rolling(width, height) and rough(width, height, seed): height
    rows of fixture terrains.

As a program:
    TerrainChunk.py write DESC.json STORED [UNPACKED]   writes the forms of
        the terrain DESC describes (below)
    TerrainChunk.py sine W H STORED [UNPACKED]   a sine-ridge terrain
    TerrainChunk.py rolling W H STORED [UNPACKED]   a rolling-hills terrain
    TerrainChunk.py read STORED   decodes a stored form, prints it as JSON
DESC.json: {"width", "height", "heights": [rows], optional "surface_index",
"surface_bytes", "surface_words", "cell_map", "radius_bits", "angle_byte",
"shadow_colour", "ambient_byte", "diffuse_byte", "shadow_images": [per
chunk a list of 272 rows of 34 byte values, or null], "shiny": [4 floats]}.
Exit status 0 on success, 1 on bad input, 2 on a bad command line.
"""
import heapq
import json
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import MsChunk  # noqa: E402

MAGIC = 0x87821134
VERSION = 17
ESCAPE = 1023
MAX_LENGTH = 18
SHADOW_BITS = 272
SHADOW_STRIDE = 34
MASK_BYTES = 128


# ---- bit streams ----------------------------------------------------------

class BitWriter:
    """Packs fields most significant bit first."""

    def __init__(self):
        self.data = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        if bits < 1 or value < 0 or value >= (1 << bits):
            raise ValueError('%r does not fit %d bits' % (value, bits))
        self.acc = (self.acc << bits) | value
        self.n += bits
        while self.n >= 8:
            self.n -= 8
            self.data.append((self.acc >> self.n) & 0xFF)
        self.acc &= (1 << self.n) - 1

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)

    def bytes(self):
        self.align()
        return bytes(self.data)


class BitReader:
    """Reads fields most significant bit first; zeros past the end."""

    def __init__(self, data, pos=0):
        self.data = data
        self.bit = pos * 8

    def left(self):
        return len(self.data) * 8 - self.bit

    def get(self, bits):
        value = 0
        for _ in range(bits):
            byte = self.bit >> 3
            b = (self.data[byte] >> (7 - (self.bit & 7))) & 1 if byte < len(self.data) else 0
            value = (value << 1) | b
            self.bit += 1
        return value

    def align(self):
        self.bit = (self.bit + 7) & ~7

    def pos(self):
        return (self.bit + 7) >> 3


# ---- canonical Huffman ----------------------------------------------------

def huffman_lengths(freqs, limit=MAX_LENGTH):
    """Code lengths (symbol -> length) for the used symbols, at most limit."""
    used = {s: f for s, f in freqs.items() if f > 0}
    if not used:
        raise ValueError('no symbols to code')
    if len(used) == 1:
        return {next(iter(used)): 1}
    scale = 1
    while True:
        heap = [(max(1, f // scale), i, [s]) for i, (s, f) in enumerate(sorted(used.items()))]
        heapq.heapify(heap)
        lengths = dict.fromkeys(used, 0)
        tie = len(heap)
        while len(heap) > 1:
            fa, _, a = heapq.heappop(heap)
            fb, _, b = heapq.heappop(heap)
            for s in a + b:
                lengths[s] += 1
            heapq.heappush(heap, (fa + fb, tie, a + b))
            tie += 1
        if max(lengths.values()) <= limit:
            return lengths
        scale *= 2


def canonical_codes(lengths):
    """symbol -> (code, length), codes assigned by (length, symbol)."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    codes = {}
    code = 0
    prev = 0
    for s in order:
        length = lengths[s]
        code <<= length - prev
        codes[s] = (code, length)
        code += 1
        prev = length
    return codes


def write_table(w, lengths):
    counts = [0] * (MAX_LENGTH + 1)
    for length in lengths.values():
        if not 1 <= length <= MAX_LENGTH:
            raise ValueError('code length %r' % (length,))
        counts[length] += 1
    k = max(1, max(counts).bit_length()) - 1
    w.put(k, 8)
    for length in range(1, MAX_LENGTH + 1):
        w.put(counts[length], k + 1)
    for s in sorted(lengths, key=lambda s: (lengths[s], s)):
        w.put(s, 10)


def read_table(r):
    k = r.get(8)
    if k + 1 > 31:
        raise ValueError('count width %d' % (k + 1))
    counts = [0] + [r.get(k + 1) for _ in range(MAX_LENGTH)]
    symbols = [r.get(10) for _ in range(sum(counts))]
    table = {}
    code = 0
    i = 0
    for length in range(1, MAX_LENGTH + 1):
        for _ in range(counts[length]):
            table[(code, length)] = symbols[i]
            code += 1
            i += 1
        code <<= 1
    return table


def read_symbol(r, table):
    code = 0
    for length in range(1, MAX_LENGTH + 1):
        code = (code << 1) | r.get(1)
        if (code, length) in table:
            return table[(code, length)]
    raise ValueError('no code matches')


# ---- height codec ---------------------------------------------------------

def _step(v):
    s, d, e, f = v
    return [s - d - e, s - d + e, s + d - f, s + d + f]


def inverse_block(c):
    """16 coefficients (row-major 4 x 4) -> 16 heights (row-major)."""
    m = [list(c[r * 4:r * 4 + 4]) for r in range(4)]
    for i in range(4):
        col = _step([m[r][i] for r in range(4)])
        for r in range(4):
            m[r][i] = col[r]
    for r in range(4):
        m[r] = _step(m[r])
    return [m[r][c2] for r in range(4) for c2 in range(4)]


def _unstep(y):
    a, b, c, d = y
    return [(a + b + c + d) / 4.0, (c + d - a - b) / 4.0, (b - a) / 2.0, (d - c) / 2.0]


def forward_block(h):
    """16 heights -> 16 integer coefficients whose inverse is nearest."""
    m = [[float(v) for v in h[r * 4:r * 4 + 4]] for r in range(4)]
    for r in range(4):
        m[r] = _unstep(m[r])
    for i in range(4):
        col = _unstep([m[r][i] for r in range(4)])
        for r in range(4):
            m[r][i] = col[r]
    return [int(math.floor(m[r][c] + 0.5)) for r in range(4) for c in range(4)]


def _width(span):
    return max(1, int(span).bit_length())


def encode_chunk(tile, lengths=None, esc_base=None, esc_width=None):
    """One chunk (32 x 32 heights, row-major) -> (coded bytes, decoded tile).

    lengths (symbol -> code length) replaces the Huffman lengths the writer
    would choose; esc_base/esc_width force the escape fields."""
    blocks = []
    for by in range(8):
        for bx in range(8):
            h = [tile[(by * 4 + r) * 32 + bx * 4 + c] for r in range(4) for c in range(4)]
            blocks.append(forward_block(h))
    dcs = [b[0] for b in blocks]
    dc_base = min(dcs)
    dc_width = _width(max(dcs) - dc_base)
    if dc_width > 16 or not -32768 <= dc_base <= 32767:
        raise ValueError('heights span too far for one chunk')
    symbols = []
    escaped = []
    for b in blocks:
        for v in b[1:]:
            if -512 <= v <= 510:
                symbols.append(v + 512)
            else:
                symbols.append(ESCAPE)
                escaped.append(v)
    if esc_base is None:
        esc_base = min(escaped) if escaped else 0
    if esc_width is None:
        esc_width = _width(max(escaped) - esc_base) if escaped else 1
    if esc_width > 16 or not -32768 <= esc_base <= 32767:
        raise ValueError('coefficients span too far for one chunk')
    freqs = {}
    for s in symbols:
        freqs[s] = freqs.get(s, 0) + 1
    if lengths is None:
        lengths = huffman_lengths(freqs)
    codes = canonical_codes(lengths)
    w = BitWriter()
    w.put(dc_base & 0xFFFF, 16)
    w.put(dc_width - 1, 4)
    w.put(esc_base & 0xFFFF, 16)
    w.put(esc_width - 1, 4)
    w.align()
    write_table(w, lengths)
    decoded = [0] * 1024
    si = 0
    ei = 0
    for n, b in enumerate(blocks):
        w.put(b[0] - dc_base, dc_width)
        for v in b[1:]:
            code, length = codes[symbols[si]]
            w.put(code, length)
            if symbols[si] == ESCAPE:
                w.put(escaped[ei] - esc_base, esc_width)
                ei += 1
            si += 1
        out = inverse_block(b)
        by, bx = divmod(n, 8)
        for r in range(4):
            for c in range(4):
                decoded[(by * 4 + r) * 32 + bx * 4 + c] = out[r * 4 + c]
    return w.bytes(), decoded


def decode_chunk(r):
    """Reads one coded chunk from a BitReader -> 1024 heights (row-major)."""
    def signed16(v):
        return v - 65536 if v >= 32768 else v
    dc_base = signed16(r.get(16))
    dc_width = r.get(4) + 1
    esc_base = signed16(r.get(16))
    esc_width = r.get(4) + 1
    r.align()
    table = read_table(r)
    tile = [0] * 1024
    for n in range(64):
        if r.left() <= 0:
            raise ValueError('stream ends before block %d' % n)
        c = [r.get(dc_width) + dc_base]
        for _ in range(15):
            if r.left() <= 0:
                raise ValueError('stream ends inside block %d' % n)
            s = read_symbol(r, table)
            c.append(r.get(esc_width) + esc_base if s == ESCAPE else s - 512)
        out = inverse_block(c)
        by, bx = divmod(n, 8)
        for y in range(4):
            for x in range(4):
                tile[(by * 4 + y) * 32 + bx * 4 + x] = out[y * 4 + x]
    r.align()
    return tile


# ---- shadow rows ----------------------------------------------------------

def shadow_encode_rows(rows, bits):
    """rows: byte strings (MSB first) -> run-length coded bytes."""
    out = bytearray()
    for row in rows:
        values = [(row[i >> 3] >> (7 - (i & 7))) & 1 for i in range(bits)]
        if values[0]:
            out.append(0)
        i = 0
        while i < bits:
            v = values[i]
            m = 0
            while i < bits and values[i] == v:
                i += 1
                m += 1
            out += b'\xff' * ((m - 1) // 254)
            out.append(m - 254 * ((m - 1) // 254))
    return bytes(out)


def shadow_decode_rows(data, bits, count, stride=SHADOW_STRIDE):
    """Coded bytes -> count rows of stride bytes; raises on a bad row."""
    rows = []
    pos = 0
    for _ in range(count):
        row = bytearray(stride)
        produced = 0
        value = 0
        while produced < bits:
            if pos >= len(data):
                raise ValueError('shadow bytes run out')
            b = data[pos]
            pos += 1
            n = 254 if b == 255 else b
            if produced + n > bits:
                raise ValueError('shadow row overshoots')
            if value:
                for i in range(produced, produced + n):
                    row[i >> 3] |= 0x80 >> (i & 7)
            produced += n
            if b != 255:
                value ^= 1
        rows.append(bytes(row))
    return rows, pos


# ---- intensity ------------------------------------------------------------

def _unit(v):
    n = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return (0.0, 0.0, 0.0) if n == 0 else (v[0] / n, v[1] / n, v[2] / n)


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def intensity(h, north, west, east, south, angle):
    c = (0.0, 0.0, h)
    n = (0.0, -96.0, north)
    w = (-96.0, 0.0, west)
    e = (96.0, 0.0, east)
    s = (0.0, 96.0, south)
    parts = [_unit(_cross(_sub(w, c), _sub(n, c))), _unit(_cross(_sub(c, e), _sub(n, e))),
             _unit(_cross(_sub(s, c), _sub(w, c))), _unit(_cross(_sub(s, e), _sub(c, e)))]
    total = _unit(tuple(sum(p[i] for p in parts) for i in range(3)))
    d = total[0] * math.cos(angle) + total[2] * math.sin(angle)
    d = min(1.0, max(0.0, d))
    return int(math.floor((1.0 - (1.0 - d) ** 4) * 255.0 + 0.5))


# ---- the terrain ----------------------------------------------------------

def _tiled(rows, width, height, fmt):
    out = bytearray()
    for cy in range(height // 32):
        for cx in range(width // 32):
            for y in range(32):
                row = rows[cy * 32 + y]
                out += struct.pack('<%d%s' % (32, fmt), *row[cx * 32:cx * 32 + 32])
    return bytes(out)


def _cell_map_tiled(cells, width, height):
    out = bytearray()
    for cy in range(height // 32):
        for cx in range(width // 32):
            for y in range(32):
                row = cells[cy * 32 + y]
                for b in range(8):
                    v = 0
                    for k in range(4):
                        v |= (row[cx * 32 + b * 4 + k] & 3) << (2 * k)
                    out.append(v)
    return bytes(out)


def _packed_list(values):
    w = BitWriter()
    w.put(len(values), 8)
    if values:
        width = max(1, max(values).bit_length())
        if width > 7:
            raise ValueError('list values must be below 128')
        w.put(width, 3)
        for v in values:
            w.put(v, width)
    return w.bytes()


class Terrain:
    """A terrain to write; heights are integer rows (height rows of width)."""

    def __init__(self, width, height, heights):
        if width % 32 or height % 32 or width <= 0 or height <= 0 or width > 8192 or height > 8192:
            raise ValueError('width and height must be multiples of 32 up to 8192')
        if len(heights) != height or any(len(r) != width for r in heights):
            raise ValueError('heights must be %d rows of %d' % (height, width))
        self.width = width
        self.height = height
        self.heights = [[int(v) for v in r] for r in heights]
        self.surface_index = [[0] * width for _ in range(height)]
        self.surface_bytes = [0]
        self.surface_words = [0]
        self.cell_map = [[0] * width for _ in range(height)]
        self.radius_bits = 8
        self.angle_byte = 113
        self.shadow_colour = 0
        self.ambient_byte = 70
        self.diffuse_byte = 89
        self.shadow_images = None    # per chunk: 272 rows of 34 bytes, or None
        self.shadow_masks = None     # per chunk: 128 bytes
        self.shiny = None            # (normal scale, height, scale, strength)
        self.huffman_lengths = None  # per chunk index: symbol -> length
        self._coded = None

    # The fields as the unpacked header holds them (float32 arithmetic as the
    # reader does it).
    def angle(self):
        return _f32(_f32(self.angle_byte * _f32(282.74335)) * _f32(0.000021872265))

    def rect(self, x0=0.0, y1=None):
        y1 = 96.0 * self.height if y1 is None else y1
        return (x0, y1 - 96.0 * self.height, x0 + 96.0 * self.width, y1)

    def _code(self):
        if self._coded is None:
            coded = bytearray()
            decoded = [[0] * self.width for _ in range(self.height)]
            index = 0
            for cy in range(self.height // 32):
                for cx in range(self.width // 32):
                    tile = [self.heights[cy * 32 + y][cx * 32 + x] for y in range(32) for x in range(32)]
                    lengths = (self.huffman_lengths or {}).get(index)
                    data, out = encode_chunk(tile, lengths)
                    coded += data
                    for y in range(32):
                        decoded[cy * 32 + y][cx * 32:cx * 32 + 32] = out[y * 32:y * 32 + 32]
                    index += 1
            self._coded = (bytes(coded), decoded)
        return self._coded

    @property
    def decoded(self):
        return self._code()[1]

    def _shadow_body(self):
        chunks = (self.width // 32) * (self.height // 32)
        body = bytearray()
        for k in range(chunks):
            image = self.shadow_images[k] if self.shadow_images else None
            coded = shadow_encode_rows(image, SHADOW_BITS) if image is not None else b''
            mask = self.shadow_masks[k] if self.shadow_masks else bytes(MASK_BYTES)
            body += struct.pack('<I', len(coded)) + coded + bytes(mask)
        return bytes(body)

    def _shiny_body(self):
        return b'\x00' + struct.pack('<4f', *self.shiny)

    def stored(self):
        if not 0 <= self.radius_bits < 64:
            raise ValueError('radius bits')
        w = MsChunk.Writer(MsChunk.COMPACT)
        w.append(struct.pack('<II', MAGIC, VERSION))
        bits = (self.radius_bits | 2 << 6 | 96 << 8 | ((self.height // 32 - 1) & 0xFF) << 16 |
                (self.width // 32 - 1) << 24)
        w.chunk(0, struct.pack('<IBHBB', bits, self.angle_byte, self.shadow_colour, self.ambient_byte,
                               self.diffuse_byte))
        w.chunk(1, self._code()[0])
        w.chunk(2, _tiled(self.surface_index, self.width, self.height, 'B'))
        w.chunk(4, _packed_list(self.surface_bytes))
        w.chunk(5, _packed_list(self.surface_words))
        w.chunk(3, _cell_map_tiled(self.cell_map, self.width, self.height))
        if self.shadow_images is not None or self.shadow_masks is not None:
            w.chunk(7, self._shadow_body())
        if self.shiny is not None:
            w.chunk(3, self._shiny_body())
        w.chunk(255, b'')
        return bytes(w.data)

    def intensities(self):
        h = self.decoded
        angle = self.angle()
        out = [[0] * self.width for _ in range(self.height)]
        for y in range(self.height):
            for x in range(self.width):
                c = h[y][x]
                out[y][x] = intensity(c, h[y - 1][x] if y > 0 else c, h[y][x - 1] if x > 0 else c,
                                      h[y][x + 1] if x + 1 < self.width else c,
                                      h[y + 1][x] if y + 1 < self.height else c, angle)
        return out

    def unpacked(self):
        w = MsChunk.Writer(MsChunk.SIZED)
        w.append(struct.pack('<II', MAGIC, VERSION))
        level = _f32(0.007843138)
        w.chunk(0, struct.pack('<IIffHff', self.width, self.height, (self.radius_bits & 0x3F) * 3072.0,
                               self.angle(), self.shadow_colour, _f32(self.ambient_byte * level),
                               _f32(self.diffuse_byte * level)))
        w.chunk(1, _tiled(self.decoded, self.width, self.height, 'f'))
        w.chunk(2, _tiled(self.surface_index, self.width, self.height, 'B'))
        w.chunk(4, bytes([len(self.surface_bytes)] + list(self.surface_bytes)))
        w.chunk(5, bytes([len(self.surface_words)] + list(self.surface_words)))
        w.chunk(3, _cell_map_tiled(self.cell_map, self.width, self.height))
        w.chunk(9, _tiled(self.intensities(), self.width, self.height, 'B'))
        w.chunk(7, self._shadow_body())
        if self.shiny is not None:
            w.chunk(3, self._shiny_body())
        w.chunk(255, b'')
        return bytes(w.data)


def _f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def rolling(width, height, amplitude=600.0, seed=1):
    """Integer heights of rolling hills: a few long waves with seeded phases."""
    rnd = random.Random(seed)
    waves = [(rnd.uniform(60.0, 400.0), rnd.uniform(0.0, 2 * math.pi), rnd.uniform(-1.0, 1.0), rnd.uniform(-1.0, 1.0))
             for _ in range(5)]
    return [[int(round(sum(amplitude / 5 * math.sin((x * ax + y * ay) / period * 2 * math.pi + phase)
                           for period, phase, ax, ay in waves)))
             for x in range(width)] for y in range(height)]


def rough(width, height, seed):
    """Integer heights of a seeded random field: a coarse lattice of random
    heights (every 4 to 16 samples, bilinear between them) with a random
    amount of sample noise, and now and then a flat plateau or a cliff."""
    rnd = random.Random(seed)
    step = rnd.choice((4, 8, 16))
    span = rnd.choice((50.0, 400.0, 3000.0))
    noise = rnd.choice((0.0, 5.0, 60.0))
    lattice = [[rnd.uniform(-span, span) for _ in range(width // step + 2)] for _ in range(height // step + 2)]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            gx, gy = x / step, y / step
            ix, iy = int(gx), int(gy)
            fx, fy = gx - ix, gy - iy
            top = lattice[iy][ix] * (1 - fx) + lattice[iy][ix + 1] * fx
            bottom = lattice[iy + 1][ix] * (1 - fx) + lattice[iy + 1][ix + 1] * fx
            row.append(top * (1 - fy) + bottom * fy + rnd.uniform(-noise, noise))
        rows.append(row)
    if rnd.random() < 0.3:
        x0, y0 = rnd.randrange(width), rnd.randrange(height)
        for y in range(y0, min(height, y0 + 24)):
            for x in range(x0, min(width, x0 + 24)):
                rows[y][x] = -100.0 if rnd.random() < 0.5 else rows[y][x] + 2500.0
    return [[int(round(v)) for v in row] for row in rows]


def sine_ridge(width, height, amplitude=400.0, period=40.0):
    """Integer heights of a ridge running diagonally, negative ones included."""
    return [[int(round(amplitude * math.sin((x + 0.5 * y) / period * 2 * math.pi) - 100.0))
             for x in range(width)] for y in range(height)]


# ---- the reader check -----------------------------------------------------

def read_stored(data):
    """Decodes a stored form -> dict of its fields (heights row by row)."""
    if len(data) < 8 or struct.unpack_from('<II', data) != (MAGIC, VERSION):
        raise ValueError('bad magic or version')
    r = MsChunk.Reader(MsChunk.COMPACT, data, 8)

    def expect(chunk_id):
        ok, _ = r.read(chunk_id)
        if not ok:
            raise ValueError('sub-chunk %d missing' % chunk_id)

    expect(0)
    bits, angle_byte, colour, ambient, diffuse = struct.unpack('<IBHBB', r.take(9))
    if (bits >> 6) & 3 != 2 or (bits >> 8) & 0xFF != 96:
        raise ValueError('packed header fields')
    width = ((bits >> 24) + 1) * 32
    height = (((bits >> 16) & 0xFF) + 1) * 32
    out = {'width': width, 'height': height, 'radius_bits': bits & 0x3F, 'angle_byte': angle_byte,
           'shadow_colour': colour, 'ambient_byte': ambient, 'diffuse_byte': diffuse}
    expect(1)
    br = BitReader(data, r.pos)
    heights = [[0] * width for _ in range(height)]
    for cy in range(height // 32):
        for cx in range(width // 32):
            tile = decode_chunk(br)
            for y in range(32):
                heights[cy * 32 + y][cx * 32:cx * 32 + 32] = tile[y * 32:y * 32 + 32]
    r.pos = br.pos()
    out['heights'] = heights
    expect(2)
    tiled = r.take(width * height)
    out['surface_index'] = [[tiled[((y // 32) * (width // 32) + x // 32) * 1024 + (y % 32) * 32 + x % 32]
                             for x in range(width)] for y in range(height)]
    for key, chunk_id in (('surface_bytes', 4), ('surface_words', 5)):
        expect(chunk_id)
        lr = BitReader(data, r.pos)
        n = lr.get(8)
        values = []
        if n:
            w = lr.get(3)
            values = [lr.get(w) for _ in range(n)]
        lr.align()
        r.pos = lr.pos()
        out[key] = values
    expect(3)
    cells = r.take(width * height // 4)
    out['cell_map'] = [[(cells[((y // 32) * (width // 32) + x // 32) * 256 + (y % 32) * 8 + (x % 32) // 4]
                         >> (2 * (x % 4))) & 3 for x in range(width)] for y in range(height)]
    out['shadow_images'] = None
    out['shadow_masks'] = None
    out['shiny'] = None
    save = r.pos
    ok, chunk_id = r.read_any()[:2]
    if ok and chunk_id == 7:
        images, masks = [], []
        for _ in range((width // 32) * (height // 32)):
            length, = struct.unpack('<I', r.take(4))
            coded = r.take(length)
            images.append(shadow_decode_rows(coded, SHADOW_BITS, SHADOW_BITS)[0] if length else None)
            masks.append(r.take(MASK_BYTES))
        out['shadow_images'] = images
        out['shadow_masks'] = masks
        save = r.pos
        ok, chunk_id = r.read_any()[:2]
    if ok and chunk_id == 3:
        out['shiny'] = list(struct.unpack('<4f', r.take(17)[1:]))
    else:
        r.pos = save
    expect(255)
    if r.pos != len(data):
        raise ValueError('bytes after the end marker')
    return out


def _from_desc(desc):
    t = Terrain(desc['width'], desc['height'], desc['heights'])
    for key in ('surface_index', 'surface_bytes', 'surface_words', 'cell_map', 'radius_bits', 'angle_byte',
                'shadow_colour', 'ambient_byte', 'diffuse_byte', 'shiny'):
        if key in desc:
            setattr(t, key, desc[key])
    if 'shadow_images' in desc:
        t.shadow_images = [[bytes(row) for row in img] if img is not None else None
                           for img in desc['shadow_images']]
    if 'shadow_masks' in desc:
        t.shadow_masks = [bytes(m) for m in desc['shadow_masks']]
    return t


def _write(t, stored, unpacked):
    with open(stored, 'wb') as f:
        f.write(t.stored())
    if unpacked:
        with open(unpacked, 'wb') as f:
            f.write(t.unpacked())


def main(argv):
    try:
        if len(argv) in (3, 4) and argv[0] == 'write':
            with open(argv[1]) as f:
                _write(_from_desc(json.load(f)), argv[2], argv[3] if len(argv) == 4 else None)
            return 0
        if len(argv) in (4, 5) and argv[0] == 'sine':
            w, h = int(argv[1]), int(argv[2])
            _write(Terrain(w, h, sine_ridge(w, h)), argv[3], argv[4] if len(argv) == 5 else None)
            return 0
        if len(argv) in (4, 5) and argv[0] == 'rolling':
            w, h = int(argv[1]), int(argv[2])
            _write(Terrain(w, h, rolling(w, h)), argv[3], argv[4] if len(argv) == 5 else None)
            return 0
        if len(argv) == 2 and argv[0] == 'read':
            with open(argv[1], 'rb') as f:
                out = read_stored(f.read())
            out['shadow_images'] = None if out['shadow_images'] is None else [
                None if i is None else [list(r) for r in i] for i in out['shadow_images']]
            out['shadow_masks'] = None if out['shadow_masks'] is None else [list(m) for m in out['shadow_masks']]
            json.dump(out, sys.stdout)
            sys.stdout.write('\n')
            return 0
    except (OSError, ValueError, KeyError, TypeError, struct.error) as e:
        sys.stderr.write('TerrainChunk: %s\n' % e)
        return 1
    sys.stderr.write(__doc__.split('As a program:')[1])
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
