#!/usr/bin/env python3
"""Reads and writes the sub-chunk headers of map chunk bodies.

Every typed chunk of a map carries its body as a sequence of sub-chunks.
A header depends on the format mode the owning chunk uses:

    mode 0 and 2 (sized):  id (u8), body size (u32, little-endian)  5 bytes
    mode 1 (compact):      id (u8)                                  1 byte

The body follows the header directly, without alignment or padding. In the
sized modes the size counts the bytes after the size field that belong to
the sub-chunk (nested sub-chunks included); in the compact mode a reader
must know the body's length from its contents. Ids are 0-255; by convention
a chunk's sequence ends with id 255. Every chunk writer builds on this
module.

As a module:
    header(mode, id, size=0) -> bytes
    Writer(mode): .open(id) -> size position, .close(position) patches the
        size, .chunk(id, body) writes a whole sub-chunk, .append(bytes),
        .data (a bytearray)
    Reader(mode, data, pos=0, end=None): .read(id) -> (ok, size),
        .read_any() -> (ok, id, size), .skip() -> ok, .take(n) -> bytes,
        .pos, .end. A read that finds no whole header fails with pos
        unchanged; otherwise pos moves past the header even when the read
        fails (another id, or a body that passes end).
    walk(mode, data) -> [(id, body)] for a sized sequence.

As a program:
    MsChunk.py dump MODE FILE   lists the sized sub-chunks of FILE, nested
        ones indented when their body parses wholly as sub-chunks.
Exit status 0 on success, 1 when the file does not parse, 2 on a bad
command line.
"""
import struct
import sys

SIZED_OLD, COMPACT, SIZED = 0, 1, 2
MODES = (SIZED_OLD, COMPACT, SIZED)
END_ID = 255


def header_size(mode):
    if mode not in MODES:
        raise ValueError('unknown sub-chunk mode %r' % (mode,))
    return 1 if mode == COMPACT else 5


def header(mode, chunk_id, size=0):
    """The header bytes of one sub-chunk."""
    header_size(mode)
    if not 0 <= chunk_id <= 255:
        raise ValueError('sub-chunk id %r is not a byte' % (chunk_id,))
    if mode == COMPACT:
        return bytes([chunk_id])
    return struct.pack('<BI', chunk_id, size)


class Writer:
    """Appends sub-chunks to a byte array, patching sizes afterwards."""

    def __init__(self, mode):
        header_size(mode)
        self.mode = mode
        self.data = bytearray()

    def open(self, chunk_id, size=0):
        """Writes a header; returns the position of its size field (None in
        compact mode)."""
        start = len(self.data)
        self.data += header(self.mode, chunk_id, size)
        return None if self.mode == COMPACT else start + 1

    def close(self, position):
        """Stores the bytes appended after the size field at position."""
        if self.mode == COMPACT:
            raise ValueError('compact sub-chunks carry no size')
        struct.pack_into('<I', self.data, position, len(self.data) - position - 4)

    def append(self, body):
        self.data += body

    def chunk(self, chunk_id, body=b''):
        position = self.open(chunk_id)
        self.data += body
        if position is not None:
            self.close(position)


class Reader:
    """A read cursor over data[pos:end]."""

    def __init__(self, mode, data, pos=0, end=None):
        header_size(mode)
        self.mode = mode
        self.data = bytes(data)
        self.pos = pos
        self.end = len(self.data) if end is None else end

    def _header(self):
        need = header_size(self.mode)
        if self.end - self.pos < need:
            return None
        chunk_id = self.data[self.pos]
        size = None
        if self.mode != COMPACT:
            size = struct.unpack_from('<I', self.data, self.pos + 1)[0]
        self.pos += need
        return chunk_id, size

    def read_any(self):
        """(ok, id, size) of the next sub-chunk; size is None in compact mode."""
        found = self._header()
        if found is None:
            return False, None, None
        chunk_id, size = found
        if size is None:
            return True, chunk_id, None
        return size <= self.end - self.pos, chunk_id, size

    def read(self, expected):
        """(ok, size) of the next sub-chunk, which must carry id expected."""
        if not 0 <= expected <= 255:
            raise ValueError('sub-chunk id %r is not a byte' % (expected,))
        found = self._header()
        if found is None:
            return False, None
        chunk_id, size = found
        if chunk_id != expected:
            return False, size
        if size is None:
            return True, None
        return size <= self.end - self.pos, size

    def skip(self):
        """Moves past the next sized sub-chunk; False when it passes end
        (the cursor then stops at end)."""
        if self.mode == COMPACT:
            raise ValueError('compact sub-chunks cannot be skipped')
        found = self._header()
        if found is None:
            return False
        if found[1] > self.end - self.pos:
            self.pos = self.end
            return False
        self.pos += found[1]
        return True

    def take(self, n):
        if n > self.end - self.pos:
            raise ValueError('body passes the end of the blob')
        body = self.data[self.pos:self.pos + n]
        self.pos += n
        return body


def walk(mode, data):
    """The (id, body) pairs of a whole sized sequence; ValueError when it
    does not parse to its last byte."""
    if mode == COMPACT:
        raise ValueError('a compact sequence needs its bodies\' grammar')
    reader = Reader(mode, data)
    out = []
    while reader.pos < reader.end:
        ok, chunk_id, size = reader.read_any()
        if not ok:
            raise ValueError('bad sub-chunk header at %d' % reader.pos)
        out.append((chunk_id, reader.take(size)))
    return out


def _dump(mode, data, depth, lines):
    for chunk_id, body in walk(mode, data):
        lines.append('%s%d %d' % ('  ' * depth, chunk_id, len(body)))
        try:
            inner = []
            if body:
                _dump(mode, body, depth + 1, inner)
            lines.extend(inner)
        except ValueError:
            pass


def main(argv):
    if len(argv) != 4 or argv[1] != 'dump' or argv[2] not in ('0', '2'):
        sys.stderr.write('usage: MsChunk.py dump 0|2 FILE\n')
        return 2
    with open(argv[3], 'rb') as f:
        data = f.read()
    lines = []
    try:
        _dump(int(argv[2]), data, 0, lines)
    except ValueError as e:
        sys.stderr.write('MsChunk.py: %s\n' % e)
        return 1
    print('\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
