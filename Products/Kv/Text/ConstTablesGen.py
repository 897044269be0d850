#!/usr/bin/env python3
"""Writes the C++ of the constant tables from the data files Const*.txt.

Usage: python3 ConstTablesGen.py OUTPUT.cpp DATA.txt...

The constant tables are transcribed once into data files; this generator
reads them, checks them and writes one C++ source that defines every table
array (declared in ConstTables.h). Any problem is printed as
"file:line: problem" and stops the build (exit status 1) before the output
is written.

Common frame of every data file (each file documents its own rows at its top):

  # ...                     a comment, to the end of the line (a '#' inside a
                            quoted string is text)
  table <kind> <count> [<CONSTANT>] [<option>=<value> ...]
                            opens a table: the lines up to the next table
                            line are its rows, read by the kind's reader
                            (below). <count> is the number of elements the
                            rows must give. <CONSTANT> names the C++ count
                            constant of the table's public header: the
                            generated source asserts (static_assert) that it
                            equals <count>. Options are kind-specific;
                            name=<n> names the table (default: its kind),
                            and no two tables may share a name.

  Tokens are separated by blanks. "..." is a string (escapes \\" \\\\ \\n \\t
  and \\uXXXX); numbers are decimal or 0x-hexadecimal; a-b is the range of
  numbers a to b.

Kinds. A kind is a reader function registered with @kind('<kind>'): it takes
the Table (kind, count, constant, options and rows of tokens, each token
with its line), raises Problem(token or line, text) for bad data, and
returns the C++ definitions of the table; it sets table.data to the table's
values for Python users and table.size to the number of elements it read,
which the generator compares with <count>. The generic kind `rows` serves
plain tables of numbers and strings. Readers for further tables go in modules
named ConstGen*.py beside this file, which are imported (and so register
their kinds) before the data files are read.

Python users (the string-block packer, tests) call read(paths) to get
{table name: Table} with each table's data, e.g. tables['langfiles'].data.
"""
import glob
import importlib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Problem(Exception):
    """A problem with the data: where (a Token, a Line or a line number) and what."""

    def __init__(self, where, text):
        super().__init__(text)
        self.line = where if isinstance(where, int) else where.line
        self.text = text


class Token:
    def __init__(self, text, line, quoted):
        self.text = text
        self.line = line
        self.quoted = quoted

    def __repr__(self):
        return '"%s"' % self.text if self.quoted else self.text


class Line:
    """One row line: its number and its tokens."""

    def __init__(self, line, tokens):
        self.line = line
        self.tokens = tokens


class Table:
    def __init__(self, path, line, kind, count, constant, options):
        self.path = path
        self.line = line            # the table line
        self.kind = kind
        self.count = count
        self.constant = constant
        self.options = options      # {name: Token}
        self.name = options['name'].text if 'name' in options else kind
        self.rows = []              # Line
        self.size = None            # elements read (set by the reader)
        self.data = None            # the values, for Python users

    def option(self, name, default=None):
        return self.options[name].text if name in self.options else default

    def int_option(self, name, default=None):
        if name not in self.options:
            if default is None:
                raise Problem(self.line, 'table %s needs the option %s=' % (self.name, name))
            return default
        return number(self.options[name])


KINDS = {}


def kind(name):
    def register(reader):
        KINDS[name] = reader
        return reader
    return register


# ---- Tokens and values -------------------------------------------------------------------

ESCAPES = {'"': '"', '\\': '\\', 'n': '\n', 't': '\t'}


def tokenize(text, line):
    tokens = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in ' \t\r':
            i += 1
        elif c == '#':
            break
        elif c == '"':
            out = []
            i += 1
            while True:
                if i >= n:
                    raise Problem(line, 'unterminated string')
                c = text[i]
                if c == '"':
                    i += 1
                    break
                if c == '\\':
                    e = text[i + 1:i + 2]
                    if e in ESCAPES:
                        out.append(ESCAPES[e])
                        i += 2
                    elif e == 'u' and re.match(r'[0-9a-fA-F]{4}$', text[i + 2:i + 6]):
                        out.append(chr(int(text[i + 2:i + 6], 16)))
                        i += 6
                    else:
                        raise Problem(line, 'unknown escape \\%s' % e)
                else:
                    out.append(c)
                    i += 1
            tokens.append(Token(''.join(out), line, True))
        else:
            j = i
            while j < n and text[j] not in ' \t\r#"':
                j += 1
            tokens.append(Token(text[i:j], line, False))
            i = j
    return tokens


