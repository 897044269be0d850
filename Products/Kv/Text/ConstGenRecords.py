"""Records authored compactly (see ConstTablesGen.py): a reader for large
tables of fixed-layout records whose content is written as a default record
plus rows that change fields over id ranges, and for lists of ids.

Record rows (the data file gives the table's kind; its reader calls
read_records with the record's fields):

  default <field>=<value> ...      the record every id starts from (the
                                   first rows; there may be several)
  <ids> <field>=<value> ...        changes these fields of these ids; rows
                                   apply in file order, a later row wins

<ids> is a comma-separated list of ids and ranges ("3-39,41-105"). A field
of n elements takes one value (every element) or n comma-separated values.
A value is a number (decimal, 0x-hexadecimal, or with a fraction for float
fields), or
  <base>+<step>       base + step x k for the k-th id of the row (k from 0);
  <a>/<b>/...         the alternatives in turn: the k-th id takes the one at
                      position k mod their count (each may have a +step).
In the default row k is the id itself. The field `id` is the record's index
and cannot be set.

Id lists (read_id_list): a declared length and the ids, numbers and ranges,
checked against the length, a bound and against repeats."""
import re
import struct

from ConstTablesGen import Problem, Token, number, numbers

# Field types: C++ spelling and the range of a value.
TYPES = {
    'u8': ('uint8_t', 0xFF),
    'u16': ('uint16_t', 0xFFFF),
    'u32': ('uint32_t', 0xFFFFFFFF),
    'f32': ('float', None),
}
STRUCT = {'u8': 'B', 'u16': 'H', 'u32': 'I', 'f32': 'f'}

FLOAT_RE = re.compile(r'[0-9]+(\.[0-9]+)?$')


class Field:
    def __init__(self, name, type_, count=1):
        self.name, self.type, self.count = name, type_, count


def pack(fields, record):
    """The record's bytes, little-endian, in field order (as the C++ struct lays them out)."""
    out = b''
    for f in fields:
        values = record[f.name] if f.count > 1 else [record[f.name]]
        out += struct.pack('<%d%s' % (f.count, STRUCT[f.type]), *values)
    return out


def f32(value):
    """value rounded to a 32-bit float."""
    return struct.unpack('<f', struct.pack('<f', value))[0]


def cxx_float(value):
    text = '%.9g' % value
    if not re.search(r'[.e]', text):
        text += '.0'
    return text + 'f'


def cxx_record(fields, record):
    parts = []
    for f in fields:
        values = record[f.name] if f.count > 1 else [record[f.name]]
        if f.type == 'f32':
            items = [cxx_float(v) for v in values]
        else:
            items = ['%du' % v for v in values]
        parts.append('{%s}' % ', '.join(items) if f.count > 1 else items[0])
    return '{' + ', '.join(parts) + '}'


def ids_of(token, count):
    """The ids of a row's id token: comma-separated numbers and ranges below count."""
    ids = []
    for piece in token.text.split(','):
        for i in numbers(Token(piece, token.line, False)):
            if i >= count:
                raise Problem(token, 'id %d is outside 0-%d' % (i, count - 1))
            ids.append(i)
    return ids


def term(text, field, token):
    """One alternative of a value: (base, step)."""
    base_text, _, step_text = text.partition('+')
    if field.type == 'f32':
        if not FLOAT_RE.match(base_text) or (step_text and not FLOAT_RE.match(step_text)):
            raise Problem(token, '%s: expected a number, found %r' % (field.name, text))
        return f32(float(base_text)), float(step_text) if step_text else 0.0
    base = number(Token(base_text, token.line, False))
    step = number(Token(step_text, token.line, False)) if step_text else 0
    return base, step


