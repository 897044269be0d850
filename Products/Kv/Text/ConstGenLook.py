"""Readers of the look and content tables (see ConstTablesGen.py): colours
and dyes, character appearance, skin and hair colours, items, worlds and
world maps, effects, the chat filter's word trie and the download
manifests. Their rows are documented at the top of ConstChar.txt,
ConstColor.txt, ConstItem.txt, ConstWorld.txt, ConstEffect.txt,
ConstFilterChat.txt and ConstManifest.txt.

Two generic kinds serve most of them:

  struct    one element a line, its values written out in field order
  records   ConstGenRecords.py's default row and change rows

Both take the fields on the table line: fields=<name>:<type>[:<n>],...
with the types u8, i8, u16, u32, f32 and ref (a file id written as its
encoded archive name, 0 giving null), and type= (the C++ element) and
name= (the array). Options of both: first=<n> (the id of the first element,
for messages), sorted=<field> (not decreasing), index=<field> (equals the
element's id, counted from first=), pointers=<field>,... (array fields
written to a side array <name>_<field>[count][n], the record holding a
pointer to its row).

The tables a later table checks against (the appearance counts, the worlds)
are kept in TABLES by name as they are read; the data files are read in
name order (ConstChar before ConstColor, ConstWorld's worlds before its
tiles)."""
import re
import struct
import unicodedata

from ConstTablesGen import Problem, Token, cxx_array, cxx_wide, expect, file_reference, kind, number, numbers
from ConstGenRecords import Field, f32, read_records

TABLES = {}

INT_TYPES = {'u8': (0, 0xFF), 'i8': (-128, 127), 'u16': (0, 0xFFFF), 'u32': (0, 0xFFFFFFFF), 'ref': (0, 0xFFFFFFFF)}
SIGNED_RE = re.compile(r'-?(0x[0-9a-fA-F]+|[0-9]+)$')
FLOAT_RE = re.compile(r'-?[0-9]+(\.[0-9]+)?$')


def fields_of(table):
    text = table.option('fields')
    if not text:
        raise Problem(table.line, 'table %s needs fields=<name>:<type>[:<n>],...' % table.name)
    fields = []
    for field in text.split(','):
        parts = field.split(':')
        if len(parts) not in (2, 3) or parts[1] not in list(INT_TYPES) + ['f32']:
            raise Problem(table.line, 'field %r: expected <name>:<type>[:<n>]' % field)
        fields.append(Field(parts[0], parts[1], int(parts[2]) if len(parts) == 3 else 1))
    return fields


def value_of(token, field):
    """One value of a field from its text."""
    text = token.text
    if token.quoted:
        raise Problem(token, '%s: expected a number, found "%s"' % (field.name, text))
    if field.type == 'f32':
        if not FLOAT_RE.match(text):
            raise Problem(token, '%s: expected a number, found %r' % (field.name, text))
        return f32(float(text))
    if not SIGNED_RE.match(text):
        raise Problem(token, '%s: expected a whole number, found %r' % (field.name, text))
    value = int(text, 0)
    lo, hi = INT_TYPES[field.type]
    if not lo <= value <= hi:
        raise Problem(token, '%s: %d is outside %d-%d' % (field.name, value, lo, hi))
    return value


def cxx_scalar(field, value):
    if field.type == 'f32':
        text = '%.9g' % value
        return text + ('f' if re.search(r'[.e]', text) else '.0f')
    if field.type == 'ref':
        return cxx_wide(file_reference(value)) if value else 'nullptr'
    if field.type == 'i8':
        return 'static_cast<int8_t>(%d)' % value
    return '%du' % value


def check_elements(table, fields, records, lines, first):
    """The index= and sorted= checks; lines[i] is the line that gave element
    i (or {field: line}); an unsorted pair is reported at the later line."""
    sorted_by = table.option('sorted')
    index = table.option('index')

    def line(i, field):
        return lines[i][field] if isinstance(lines[i], dict) else lines[i]
    for i, r in enumerate(records):
        if index and r[index] != i + first:
            raise Problem(line(i, index), '%s: element %d has %s %d' % (table.name, i + first, index, r[index]))
        if sorted_by and i and records[i - 1][sorted_by] > r[sorted_by]:
            raise Problem(max(line(i - 1, sorted_by), line(i, sorted_by)), '%s: %s is not sorted (%d after %d)' %
                          (table.name, sorted_by, r[sorted_by], records[i - 1][sorted_by]))


