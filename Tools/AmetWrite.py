#!/usr/bin/env python3
"""AmetWrite: writes model effect blocks ('AMET', version 1) from a description.

A description (a JSON object, or a dict when used as a module):

  by_id        true: identifiers, textures and replacements are archive file
               ids; false (default): relative paths (16-bit characters)
  keys         [{key, flags, stages: [{op, kind, index, flags, slot}],
                 materials: [one per identifier: {replacement, textures:
                 [[kind, index]], params: [[name_index, kind, value_index]]}]}]
               written in ascending key order
  identifiers  the table-2 material identifiers, written in ascending order
               (ids numerically, paths ignoring case); the keys' material
               lists follow the order given here and are reordered with them
  names        the constant names (8-bit text)
  textures     the effect textures (ids or paths)
  colours      the solid colours (ARGB words)
  values       the constant values ([4 floats] each)

Stage ops, stage flags and slots are written as the model files encode them
(the loader translates them). Every offset in the block is self-relative:
the target lies at the field's position plus its signed 32-bit value.

Usage:
  AmetWrite.py write DESCRIPTION OUT     writes the block to OUT
  AmetWrite.py store [--kvarc KVARC] DESCRIPTION ARCHIVE ID
                                          stores it as file ID with `kvarc add`
  AmetWrite.py check DESCRIPTION          writes, reads back with read() and
                                          compares (exit 1 on a difference)
"""

import json
import os
import struct
import subprocess
import sys
import tempfile

MAGIC = 0x54454D41
VERSION = 1
HEADER = 76


def _path_key(text):
    return text.replace('/', '\\').lower()


class _Writer:
    """Lays out the block: fixed header, then appended pieces; rel fields
    are patched once their targets are placed."""

    def __init__(self):
        self.data = bytearray(HEADER)
        self.patches = []   # (field position, target position)

    def put(self, raw):
        at = len(self.data)
        self.data += raw
        return at

    def words(self, values):
        return self.put(b''.join(struct.pack('<I', v & 0xFFFFFFFF) for v in values))

    def u32_at(self, at, value):
        struct.pack_into('<I', self.data, at, value & 0xFFFFFFFF)

    def rel(self, field, target):
        self.patches.append((field, target))

    def string16(self, text):
        return self.put(text.encode('utf-16-le') + b'\0\0')

    def string8(self, text):
        return self.put(text.encode('latin-1') + b'\0')

    def rel_array(self, targets):
        """An array of rel entries, each relative to its own position."""
        at = self.put(bytes(4 * len(targets)))
        for i, target in enumerate(targets):
            self.rel(at + 4 * i, target)
        return at

    def finish(self):
        for field, target in self.patches:
            struct.pack_into('<i', self.data, field, target - field)
        return bytes(self.data)