def element(text, field, token):
    """A value as a function of the id's position k in its row."""
    if text == '':
        raise Problem(token, '%s: an empty value' % field.name)
    alternatives = [term(a, field, token) for a in text.split('/')]

    def at(k):
        base, step = alternatives[k % len(alternatives)]
        value = base + step * k
        if field.type == 'f32':
            return f32(value)
        limit = TYPES[field.type][1]
        if value > limit:
            raise Problem(token, '%s: %d is above %d' % (field.name, value, limit))
        return value
    return at


def assignment(token, by_name):
    """field=value of a row: (field, [element functions])."""
    name, sep, text = token.text.partition('=')
    if not sep or token.quoted:
        raise Problem(token, 'expected <field>=<value>, found %r' % token.text)
    if name == 'id':
        raise Problem(token, 'the id is the record\'s index and cannot be set')
    if name not in by_name:
        raise Problem(token, 'unknown field %r' % name)
    field = by_name[name]
    pieces = text.split(',')
    if len(pieces) not in (1, field.count):
        raise Problem(token, '%s takes 1 or %d values, found %d' % (name, field.count, len(pieces)))
    return field, [element(p, field, token) for p in pieces]


def read_records(table, fields):
    """Reads a table of records from its default row and change rows. Returns
    the records (dicts by field name, arrays as lists) and, per record, the
    line that last set each field ({field name: line})."""
    by_name = {f.name: f for f in fields}
    if not table.rows or table.rows[0].tokens[0].text != 'default':
        raise Problem(table.line, 'table %s: the first row must be the default record' % table.name)
    default = {f.name: [0] * f.count if f.count > 1 else 0 for f in fields}
    default_lines = {f.name: table.rows[0].line for f in fields}
    default_sets, changes = [], []
    for row in table.rows:
        head = row.tokens[0]
        sets = [assignment(t, by_name) for t in row.tokens[1:]]
        if not sets:
            raise Problem(row, 'a row that changes nothing')
        if head.text == 'default':
            if changes:
                raise Problem(row, 'a default row after the rows that change ids')
            default_sets += sets
            for field, _ in sets:
                default_lines[field.name] = row.line
        else:
            changes.append((row.line, ids_of(head, table.count), sets))
    records, lines = [], []
    for i in range(table.count):
        record = {k: list(v) if isinstance(v, list) else v for k, v in default.items()}
        for field, values in default_sets:
            apply(record, field, values, i)
        record['id'] = i
        records.append(record)
        lines.append(dict(default_lines))
    for line, ids, sets in changes:
        for k, i in enumerate(ids):
            for field, values in sets:
                apply(records[i], field, values, k)
                lines[i][field.name] = line
    table.size = len(records)
    return records, lines


def apply(record, field, values, k):
    if field.count == 1:
        record[field.name] = values[0](k)
    elif len(values) == 1:
        record[field.name] = [values[0](k)] * field.count
    else:
        record[field.name] = [v(k) for v in values]


def cxx_records(type_name, name, fields, records):
    return 'const %s %s[%d] = {\n%s\n};\n' % (type_name, name, len(records),
                                              '\n'.join('    %s,' % cxx_record(fields, r) for r in records))


def read_id_list(row, tokens, bound, what):
    """The ids of a list row's tokens <length> <ids...>: numbers and ranges
    that must number <length>, lie below bound and not repeat."""
    if not tokens:
        raise Problem(row, '%s: expected <length> <ids...>' % what)
    length = number(tokens[0])
    ids = []
    for t in tokens[1:]:
        for i in numbers(t):
            if i >= bound:
                raise Problem(t, '%s: %d is outside 0-%d' % (what, i, bound - 1))
            if i in ids:
                raise Problem(t, '%s: %d is listed twice' % (what, i))
            ids.append(i)
    if len(ids) != length:
        raise Problem(tokens[0], '%s: %d ids where %d are declared' % (what, len(ids), length))
    return ids


def index_by(records, key):
    """Indexes of the records ordered by key (stable: equal keys keep table order)."""
    return sorted(range(len(records)), key=lambda i: key(records[i]))
