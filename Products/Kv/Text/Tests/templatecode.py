"""A reference codec of skill and equipment template codes, written from
their published layout: fields least significant bit first, the stream cut
into 6-bit groups (least significant bit first, the last one zero-padded)
written in the Base64 alphabet, no pad character. The validity rules read
the attribute and skill tables from the data files through the table
generator's reader; nothing else is shared with the C++ code.

Templates are dicts:
  skill: {'primary', 'secondary', 'attributes': [(id, rank)...], 'skills': [8 ids]}
  equip: {'items': [{'slot', 'item', 'modifiers': [ids], 'color'}...]}
"""
import glob
import os
import sys

ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'


class Writer:
    def __init__(self):
        self.bits = []

    def write(self, n, value):
        assert 0 <= value < (1 << n) or (n == 0 and value == 0), (n, value)
        self.bits += [(value >> i) & 1 for i in range(n)]

    def text(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)      # the last byte, zero-padded
        bits += [0] * (-len(bits) % 6)                      # the last group, zero-padded
        return ''.join(ALPHABET[sum(bits[g + i] << i for i in range(6))] for g in range(0, len(bits), 6))


class Reader:
    def __init__(self, text):
        bits = []
        for c in text:
            if c not in ALPHABET:
                break
            v = ALPHABET.index(c)
            bits += [(v >> i) & 1 for i in range(6)]
        self.bits = bits + [0] * (-len(bits) % 8)
        self.at = 0
        self.overrun = False

    def read(self, n):
        value = 0
        for i in range(n):
            if self.at < len(self.bits):
                value |= self.bits[self.at] << i
            else:
                self.overrun = True
            self.at += 1
        return value


def width(value):
    """The number of bits of value (at least 1)."""
    return max(value, 1).bit_length()


def encode_skill(t, w=None, writer=None, header=True):
    out = writer or Writer()
    if header:
        out.write(4, 14)
        out.write(4, 0)
    h = width(max(t['primary'], t['secondary'])) - 1
    if w is None:
        w = 0 if h + 1 < 5 else (h - 2) // 2
    out.write(2, w)
    out.write(2 * w + 4, t['primary'])
    out.write(2 * w + 4, t['secondary'])
    attributes = t['attributes']
    out.write(4, len(attributes))
    ha = width(max([a for a, _ in attributes] + [0])) - 1
    a = 0 if ha + 1 < 5 else ha - 3
    out.write(4, a)
    for ident, rank in attributes:
        out.write(a + 4, ident)
        out.write(4, rank)
    hs = width(max(t['skills'])) - 1
    s = 0 if hs + 1 < 9 else hs - 7
    out.write(4, s)
    for skill in t['skills']:
        out.write(s + 8, skill)
    return out


def encode_equip(t, writer=None, header=True, version=0):
    out = writer or Writer()
    if header:
        out.write(4, 15)
        out.write(4, version)
    i, m = width(341), width(391)
    out.write(4, i)
    out.write(4, m)
    out.write(3, len(t['items']))
    for item in t['items']:
        out.write(3, item['slot'])
        out.write(i, item['item'])
        out.write(2, len(item['modifiers']))
        out.write(4, item['color'])
        for mod in item['modifiers']:
            out.write(m, mod)
    return out


class Rules:
    """The tables the validity rules read."""

    def __init__(self, source_dir):
        text = os.path.join(source_dir, 'Products', 'Kv', 'Text')
        sys.path.insert(0, text)
        import ConstTablesGen
        tables = ConstTablesGen.read(sorted(glob.glob(os.path.join(text, 'Const*.txt'))))
        self.attributes = tables['attribs'].data
        self.skills = tables['skills'].data

    def skill_valid(self, t):
        p, s = t['primary'], t['secondary']
        if not 1 <= p <= 10 or s > 10 or t['count'] >= 12:
            return False
        for ident, rank in t['attributes']:
            if ident >= 46 or rank >= 13:
                return False
            profession = self.attributes[ident]['profession']
            if profession == 11 or profession not in (p, s):
                return False
            if self.attributes[ident]['primary'] and profession != p:
                return False
        for skill in t['skills']:
            if skill == 0:
                continue
            if skill >= 3405:
                return False
            record = self.skills[skill]
            if record['templateFlag'] != 1 or record['profession'] not in (0, p, s):
                return False
        return True

    @staticmethod
    def equip_valid(t):
        for item in t['items']:
            if item['slot'] > 8 or item['item'] > 339 or len(item['modifiers']) > 3:
                return False
            if item['color'] > 13 or item['color'] == 1:
                return False
            if any(mod >= 390 for mod in item['modifiers']):
                return False
        return True


def read_skill_body(r):
    w = r.read(2)
    t = {'primary': r.read(2 * w + 4), 'secondary': r.read(2 * w + 4)}
    t['count'] = r.read(4)
    a = r.read(4)
    t['attributes'] = []
    for _ in range(min(t['count'], 12)):
        ident = r.read(a + 4)
        t['attributes'].append((ident, r.read(4)))
    s = r.read(4)
    t['s'] = s
    t['skills'] = [r.read(s + 8) for _ in range(8)]
    return t


def read_equip_body(r):
    i, m = r.read(4), r.read(4)
    t = {'items': []}
    for _ in range(r.read(3)):
        item = {'slot': r.read(3), 'item': r.read(i)}
        count = r.read(2)
        item['color'] = r.read(4)
        item['modifiers'] = [r.read(m) for _ in range(count)]
        t['items'].append(item)
    return t


def decode(rules, text, kind):
    """The template of a code as the decoder of kind ('skill', 'equip' or
    'any') reads it: (kind decoded or None, template or None)."""
    r = Reader(text)
    ty = r.read(4)
    version = r.read(4) if ty in (14, 15) else 0
    if version != 0:
        return None, None
    if kind == 'skill':
        body = 'skill' if ty != 15 else None
    elif kind == 'equip':
        body = 'equip' if ty != 14 else None
    else:
        body = 'equip' if ty in (15, 1) else 'skill'
    if body is None:
        return None, None
    t = read_skill_body(r) if body == 'skill' else read_equip_body(r)
    valid = rules.skill_valid(t) if body == 'skill' else rules.equip_valid(t)
    if r.overrun or not valid:
        return None, None
    return body, t


def skill_fields(t):
    """The 35 words of a skill template."""
    ids = [a for a, _ in t['attributes']] + [0] * (12 - len(t['attributes']))
    ranks = [r for _, r in t['attributes']] + [0] * (12 - len(t['attributes']))
    return [t['primary'], t['secondary'], len(t['attributes'])] + ids[:12] + ranks[:12] + t['skills']


def equip_fields(t):
    """The 50 words of an equipment template."""
    words = [len(t['items'])]
    for item in t['items'] + [None] * (7 - len(t['items'])):
        if item is None:
            words += [0] * 7
        else:
            mods = item['modifiers'] + [0] * (3 - len(item['modifiers']))
            words += [item['slot'], item['item'], len(item['modifiers'])] + mods + [item['color']]
    return words
