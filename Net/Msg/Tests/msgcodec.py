"""Wire codec of the client's message protocols, for test servers and oracles.

Reads the layouts from Net/Msg/MsgTables.txt and encodes and decodes messages
by them, written from the wire rules of the message layer and independent of
the C++ marshalling:

- a message is its 16-bit code followed by its fields, all little-endian and
  unaligned;
- Word and Vec1 are 4 bytes, Vec2 8, Vec3 12; Int/IntAlt(n) the low n bytes of
  a 32-bit value; Blob/BlobAlt(n) n bytes as they are;
- Count(max) is a 16-bit count C (C <= max), and the Array after it carries
  C elements of 2**shift bytes;
- String(max) is a 16-bit length L (L < max) followed by L UTF-16 units;
- Repeat(max) is an 8-bit count R (R <= max) followed by R entries, each made
  of every field after the Repeat.

Values of a message are a list in layout order: an int for Word and the Int
fields (and for a Count: the element count), a tuple of ints (raw 32-bit
words; floats are accepted when encoding) for the vectors, bytes for Blob and
Array (an Array may also be given as a list of element values), str for
String (UTF-16, lone surrogates allowed). A Repeat takes a list of entries,
each a list of the repeated fields' values, and the fields after it have no
value of their own. When encoding, a Count may be None: it is then taken from
the Array after it.

record() builds the in-memory record that the client's message layer hands to
a handler (or takes from a sender), with a mask of the bytes that are defined.

Command line: `msgcodec.py check [tables]` runs the self-test of the data file
and prints "ok" (used by the tests of the folder).
"""

import os
import random as _random
import struct
import sys

WORD, VEC1, VEC2, VEC3, INT, BLOB, ARRAY, STRING, INT_ALT, BLOB_ALT, ARRAY_ALT, COUNT, REPEAT = range(13)
TYPE_NAMES = ['Word', 'Vec1', 'Vec2', 'Vec3', 'Int', 'Blob', 'Array', 'String',
              'IntAlt', 'BlobAlt', 'ArrayAlt', 'Count', 'Repeat']

DEFAULT_TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'MsgTables.txt')

# Largest handler record a registration accepts.
RECORD_BOUND = 8192


class TableError(Exception):
    """The data file breaks its format or a layout rule."""


class DecodeError(Exception):
    """Received bytes break the message's layout (a parse failure)."""


class NeedMore(Exception):
    """The bytes end inside a message."""


class Field:
    """One field code, split into its type, shift and size."""

    def __init__(self, raw):
        self.raw = raw
        self.type = raw & 15
        self.shift = (raw >> 4) & 15
        self.size = raw >> 8

    @property
    def elem(self):
        return 1 << self.shift

    def __repr__(self):
        return '%s(0x%x)' % (TYPE_NAMES[self.type] if self.type < 13 else '?', self.raw)


class Layout:
    """A message layout: its code, its fields and where it comes from."""

    def __init__(self, group, direction, code, fields, flags=(), owner=None, call=None):
        self.group = group
        self.direction = direction
        self.code = code
        self.fields = fields
        self.flags = tuple(flags)
        self.owner = owner
        self.call = call   # the handler's call after "->" (a text), or None

    @property
    def words(self):
        """The layout as the message layer's array of 32-bit words."""
        return [self.code] + [f.raw for f in self.fields]

    def repeat_index(self):
        for i, f in enumerate(self.fields):
            if f.type == REPEAT:
                return i
        return None

    def __repr__(self):
        return 'Layout(%s %s %d)' % (self.group, self.direction, self.code)


class Group:
    def __init__(self, name, protocol, owner, declared_send, declared_recv):
        self.name = name
        self.protocol = protocol
        self.owner = owner
        self.declared = {'send': declared_send, 'recv': declared_recv}
        self.send = []
        self.recv = []