def cxx_struct_table(table, fields, records):
    name, type_name = table.option('name'), table.option('type')
    if not name or not type_name:
        raise Problem(table.line, 'table %s needs name= and type=' % table.name)
    pointers = table.option('pointers', '').split(',') if table.option('pointers') else []
    out = []
    for p in pointers:
        field = next((f for f in fields if f.name == p), None)
        if field is None:
            raise Problem(table.line, 'pointers=: no field %s' % p)
        rows = ['    {%s},' % ', '.join(cxx_scalar(field, v) for v in r[p]) for r in records]
        out.append('static const uint32_t %s_%s[%d][%d] = {\n%s\n};\n' %
                   (name, p, len(records), field.count, '\n'.join(rows)))
    items = []
    for i, r in enumerate(records):
        parts = []
        for f in fields:
            if f.name in pointers:
                parts.append('%s_%s[%d]' % (name, f.name, i))
            elif f.count > 1:
                parts.append('{%s}' % ', '.join(cxx_scalar(f, v) for v in r[f.name]))
            else:
                parts.append(cxx_scalar(f, r[f.name]))
        # A one-field element is a scalar (uint32_t, a file reference): no braces.
        items.append('    %s,' % parts[0] if len(fields) == 1 and fields[0].count == 1 else
                     '    {%s},' % ', '.join(parts))
    out.append('const %s %s[%d] = {\n%s\n};\n' % (type_name, name, len(records), '\n'.join(items)))
    return ''.join(out)


@kind('struct')
def read_struct(table):
    """struct: one element a line, every field's values in field order."""
    fields = fields_of(table)
    width = sum(f.count for f in fields)
    records, lines = [], []
    for row in table.rows:
        expect(row, width, '%d values (%s)' % (width, ' '.join(f.name for f in fields)))
        record, k = {}, 0
        for f in fields:
            values = [value_of(t, f) for t in row.tokens[k:k + f.count]]
            record[f.name] = values if f.count > 1 else values[0]
            k += f.count
        records.append(record)
        lines.append(row.line)
    check_elements(table, fields, records, lines, table.int_option('first', 0))
    table.size = len(records)
    table.data = records
    TABLES[table.name] = table
    return cxx_struct_table(table, fields, records)


@kind('records')
def read_records_kind(table):
    """records: a default record and rows that change fields over id lists
    (ConstGenRecords.py). Signed and file-reference fields read as u32."""
    fields = fields_of(table)
    plain = [Field(f.name, 'u32' if f.type in ('ref', 'i8') else f.type, f.count) for f in fields]
    records, field_lines = read_records(table, plain)
    for fl in field_lines:
        fl['id'] = min(fl.values())
    for r, fl in zip(records, field_lines):
        for f in fields:
            values = r[f.name] if f.count > 1 else [r[f.name]]
            lo, hi = INT_TYPES.get(f.type, (None, None))
            if lo is not None and any(not lo <= v <= hi for v in values):
                raise Problem(fl[f.name], '%s of element %d is outside %d-%d' % (f.name, r['id'], lo, hi))
    check_elements(table, fields, records, field_lines, table.int_option('first', 0))
    table.data = records
    TABLES[table.name] = table
    return cxx_struct_table(table, fields, records)


# ---- Character appearance ------------------------------------------------------------------

# The index spaces: field 1, field 7, field 2 with b = 0, field 2 with b = 1.
SPACES = [(1, 0), (7, 0), (2, 0), (2, 1)]
PROFESSIONS = range(1, 11)
MAX_INDEX = 32          # an index of 32 or more reads as 0
MAX_LOCAL = 16


def b_values(token):
    if token.text == '*':
        return [0, 1]
    b = number(token)
    if b > 1:
        raise Problem(token, 'b is 0, 1 or *')
    return [b]