def number(token, limit=0xFFFFFFFF):
    """A token as an unsigned number of at most `limit`."""
    if token.quoted or not re.match(r'(0x[0-9a-fA-F]+|[0-9]+)$', token.text):
        raise Problem(token, 'expected a number, found %r' % token.text)
    value = int(token.text, 0)
    if value > limit:
        raise Problem(token, '%s is above %d' % (token.text, limit))
    return value


def numbers(token):
    """A number or a range a-b as a list of numbers."""
    m = re.match(r'([0-9a-fx]+)-([0-9a-fx]+)$', token.text)
    if m and not token.quoted:
        first = number(Token(m.group(1), token.line, False))
        last = number(Token(m.group(2), token.line, False))
        if last < first:
            raise Problem(token, 'range %s runs backwards' % token.text)
        return list(range(first, last + 1))
    return [number(token)]


def string(token):
    if not token.quoted:
        raise Problem(token, 'expected a quoted string, found %s' % token.text)
    return token.text


def expect(line, count, what):
    if len(line.tokens) != count:
        raise Problem(line, 'expected %s' % what)


# ---- C++ output ---------------------------------------------------------------------------

def cxx_wide(text):
    """A char16_t string literal of the UTF-16 units of text (nullptr for None)."""
    if text is None:
        return 'nullptr'
    data = text.encode('utf-16-le')
    units = [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]
    pieces, plain = [], []
    for u in units:
        if 0x20 <= u < 0x7F:
            plain.append('\\' + chr(u) if chr(u) in '"\\' else chr(u))
        else:
            # Each code unit that is not printable ASCII stands in a literal
            # of its own, so no hex digit can follow its escape.
            pieces.append('u"%s"' % ''.join(plain) if plain else None)
            pieces.append('u"\\x%x"' % u)
            plain = []
    pieces.append('u"%s"' % ''.join(plain) if plain or not units else None)
    return ' '.join(p for p in pieces if p)


def cxx_narrow(data):
    """A char string literal of the bytes data."""
    out = []
    for b in data:
        c = chr(b)
        if 0x20 <= b < 0x7F and c not in '"\\':
            out.append(c)
        else:
            out.append('\\%03o' % b)
    return '"%s"' % ''.join(out)


def file_reference(file_id):
    """The encoded archive name of a file id (stream 0), as FileIdEncode makes it."""
    if file_id == 0 or file_id > 0xFFFFFFFF:
        raise ValueError('file id %d cannot be encoded' % file_id)
    return chr((file_id - 1) % 65280 + 256) + chr((file_id - 1) // 65280 + 256)


def cxx_value(value):
    if value is None:
        return 'nullptr'
    if isinstance(value, str):
        return cxx_wide(value)
    if isinstance(value, (list, tuple)):
        return '{' + ', '.join(cxx_value(v) for v in value) + '}'
    return '%du' % value


def cxx_array(type_name, name, values, per_line=8, inner=''):
    """`const <type> <name>[n]<inner> = {...};` with the values written by
    cxx_value, per_line of them a line (inner: further dimensions, "[3]")."""
    items = [cxx_value(v) for v in values]
    lines = []
    for i in range(0, len(items), per_line):
        lines.append('    ' + ', '.join(items[i:i + per_line]) + ',')
    return 'const %s %s[%d]%s = {\n%s\n};\n' % (type_name, name, len(values), inner, '\n'.join(lines))


# ---- Reading -------------------------------------------------------------------------------

TABLE_RE = re.compile(r'table\s')


def parse_file(path):
    tables = []
    with open(path, encoding='utf-8') as f:
        for number_, text in enumerate(f, 1):
            tokens = tokenize(text.rstrip('\n'), number_)
            if not tokens:
                continue
            if tokens[0].text == 'table' and not tokens[0].quoted:
                tables.append(parse_table_line(path, number_, tokens))
            elif not tables:
                raise Problem(number_, 'a row before the first table line')
            else:
                tables[-1].rows.append(Line(number_, tokens))
    return tables


def parse_table_line(path, line, tokens):
    if len(tokens) < 3:
        raise Problem(line, 'a table line is: table <kind> <count> [<CONSTANT>] [<option>=<value>...]')
    name = tokens[1].text
    if name not in KINDS:
        raise Problem(tokens[1], 'unknown table kind %r' % name)
    count = number(tokens[2])
    constant = None
    options = {}
    for t in tokens[3:]:
        if '=' in t.text and not t.quoted:
            key, value = t.text.split('=', 1)
            options[key] = Token(value, t.line, False)
        elif constant is None and re.match(r'[A-Z][A-Z0-9_]*$', t.text) and not options:
            constant = t.text
        else:
            raise Problem(t, 'unexpected %r on the table line' % t.text)
    return Table(path, line, name, count, constant, options)


def import_kinds():
    for path in sorted(glob.glob(os.path.join(HERE, 'ConstGen*.py'))):
        importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def read(paths):
    """Reads and checks the data files: {table name: Table}, each with its C++
    text in table.cxx. Raises SystemExit with the problem on bad data."""
    if HERE not in sys.path:
        sys.path.insert(0, HERE)
    import_kinds()
    tables = {}
    for path in paths:
        try:
            for table in parse_file(path):
                if table.name in tables:
                    raise Problem(table.line, 'a second table named %s' % table.name)
                table.cxx = KINDS[table.kind](table)
                if table.size != table.count:
                    raise Problem(table.line, 'table %s declares %d elements, its rows give %d' %
                                  (table.name, table.count, table.size))
                tables[table.name] = table
        except Problem as p:
            raise SystemExit('%s:%d: %s' % (path, p.line, p.text))
    return tables


def write(tables, paths, output):
    out = ['// Generated by ConstTablesGen.py from %s; do not edit.' %
           ', '.join(os.path.basename(p) for p in paths),
           '#include "Products/Kv/Text/ConstTables.h"',
           '']
    for table in tables.values():
        out.append('// %s (%s:%d)' % (table.name, os.path.basename(table.path), table.line))
        if table.constant:
            out.append('static_assert(%s == %d, "%s: the data file\'s count");' %
                       (table.constant, table.count, table.name))
        out.append(table.cxx)
    with open(output, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out))