class Tables:
    """Every group of the data file, and the layouts by protocol and code."""

    def __init__(self, groups):
        self.groups = groups
        self.by_name = {g.name: g for g in groups}

    def layouts(self, protocol, direction):
        """Dict code -> Layout of one protocol in one direction ('send' or 'recv')."""
        out = {}
        for g in self.groups:
            if g.protocol != protocol:
                continue
            for lay in getattr(g, direction):
                out[lay.code] = lay
        return out

    def layout(self, protocol, direction, code):
        """The layout of code in a protocol and direction, or None. A test
        server decodes the client's 'send' layouts and encodes 'recv' ones."""
        return self.layouts(protocol, direction).get(code)

    def all_layouts(self):
        for g in self.groups:
            yield from g.send
            yield from g.recv


# ---------------------------------------------------------------- data file

def _parse_notation(text):
    """'Int(4)' -> (type, size or maximum, shift or None)."""
    name, _, rest = text.partition('(')
    if name not in TYPE_NAMES:
        raise TableError('unknown field type %r' % name)
    ftype = TYPE_NAMES.index(name)
    size, shift = 0, None
    if rest:
        if not rest.endswith(')'):
            raise TableError('bad field %r' % text)
        args = rest[:-1].split(',')
        size = int(args[0])
        for extra in args[1:]:
            if not extra.startswith('shift'):
                raise TableError('bad field argument %r' % text)
            shift = int(extra[5:])
    return ftype, size, shift


def _field_from_text(text):
    notation, sep, raw_text = text.rpartition(':')
    if not sep:
        raise TableError('field %r has no raw code' % text)
    field = Field(int(raw_text, 16))
    ftype, size, shift = _parse_notation(notation)
    if ftype in (WORD, VEC1, VEC2, VEC3, ARRAY, ARRAY_ALT):
        expect_shift = field.shift if ftype <= VEC3 else 0
        expected = (size << 8) | (expect_shift << 4) | ftype
    elif ftype == STRING:
        expected = (size << 8) | (1 << 4) | ftype
    elif ftype == COUNT:
        expected = (size << 8) | ((shift or 0) << 4) | ftype
    else:
        expected = (size << 8) | ftype
    if shift is not None and ftype != COUNT:
        raise TableError('%r: only Count takes a shift' % text)
    if expected != field.raw:
        raise TableError('%r: notation gives 0x%x' % (text, expected))
    return field