@kind('appearance')
def read_appearance(table):
    """appearance: the choice counts, the aliases and the index counts.
      count <field> <set> <b|*> <10 counts, professions 1-10>
      alias <field> <b|*> <profession> <set> <local>=<index> ...
      indexes <field> <b|*> <10 index counts>
    The index counts are checked against those the counts and aliases give."""
    counts = {}                   # (field, set, b) -> [10]
    aliases = {}                  # (field, b, profession, set) -> {local: index}
    given = {}                    # (field, b) -> ([10], line)
    for row in table.rows:
        what = row.tokens[0].text
        if what == 'count':
            expect(row, 14, 'count <field> <set> <b> <10 counts>')
            field, set_ = number(row.tokens[1], 7), number(row.tokens[2], 2)
            for b in b_values(row.tokens[3]):
                counts[(field, set_, b)] = [number(t, MAX_LOCAL) for t in row.tokens[4:]]
        elif what == 'alias':
            if len(row.tokens) < 6:
                raise Problem(row, 'alias <field> <b> <profession> <set> <local>=<index>...')
            field, prof, set_ = number(row.tokens[1], 7), number(row.tokens[3], 10), number(row.tokens[4], 2)
            for b in b_values(row.tokens[2]):
                entry = aliases.setdefault((field, b, prof, set_), {})
                for t in row.tokens[5:]:
                    local, sep, index = t.text.partition('=')
                    if not sep:
                        raise Problem(t, 'expected <local>=<index>')
                    entry[number(Token(local, t.line, False))] = number(Token(index, t.line, False))
        elif what == 'indexes':
            expect(row, 13, 'indexes <field> <b> <10 counts>')
            for b in b_values(row.tokens[2]):
                given[(number(row.tokens[1]), b)] = ([number(t) for t in row.tokens[3:]], row)
        else:
            raise Problem(row, 'expected count, alias or indexes')

    def count(field, set_, prof, b):
        return counts.get((field, set_, b), [0] * 10)[prof - 1]

    join = []     # [space][prof][set][local]
    split = []    # [space][prof][index] -> (set, local)
    totals = []   # [space][prof]
    for field, b in SPACES:
        join_space, split_space, total_space = [], [], []
        for prof in PROFESSIONS:
            sets, pairs = [], []
            for set_ in range(3):
                locals_ = [0] * MAX_LOCAL
                alias = aliases.get((field, b, prof, set_), {})
                for local in range(count(field, set_, prof, b)):
                    if local in alias:
                        if alias[local] >= len(pairs):
                            raise Problem(table.line, 'field %d profession %d set %d: local %d stands for %d, '
                                          'which is not an earlier index' % (field, prof, set_, local, alias[local]))
                        locals_[local] = alias[local]
                    else:
                        locals_[local] = len(pairs)
                        pairs.append((set_, local))
                for local in alias:
                    if local >= count(field, set_, prof, b):
                        raise Problem(table.line, 'field %d profession %d set %d: alias of local %d beyond the '
                                      'set\'s count' % (field, prof, set_, local))
                sets.append(locals_)
            if len(pairs) > MAX_INDEX:
                raise Problem(table.line, 'field %d profession %d: %d indexes, above %d' %
                              (field, prof, len(pairs), MAX_INDEX))
            join_space.append(sets)
            split_space.append(pairs + [(0xFF, 0)] * (MAX_INDEX - len(pairs)))
            total_space.append(len(pairs))
        if (field, b) not in given:
            raise Problem(table.line, 'no index counts for field %d, b %d' % (field, b))
        figures, row = given[(field, b)]
        if figures != total_space:
            raise Problem(row, 'field %d b %d: the counts and aliases give the index counts %s' %
                          (field, b, ' '.join(map(str, total_space))))
        join.append(join_space)
        split.append(split_space)
        totals.append(total_space)
    count_table = [[[[count(f, s, p, b) for b in range(2)] for p in PROFESSIONS] for s in range(3)]
                   for f in range(8)]
    table.size = sum(1 for f in range(8) for s in range(3) for p in PROFESSIONS)
    table.data = {'counts': count_table, 'join': join, 'split': split, 'totals': totals}
    TABLES[table.name] = table

    def nested(value):
        if isinstance(value, (list, tuple)):
            return '{' + ', '.join(nested(v) for v in value) + '}'
        return '%du' % value
    return ('const uint8_t kConstCharCounts[8][3][10][2] = %s;\n' % nested(count_table) +
            'const uint8_t kConstCharJoin[4][10][3][%d] = %s;\n' % (MAX_LOCAL, nested(join)) +
            'const ConstCharChoice kConstCharSplit[4][10][%d] = %s;\n' % (MAX_INDEX, nested(split)) +
            'const uint8_t kConstCharIndexCount[4][10] = %s;\n' % nested(totals))


