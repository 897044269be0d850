#!/usr/bin/env python3
"""Writes the character group's code from the calls of the message tables.

Usage: python3 CharMsgGen.py KIND TABLES HEADER OUTPUT.cpp [BUILT.txt]

TABLES is Net/Msg/MsgTables.txt: every receive entry of the group
"character" names the function its stub calls and what it hands over after
"->" (the notation is described at the top of that file). HEADER is
Products/Kv/State/ChCli.h, which declares the character client's functions.
KIND chooses the output:

  stubs        the stubs CharMsgStub<code> (Products/Kv/Game): each reads the
               handler record at the offsets of its layout and makes its
               call; entries with a conversion written by hand ("@conv") are
               left to CharMsgConv.cpp
  placeholder  the character client's placeholders (Products/Kv/State): each
               function logs the first call into the client once and does
               nothing; the functions named in BUILT.txt (one a line, "#"
               starts a comment), which the client implements, are left out
  fake         the tests' recording fake (Products/Kv/Game/Tests): each call
               is printed with its arguments, reading every array and record
               it was handed for the length the call states

Every problem (a call that names a field the layout does not have, a field of
the wrong type, an array whose element count is not handed over, one function
called with two different parameter lists, a function the header does not
declare or a declared one that no entry calls, ...) is printed as
"file:line: problem" and stops the build before the output is written.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'Net', 'Msg'))
import MsgTablesGen  # noqa: E402

GROUP = 'character'
WORD, VEC1, VEC2, VEC3, INT, BLOB, ARRAY, STRING, INT_ALT, BLOB_ALT, ARRAY_ALT, COUNT, REPEAT = range(13)
NUMBERS = {WORD, INT, INT_ALT, COUNT}
ARRAYS = {ARRAY, ARRAY_ALT}

# Parameter kinds: their C++ type, and whether they are arrays with a length.
TYPES = {
    'n': 'uint32_t', 't': 'const char16_t*', 'pos': 'const ChCliPos*', 'notice': 'const ChCliTextNotice*',
    'u': 'const uint32_t*', 's': 'const int32_t*', 'b': 'const uint8_t*', 'f': 'const float*',
    'heroes': 'const ChCliHeroPoolEntry*',
}
ARRAY_KINDS = {'u', 's', 'b', 'f', 'heroes'}
# How the fake prints each kind.
PRINTERS = {'n': 'Num', 't': 'Text', 'pos': 'Pos', 'notice': 'Notice', 'u': 'List', 's': 'Signed', 'b': 'Bytes',
            'f': 'Floats', 'heroes': 'Entries'}

CALL_RE = re.compile(r'^([A-Za-z_]\w*)(?:\((.*)\))?$')
CONV_RE = re.compile(r'^([A-Za-z_]\w*) +@(\w+)\((.*)\)$')
KIND_RE = re.compile(r'^(n|t|pos|notice)$|^(u|s|b|f|heroes)\[(\d+|\$\d+(?:\*2|/4)?)\]$')


class Problem(Exception):
    pass


class Param:
    """One parameter of a call: its kind, the length of an array ("8",
    "$2", "$1/4", "$3*2"), and in a generated stub the expression handed
    over with the lines that prepare it."""

    def __init__(self, kind, length=None, expr=None, prep=None):
        self.kind, self.length, self.expr, self.prep = kind, length, expr, prep

    def signature(self):
        return (self.kind, self.length)


def slot_offsets(codes):
    """Offset of each field's slot in the handler record (None after a
    Repeat, whose entries follow one another)."""
    offsets, offset, count_bytes, repeated = [], 4, None, False
    for code in codes:
        ftype, shift, n = code & 15, (code >> 4) & 15, code >> 8
        offsets.append(None if repeated else offset)
        if ftype in (WORD, VEC1, INT, INT_ALT):
            size = 4
        elif ftype == VEC2:
            size = 8
        elif ftype == VEC3:
            size = 12
        elif ftype in (BLOB, BLOB_ALT):
            size = n
        elif ftype == STRING:
            size = 2 * n
        elif ftype == COUNT:
            size, count_bytes = 4, n << shift
        elif ftype in ARRAYS:
            size = count_bytes
        else:  # REPEAT
            size, repeated = 4, True
        offset += size
    return offsets


class Stub:
    """The call of one receive entry, made into parameters."""

    def __init__(self, code, codes, call, line):
        self.code, self.codes, self.line = code, codes, line
        self.offsets = slot_offsets(codes)
        self.conv = None
        conv = CONV_RE.match(call)
        if conv:
            self.function, self.conv = conv.group(1), conv.group(2)
            self.params = [self.kind_param(k.strip()) for k in conv.group(3).split(',') if k.strip()]
            return
        m = CALL_RE.match(call)
        if not m:
            raise Problem('cannot read the call %r' % call)
        self.function = m.group(1)
        items = [x.strip() for x in m.group(2).split(',')] if m.group(2) is not None else ['F']
        self.params, self.sources, self.records = [], [], 0
        for item in items:
            self.add_item(item)
        self.resolve_lengths()

    def kind_param(self, text):
        m = KIND_RE.match(text)
        if not m:
            raise Problem('%r is no parameter kind' % text)
        return Param(m.group(1)) if m.group(1) else Param(m.group(2), m.group(3))

    def field(self, number, types=None):
        if not 1 <= number <= len(self.codes):
            raise Problem('code %d has no field %d' % (self.code, number))
        code = self.codes[number - 1]
        if self.offsets[number - 1] is None:
            raise Problem('field %d follows a Repeat: write the conversion by hand' % number)
        if types is not None and code & 15 not in types:
            raise Problem('field %d of code %d is not of the right type for this item' % (number, self.code))
        return code & 15, self.offsets[number - 1]

    def add(self, param, source=None):
        self.params.append(param)
        self.sources.append(source)

    def add_item(self, item):
        if item == 'F':
            for number, code in enumerate(self.codes, 1):
                ftype = code & 15
                if ftype in NUMBERS:
                    self.add_item(str(number))
                elif ftype in ARRAYS or ftype == STRING:
                    self.add_item('&%d' % number)
                else:
                    raise Problem('field %d of code %d cannot be handed over as it is' % (number, self.code))
        elif item.isdigit():
            _, offset = self.field(int(item), NUMBERS)
            self.add(Param('n', expr='r.U(%d)' % offset), ('value', int(item)))
        elif item == 'z':
            self.add(Param('n', expr='0u'))
        elif item == 'null':
            self.add(Param('t', expr='nullptr'))
        elif re.match(r'^\d+x4$', item):
            _, offset = self.field(int(item[:-2]), NUMBERS)
            self.add(Param('n', expr='r.U(%d) * 4u' % offset), ('bytes', int(item[:-2])))
        elif re.match(r'^p\d+$', item):
            number = int(item[1:])
            _, offset = self.field(number, {VEC2})
            _, plane = self.field(number + 1, NUMBERS)
            name = 'pos%d' % len(self.params)
            self.add(Param('pos', expr='&' + name,
                           prep='const ChCliPos %s = CharMsgPos(r, %d, %d);' % (name, offset, plane)))
        elif re.match(r'^&\{[z\d ]+\}$', item):
            words = item[2:-1].split()
            values = ['0u' if w == 'z' else 'r.U(%d)' % self.field(int(w), NUMBERS)[1] for w in words]
            name = 'rec%d' % len(self.params)
            self.add(Param('u', str(len(words)), name,
                           'const uint32_t %s[%d] = {%s};' % (name, len(words), ', '.join(values))))
        elif re.match(r'^&\d+\.\.\d+$', item):
            first, last = (int(x) for x in item[1:].split('..'))
            offsets = [self.field(n, NUMBERS)[1] for n in range(first, last + 1)]
            if last < first or offsets != list(range(offsets[0], offsets[0] + 4 * len(offsets), 4)):
                raise Problem('fields %d..%d are not consecutive 32-bit slots' % (first, last))
            self.add(Param('u', str(len(offsets)), 'r.A(%d)' % offsets[0]))
        elif re.match(r'^&\d+$', item):
            number = int(item[1:])
            ftype, offset = self.field(number, {STRING, VEC2, VEC3} | ARRAYS)
            if ftype == STRING:
                self.add(Param('t', expr='r.S(%d)' % offset))
            elif ftype in (VEC2, VEC3):
                self.add(Param('f', '2' if ftype == VEC2 else '3', 'r.F(%d)' % offset))
            else:
                shift = (self.codes[number - 2] >> 4) & 15
                if shift not in (0, 2):
                    raise Problem('field %d: arrays of %d-byte elements are not handed over' % (number, 1 << shift))
                self.add(Param('u' if shift == 2 else 'b', None, '%s(%d)' % ('r.A' if shift == 2 else 'r.B', offset)),
                         ('array', number))
        else:
            raise Problem('cannot read the item %r' % item)

    def resolve_lengths(self):
        """An array's length is the parameter that hands over its Count."""
        for param, source in zip(self.params, self.sources):
            if source is None or source[0] != 'array':
                continue
            count = source[1] - 1
            for k, other in enumerate(self.sources, 1):
                if other == ('value', count):
                    param.length = '$%d' % k
                elif other == ('bytes', count):
                    param.length = '$%d/4' % k
            if param.length is None:
                raise Problem('the array in field %d is handed over without its element count' % source[1])


