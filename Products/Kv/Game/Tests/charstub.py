"""What each character server message hands to the character client, and an
oracle that turns a decoded message into the call the client must receive.

Every receive code of the character group maps to (function, arguments). The
arguments are written as a comma-separated list of items; fields are numbered
from 1 in wire order:

  F          every field in order: numbers by value, a Count as its element
             count, texts and arrays by address
  N          field N by value
  z          the number 0
  pN         the position record {x, y, plane, 0} of the Vec2 field N and the
             plane in field N + 1
  &N         the address of field N (a text, an array or a vector)
  &N..M      the address of fields N to M read as one array of 32-bit values
  &{a b ..}  the address of a temporary record of 32-bit words (field
             numbers or z)
  Nx4        the element count of field N times 4 (a byte count)
  @name      a conversion written out below (special())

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
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..',
                                'Net', 'Msg', 'Tests'))
import msgcodec as mc  # noqa: E402

# code: (function, arguments)
CONVERSIONS = {
    37: ('ChCliMsg37', 'F'),
    38: ('ChCliMsg38', 'F'),
    39: ('ChCliMsg39', 'F'),
    40: ('ChCliMsg40', 'F'),
    41: ('ChCliMsg41', 'F'),
    42: ('ChCliMsg42', 'F'),
    43: ('ChCliAttribAnswer', 'F'),
    44: ('ChCliAttribCreate', 'F'),
    45: ('ChCliAttribSetPoints', 'F'),
    46: ('ChCliAttribSetValue2', 'F'),
    47: ('ChCliAttribSetAllFromServer', '@split3'),
    48: ('ChCliAttribSetOne', 'F'),
    49: ('ChCliMsg49', 'F'),
    50: ('ChCliMsg50', 'F'),
    51: ('BuffSourceAdd', 'F'),
    52: ('BuffSourceRemove', 'F'),
    53: ('BuffTargetAdd', 'F'),
    54: ('ChCliBuffAddTimed', 'F'),
    55: ('BuffTargetExtendTimed', 'F'),
    56: ('BuffTargetRemove', 'F'),
    57: ('ChCliMsg57', 'F'),
    58: ('ChCliMsg58', '3, 1, 2'),
    59: ('ChCliMsg59', 'p3, 1, 2'),
    60: ('ChCliMsg60', 'F'),
    61: ('ChCliMsg61', '1, p2, 4, 5, &6, &7, &8, 9'),
    62: ('ChCliMsg62', 'F'),
    63: ('ChCliMsg63', '1x4, &2'),
    64: ('ChCliMsg64', 'F'),
    65: ('ChCliMsg65', '1, p2, 4'),
    66: ('ChCliMsg66', 'F'),
    68: ('ChCliMsg68', 'F'),
    69: ('ChCliMsg69', '1, p2, 4'),
    70: ('ChCliMsg70', 'F'),
    71: ('ChCliMsg71', '1, p2, 4'),
    72: ('ChCliMsg72', 'F'),
    74: ('ChCliMsg74', '1, &{2 3 4 5 6 7 z 8}, &9'),
    75: ('ChCliMsg75', '@copy8'),
    76: ('ChCliMsg76', 'F'),
    77: ('ChCliMsg77', '@player77'),
    78: ('ChCliMsg78', 'F'),
    79: ('ChCliMsg79', 'F'),
    80: ('ChCliMsg80', 'F'),
    81: ('ChCliMsg81', 'F'),
    82: ('ChCliMsg82', 'F'),
    83: ('ChCliMsg83', '1, &3, 2'),
    84: ('ChCliMsg84', '&2, &3, 1'),
    85: ('ChCliMsg85', 'F'),
    86: ('ChCliMsg86', 'F'),
    87: ('ChCliMsg87', 'F'),
    88: ('ChCliSkillSetDisabled', 'F'),
    89: ('ChCliSkillSetDisabledMask', 'F'),
    90: ('CommandMoveToPoint', '1, p2'),
    91: ('ChCliMsg91', 'p1'),
    92: ('ChCliSkillActivateBegin', 'F'),
    93: ('ChCliSkillActivateEnd', 'F'),
    94: ('ChCliMsg94', 'F'),
    95: ('ChCliMsg95', 'F'),
    96: ('ChCliMsg96', 'F'),
    97: ('ChCliMsg97', '1, &2..3'),
    98: ('ChCliMsg98', '1, &2..10'),
    99: ('ChCliMsg99', 'F'),
    100: ('ChCliMsg100', 'F'),
    101: ('ChCliMsg101', 'F'),
    102: ('HeroActivate', 'F'),
    103: ('HeroDataAdd', '1, 2, 3, 4, 5, 6, 7, 8, z, &{z z z z z}, &{z z z z z}, @null'),
    104: ('HeroDataAdd', '1, 2, 3, 4, 5, 6, 7, 8, 9, &10..14, &15..19, &20'),
    105: ('HeroDeactivate', 'F'),
    106: ('HeroDisable', 'F'),
    107: ('HeroEnable', 'F'),
    108: ('ChCliMsg108', '@heroes108'),
    109: ('HeroSetValue6', 'F'),
    110: ('ChCliMsg110', 'F'),
    111: ('ChCliMsg111', 'F'),
    112: ('ChCliMsg112', 'F'),
    113: ('ChCliMsg113', 'F'),
    114: ('ChCliMsg114', '@notice114'),
    116: ('ChCliMsg116', 'F'),
    117: ('ChCliMsg117', 'F'),
    118: ('ChCliMsg118', 'F'),
    119: ('ChCliMsg119', '&{1 2 3}'),
    120: ('ChCliMsg120', 'F'),
    121: ('ChCliMsg121', 'F'),
    122: ('ChCliMsg122', 'F'),
    123: ('ChCliMsg123', '1, 2, 3, &4..8, &9..13, &14..18'),
    124: ('ChCliMsg124', 'F'),
    125: ('ChCliMsg125', '1, &2, &3'),
    126: ('ChCliMsg126', 'F'),
    127: ('ChCliMsg127', '&{1 2}, 3'),
    128: ('ChCliMsg128', '&{1 2}'),
    129: ('ChCliMsg129', '1, p2, 4, 5, 6, &7'),
    130: ('ChCliMsg130', 'F'),
    131: ('ChCliMsg131', 'F'),
    132: ('ChCliMsg132', 'F'),
    133: ('ChCliMsg133', '@pairs133'),
    134: ('ChCliMsg134', '@pair134'),
    135: ('ChCliMsg135', 'F'),
    136: ('ChCliMsg136', '1x4, &2, 3x4, &4, 5x4, &6, 7x4, &8, 9x4, &10'),
    137: ('ChCliMsg137', 'F'),
    138: ('ChCliMsg138', 'F'),
    139: ('ChCliMsg139', 'F'),
    140: ('ChCliMsg140', 'F'),
    141: ('ChCliMsg141', 'F'),
    142: ('ChCliMsg142', 'F'),
    143: ('ChCliMsg143', 'F'),
    144: ('ChCliMoraleSet', 'F'),
    145: ('ChCliMsg145', 'F'),
    146: ('ChCliMsg146', '1, &2, &4, 3'),
    147: ('ChCliMsg148', '1, 2, z, 3'),
    148: ('ChCliMsg148', 'F'),
    149: ('ChCliMsg149', 'p1, 3, 4, 5, 6'),
    150: ('ChCliMsg151', '1, 2, z, 3'),
    151: ('ChCliMsg151', 'F'),
    152: ('ChCliMsg152', '1, p2, 4, 5, 6, 7'),
    153: ('ChCliMsg153', 'F'),
    154: ('ChCliMsg154', 'F'),
    155: ('ChCliMsg155', 'F'),
    156: ('ChCliMsg156', 'p1, 3'),
    157: ('ChCliMsg157', 'F'),
    158: ('ChCliMsg158', 'F'),
    159: ('ChCliMsg159', 'F'),
    160: ('ChCliMsg160', 'F'),
    161: ('ChCliMsg161', 'F'),
    162: ('ChCliMsg162', 'F'),
    163: ('ChCliMsg163', 'F'),
    164: ('ChCliMsg164', 'F'),
    165: ('ChCliMsg165', 'F'),
    166: ('PetAdd', 'F'),
    167: ('PetRemove', 'F'),
    168: ('PetRename', 'F'),
    169: ('ChCliMsg169', 'F'),
    170: ('OnProfessionSecondaryBits', 'F'),
    171: ('ChCliMsg171', 'F'),
    172: ('ChCliMsg172', 'F'),
    173: ('ChCliMsg173', 'F'),
    174: ('ChCliMsg174', 'F'),
    175: ('ChCliMsg175', 'F'),
    176: ('ChCliMsg176', 'F'),
    177: ('ChCliMsg177', 'F'),
    178: ('ChCliMsg178', '1'),
    179: ('ChCliMsg179', 'F'),
    180: ('ChCliMsg180', '1, &4, 2, &5, 3'),
    181: ('ChCliMsg181', 'F'),
    182: ('ChCliMsg182', 'F'),
    183: ('ChCliMsg183', 'F'),
    184: ('ChCliMsg184', 'F'),
    185: ('ChCliMsg185', 'F'),
    186: ('ChCliMsg186', 'F'),
    187: ('ChCliMsg187', '@copy16'),
    188: ('ChCliMsg188', 'F'),
    189: ('ChCliMsg189', 'F'),
    190: ('ChCliMsg190', 'F'),
    191: ('ChCliMsg191', 'F'),
    192: ('ChCliMsg192', 'F'),
    193: ('ChCliMsg193', 'F'),
    194: ('ChCliMsg194', 'F'),
    195: ('ChCliSkillChargeAdd', 'F'),
    196: ('ChCliSkillChargeClear', 'F'),
    197: ('ChCliSkillChargeSet', 'F'),
    198: ('ChCliSkillChargeSpend', 'F'),
    199: ('ChCliMsg199', '1x4, &2'),
    200: ('ChCliMsg200', 'F'),
    201: ('ChCliMsg201', 'F'),
    202: ('ChCliMsg202', 'F'),
    203: ('ChCliMsg120', 'F'),
    204: ('ChCliMsg204', 'F'),
    205: ('ChCliSkillSlotSet', 'F'),
    206: ('ChCliSkillBarSet', '@bar206'),
    207: ('ChCliKnownSkillsSetBits', 'F'),
    208: ('ChCliKnownSkillsAddCopy', 'F'),
    209: ('ChCliKnownSkillsSetCount', 'F'),
    210: ('ChCliKnownSkillsRemove', 'F'),
    211: ('ChCliMsg211', 'F'),
    212: ('ChCliMsg212', '@which212'),
    213: ('ChCliMsg213', 'F'),
    214: ('ChCliSkillWaitRemove', 'F'),
    215: ('ChCliSkillWaitRemove', 'F'),
    216: ('ChCliMsg216', 'F'),
    217: ('ChCliSkillRechargeSeconds', 'F'),
    218: ('ChCliSkillRechargeClear', 'F'),
    219: ('ChCliSkillRechargeHold', 'F'),
    220: ('ChCliSkillRechargeTimed', 'F'),
    221: ('ChCliMsg221', '&1..15'),
    222: ('ChCliMsg222', 'F'),
    223: ('ChCliMsg223', 'F'),
    224: ('ChCliMsg224', 'F'),
    225: ('ChCliMsg225', 'F'),
    226: ('ChCliMsg226', 'F'),
    227: ('ChCliMsg227', 'F'),
    228: ('ChCliMsg228', 'F'),
    229: ('ChCliMsg229', 'F'),
    230: ('ChCliMsg230', 'F'),
    231: ('ChCliMsg231', '1, &{2 3}, &4'),
    232: ('ChCliMsg232', 'F'),
    233: ('ChCliMsg233', 'F'),
    234: ('ChCliMsg234', '1, &{2 3 4 5 6 7 8 9}, &10, &11'),
    235: ('ChCliMsg235', 'F'),
    236: ('ChCliMsg236', 'F'),
    237: ('ChCliMsg204', 'F'),
    238: ('ChCliMsg238', '1x4, &2'),
    239: ('ChCliMsg239', 'F'),
    240: ('ChCliMsg240', 'F'),
    241: ('ChCliMsg241', 'F'),
}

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
    if name == 'null':
        return [fmt_text(None)]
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
    _, conv = CONVERSIONS[lay.code]
    args = []
    for item in (s.strip() for s in conv.split(',')):
        if item == 'F':
            for i, f in enumerate(lay.fields):
                if f.type in (mc.STRING, mc.ARRAY, mc.ARRAY_ALT):
                    args.append(field_address(lay, v, i))
                else:
                    args.append(str(field_value(lay, v, i)))
        elif item == 'z':
            args.append('0')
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
    return '%s(%s)' % (CONVERSIONS[lay.code][0], ','.join(expected_args(lay, values)))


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