@kind('colormap')
def read_colormap(table):
    """colormap: the choices of skin (field=7) or hair (field=1) colours:
      <set 0-3> <profession 1-10> <first record> <count>
    for each choice set that has records; the others are (0, 0). Options:
    name=, field=, records= (the records a table of the pair holds). A set
    0-2 must have the count of the appearance table's field; set 3 counts
    as it stands; the records of one profession's sets do not overlap."""
    field, size = table.int_option('field'), table.int_option('records')
    counts = TABLES['appearance'].data['counts']
    entries = [[[0, 0] for _ in range(11)] for _ in range(4)]
    for row in table.rows:
        expect(row, 4, '<set> <profession> <first> <count>')
        set_, prof, first, n = number(row.tokens[0], 3), number(row.tokens[1], 10), number(row.tokens[2]), \
            number(row.tokens[3])
        if prof == 0 or first + n > size:
            raise Problem(row, 'profession 1-10, records within 0-%d' % (size - 1))
        entries[set_][prof] = [first, n]
    for prof in PROFESSIONS:
        taken = set()
        for set_ in range(4):
            first, n = entries[set_][prof]
            if taken & set(range(first, first + n)):
                raise Problem(table.line, 'profession %d: the records of set %d overlap another set\'s' %
                              (prof, set_))
            taken |= set(range(first, first + n))
    for set_ in range(3):
        for prof in PROFESSIONS:
            want = counts[field][set_][prof - 1][0]
            if entries[set_][prof][1] != want:
                raise Problem(table.line, 'set %d profession %d has %d records, the appearance counts %d' %
                              (set_, prof, entries[set_][prof][1], want))
    table.size = 44
    table.data = entries
    return 'const ConstColorRange %s[4][11] = {%s};\n' % (
        table.option('name'), ', '.join('{' + ', '.join('{%du, %du}' % tuple(e) for e in s) + '}' for s in entries))


# ---- World-map tiles ----------------------------------------------------------------------

@kind('tiles')
def read_tiles(table):
    """tiles: the tile lists of worlds 0-6, one list a line:
      <world> <zoom 0-2> <length> <first file id>
    the list holding the files first, first + 1, ... The length must equal
    the zoom level's columns x rows of the world (table kConstWorlds)."""
    worlds = TABLES['kConstWorlds'].data
    lists = {}
    for row in table.rows:
        expect(row, 4, '<world> <zoom> <length> <first file id>')
        world, zoom, length, first = (number(t) for t in row.tokens)
        if world > 6 or zoom > 2:
            raise Problem(row, 'worlds 0-6 and zooms 0-2 have tiles')
        cols, rows = [(1, 2), (3, 4), (6, 7)][zoom]
        w = worlds[world]['words']
        if length != w[cols] * w[rows]:
            raise Problem(row, 'world %d zoom %d: %d tiles for a grid of %d x %d' % (world, zoom, length, w[cols],
                                                                                   w[rows]))
        if (world, zoom) in lists:
            raise Problem(row, 'a second list for world %d zoom %d' % (world, zoom))
        lists[(world, zoom)] = list(range(first, first + length))
    out = []
    refs = []
    for world in range(7):
        row = []
        for zoom in range(3):
            if (world, zoom) not in lists:
                raise Problem(table.line, 'world %d zoom %d has no tiles' % (world, zoom))
            ids = lists[(world, zoom)]
            out.append(cxx_array('char16_t* const', 'kConstTiles%d_%d' % (world, zoom),
                                 [file_reference(i) for i in ids], 8).replace('const char16_t* const', 'static const char16_t* const', 1))
            row.append('{kConstTiles%d_%d, %du}' % (world, zoom, len(ids)))
        refs.append('{' + ', '.join(row) + '}')
    table.size = sum(len(v) for v in lists.values())
    table.data = lists
    return ''.join(out) + 'const ConstTileList kConstWorldMapTiles[7][3] = {%s};\n' % ', '.join(refs)