def read_stubs(tables):
    """[Stub] of the character group's receive entries, in code order."""
    try:
        groups = {name: recv for name, _, _, _, recv in MsgTablesGen.read_tables(tables)}
        calls = MsgTablesGen.read_calls(tables)
    except MsgTablesGen.Problem as e:
        raise Problem(str(e)) from None
    if GROUP not in groups:
        raise Problem('%s: no group %s' % (os.path.basename(tables), GROUP))
    stubs = []
    for code, codes, number in groups[GROUP]:
        where = '%s:%d' % (os.path.basename(tables), number)
        if (GROUP, code) not in calls:
            raise Problem('%s: receive code %d names no call (->)' % (where, code))
        try:
            stubs.append(Stub(code, codes, calls[(GROUP, code)][0], where))
        except Problem as e:
            raise Problem('%s: %s' % (where, e)) from None
    return stubs


def functions(stubs, header):
    """[(name, [Param])] in the order of first use, checked against the header."""
    out, seen = [], {}
    for stub in stubs:
        signature = [p.signature() for p in stub.params]
        if stub.function in seen:
            if seen[stub.function][0] != signature:
                raise Problem('%s: %s is called with other parameters than by code %d'
                              % (stub.line, stub.function, seen[stub.function][1]))
            continue
        seen[stub.function] = (signature, stub.code)
        out.append((stub.function, stub.params))
    with open(header, encoding='utf-8') as f:
        declared = set(re.findall(r'^void (\w+)\(', f.read(), re.M))
    for name in sorted(set(seen) - declared):
        raise Problem('%s: %s is not declared' % (os.path.basename(header), name))
    for name in sorted(declared - set(seen)):
        raise Problem('%s: %s is declared but no receive entry calls it' % (os.path.basename(header), name))
    return out