# ---- The generic kind -------------------------------------------------------------------

@kind('rows')
def read_rows(table):
    """rows: a plain table. Options: name= the C++ array (required);
    columns= values per element (default 1); type= the C++ element type
    (default uint32_t, or uint32_t[columns]); index=<column>: that column
    must equal the element's index; sorted=<column>: elements sorted by that
    column (not decreasing).

    With one column a line holds any number of values, a-b ranges included;
    otherwise each line is one element of exactly <columns> values: numbers,
    "strings" (char16_t literals) or null."""
    name = table.option('name')
    if not name:
        raise Problem(table.line, 'a rows table needs name=<C++ array>')
    columns = table.int_option('columns', 1)
    elements, lines = [], []
    for row in table.rows:
        if columns == 1:
            for t in row.tokens:
                for v in numbers(t):
                    elements.append(v)
                    lines.append(t.line)
            continue
        expect(row, columns, '%d values' % columns)
        values = []
        for t in row.tokens:
            if t.quoted:
                values.append(t.text)
            elif t.text == 'null':
                values.append(None)
            else:
                values.append(number(t))
        elements.append(values)
        lines.append(row.line)
    index = table.int_option('index') if 'index' in table.options else None
    sorted_by = table.int_option('sorted') if 'sorted' in table.options else None
    for i, values in enumerate(elements):
        if index is not None and values[index] != i:
            raise Problem(lines[i], '%s: element %d has %s in column %d' % (table.name, i, values[index], index))
        if sorted_by is not None and i and elements[i - 1][sorted_by] > values[sorted_by]:
            raise Problem(lines[i], '%s: column %d is not sorted (%d after %d)' %
                          (table.name, sorted_by, values[sorted_by], elements[i - 1][sorted_by]))
    table.size = len(elements)
    table.data = elements
    type_name = table.option('type')
    if type_name is None:
        if columns == 1:
            return cxx_array('uint32_t', name, elements)
        return cxx_array('uint32_t', name, elements, 1, '[%d]' % columns)
    return cxx_array(type_name, name, elements, 1 if columns > 1 else 8)


def main(argv):
    if len(argv) < 3:
        print('usage: ConstTablesGen.py OUTPUT.cpp DATA.txt...', file=sys.stderr)
        return 2
    output, paths = argv[1], argv[2:]
    try:
        tables = read(paths)
    except SystemExit as e:
        print(e.code, file=sys.stderr)
        return 1
    write(tables, paths, output)
    return 0


if __name__ == '__main__':
    # The build writes nothing into the source folder.
    sys.dont_write_bytecode = True
    # Through the module's own name, so that the kinds the ConstGen*.py
    # modules register (on ConstTablesGen) are the ones main reads.
    import ConstTablesGen
    sys.exit(ConstTablesGen.main(sys.argv))