# ---- Chat filter --------------------------------------------------------------------------

def fold(c, katakana):
    """The filter's fold of one code point (ConstFilterChatFold)."""
    if 0xFF01 <= c <= 0xFF5E:
        c -= 0xFEE0
    if ord('A') <= c <= ord('Z'):
        return c + 32
    if (32 <= c <= 47 or 58 <= c <= 64 or 91 <= c <= 96 or 123 <= c <= 191 or 0x3000 <= c <= 0x301F or
            0x2010 <= c <= 0x2670 or 0xFF61 <= c <= 0xFF65):
        return 32
    if 0x30A1 <= c <= 0x30F6:
        return c - 96
    if 0xFF66 <= c <= 0xFF9F:
        return 0x3041 + katakana[c - 0xFF66]
    return c


def katakana_table(exceptions):
    """Hiragana - U+3041 for the half-width katakana U+FF66-U+FF9F: NFKC gives
    the full-width katakana, 0x60 lower is its hiragana; the exceptions map a
    code point straight to its result."""
    out = []
    for c in range(0xFF66, 0xFFA0):
        if c in exceptions:
            target = exceptions[c]
        else:
            full = unicodedata.normalize('NFKC', chr(c))
            target = ord(full) - 0x60
        out.append(target - 0x3041)
    return out


@kind('katakana')
def read_katakana(table):
    """katakana: the 58 entries of the half-width katakana fold, made here
    with unicodedata; its rows are the exceptions <from>=<to>."""
    exceptions = {}
    for row in table.rows:
        for t in row.tokens:
            a, sep, b = t.text.partition('=')
            if not sep:
                raise Problem(t, 'expected <code point>=<code point>')
            exceptions[number(Token(a, t.line, False), 0xFFFF)] = number(Token(b, t.line, False), 0xFFFF)
    values = katakana_table(exceptions)
    table.size = len(values)
    table.data = values
    TABLES['katakana'] = table
    return cxx_array('uint8_t', 'kConstKatakanaFold', values, 16)


def build_trie(words):
    """The trie of (folded word, actions) pairs: nodes [char, first child,
    child count, a1, a2, a3], the root's children first, every node's children
    consecutive and sorted. Returns (nodes, root child count)."""
    root = {}
    for word, actions in words:
        node = root
        for i, ch in enumerate(word):
            child = node.setdefault(ch, {'children': {}, 'actions': [0, 0, 0]})
            if i == len(word) - 1:
                child['actions'] = [max(a, b) if a and b else a or b for a, b in zip(child['actions'], actions)]
            node = child['children']
    nodes = []
    queue = [root]
    # Breadth first: each node's children are laid out together when the node is reached.
    first_of = []
    while queue:
        level = queue.pop(0)
        first = len(nodes)
        first_of.append((first, len(level)))
        for ch in sorted(level):
            nodes.append([ch, 0, 0] + level[ch]['actions'])
            queue.append(level[ch]['children'])
    # Node k's children are the (k + 1)-th group laid out (group 0 is the root's).
    for k in range(len(nodes)):
        first, n = first_of[k + 1]
        nodes[k][1] = first if n else 0
        nodes[k][2] = n
    return nodes, first_of[0][1]


@kind('chatwords')
def read_chatwords(table):
    """chatwords: one listed word a line, "<word>" <action 1> <action 2>
    <action 3> (the actions at filter levels 1-3, 0-4). The words are
    folded as the filter folds text; a word must not fold to a space. The
    count is the number of trie nodes the list gives."""
    katakana = TABLES['katakana'].data
    words = []
    for row in table.rows:
        expect(row, 4, '"<word>" <action 1> <action 2> <action 3>')
        word = [fold(ord(c), katakana) for c in row.tokens[0].text]
        if not row.tokens[0].quoted or not word or 32 in word or any(c > 0xFFFF for c in word):
            raise Problem(row, 'a word is a quoted text of letters (no space or punctuation once folded)')
        words.append((tuple(word), [number(t, 4) for t in row.tokens[1:]]))
    nodes, root_count = build_trie(words)
    if len(nodes) > 0xFFFF:
        raise Problem(table.line, 'the trie has %d nodes, more than 16-bit indexes address' % len(nodes))
    table.size = len(nodes)
    table.data = {'nodes': nodes, 'root': root_count, 'words': words}
    items = ['    {%du, %du, %du, {%du, %du, %du}, 0},' % tuple(n) for n in nodes]
    return ('const ConstFilterNode kConstFilterNodes[%d] = {\n%s\n};\n' % (len(nodes), '\n'.join(items)) +
            'const ConstFilterTrie kConstFilterTrie = {kConstFilterNodes, %du, 0u, %du};\n' % (len(nodes), root_count))