def param_list(params, named):
    return ', '.join(TYPES[p.kind] + (' p%d' % k if named else '') for k, p in enumerate(params))


def length_expr(length):
    m = re.match(r'^\$(\d+)(\*2|/4)?$', length)
    if not m:
        return length
    return 'p%d' % (int(m.group(1)) - 1) + {None: '', '*2': ' * 2', '/4': ' / 4'}[m.group(2)]


HEAD = '// Generated by CharMsgGen.py from %s; do not edit.\n'


def write_stubs(stubs, source):
    out = [HEAD % source + """// CharMsgStub: the handlers of the character group's server messages. Each
// stub reads the handler record (the message code, then the field slots in
// layout order, no padding; see Net/Msg/Msg.h), calls one function of the
// character client with what the entry's call in the tables hands over and
// returns 1. Texts, arrays and runs of 32-bit fields are handed over by their
// address in the record; positions and records of words live on the stub's
// stack. Nothing keeps a pointer past the call. Conversions written by hand
// are in CharMsgConv.cpp.
#include "Products/Kv/Game/GameMsgRec.h"
#include "Products/Kv/State/ChCli.h"

#include <cstdint>
#include <cstring>

namespace {

// The position record of a Vec2 slot and the plane in a number slot.
[[maybe_unused]] ChCliPos CharMsgPos(const GameMsgRec& r, uint32_t offset, uint32_t planeOffset)
{
    ChCliPos pos;
    std::memcpy(&pos.x, r.At(offset), 4);
    std::memcpy(&pos.y, r.At(offset + 4), 4);
    pos.plane = r.U(planeOffset);
    pos.zero = 0;
    return pos;
}

} // namespace
"""]
    by_hand = [str(s.code) for s in stubs if s.conv]
    if by_hand:
        out.append('// Written by hand (CharMsgConv.cpp): codes %s.\n' % ' '.join(by_hand))
    for stub in stubs:
        if stub.conv:
            continue
        reads = any(re.search(r'\br\b', (p.expr or '') + (p.prep or '')) for p in stub.params)
        out.append('uint32_t CharMsgStub%d(const void*%s, void*)\n{\n' % (stub.code, ' record' if reads else ''))
        if reads:
            out.append('    const GameMsgRec r{record};\n')
        out += ['    %s\n' % p.prep for p in stub.params if p.prep]
        out.append('    %s(%s);\n    return 1;\n}\n\n' % (stub.function, ', '.join(p.expr for p in stub.params)))
    return ''.join(out)


