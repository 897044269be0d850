"""An oracle that turns a decoded character server message into the call the
character client must receive.

What each receive code of the character group hands over is its call in
Net/Msg/MsgTables.txt (after "->", described at the top of that file): the
function, and either items that say which fields go where or a conversion
written by hand ("@conv"), whose arguments are worked out here (special()).
The client's stubs are generated from the same calls by CharMsgGen.py with
their own reading of the notation and of the record layout; this oracle reads
the calls against the independent codec's decoded values.

Command line: `charstub.py cases [seed]` prints, for every code, one line
"<code> <wire bytes in hex> <expected call>", the message filled with
distinct values; the client's test delivers the bytes and compares the call
its recording fake saw. The call is written as Name(arg,arg,...):
  number      decimal
  position    {xxxxxxxx,yyyyyyyy,plane,0} (raw float bits in hex)
  text        "uuuu..." (UTF-16 units, 4 hex digits each), null for none
  array       [v v ...] (32-bit values, or bytes for a byte array)
  record      as the function's fake prints it (see special())
"""

import os
import random
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..',
                                'Net', 'Msg', 'Tests'))
import msgcodec as mc  # noqa: E402


def conversion(call):
    """(function, items) of a call: items a list of item texts, or
    ['@conv'] for a conversion written by hand."""
    m = re.match(r'^(\w+) +@(\w+)\(.*\)$', call)
    if m:
        return m.group(1), ['@' + m.group(2)]
    m = re.match(r'^(\w+)(?:\((.*)\))?$', call)
    if not m:
        raise ValueError('cannot read the call %r' % call)
    return m.group(1), [x.strip() for x in m.group(2).split(',')] if m.group(2) is not None else ['F']


# Words of a hero-pool entry record (120 bytes) that code 108 hands over.
HERO_ENTRY_WORDS = 30


def character_layouts():
    """Dict code -> Layout of the character group's receive messages."""
    return {lay.code: lay for lay in mc.load().by_name['character'].recv}


def u32(v):
    return v & 0xFFFFFFFF


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def fmt_text(text):
    if text is None:
        return 'null'
    units = text.encode('utf-16-le', 'surrogatepass')
    return '"' + ''.join('%04x' % struct.unpack_from('<H', units, k)[0] for k in range(0, len(units), 2)) + '"'


def fmt_list(values):
    return '[' + ' '.join(str(v) for v in values) + ']'


def fmt_pos(vec, plane):
    return '{%08x,%08x,%d,0}' % (vec[0], vec[1], plane)


def array_words(data, elem):
    return [int.from_bytes(data[k:k + elem], 'little') for k in range(0, len(data), elem)]


def char_data_field3(word):
    """Packed field 3 of an appearance word: 4 bits from bit 20."""
    return (word >> 20) & 0xF


def special(name, lay, v):
    """The arguments of the conversions written out (v: decoded values)."""
    if name == 'split3':
        words = array_words(v[2], 4)
        n = len(words) // 3
        return [str(v[0]), str(n), fmt_list(words[:n]), fmt_list(words[n:2 * n]), fmt_list(words[2 * n:3 * n])]
    if name == 'copy8':
        words = array_words(v[2], 4)
        return [str(v[0]), fmt_list((words + [0] * 8)[:8])]
    if name == 'player77':
        record = [0, 0, 0, v[2], v[4], char_data_field3(v[2]), v[3], 0]
        return [str(v[0]), str(v[1]), fmt_list(record), fmt_text(v[6])]
    if name == 'heroes108':
        entries = []
        for e in v[1]:
            words = [e[0], 0, 20, e[1], 0, e[2], e[3], 0, 2 if e[4] else 0] + [0] * (HERO_ENTRY_WORDS - 9)
            entries.append('{' + ' '.join(str(w) for w in words) + '}')
        return [str(v[0]), str(len(v[1])), '[' + ' '.join(entries) + ']']
    if name == 'notice114':
        return ['{%d,%s,%d,%d}' % (v[0], fmt_text(v[1]), v[2], v[3])]
    if name == 'pairs133':
        pairs = []
        for w in array_words(v[3], 4):
            pairs += [s16(w), s16(w >> 16)]
        return [str(v[0]), str(v[1]), str(v[2]), fmt_list(pairs)]
    if name == 'pair134':
        return [fmt_list([s16(v[0]), s16(v[0] >> 16)]), str(v[1])]
    if name == 'copy16':
        words = array_words(v[3], 4)
        return [str(v[0]), str(v[1]), str(v[2]), fmt_list((words + [0] * 16)[:16])]
    if name == 'which212':
        return ['1' if v[0] == 2 else '0', str(v[1]), fmt_list(array_words(v[2], 4))]
    if name == 'bar206':
        # The second array goes with the first count; the message layer
        # leaves the array's slot zero beyond its own count.
        n = v[1]
        return [str(v[0]), str(n), fmt_list(array_words(v[2], 4)), fmt_list((array_words(v[4], 4) + [0] * n)[:n]),
                str(v[5])]
    raise ValueError('unknown conversion %s' % name)


