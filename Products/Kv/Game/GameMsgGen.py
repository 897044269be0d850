#!/usr/bin/env python3
"""Writes the registration unit of the game protocol's message groups.

Usage: python3 GameMsgGen.py GROUPS OUTPUT.cpp TABLES...

TABLES are layout files in the format of Net/Msg/MsgTables.txt (read and
checked by MsgTablesGen.py's parser); GROUPS (GameMsgGroups.txt) names the
groups of protocol 0 to register, in order, and the functions their tables
name. The output holds, per group, constant layout arrays (word 0 the message
code, then the field codes), the send table, the receive table pairing each
layout with its handler, and one registrar object whose constructor registers
both tables in protocol 0 before main; the registrars are defined in the
order of GROUPS, so they run in that order. It also defines the builders of
plain sent layouts (only 4-byte scalar fields), each taking the field values
in layout order.

Every problem (an unknown group, a receive code without a handler, a code
registered by two groups, a builder requested for a layout that needs a
hand-written one, ...) is printed as "file:line: problem" and stops the build
before the output is written.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'Net', 'Msg'))
import MsgTablesGen  # noqa: E402

IDENT_RE = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')
# Field types whose record slot is one 32-bit value taken from one argument.
SCALAR_TYPES = {0, 1, 4, 8}  # Word, Vec1, Int, IntAlt
PROTOCOL_GAME = 0


class Problem(Exception):
    pass


def read_flags(path):
    """{(group, direction, code): [flags]} of one layout file."""
    flags, group = {}, None
    with open(path, encoding='utf-8') as f:
        for line in f:
            text = line.split('#', 1)[0].rstrip()
            g = MsgTablesGen.GROUP_RE.match(text)
            if g:
                group = g.group(1)
                continue
            m = MsgTablesGen.MESSAGE_RE.match(text)
            if m and group is not None:
                flags[(group, m.group(1), int(m.group(2)))] = m.group(3).split()
    return flags


def read_layouts(paths):
    """{group name: (protocol, send, recv, flags)} from every layout file."""
    groups, flags = {}, {}
    for path in paths:
        try:
            for name, protocol, _, send, recv in MsgTablesGen.read_tables(path):
                if name in groups:
                    raise Problem('%s: group %s is also in another layout file' % (os.path.basename(path), name))
                groups[name] = (protocol, send, recv)
        except MsgTablesGen.Problem as e:
            raise Problem(str(e)) from None
        flags.update(read_flags(path))
    return {n: (p, s, r, {k[1:]: v for k, v in flags.items() if k[0] == n}) for n, (p, s, r) in groups.items()}


def expand(pattern, code, where):
    name = pattern.replace('{code}', str(code))
    if not IDENT_RE.match(name):
        raise Problem('%s: %r is no function name' % (where, name))
    return name


def read_groups(path, layouts):
    """[(group, {code: handler or None}, {code: builder})] in file order."""
    base = os.path.basename(path)
    blocks = []
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for number, line in enumerate(lines, 1):
        words = line.split('#', 1)[0].split()
        if not words:
            continue
        where = '%s:%d' % (base, number)
        if words[0] == 'group':
            if len(words) != 2:
                raise Problem('%s: group <name>' % where)
            if words[1] not in layouts:
                raise Problem('%s: no layouts for group %s' % (where, words[1]))
            if layouts[words[1]][0] != PROTOCOL_GAME:
                raise Problem('%s: group %s is not of protocol 0' % (where, words[1]))
            if any(b['name'] == words[1] for b in blocks):
                raise Problem('%s: group %s twice' % (where, words[1]))
            blocks.append({'name': words[1], 'line': where, 'pattern': None, 'explicit': {},
                           'builders': None, 'except': set(), 'header': None})
            continue
        if not blocks:
            raise Problem('%s: %s before the first group' % (where, words[0]))
        block = blocks[-1]
        _, send, recv, _ = layouts[block['name']]
        if words[0] == 'handlers' and len(words) == 2 and '{code}' in words[1]:
            block['pattern'] = words[1]
        elif words[0] == 'recv' and len(words) == 3 and words[1].isdigit():
            code = int(words[1])
            if code not in [c for c, _, _ in recv]:
                raise Problem('%s: group %s has no receive code %d' % (where, block['name'], code))
            if code in block['explicit']:
                raise Problem('%s: receive code %d named twice' % (where, code))
            block['explicit'][code] = expand(words[2], code, where)
        elif words[0] == 'header' and len(words) == 2 and re.match(r'^[A-Za-z0-9_/.]+\.h$', words[1]):
            block['header'] = words[1]
        elif words[0] == 'builders' and len(words) >= 2 and '{code}' in words[1]:
            if len(words) > 2 and words[2] != 'except':
                raise Problem('%s: builders <pattern> [except <code> ...]' % where)
            sent = [c for c, _, _ in send]
            for text in words[3:]:
                if not text.isdigit() or int(text) not in sent:
                    raise Problem('%s: group %s has no send code %s' % (where, block['name'], text))
                block['except'].add(int(text))
            block['builders'] = words[1]
        else:
            raise Problem('%s: cannot read line' % where)
    return blocks


def resolve(blocks, layouts):
    """Handler of every receive entry and the plain builders, with checks."""
    seen = {}
    out, headers = [], []
    for block in blocks:
        name = block['name']
        _, send, recv, flags = layouts[name]
        handlers = {}
        for code, _, _ in recv:
            other = [x[1:] for x in flags.get(('recv', code), []) if x.startswith('>')]
            if code in block['explicit']:
                handlers[code] = block['explicit'][code]
            elif other == ['none']:
                handlers[code] = None  # accepted and ignored
            elif other:
                raise Problem('%s: receive code %d of group %s goes to %s: name its function with a recv line'
                              % (block['line'], code, name, other[0]))
            elif block['pattern']:
                handlers[code] = expand(block['pattern'], code, block['line'])
            else:
                raise Problem('%s: receive code %d of group %s has no handler' % (block['line'], code, name))
        for direction, layouts_of in (('send', send), ('recv', recv)):
            for code, _, _ in layouts_of:
                if (direction, code) in seen:
                    raise Problem('%s: %s code %d of group %s is registered by group %s too'
                                  % (block['line'], direction, code, name, seen[(direction, code)]))
                seen[(direction, code)] = name
        builders = {}
        if block['builders']:
            for code, codes, _ in send:
                if code in block['except'] or 'unsent' in flags.get(('send', code), []):
                    continue
                if any(c & 15 not in SCALAR_TYPES for c in codes):
                    raise Problem('%s: send code %d of group %s needs a hand-written builder (add it to except)'
                                  % (block['line'], code, name))
                builders[code] = expand(block['builders'], code, block['line'])
        if builders and not block['header']:
            raise Problem('%s: group %s has builders but no header declaring them' % (block['line'], name))
        out.append((name, send, recv, handlers, builders))
        headers.append(block['header'])
    return out, [h for h in headers if h]


def ident(name):
    return ''.join(p.capitalize() for p in name.split('_'))


def write_cpp(groups, headers, sources):
    out = ['// Generated by GameMsgGen.py from %s; do not edit.' % ', '.join(sources),
           '#include "Products/Kv/Game/GameMsg.h"'] + ['#include "%s"' % h for h in headers] + ['',
           '#include <cstdint>', '#include <type_traits>', '']
    declared = set()
    for _, _, _, handlers, _ in groups:
        for handler in handlers.values():
            if handler and handler not in declared:
                declared.add(handler)
                out.append('uint32_t %s(const void* record, void* user);' % handler)
    out += ['', 'namespace {', '']
    entries = []
    for name, send, recv, handlers, _ in groups:
        prefix = 'k' + ident(name)
        tables = {}
        for direction, layouts in (('Send', send), ('Recv', recv)):
            for code, codes, _ in layouts:
                words = ', '.join([str(code)] + ['0x%x' % c for c in codes])
                out.append('const uint32_t %s%s%d[] = {%s};' % (prefix, direction, code, words))
        if send:
            out.append('const MsgDef %sSend[] = {' % prefix)
            out += ['    {%sSend%d, %d},' % (prefix, code, len(codes) + 1) for code, codes, _ in send]
            out.append('};')
            tables['send'] = ('%sSend' % prefix, len(send))
        else:
            tables['send'] = ('nullptr', 0)
        if recv:
            out.append('const MsgHandlerEntry %sRecv[] = {' % prefix)
            for code, codes, _ in recv:
                out.append('    {%sRecv%d, %d, %s},' % (prefix, code, len(codes) + 1, handlers[code] or 'GameMsgIgnore'))
            out.append('};')
            tables['recv'] = ('%sRecv' % prefix, len(recv))
        else:
            tables['recv'] = ('nullptr', 0)
        out.append('')
        entries.append('    {"%s", %s, %d, %s, %d},' % (name, *tables['send'], *tables['recv']))
    out += ['}  // namespace', '',
            'extern const GameMsgGroup kGameMsgGroups[];',
            'extern const uint32_t kGameMsgGroupCount;',
            'const GameMsgGroup kGameMsgGroups[] = {'] + entries + ['};',
            'const uint32_t kGameMsgGroupCount = %d;' % len(groups), '',
            '// The registrars, in registration order.',
            'namespace {']
    for index, (name, _, _, _, _) in enumerate(groups):
        out.append('const CGameMsgRegistrar k%sRegistrar(kGameMsgGroups[%d]);' % (ident(name), index))
    out += ['}  // namespace', '']
    for name, send, _, _, builders in groups:
        if not builders:
            continue
        out.append('// Builders of group %s.' % name)
        for code, codes, _ in send:
            if code not in builders:
                continue
            fn = builders[code]
            params = ', '.join('uint32_t value%d' % (i + 1) for i in range(len(codes)))
            values = ''.join(', value%d' % (i + 1) for i in range(len(codes)))
            out.append('void %s(%s)' % (fn, params))
            out.append('{')
            out.append('    const uint32_t record[] = {%d%s};' % (code, values))
            out.append('    GameMsgSend(sizeof record, record);')
            out.append('}')
            # Fails to compile when the header declares the builder otherwise.
            out.append('static_assert(std::is_same_v<decltype(&%s), void (*)(%s)>);'
                       % (fn, ', '.join(['uint32_t'] * len(codes))))
        out.append('')
    return '\n'.join(out)


def main(argv):
    if len(argv) < 4:
        print('usage: GameMsgGen.py GROUPS OUTPUT.cpp TABLES...', file=sys.stderr)
        return 2
    groups_path, output, tables = argv[1], argv[2], argv[3:]
    try:
        layouts = read_layouts(tables)
        groups, headers = resolve(read_groups(groups_path, layouts), layouts)
    except Problem as e:
        print('error: %s' % e, file=sys.stderr)
        return 1
    text = write_cpp(groups, headers, [os.path.basename(p) for p in tables + [groups_path]])
    with open(output, 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