def load(path=None):
    """Reads the data file into Tables (format errors raise TableError)."""
    groups = []
    with open(path or DEFAULT_TABLES, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            try:
                words = line.split()
                if words[0] == 'group':
                    if len(words) != 10 or words[2::2] != ['protocol', 'module', 'send', 'recv']:
                        raise TableError('bad group line')
                    owner = None if words[5] == '-' else words[5]
                    groups.append(Group(words[1], int(words[3]), owner, int(words[7]), int(words[9])))
                    continue
                if words[0] not in ('send', 'recv'):
                    raise TableError('unknown line')
                if not groups:
                    raise TableError('message before the first group')
                head, sep, tail = line.partition(':')
                if not sep:
                    raise TableError('message line without a colon')
                head = head.split()
                code = int(head[1])
                flags, owner = [], groups[-1].owner
                for flag in head[2:]:
                    if flag == 'unsent' and head[0] == 'send':
                        flags.append(flag)
                    elif flag.startswith('>') and head[0] == 'recv':
                        owner = flag[1:]
                    else:
                        raise TableError('unknown flag %r' % flag)
                tail, arrow, call = tail.partition('->')
                if arrow and (head[0] != 'recv' or not call.strip()):
                    raise TableError('a call (->) belongs on a recv line and names a function')
                fields = [_field_from_text(t) for t in tail.split()]
                group = groups[-1]
                getattr(group, head[0]).append(Layout(group.name, head[0], code, fields, flags, owner,
                                                      call.strip() if arrow else None))
            except (TableError, ValueError, IndexError) as e:
                raise TableError('%s:%d: %s' % (path or DEFAULT_TABLES, number, e)) from None
    return Tables(groups)


def layout_size(fields, limit):
    """Size bound of a layout's record, checking the registration rules
    (raises TableError where the client's registration would assert)."""
    size = 4
    unclaimed = None
    repeat_at = None
    for i, f in enumerate(fields):
        if unclaimed is not None and f.type not in (ARRAY, ARRAY_ALT):
            raise TableError('field %d follows a Count but is no Array' % (i + 1))
        if f.type in (WORD, VEC1):
            size += 4
        elif f.type == VEC2:
            size += 8
        elif f.type == VEC3:
            size += 12
        elif f.type in (INT, INT_ALT):
            if not 1 <= f.size <= min(limit, 4):
                raise TableError('Int size %d' % f.size)
            size += 4
        elif f.type in (BLOB, BLOB_ALT):
            if not 1 <= f.size <= limit:
                raise TableError('Blob size %d' % f.size)
            size += f.size
        elif f.type == COUNT:
            product = f.size * f.elem
            if not 1 <= product <= limit:
                raise TableError('Count of %d bytes' % product)
            size += 4
            unclaimed = product
        elif f.type in (ARRAY, ARRAY_ALT):
            if unclaimed is None:
                raise TableError('Array without a Count')
            size += unclaimed
            unclaimed = None
        elif f.type == STRING:
            if not 1 <= f.size <= limit // 2 or f.size % 2 or f.shift != 1:
                raise TableError('String maximum %d' % f.size)
            size += f.size * 2
        elif f.type == REPEAT:
            if repeat_at is not None:
                raise TableError('second Repeat')
            if not 1 <= f.size <= 128:
                raise TableError('Repeat maximum %d' % f.size)
            size += 4
            repeat_at = (i, size)
        else:
            raise TableError('field type %d' % f.type)
    if unclaimed is not None:
        raise TableError('Count as the last field')
    if repeat_at is not None:
        index, before = repeat_at
        if index == len(fields) - 1:
            raise TableError('Repeat as the last field')
        size += fields[index].size * (size - before)
    return size


def field_limit(protocol, side, direction):
    """Per-field limit of a protocol's layouts (the client is side 0)."""
    wide = protocol & 0x80 or side != 0
    if direction == 'send':
        return 4096 if wide else 512
    return 4096 if (side == 0 or protocol & 0x80) else 512


def floats(words):
    """The float values of a vector's raw 32-bit words."""
    return tuple(struct.unpack('<f', struct.pack('<I', w))[0] for w in words)


# ---------------------------------------------------------------- encoding

def _encode_fields(fields, values, out, code):
    count_of = None
    for f, v in zip(fields, values):
        t = f.type
        if t in (WORD, VEC1, VEC2, VEC3):
            words = (v,) if t == WORD else tuple(v)
            if len(words) != max(t, 1):
                raise ValueError('code %d: %r needs %d words' % (code, f, max(t, 1)))
            for w in words:
                out += struct.pack('<f', w) if isinstance(w, float) else struct.pack('<I', w & 0xFFFFFFFF)
        elif t in (INT, INT_ALT):
            out += (v & 0xFFFFFFFF).to_bytes(4, 'little')[:f.size]
        elif t in (BLOB, BLOB_ALT):
            if len(v) != f.size:
                raise ValueError('code %d: blob of %d bytes for %r' % (code, len(v), f))
            out += bytes(v)
        elif t == COUNT:
            count_of = (f, v)
        elif t in (ARRAY, ARRAY_ALT):
            cf, cv = count_of
            data = v if isinstance(v, (bytes, bytearray)) else b''.join(
                (x & ((1 << (8 * cf.elem)) - 1)).to_bytes(cf.elem, 'little') for x in v)
            if len(data) % cf.elem:
                raise ValueError('code %d: array bytes not a multiple of %d' % (code, cf.elem))
            n = len(data) // cf.elem if cv is None else cv
            if n * cf.elem != len(data):
                raise ValueError('code %d: count %d for %d array bytes' % (code, n, len(data)))
            if n > cf.size:
                raise ValueError('code %d: count %d over %d' % (code, n, cf.size))
            out += struct.pack('<H', n) + data
        elif t == STRING:
            units = v.encode('utf-16-le', 'surrogatepass')
            if len(units) // 2 >= f.size:
                raise ValueError('code %d: string of %d units for %r' % (code, len(units) // 2, f))
            out += struct.pack('<H', len(units) // 2) + units
        else:
            raise ValueError('code %d: field %r' % (code, f))


def encode(layout, values):
    """The wire bytes of one message (code included)."""
    fields = layout.fields
    r = layout.repeat_index()
    fixed = fields if r is None else fields[:r]
    if len(values) != len(fixed) + (r is not None):
        raise ValueError('code %d: %d values for %d fields' % (layout.code, len(values), len(fixed) + (r is not None)))
    out = bytearray(struct.pack('<H', layout.code))
    _encode_fields(fixed, values[:len(fixed)], out, layout.code)
    if r is not None:
        entries = values[-1]
        if len(entries) > fields[r].size:
            raise ValueError('code %d: %d entries over %d' % (layout.code, len(entries), fields[r].size))
        out.append(len(entries))
        for entry in entries:
            if len(entry) != len(fields) - r - 1:
                raise ValueError('code %d: entry of %d values' % (layout.code, len(entry)))
            _encode_fields(fields[r + 1:], entry, out, layout.code)
    return bytes(out)


# ---------------------------------------------------------------- decoding

class _Reader:
    def __init__(self, data, pos):
        self.data = data
        self.pos = pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise NeedMore()
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return bytes(chunk)

    def uint(self, n):
        return int.from_bytes(self.take(n), 'little')


def _decode_fields(fields, rd, code):
    values = []
    count = None
    for f in fields:
        t = f.type
        if t == WORD:
            values.append(rd.uint(4))
        elif t in (VEC1, VEC2, VEC3):
            values.append(tuple(rd.uint(4) for _ in range(t)))
        elif t in (INT, INT_ALT):
            values.append(rd.uint(f.size))
        elif t in (BLOB, BLOB_ALT):
            values.append(rd.take(f.size))
        elif t == COUNT:
            count = rd.uint(2)
            if count > f.size:
                raise DecodeError('code %d: count %d over %d' % (code, count, f.size))
            values.append(count)
            elem = f.elem
        elif t in (ARRAY, ARRAY_ALT):
            values.append(rd.take(count * elem))
        elif t == STRING:
            n = rd.uint(2)
            if n >= f.size:
                raise DecodeError('code %d: string length %d, maximum %d' % (code, n, f.size))
            values.append(rd.take(2 * n).decode('utf-16-le', 'surrogatepass'))
        else:
            raise DecodeError('code %d: field %r' % (code, f))
    return values


def decode_body(layout, data, pos=0):
    """Values of one message whose code was read already; returns (values,
    position after it). Raises NeedMore or DecodeError."""
    rd = _Reader(data, pos)
    fields = layout.fields
    r = layout.repeat_index()
    values = _decode_fields(fields if r is None else fields[:r], rd, layout.code)
    if r is not None:
        n = rd.uint(1)
        if n > fields[r].size:
            raise DecodeError('code %d: %d entries over %d' % (layout.code, n, fields[r].size))
        values.append([_decode_fields(fields[r + 1:], rd, layout.code) for _ in range(n)])
    return values, rd.pos


def decode(layouts, data, pos=0):
    """One message from data at pos by a dict code -> Layout: returns
    (layout, values, position after it). Raises NeedMore or DecodeError."""
    if pos + 2 > len(data):
        raise NeedMore()
    code = data[pos] | data[pos + 1] << 8
    layout = layouts.get(code)
    if layout is None:
        raise DecodeError('unknown message code %d' % code)
    values, end = decode_body(layout, data, pos + 2)
    return layout, values, end


class StreamDecoder:
    """Collects bytes as they arrive and yields whole messages."""

    def __init__(self, layouts):
        self.layouts = layouts
        self.buffer = bytearray()

    def feed(self, data):
        """Adds bytes; returns the list of (layout, values) completed by them.
        Raises DecodeError on bytes that break a layout."""
        self.buffer += data
        out = []
        pos = 0
        while True:
            try:
                layout, values, pos2 = decode(self.layouts, self.buffer, pos)
            except NeedMore:
                break
            out.append((layout, values))
            pos = pos2
        del self.buffer[:pos]
        return out


# ---------------------------------------------------------------- records

def _record_fields(fields, values, out, mask, for_send):
    count_field = None
    for f, v in zip(fields, values):
        t = f.type
        if t in (WORD, VEC1, VEC2, VEC3):
            for w in ((v,) if t == WORD else v):
                out += struct.pack('<f', w) if isinstance(w, float) else struct.pack('<I', w & 0xFFFFFFFF)
                mask += b'\1' * 4
        elif t in (INT, INT_ALT):
            # A received value is zero-extended; a sent one is read from its
            # low bytes only.
            value = v & 0xFFFFFFFF if for_send else v & ((1 << (8 * f.size)) - 1)
            out += value.to_bytes(4, 'little')
            mask += b'\1' * 4
        elif t in (BLOB, BLOB_ALT):
            out += bytes(v)
            mask += b'\1' * f.size
        elif t == COUNT:
            count_field = f
            out += struct.pack('<I', v)
            mask += b'\1' * 4
        elif t in (ARRAY, ARRAY_ALT):
            data = v if isinstance(v, (bytes, bytearray)) else b''.join(
                x.to_bytes(count_field.elem, 'little') for x in v)
            slot = count_field.size * count_field.elem
            out += bytes(data) + bytes(slot - len(data))
            mask += b'\1' * len(data) + b'\0' * (slot - len(data))
        elif t == STRING:
            units = v.encode('utf-16-le', 'surrogatepass') + b'\0\0'
            slot = f.size * 2
            out += units + bytes(slot - len(units))
            mask += b'\1' * len(units) + b'\0' * (slot - len(units))


def record(layout, values, for_send=False):
    """(record bytes, mask) of a message: the 32-bit code and the slots of its
    fields. A handler's record (for_send False) holds only the received
    entries of a Repeat; a sender's record (for_send True) has room for the
    maximum. Mask bytes are 1 where the record's byte is defined."""
    out = bytearray(struct.pack('<I', layout.code))
    mask = bytearray(b'\1' * 4)
    fields = layout.fields
    r = layout.repeat_index()
    fixed = fields if r is None else fields[:r]
    _record_fields(fixed, values[:len(fixed)], out, mask, for_send)
    if r is not None:
        entries = values[-1]
        out += struct.pack('<I', len(entries))
        mask += b'\1' * 4
        for entry in entries:
            _record_fields(fields[r + 1:], entry, out, mask, for_send)
        if for_send:
            entry_size = layout_size(fields[r + 1:], 1 << 20) - 4
            spare = (fields[r].size - len(entries)) * entry_size
            out += bytes(spare)
            mask += bytes(spare)
    return bytes(out), bytes(mask)


# ---------------------------------------------------------------- random values

def _random_fields(fields, rng, out):
    count_field = None
    for f in fields:
        t = f.type
        if t == WORD:
            out.append(rng.getrandbits(32))
        elif t in (VEC1, VEC2, VEC3):
            out.append(tuple(rng.getrandbits(32) for _ in range(t)))
        elif t in (INT, INT_ALT):
            out.append(rng.getrandbits(8 * f.size))
        elif t in (BLOB, BLOB_ALT):
            out.append(bytes(rng.getrandbits(8) for _ in range(f.size)))
        elif t == COUNT:
            count_field = f
            out.append(rng.randint(0, f.size))
        elif t in (ARRAY, ARRAY_ALT):
            out.append(bytes(rng.getrandbits(8) for _ in range(out[-1] * count_field.elem)))
        elif t == STRING:
            n = rng.choice([0, f.size - 1, rng.randint(0, f.size - 1)])
            # Any UTF-16 unit but 0, lone surrogates included; read back as
            # the decoder reads them, so that values compare equal.
            units = b''.join(struct.pack('<H', rng.randint(1, 0xFFFF)) for _ in range(n))
            out.append(units.decode('utf-16-le', 'surrogatepass'))


def random_values(layout, rng=None):
    """Valid random values for a layout: counts, lengths and repetitions range
    from 0 to their maximum."""
    rng = rng or _random.Random()
    fields = layout.fields
    r = layout.repeat_index()
    values = []
    _random_fields(fields if r is None else fields[:r], rng, values)
    if r is not None:
        entries = []
        for _ in range(rng.choice([0, fields[r].size, rng.randint(0, fields[r].size)])):
            entry = []
            _random_fields(fields[r + 1:], rng, entry)
            entries.append(entry)
        values.append(entries)
    return values


# ---------------------------------------------------------------- self-test

# Entry counts of every group (send, receive).
EXPECTED_COUNTS = {
    'auth': (40, 27), 'session': (2, 5), 'account': (0, 15), 'character': (83, 202),
    'cinematic': (1, 8), 'gadget': (0, 15), 'guild': (13, 31), 'item': (34, 56),
    'mission': (15, 63), 'party': (27, 52), 'trade': (8, 10),
}

# Codes of each game group: (first, last, codes left out) per direction.
EXPECTED_CODES = {
    ('session', 'send'): [2, 3], ('session', 'recv'): [0, 1, 2, 3, 481],
    ('account', 'recv'): (4, 18, ()), ('character', 'recv'): (37, 241, (67, 73, 115)),
    ('character', 'send'): (6, 90, (28, 38)), ('cinematic', 'recv'): (244, 251, ()),
    ('cinematic', 'send'): [92], ('gadget', 'recv'): (253, 267, ()),
    ('guild', 'recv'): (268, 298, ()), ('guild', 'send'): (180, 192, ()),
    ('item', 'recv'): (299, 355, (320,)), ('item', 'send'): (94, 128, (111,)),
    ('mission', 'recv'): (356, 418, ()), ('mission', 'send'): (129, 143, ()),
    ('party', 'recv'): (419, 470, ()), ('party', 'send'): (145, 171, ()),
    ('trade', 'recv'): (471, 480, ()), ('trade', 'send'): (172, 179, ()),
}


def _expected_codes(ranges):
    if isinstance(ranges, list):
        return ranges
    first, last, gaps = ranges
    return [c for c in range(first, last + 1) if c not in gaps]


def self_test(tables):
    """Checks the data file as the client's registration would, plus the
    counts and code ranges of every group. Returns a list of problems."""
    problems = []
    if [g.name for g in tables.groups] != list(EXPECTED_COUNTS):
        problems.append('groups %s' % [g.name for g in tables.groups])
    seen = {}
    for g in tables.groups:
        for direction in ('send', 'recv'):
            lays = getattr(g, direction)
            if len(lays) != g.declared[direction]:
                problems.append('%s %s: %d entries, group line says %d' % (g.name, direction, len(lays), g.declared[direction]))
            expected = EXPECTED_COUNTS.get(g.name, (None, None))[direction == 'recv']
            if len(lays) != expected:
                problems.append('%s %s: %d entries, expected %s' % (g.name, direction, len(lays), expected))
            ranges = EXPECTED_CODES.get((g.name, direction))
            if ranges is not None and sorted(x.code for x in lays) != _expected_codes(ranges):
                problems.append('%s %s: codes differ from the group range' % (g.name, direction))
            for lay in lays:
                key = (g.protocol, direction, lay.code)
                if key in seen:
                    problems.append('%s %s %d: code also in %s' % (g.name, direction, lay.code, seen[key]))
                seen[key] = g.name
                if not 0 <= lay.code <= 0xFFFF:
                    problems.append('%s %s %d: code out of 16 bits' % (g.name, direction, lay.code))
                try:
                    bound = layout_size(lay.fields, field_limit(g.protocol, 0, direction))
                    if bound > RECORD_BOUND:
                        raise TableError('record bound %d' % bound)
                except TableError as e:
                    problems.append('%s %s %d: %s' % (g.name, direction, lay.code, e))
    # The game protocol as the client registers it, the agents' (2 send,
    # 18 receive) and the chat's (1, 1) own tables added: 186 and 476.
    game_send = len(tables.layouts(0, 'send')) + 2 + 1
    game_recv = len(tables.layouts(0, 'recv')) + 18 + 1
    if (game_send, game_recv) != (186, 476):
        problems.append('game protocol holds %d send and %d receive layouts' % (game_send, game_recv))
    return problems


def main(argv):
    if len(argv) >= 2 and argv[1] == 'check':
        problems = self_test(load(argv[2] if len(argv) > 2 else None))
        for p in problems:
            print(p)
        if not problems:
            print('ok')
        return 1 if problems else 0
    print('usage: msgcodec.py check [tables]', file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