def field_address(lay, v, i):
    """The printed form of the address of field i (0-based)."""
    f = lay.fields[i]
    if f.type == mc.STRING:
        return fmt_text(v[i])
    if f.type in (mc.ARRAY, mc.ARRAY_ALT):
        elem = lay.fields[i - 1].elem
        return fmt_list(array_words(v[i], elem))
    if f.type in (mc.VEC2, mc.VEC3):
        return '[' + ' '.join('%08x' % w for w in v[i]) + ']'
    raise ValueError('code %d: no address of field %d' % (lay.code, i + 1))


def field_value(lay, v, i):
    f = lay.fields[i]
    if f.type not in (mc.WORD, mc.INT, mc.INT_ALT, mc.COUNT):
        raise ValueError('code %d: field %d is not a number' % (lay.code, i + 1))
    return v[i]


def expected_args(lay, v):
    """The printed arguments of the call that a decoded message makes."""
    _, items = conversion(lay.call)
    args = []
    for item in items:
        if item == 'F':
            for i, f in enumerate(lay.fields):
                if f.type in (mc.STRING, mc.ARRAY, mc.ARRAY_ALT):
                    args.append(field_address(lay, v, i))
                else:
                    args.append(str(field_value(lay, v, i)))
        elif item == 'z':
            args.append('0')
        elif item == 'null':
            args.append(fmt_text(None))
        elif item.startswith('@'):
            args += special(item[1:], lay, v)
        elif item.startswith('p'):
            n = int(item[1:]) - 1
            if lay.fields[n].type != mc.VEC2:
                raise ValueError('code %d: field %d is not a Vec2' % (lay.code, n + 1))
            args.append(fmt_pos(v[n], field_value(lay, v, n + 1)))
        elif item.startswith('&{'):
            words = [0 if w == 'z' else field_value(lay, v, int(w) - 1) for w in item[2:-1].split()]
            args.append(fmt_list(words))
        elif item.startswith('&') and '..' in item:
            a, b = (int(x) for x in item[1:].split('..'))
            args.append(fmt_list([field_value(lay, v, i - 1) for i in range(a, b + 1)]))
        elif item.startswith('&'):
            args.append(field_address(lay, v, int(item[1:]) - 1))
        elif item.endswith('x4'):
            args.append(str(4 * field_value(lay, v, int(item[:-2]) - 1)))
        else:
            args.append(str(field_value(lay, v, int(item) - 1)))
    return args


def expected_call(lay, values):
    return '%s(%s)' % (conversion(lay.call)[0], ','.join(expected_args(lay, values)))


class Distinct:
    """Hands out values that differ from every value given before (within
    the width of the field)."""

    def __init__(self, rng):
        self.rng = rng
        self.used = set()

    def number(self, size):
        while True:
            value = self.rng.randrange(1, 1 << (8 * size))
            if value not in self.used:
                self.used.add(value)
                return value


def distinct_fields(fields, d, rng):
    values = []
    for k, f in enumerate(fields):
        t = f.type
        if t == mc.WORD:
            values.append(d.number(4))
        elif t in (mc.INT, mc.INT_ALT):
            values.append(d.number(f.size))
        elif t == mc.VEC2:
            values.append((d.number(4), d.number(4)))
        elif t == mc.VEC3:
            values.append((d.number(4), d.number(4), d.number(4)))
        elif t == mc.COUNT:
            # Neither empty nor full, and for an array of 3n values not a
            # multiple of 3, so the leftover element is seen to be dropped.
            n = rng.randrange(1, f.size) if f.size > 1 else 1
            values.append(n)
        elif t in (mc.ARRAY, mc.ARRAY_ALT):
            cf = fields[k - 1]
            values.append(bytes(rng.randrange(256) for _ in range(values[-1] * cf.elem)))
        elif t == mc.STRING:
            length = rng.randrange(1, f.size)
            values.append(''.join(chr(rng.randrange(0x20, 0xD800)) for _ in range(length)))
        else:
            raise ValueError('field %r' % f)
    return values


def distinct_values(lay, rng):
    d = Distinct(rng)
    r = lay.repeat_index()
    if r is None:
        return distinct_fields(lay.fields, d, rng)
    values = distinct_fields(lay.fields[:r], d, rng)
    entries = [distinct_fields(lay.fields[r + 1:], d, rng) for _ in range(rng.randrange(1, 4))]
    return values + [entries]


def cases(seed):
    rng = random.Random(seed)
    out = []
    for code, lay in sorted(character_layouts().items()):
        values = distinct_values(lay, rng)
        wire = mc.encode(lay, values)
        decoded, end = mc.decode_body(lay, wire, 2)
        assert end == len(wire)
        out.append('%d %s %s' % (code, wire.hex(), expected_call(lay, decoded)))
    return out


def main(argv):
    if len(argv) >= 2 and argv[1] == 'cases':
        for line in cases(int(argv[2]) if len(argv) > 2 else 1):
            print(line)
        return 0
    print('usage: charstub.py cases [seed]', file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