def read_built(path, funcs):
    names = set()
    known = {name for name, _ in funcs}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            name = line.split('#', 1)[0].strip()
            if not name:
                continue
            if name not in known:
                raise Problem('%s:%d: %s is not a character client message function' % (path, number, name))
            names.add(name)
    return names


def write_placeholder(funcs, source):
    out = [HEAD % source + """// Placeholders of the character client's message functions until the
// character client is built: the first call into the client logs once, and
// every function does nothing, so the character messages of a game are
// accepted and dropped. Every function is in this one unit: a program links
// either all of them or a complete replacement (the message tests' recording
// fake).
#include "Products/Kv/State/ChCli.h"

#include <atomic>
#include <type_traits>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

// Logs the first call into the character client (one line for all of them;
// unused once every message function is built).
[[maybe_unused]] void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "ChCli: character client not available yet; %s and the other character messages are dropped", name);
}

} // namespace

"""]
    for name, params in funcs:
        out.append('void %s(%s) { Once("%s"); }\n' % (name, param_list(params, False), name))
        # Fails to compile when the header declares the function otherwise.
        out.append('static_assert(std::is_same_v<decltype(&%s), void (*)(%s)>);\n' % (name, param_list(params, False)))
    return ''.join(out)


def write_fake(funcs, source):
    out = [HEAD % source + """// The recording fake of every character client message function (it
// replaces the placeholders in the game-message tests). Each call prints its
// arguments, reading the arrays and records it was given for the lengths the
// call states, so a stub that hands over a wrong address or length shows up
// in the printed call.
#include "Products/Kv/Game/Tests/ChCliFakeCall.h"
#include "Products/Kv/State/ChCli.h"

"""]
    for name, params in funcs:
        out.append('void %s(%s)\n{\n    ChCliFakeCall c("%s");\n' % (name, param_list(params, True), name))
        for k, p in enumerate(params):
            length = ', %s' % length_expr(p.length) if p.kind in ARRAY_KINDS else ''
            out.append('    c.%s(p%d%s);\n' % (PRINTERS[p.kind], k, length))
        out.append('}\n\n')
    return ''.join(out)


def main(argv):
    if len(argv) not in (5, 6) or argv[1] not in ('stubs', 'placeholder', 'fake') or \
            (len(argv) == 6 and argv[1] != 'placeholder'):
        print('usage: CharMsgGen.py {stubs|placeholder|fake} TABLES HEADER OUTPUT.cpp [BUILT.txt]', file=sys.stderr)
        return 2
    kind, tables, header, output = argv[1:5]
    try:
        stubs = read_stubs(tables)
        funcs = functions(stubs, header)
        if len(argv) == 6:
            built = read_built(argv[5], funcs)
            funcs = [(name, params) for name, params in funcs if name not in built]
    except Problem as e:
        print('error: %s' % e, file=sys.stderr)
        return 1
    source = os.path.basename(tables)
    text = {'stubs': lambda: write_stubs(stubs, source), 'placeholder': lambda: write_placeholder(funcs, source),
            'fake': lambda: write_fake(funcs, source)}[kind]()
    with open(output, 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
