#!/usr/bin/env python3
"""Writes the C++ layout arrays of the message tables from MsgTables.txt.

Usage: python3 MsgTablesGen.py MsgTables.txt OUTPUT.cpp

Every field's notation is turned into its field code and compared with the
raw code written beside it, and every layout is checked by the rules the
client's registration applies (Count followed by its Array, one Repeat with
fields after it, even string maxima, the per-field limits of side 0: 512 bytes
for send layouts and 4096 for receive layouts, a record bound of at most
8192 bytes), as are the group line's entry counts and the uniqueness of each
code within its protocol and direction. Any problem is printed as
"file:line: problem" and stops the build (exit status 1) before the output is
written.

The output defines kMsgTableGroups and kMsgTableGroupCount (MsgTables.h):
one entry per group in file order, with its send layouts and the layouts of
its receive entries, each a MsgDef whose word 0 is the message code.
"""
import os
import re
import sys

TYPES = {'Word': 0, 'Vec1': 1, 'Vec2': 2, 'Vec3': 3, 'Int': 4, 'Blob': 5, 'Array': 6, 'String': 7,
         'IntAlt': 8, 'BlobAlt': 9, 'ArrayAlt': 10, 'Count': 11, 'Repeat': 12}
SIZED = {'Int', 'Blob', 'String', 'IntAlt', 'BlobAlt', 'Count', 'Repeat'}
TAGGED = {'Word', 'Vec1', 'Vec2', 'Vec3'}
SEND_LIMIT, RECV_LIMIT, RECORD_MAX = 512, 4096, 8192
FIELD_RE = re.compile(r'^([A-Za-z0-9]+)(?:\((\d+)(?:,shift(\d+))?\))?:([0-9a-fA-F]+)$')
GROUP_RE = re.compile(r'^group (\w+) protocol (\d+) module (\S+) send (\d+) recv (\d+)$')
MESSAGE_RE = re.compile(r'^(send|recv) +(\d+)((?: +(?:unsent|>\w+))*) *:(.*?)(?:->(.*))?$')


class Problem(Exception):
    pass


def field_code(text):
    """Field code of 'Type(args):raw' after checking notation against raw."""
    m = FIELD_RE.match(text)
    if not m:
        raise Problem('cannot read field %r' % text)
    name, size, shift, raw = m.group(1), m.group(2), m.group(3), int(m.group(4), 16)
    if name not in TYPES:
        raise Problem('unknown field type %r' % name)
    if (size is not None) != (name in SIZED):
        raise Problem('%r: %s %s a size' % (text, name, 'takes' if name in SIZED else 'takes no'))
    if shift is not None and name != 'Count':
        raise Problem('%r: only Count has a shift' % text)
    if name == 'String':
        shift = 1
    elif name in TAGGED:
        shift = (raw >> 4) & 15  # a tag the message layer does not read
    code = TYPES[name] | (int(shift or 0) << 4) | (int(size or 0) << 8)
    if code != raw:
        raise Problem('%r: the notation gives 0x%x, the raw code is 0x%x' % (text, code, raw))
    return code


