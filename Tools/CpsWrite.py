#!/usr/bin/env python3
"""CpsWrite: writes the composite data file (the realm stores it as file 13290).

The file (little-endian, unaligned):

  byte 0          race count R
  then            R x 11 x 20 id lists (race, then profession 0-10, then list
                  kind 0-19): a 16-bit count n and n 16-bit composite ids
  then            records until fewer than 4 bytes remain: a 32-bit header and
                  one 32-bit value for each set bit of header bits 0-10, lowest
                  bit first

A description (a JSON object, or a dict when used as a module):

  race_count      R (default: one more than the highest race a list names)
  lists           [{race, profession, kind, ids: [...]}]; absent lists are empty
  records         [{kind, profession, dev, dyeable, combine, header, fields}]:
                  the header is kind << 22 | profession << 18 | dev << 17 |
                  combine << 14 | dyeable << 11 | header (further bits), plus
                  the field mask; fields maps a field number 0-10 (as text or
                  number) to its value, and every listed field is written even
                  when its value is 0. Record 0 is never referenced (id 0 is
                  invalid): describe it too, usually as {}.
  trailing        bytes (0-255 each) appended after the last record
  cut             bytes cut from the end of the file (a damaged file)

Usage:
  CpsWrite.py write DESCRIPTION OUTFILE
  CpsWrite.py json TEXT OUTFILE     the description given as JSON text
  CpsWrite.py read FILE             prints the tables as JSON (the reader check)
  CpsWrite.py store [--kvarc KVARC] DESCRIPTION ARCHIVE [ID]   (ID: 13290)
"""
import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kvarc_list  # noqa: E402

PROFESSIONS = 11
KINDS = 20
FIELDS = 11
FILE_ID = 13290


def header_word(record):
    fields = {int(k): int(v) for k, v in record.get('fields', {}).items()}
    for number in fields:
        if not 0 <= number < FIELDS:
            raise ValueError('field %d out of 0-10' % number)
    word = (int(record.get('kind', 0)) << 22) | (int(record.get('profession', 0)) << 18)
    word |= (1 << 17 if record.get('dev') else 0) | (1 << 14 if record.get('combine') else 0)
    word |= (1 << 11 if record.get('dyeable') else 0) | int(record.get('header', 0))
    for number in fields:
        word |= 1 << number
    return word & 0xFFFFFFFF, fields


def build(description):
    lists = description.get('lists', [])
    races = description.get('race_count')
    if races is None:
        races = 1 + max([int(entry['race']) for entry in lists], default=-1)
    table = {}
    for entry in lists:
        key = (int(entry['race']), int(entry['profession']), int(entry['kind']))
        if key[0] >= races or key[1] >= PROFESSIONS or key[2] >= KINDS:
            raise ValueError('list %r outside the table' % (key,))
        table[key] = [int(i) for i in entry['ids']]
    out = bytearray([races])
    for race in range(races):
        for profession in range(PROFESSIONS):
            for kind in range(KINDS):
                ids = table.get((race, profession, kind), [])
                out += struct.pack('<H', len(ids))
                out += b''.join(struct.pack('<H', i) for i in ids)
    for record in description.get('records', []):
        word, fields = header_word(record)
        out += struct.pack('<I', word)
        for number in range(FIELDS):
            if word & (1 << number):
                out += struct.pack('<I', fields.get(number, 0) & 0xFFFFFFFF)
    out += bytes(int(b) for b in description.get('trailing', []))
    cut = int(description.get('cut', 0))
    return bytes(out[:len(out) - cut] if cut else out)


def read(data):
    """Parses a file back: {'race_count', 'lists': {race/prof/kind: ids}, 'records': [[12 words]]}.
    Raises ValueError for a truncated list or record."""
    if not data:
        raise ValueError('empty')
    races, pos = data[0], 1
    lists = {}

    def take(count):
        nonlocal pos
        if pos + count > len(data):
            raise ValueError('truncated at %d' % pos)
        chunk = data[pos:pos + count]
        pos += count
        return chunk

    for race in range(races):
        for profession in range(PROFESSIONS):
            for kind in range(KINDS):
                (n,) = struct.unpack('<H', take(2))
                ids = list(struct.unpack('<%dH' % n, take(2 * n)))
                if ids:
                    lists['%d/%d/%d' % (race, profession, kind)] = ids
    records = []
    while len(data) - pos >= 4:
        (word,) = struct.unpack('<I', take(4))
        record = [word] + [0] * FIELDS
        for number in range(FIELDS):
            if word & (1 << number):
                (record[1 + number],) = struct.unpack('<I', take(4))
        records.append(record)
    return {'race_count': races, 'lists': lists, 'records': records}


def store(data, archive, file_id=FILE_ID, kvarc='kvarc'):
    if kvarc_list.store(kvarc, archive, [(file_id, 0, data)], quiet=False):
        raise subprocess.CalledProcessError(1, [kvarc, 'add', '-l', archive])


def main(argv):
    if len(argv) == 3 and argv[0] == 'write':
        with open(argv[1]) as f:
            data = build(json.load(f))
        with open(argv[2], 'wb') as f:
            f.write(data)
        return 0
    if len(argv) == 3 and argv[0] == 'json':
        with open(argv[2], 'wb') as f:
            f.write(build(json.loads(argv[1])))
        return 0
    if len(argv) == 2 and argv[0] == 'read':
        with open(argv[1], 'rb') as f:
            print(json.dumps(read(f.read()), sort_keys=True))
        return 0
    if argv and argv[0] == 'store':
        args = argv[1:]
        kvarc = 'kvarc'
        if len(args) >= 2 and args[0] == '--kvarc':
            kvarc, args = args[1], args[2:]
        if len(args) in (2, 3):
            with open(args[0]) as f:
                data = build(json.load(f))
            store(data, args[1], int(args[2], 0) if len(args) == 3 else FILE_ID, kvarc)
            return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