def write(desc):
    by_id = bool(desc.get('by_id', False))
    ids = list(desc.get('identifiers', []))
    order = sorted(range(len(ids)), key=lambda i: ids[i] if by_id else _path_key(ids[i]))
    keys = sorted(desc.get('keys', []), key=lambda k: k['key'])
    w = _Writer()
    w.u32_at(0, MAGIC)
    w.u32_at(4, VERSION)
    w.u32_at(8, 12)
    w.u32_at(12, 1 if by_id else 0)

    # Effect textures and solid colours.
    textures = desc.get('textures', [])
    if by_id:
        tex_at = w.words(textures)
    else:
        tex_at = w.rel_array([w.string16(t) for t in textures])
    colours_at = w.words(desc.get('colours', []))
    # Constant names and values.
    names_at = w.rel_array([w.string8(n) for n in desc.get('names', [])])
    values_at = w.put(b''.join(struct.pack('<4f', *v) for v in desc.get('values', [])))
    # Identifiers.
    if by_id:
        ident_at = w.words([ids[i] for i in order])
    else:
        ident_at = w.rel_array([w.string16(ids[i]) for i in order])
    # Keys, key entries and material entries.
    key_words = w.words([k['key'] for k in keys])
    entries = []
    arrays = []
    for k in keys:
        stages = k.get('stages', [])
        columns = [w.words([s.get(f, 0) for s in stages]) for f in ('op', 'kind', 'index', 'flags', 'slot')]
        entry = w.put(bytes(28))
        w.u32_at(entry, k.get('flags', 0))
        w.u32_at(entry + 4, len(stages))
        for c, target in enumerate(columns):
            w.rel(entry + 8 + 4 * c, target)
        entries.append(entry)
        materials = k.get('materials', [{} for _ in ids])
        # Pieces of each material entry first, then the entries in a row.
        pieces = []
        for i in order:
            m = materials[i]
            tex = m.get('textures', [])
            params = m.get('params', [])
            replacement = m.get('replacement', 0 if by_id else '')
            rep = replacement if by_id else w.string16(replacement)
            pieces.append((rep, len(tex), w.words([t[0] for t in tex]), w.words([t[1] for t in tex]),
                           len(params), w.words([p[0] for p in params]), w.words([p[1] for p in params]),
                           w.words([p[2] for p in params])))
        array = w.put(bytes(32 * len(pieces)))
        for j, (rep, tcount, tkinds, tindex, pcount, pnames, pkinds, pvalues) in enumerate(pieces):
            e = array + 32 * j
            if by_id:
                w.u32_at(e, rep)
            else:
                w.rel(e, rep)
            w.u32_at(e + 4, tcount)
            w.rel(e + 8, tkinds)
            w.rel(e + 12, tindex)
            w.u32_at(e + 16, pcount)
            w.rel(e + 20, pnames)
            w.rel(e + 24, pkinds)
            w.rel(e + 28, pvalues)
        arrays.append(array)
    entries_at = w.rel_array(entries)
    arrays_at = w.rel_array(arrays)

    w.u32_at(16, len(keys))
    w.rel(20, key_words)
    w.rel(28, entries_at)
    w.u32_at(32, len(ids))
    w.rel(36, ident_at)
    w.rel(40, arrays_at)
    w.rel(48, names_at)
    w.u32_at(52, len(textures))
    w.rel(56, tex_at)
    w.u32_at(60, len(desc.get('colours', [])))
    w.rel(64, colours_at)
    w.rel(72, values_at)
    return w.finish()


# ---- Reader (the writer's check) ---------------------------------------------------------------------

def read(block):
    """Parses a block back into a description (identifiers and the keys'
    material lists in the block's order). Raises ValueError when an offset
    leaves the block."""
    size = len(block)

    def u32(at):
        if at < 0 or at + 4 > size:
            raise ValueError('read outside the block at %d' % at)
        return struct.unpack_from('<I', block, at)[0]

    def rel(at):
        return at + struct.unpack('<i', struct.pack('<I', u32(at)))[0]

    def words(at, n):
        return [u32(at + 4 * i) for i in range(n)]

    def string16(at):
        out = []
        while True:
            if at + 2 > size:
                raise ValueError('string runs past the block')
            c = struct.unpack_from('<H', block, at)[0]
            if c == 0:
                return ''.join(out)
            out.append(chr(c))
            at += 2

    def string8(at):
        end = block.index(b'\0', at)
        return block[at:end].decode('latin-1')

    if u32(0) != MAGIC or u32(4) != VERSION:
        raise ValueError('not an AMET block of version 1')
    by_id = bool(u32(12) & 1)
    n, m, t1, t2 = u32(16), u32(32), u32(52), u32(60)
    desc = {'by_id': by_id}
    ident = rel(36)
    desc['identifiers'] = words(ident, m) if by_id else [string16(rel(ident + 4 * i)) for i in range(m)]
    tex = rel(56)
    desc['textures'] = words(tex, t1) if by_id else [string16(rel(tex + 4 * i)) for i in range(t1)]
    desc['colours'] = words(rel(64), t2)
    keys = words(rel(20), n)
    entries = rel(28)
    arrays = rel(40)
    out_keys = []
    max_name = -1
    max_value = -1
    for k in range(n):
        e = rel(entries + 4 * k)
        s = u32(e + 4)
        cols = [words(rel(e + 8 + 4 * c), s) for c in range(5)]
        cols[4] = [v - (1 << 32) if v & 0x80000000 else v for v in cols[4]]   # slots are signed
        stages = [dict(zip(('op', 'kind', 'index', 'flags', 'slot'), vals)) for vals in zip(*cols)]
        a = rel(arrays + 4 * k)
        materials = []
        for j in range(m):
            me = a + 32 * j
            tcount, pcount = u32(me + 4), u32(me + 16)
            tk, ti = words(rel(me + 8), tcount), words(rel(me + 12), tcount)
            pn, pk, pv = words(rel(me + 20), pcount), words(rel(me + 24), pcount), words(rel(me + 28), pcount)
            for name, kind, value in zip(pn, pk, pv):
                if kind == 3:
                    max_name = max(max_name, name)
                    max_value = max(max_value, value)
            materials.append({'replacement': u32(me) if by_id else string16(rel(me)),
                              'textures': [list(t) for t in zip(tk, ti)],
                              'params': [list(p) for p in zip(pn, pk, pv)]})
        out_keys.append({'key': keys[k], 'flags': u32(e), 'stages': stages, 'materials': materials})
    desc['keys'] = out_keys
    names = rel(48)
    desc['names'] = [string8(rel(names + 4 * i)) for i in range(max_name + 1)]
    values = rel(72)
    desc['values'] = [list(struct.unpack_from('<4f', block, values + 16 * i)) for i in range(max_value + 1)]
    return desc