def layout_bound(codes, limit):
    """Record bound of a layout, by the registration's rules."""
    size, unclaimed, repeat = 4, None, None
    for i, code in enumerate(codes):
        ftype, shift, n = code & 15, (code >> 4) & 15, code >> 8
        where = 'field %d' % (i + 1)
        if unclaimed is not None and ftype not in (6, 10):
            raise Problem('%s follows a Count but is no Array' % where)
        if ftype in (0, 1, 2, 3):
            size += (4, 4, 8, 12)[ftype]
        elif ftype in (4, 8):
            if not 1 <= n <= min(4, limit):
                raise Problem('%s: Int size %d' % (where, n))
            size += 4
        elif ftype in (5, 9):
            if not 1 <= n <= limit:
                raise Problem('%s: Blob size %d over the field limit %d' % (where, n, limit))
            size += n
        elif ftype == 11:
            if not 1 <= n << shift <= limit:
                raise Problem('%s: Count of %d bytes, field limit %d' % (where, n << shift, limit))
            size += 4
            unclaimed = n << shift
        elif ftype in (6, 10):
            if unclaimed is None:
                raise Problem('%s: Array without its Count' % where)
            size += unclaimed
            unclaimed = None
        elif ftype == 7:
            if not 1 <= n <= limit // 2 or n % 2 or shift != 1:
                raise Problem('%s: String maximum %d (even, at most %d)' % (where, n, limit // 2))
            size += 2 * n
        elif ftype == 12:
            if repeat is not None:
                raise Problem('%s: a second Repeat' % where)
            if not 1 <= n <= 128:
                raise Problem('%s: Repeat maximum %d' % (where, n))
            size += 4
            repeat = (i, n, size)
        else:
            raise Problem('%s: field type %d' % (where, ftype))
    if unclaimed is not None:
        raise Problem('a Count ends the layout')
    if repeat is not None:
        index, n, before = repeat
        if index == len(codes) - 1:
            raise Problem('a Repeat ends the layout')
        size += n * (size - before)
    if size > RECORD_MAX:
        raise Problem('record bound %d over %d bytes' % (size, RECORD_MAX))
    return size


def read_tables(path):
    """[(name, protocol, owner, [send (code, codes, line)], [recv ...])]; raises
    Problem with 'file:line:' in front."""
    groups, seen, declared = [], {}, {}
    name = os.path.basename(path)
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for number, line in enumerate(lines, 1):
        text = line.split('#', 1)[0].rstrip()
        if not text.strip():
            continue
        try:
            g = GROUP_RE.match(text)
            if g:
                if any(x[0] == g.group(1) for x in groups):
                    raise Problem('group %s twice' % g.group(1))
                groups.append((g.group(1), int(g.group(2)), g.group(3), [], []))
                declared[g.group(1)] = (int(g.group(4)), int(g.group(5)), number)
                continue
            m = MESSAGE_RE.match(text)
            if not m:
                raise Problem('cannot read line')
            if not groups:
                raise Problem('message before the first group')
            direction, code = m.group(1), int(m.group(2))
            flags = m.group(3).split()
            if 'unsent' in flags and direction != 'send' or any(x.startswith('>') for x in flags) and direction != 'recv':
                raise Problem('flag %s on a %s line' % (' '.join(flags), direction))
            if code > 0xFFFF:
                raise Problem('code %d does not fit 16 bits' % code)
            if m.group(5) is not None and (direction != 'recv' or not m.group(5).strip()):
                raise Problem('a call (->) belongs on a recv line and names a function')
            gname, protocol = groups[-1][0], groups[-1][1]
            key = (protocol, direction, code)
            if key in seen:
                raise Problem('%s code %d of protocol %d already in line %d' % (direction, code, protocol, seen[key]))
            seen[key] = number
            codes = [field_code(t) for t in m.group(4).split()]
            layout_bound(codes, SEND_LIMIT if direction == 'send' else RECV_LIMIT)
            (groups[-1][3] if direction == 'send' else groups[-1][4]).append((code, codes, number))
        except Problem as e:
            raise Problem('%s:%d: %s' % (name, number, e)) from None
    if not groups:
        raise Problem('%s: no groups' % name)
    for gname, _, _, send, recv in groups:
        nsend, nrecv, number = declared[gname]
        if (len(send), len(recv)) != (nsend, nrecv):
            raise Problem('%s:%d: group %s has %d send and %d receive layouts, its line says %d and %d'
                          % (name, number, gname, len(send), len(recv), nsend, nrecv))
    return groups


def read_calls(path):
    """{(group, code): (call text, line number)} of the receive lines that
    name their handler's call with "->" (read_tables checks the file)."""
    calls, group = {}, None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            text = line.split('#', 1)[0].rstrip()
            g = GROUP_RE.match(text)
            if g:
                group = g.group(1)
                continue
            m = MESSAGE_RE.match(text)
            if m and m.group(5) is not None and group is not None:
                calls[(group, int(m.group(2)))] = (m.group(5).strip(), number)
    return calls


def ident(gname):
    return ''.join(p.capitalize() for p in gname.split('_'))


def write_cpp(groups, source):
    out = ['// Generated by MsgTablesGen.py from %s; do not edit.' % source,
           '#include "Net/Msg/MsgTables.h"', '', 'namespace {', '']
    entries = []
    for gname, protocol, owner, send, recv in groups:
        names = {}
        for direction, layouts in (('Send', send), ('Recv', recv)):
            for code, codes, _ in layouts:
                words = ', '.join([str(code)] + ['0x%x' % c for c in codes])
                out.append('const uint32_t k%s%s%d[] = {%s};' % (ident(gname), direction, code, words))
            if layouts:
                array = 'k%s%s' % (ident(gname), direction)
                out.append('const MsgDef %s[] = {' % array)
                for code, codes, _ in layouts:
                    out.append('    {k%s%s%d, %d},' % (ident(gname), direction, code, len(codes) + 1))
                out.append('};')
                names[direction] = (array, len(layouts))
            else:
                names[direction] = ('nullptr', 0)
        out.append('')
        entries.append('    {"%s", %d, %s, %d, %s, %d},' % (gname, protocol, *names['Send'], *names['Recv']))
    out += ['}  // namespace', '',
            'extern const MsgTableGroup kMsgTableGroups[];',
            'extern const uint32_t kMsgTableGroupCount;',
            'const MsgTableGroup kMsgTableGroups[] = {'] + entries + ['};',
            'const uint32_t kMsgTableGroupCount = %d;' % len(groups), '']
    return '\n'.join(out)


def main(argv):
    if len(argv) != 3:
        print('usage: MsgTablesGen.py MsgTables.txt OUTPUT.cpp', file=sys.stderr)
        return 2
    try:
        groups = read_tables(argv[1])
    except Problem as e:
        print('error: %s' % e, file=sys.stderr)
        return 1
    with open(argv[2], 'w', encoding='utf-8') as f:
        f.write(write_cpp(groups, os.path.basename(argv[1])))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