# ---- Manifests ----------------------------------------------------------------------------

@kind('manifests')
def read_manifests(table):
    """manifests: the lists 0-2 of archive file ids, each a line
      <list> <ids and ranges...>
    (a list may continue on lines that start with +). The ids of a list
    ascend strictly."""
    lists = []
    for row in table.rows:
        tokens = row.tokens
        if tokens[0].text == '+':
            if not lists:
                raise Problem(row, 'a continuation before the first list')
            tokens = tokens[1:]
        else:
            if number(tokens[0]) != len(lists):
                raise Problem(row, 'list %s stands where list %d belongs' % (tokens[0].text, len(lists)))
            lists.append([])
            tokens = tokens[1:]
        for t in tokens:
            for i in numbers(t):
                if i == 0 or (lists[-1] and i <= lists[-1][-1]):
                    raise Problem(t, 'list %d: %d does not ascend (or is 0)' % (len(lists) - 1, i))
                lists[-1].append(i)
    table.size = len(lists)
    table.data = lists
    out = [cxx_array('uint32_t', 'kConstManifest%d' % i, ids, 8).replace('const', 'static const', 1)
           for i, ids in enumerate(lists)]
    return ''.join(out) + 'const ConstManifestList kConstManifests[%d] = {%s};\n' % (
        len(lists), ', '.join('{kConstManifest%d, %du}' % (i, len(ids)) for i, ids in enumerate(lists)))


# ---- Composite layouts --------------------------------------------------------------------

@kind('composite')
def read_composite(table):
    """composite: the rectangles of the layouts' parts, in layout and part
    order: <layout 0-5> <part 0-7> <x> <y> <width> <height>, each inside its
    layout's texture (table kConstCompositeSizes). Every profession and flag
    b use the layout's list; the offsets split it into parts 0-7."""
    sizes = TABLES['kConstCompositeSizes'].data
    rects = [[] for _ in range(6)]
    offsets = [[0] * 9 for _ in range(6)]
    last = (0, 0)
    for row in table.rows:
        expect(row, 6, '<layout> <part> <x> <y> <width> <height>')
        layout, part, x, y, w, h = (number(t) for t in row.tokens)
        if layout > 5 or part > 7 or (layout, part) < last:
            raise Problem(row, 'layouts 0-5 and parts 0-7, in order')
        size = sizes[layout]
        if w == 0 or h == 0 or x + w > size['width'] or y + h > size['height']:
            raise Problem(row, 'the rectangle leaves layout %d\'s texture of %d x %d' %
                          (layout, size['width'], size['height']))
        last = (layout, part)
        rects[layout].append((x, y, w, h))
        for k in range(part + 1, 9):
            offsets[layout][k] = len(rects[layout])
    for layout in range(6):
        for k in range(9):
            offsets[layout][k] = max(offsets[layout][k], offsets[layout][k - 1] if k else 0)
        # Parts after the last listed one end where the list ends.
        for k in range(9):
            if offsets[layout][k] > len(rects[layout]):
                offsets[layout][k] = len(rects[layout])
    table.size = sum(len(r) for r in rects)
    table.data = {'rects': rects, 'offsets': offsets}
    out = []
    for layout in range(6):
        items = rects[layout] or [(0, 0, 0, 0)]
        out.append('static const ConstCompositeRect kConstCompositeRects%d[%d] = {%s};\n' % (
            layout, len(items), ', '.join('{%du, %du, %du, %du}' % r for r in items)))
    out.append('const ConstCompositeLayout kConstCompositeLayouts[6] = {%s};\n' % ', '.join(
        '{kConstCompositeRects%d, {%s}}' % (layout, ', '.join('%du' % o for o in offsets[layout]))
        for layout in range(6)))
    return ''.join(out)