def normalise(desc):
    """The description as read() gives it back: identifiers sorted, keys
    ascending, every field present."""
    by_id = bool(desc.get('by_id', False))
    ids = list(desc.get('identifiers', []))
    order = sorted(range(len(ids)), key=lambda i: ids[i] if by_id else _path_key(ids[i]))
    keys = []
    for k in sorted(desc.get('keys', []), key=lambda k: k['key']):
        materials = k.get('materials', [{} for _ in ids])
        keys.append({'key': k['key'], 'flags': k.get('flags', 0),
                     'stages': [{f: s.get(f, 0) for f in ('op', 'kind', 'index', 'flags', 'slot')}
                                for s in k.get('stages', [])],
                     'materials': [{'replacement': materials[i].get('replacement', 0 if by_id else ''),
                                    'textures': [list(t) for t in materials[i].get('textures', [])],
                                    'params': [list(p) for p in materials[i].get('params', [])]}
                                   for i in order]})
    return {'by_id': by_id, 'identifiers': [ids[i] for i in order], 'textures': list(desc.get('textures', [])),
            'colours': list(desc.get('colours', [])), 'keys': keys}


def check(desc):
    """Writes the description, reads it back and compares; a list of
    differences (empty when equal)."""
    back = read(write(desc))
    want = normalise(desc)
    problems = ['%s: wrote %r, read %r' % (f, want[f], back.get(f)) for f in want if want[f] != back.get(f)]
    used_names = desc.get('names', [])
    if back['names'] != used_names[:len(back['names'])]:
        problems.append('names: %r against %r' % (back['names'], used_names))
    return problems


def store(block, archive, file_id, kvarc='kvarc'):
    with tempfile.NamedTemporaryFile(suffix='.amet', delete=False) as f:
        f.write(block)
        path = f.name
    try:
        subprocess.run([kvarc, 'add', archive, str(file_id), path], check=True)
    finally:
        os.unlink(path)


def main(argv):
    if len(argv) == 3 and argv[0] == 'write':
        with open(argv[1]) as f:
            block = write(json.load(f))
        with open(argv[2], 'wb') as f:
            f.write(block)
        return 0
    if len(argv) == 2 and argv[0] == 'check':
        with open(argv[1]) as f:
            problems = check(json.load(f))
        for p in problems:
            print(p, file=sys.stderr)
        return 1 if problems else 0
    if argv and argv[0] == 'store':
        args = argv[1:]
        kvarc = 'kvarc'
        if len(args) >= 2 and args[0] == '--kvarc':
            kvarc, args = args[1], args[2:]
        if len(args) == 3:
            with open(args[0]) as f:
                store(write(json.load(f)), args[1], int(args[2], 0), kvarc)
            return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
