#!/usr/bin/env python3
"""AmetWrite.py as a program: a description is written, read back and
compared (check), its block's header and tables are parsed here on their
own (magic, version, counts, keys ascending, identifiers in ascending order
ignoring case, every self-relative offset inside the block), and a block
stored with kvarc as the release set's file comes back byte for byte.

usage: ametwrite_test.py KVARC AMETWRITE
"""

import json
import os
import struct
import subprocess
import sys
import tempfile

KVARC, AMETWRITE = sys.argv[1:3]
FILE_ID = 206255

DESC = {
    'identifiers': ['mats/Zeta.amat', 'mats/alpha.amat', 'Mats/Mid.amat'],
    'names': ['Glow'],
    'textures': ['fx/a.dds', 'fx/b.dds'],
    'colours': [0xFF102030],
    'values': [[1.0, 2.0, 3.0, 4.0]],
    'keys': [
        {'key': 40, 'flags': 2, 'stages': [{'op': 8, 'kind': 1, 'index': 1, 'flags': 10, 'slot': -1}]},
        {'key': 5, 'stages': [{'op': 1, 'kind': 0, 'index': 0}],
         'materials': [{'replacement': 'fx/z.amat'}, {},
                       {'replacement': 'fx/m.amat', 'textures': [[1, 0], [2, 3]], 'params': [[0, 3, 0]]}]},
    ],
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL:', what, file=sys.stderr)


def run(*args):
    return subprocess.run([sys.executable, AMETWRITE] + list(args), capture_output=True, text=True)


with tempfile.TemporaryDirectory(prefix='ametwrite-') as tmp:
    desc = os.path.join(tmp, 'desc.json')
    with open(desc, 'w') as f:
        json.dump(DESC, f)
    result = run('check', desc)
    check(result.returncode == 0, 'check: %s' % result.stderr)

    out = os.path.join(tmp, 'block.amet')
    check(run('write', desc, out).returncode == 0, 'write')
    block = open(out, 'rb').read()
    size = len(block)

    def u32(at):
        return struct.unpack_from('<I', block, at)[0]

    def rel(at):
        target = at + struct.unpack_from('<i', block, at)[0]
        check(0 <= target <= size, 'offset at %d leaves the block' % at)
        return target

    def text(at):
        end = at
        while block[end:end + 2] != b'\0\0':
            end += 2
        return block[at:end].decode('utf-16-le')

    check(u32(0) == 0x54454D41 and u32(4) == 1 and u32(8) < size, 'header')
    check(u32(12) == 0, 'flags: paths')
    check(u32(16) == 2, 'key count')
    keys = [u32(rel(20) + 4 * i) for i in range(2)]
    check(keys == [5, 40], 'keys ascending: %r' % keys)
    check(u32(32) == 3, 'identifier count')
    ids = [text(rel(rel(36) + 4 * i)) for i in range(3)]
    check(ids == ['mats/alpha.amat', 'Mats/Mid.amat', 'mats/Zeta.amat'], 'identifiers in order: %r' % ids)
    check(u32(52) == 2 and u32(60) == 1, 'texture and colour counts')
    # Key 5's material entries follow the identifiers' order.
    entries = rel(rel(40) + 0)
    replacements = [text(rel(entries + 32 * j)) for j in range(3)]
    check(replacements == ['', 'fx/m.amat', 'fx/z.amat'], 'replacements: %r' % replacements)
    mid = entries + 32
    check(u32(mid + 4) == 2 and u32(mid + 16) == 1, 'texture and parameter counts')
    # Key 40's stage: its slot is written as the signed -1.
    entry = rel(rel(28) + 4)
    check(u32(entry) == 2 and u32(entry + 4) == 1, 'key entry flags and count')
    check(u32(rel(entry + 24)) == 0xFFFFFFFF, 'slot -1')

    archive = os.path.join(tmp, 'Kv.dat')
    check(subprocess.run([KVARC, 'create', archive]).returncode == 0, 'kvarc create')
    check(run('store', '--kvarc', KVARC, desc, archive, str(FILE_ID)).returncode == 0, 'store')
    back = os.path.join(tmp, 'back.amet')
    check(subprocess.run([KVARC, 'extract', archive, str(FILE_ID), back]).returncode == 0, 'kvarc extract')
    check(os.path.exists(back) and open(back, 'rb').read() == block, 'the stored block comes back unchanged')

sys.exit(1 if failures else 0)
