"""Readers of the text-side constant tables (see ConstTablesGen.py): built-in
texts, string-block files, secret string ids, grammar fix-ups, key names,
key actions and the default key map, fonts, agreements and countries.

Each reader's row syntax is documented at the top of its data file
(ConstTxtEmb.txt, ConstText.txt, ConstKey.txt, ConstFont.txt,
ConstEula.txt, ConstChapter.txt)."""
import re

from ConstTablesGen import (Problem, Token, cxx_array, cxx_narrow, cxx_wide, expect, file_reference, kind, number,
                            numbers, string)

# Variant tags of the built-in texts, in variant order (1-10), and the ANSI
# code page each variant is stored in (variant 0, the default, first).
TXT_EMB_TAGS = ['ko', 'fr', 'de', 'it', 'es', 'zh-tw', 'zh-cn', 'ja', 'pl', 'ru']
TXT_EMB_CODE_PAGES = ['cp1252', 'cp949', 'cp1252', 'cp1252', 'cp1252', 'cp1252', 'cp950', 'cp936', 'cp932',
                      'cp1250', 'cp1251']
CONVERSION_RE = re.compile(r'%[-+ #0]*[0-9]*(?:\.[0-9]+)?(?:[hlL]|ll|I64)?[a-zA-Z%]')


def conversions(text):
    return [c for c in CONVERSION_RE.findall(text) if c != '%%']


@kind('txtemb')
def read_txtemb(table):
    records = []     # [default, variant 1, ..., variant 10], url path or None
    for row in table.rows:
        head = row.tokens[0]
        if head.text in TXT_EMB_TAGS and not head.quoted:
            expect(row, 2, '<language> "<text>"')
            if not records:
                raise Problem(row, 'a variant before the first text')
            record = records[-1]
            v = TXT_EMB_TAGS.index(head.text) + 1
            if record['url'] is not None:
                raise Problem(row, 'text %d is a web address and has no variants' % record['id'])
            if record['texts'][v] is not None:
                raise Problem(row, 'text %d has a second %s variant' % (record['id'], head.text))
            text = string(row.tokens[1])
            if conversions(text) != conversions(record['texts'][0]):
                raise Problem(row, 'the %s variant of text %d has the conversions %s, its default %s' %
                              (head.text, record['id'], ' '.join(conversions(text)) or 'none',
                               ' '.join(conversions(record['texts'][0])) or 'none'))
            record['texts'][v] = text
            record['lines'][v] = row.line
            continue
        ident = number(head)
        if ident != len(records):
            raise Problem(head, 'text %d stands where text %d belongs' % (ident, len(records)))
        if len(row.tokens) == 3 and row.tokens[1].text == 'url' and not row.tokens[1].quoted:
            records.append({'id': ident, 'url': string(row.tokens[2]), 'texts': [None] * 11, 'lines': [row.line] * 11})
            continue
        expect(row, 2, '<id> "<text>" or <id> url "<path>"')
        records.append({'id': ident, 'url': None, 'texts': [string(row.tokens[1])] + [None] * 10,
                        'lines': [row.line] * 11})
    out = []
    for record in records:
        if record['url'] is not None:
            cell = 'OS_URL_DEFAULT_GAME_SITE %s' % cxx_narrow(record['url'].encode('ascii'))
            cells = [cell] * 11
        else:
            cells = []
            for v in range(11):
                text = record['texts'][v] if record['texts'][v] is not None else record['texts'][0]
                if '\0' in text:
                    raise Problem(record['lines'][v], 'text %d holds a NUL character' % record['id'])
                try:
                    cells.append(cxx_narrow(text.encode(TXT_EMB_CODE_PAGES[v])))
                except UnicodeEncodeError as e:
                    raise Problem(record['lines'][v], 'text %d: %r is not in code page %s of its variant' %
                                  (record['id'], e.object[e.start:e.end], TXT_EMB_CODE_PAGES[v][2:]))
        out.append('    {{\n' + ''.join('        %s,\n' % c for c in cells) + '    }, %du},' % (record['id'] + 1))
    table.size = len(records)
    table.data = [{'id': r['id'], 'url': r['url'], 'texts': r['texts']} for r in records]
    return 'const ConstTxtEmbRecord kConstTxtEmb[%d] = {\n%s\n};\n' % (len(records), '\n'.join(out))


def settings(table, names):
    """The rows of a table as {name: Line}, each name at most once and known."""
    found = {}
    for row in table.rows:
        name = row.tokens[0].text
        if name not in names or row.tokens[0].quoted:
            raise Problem(row, 'expected one of: %s' % ', '.join(names))
        if name in found:
            raise Problem(row, 'a second %s line' % name)
        found[name] = row
    for name in names:
        if name not in found:
            raise Problem(table.line, 'table %s lacks its %s line' % (table.name, name))
    return found


class LanguageFiles:
    """The string-block file rule: file_id(language, block), or None for a
    language without blocks."""

    def __init__(self, first, stride, blocks, languages):
        self.first, self.stride, self.blocks, self.languages = first, stride, blocks, languages

    def file_id(self, language, block):
        if language not in self.languages or not 0 <= block < self.blocks:
            return None
        return self.first + language * self.stride + block


@kind('langfiles')
def read_langfiles(table):
    rows = settings(table, ['blocks', 'rule', 'languages'])
    expect(rows['blocks'], 2, 'blocks <n>')
    expect(rows['rule'], 3, 'rule <first> <stride>')
    blocks = number(rows['blocks'].tokens[1])
    first, stride = number(rows['rule'].tokens[1]), number(rows['rule'].tokens[2])
    if first == 0:
        raise Problem(rows['rule'], 'file id 0 names no file')
    if stride < blocks:
        raise Problem(rows['rule'], 'a stride of %d below %d blocks gives two languages the same files' %
                      (stride, blocks))
    languages = []
    for t in rows['languages'].tokens[1:]:
        for language in numbers(t):
            if language >= table.count or language in languages:
                raise Problem(t, 'language %d is outside 0-%d or listed twice' % (language, table.count - 1))
            languages.append(language)
    rule = LanguageFiles(first, stride, blocks, languages)
    if first + (table.count - 1) * stride + blocks - 1 > 0xFFFFFFFF:
        raise Problem(rows['rule'], 'the file ids run past 32 bits')
    table.size = table.count
    table.data = rule
    rows_out = []
    for language in range(table.count):
        ids = [rule.file_id(language, b) for b in range(blocks)]
        rows_out.append([file_reference(i) if i else None for i in ids])
    return cxx_array('char16_t* const', 'kConstLanguageFiles', rows_out, 1, '[%d]' % blocks)


@kind('secret')
def read_secret(table):
    ids = set()
    for row in table.rows:
        for t in row.tokens:
            for i in numbers(t):
                if i >= table.count:
                    raise Problem(t, 'string id %d is outside the %d bits' % (i, table.count))
                if i in ids:
                    raise Problem(t, 'string id %d is listed twice' % i)
                ids.add(i)
    words = [0] * ((table.count + 31) // 32)
    for i in ids:
        words[i // 32] |= 1 << (i % 32)
    data = b''.join(w.to_bytes(4, 'little') for w in words)
    table.size = table.count
    table.data = sorted(ids)
    return ('// Bit (id mod 32) of little-endian word id / 32, that is bit (id mod 8) of byte id / 8.\n' +
            'alignas(4) ' + cxx_array('uint8_t', 'kConstTextSecurityBits', list(data), 16))


@kind('fixups')
def read_fixups(table):
    entries = []
    for row in table.rows:
        for t in row.tokens:
            m = re.match(r'(\d+)/(\d+)/(\d+)/(\d+)$', t.text)
            if not m or t.quoted:
                raise Problem(t, 'expected language/value/key/position, found %r' % t.text)
            language, value, key, position = (number(Token(g, t.line, False)) for g in m.groups())
            if not (language <= 5 or language == 18) or value > 6 or position > 2:
                raise Problem(t, '%s: language 0-5 or 18, value 0-6, position 0-2' % t.text)
            if entries and entries[-1][2] > key:
                raise Problem(t, 'key %d follows key %d: the keys must be sorted' % (key, entries[-1][2]))
            entries.append((language, value, key, position))
    table.size = len(entries)
    table.data = entries
    return cxx_array('ConstTextFixup', 'kConstTextFixups', entries, 4)


KEY_NAME_RE = re.compile(r'number=code-(\d+)$')


@kind('keynames')
def read_keynames(table):
    names = []   # (string id, numbered, number base)
    for row in table.rows:
        if len(row.tokens) not in (2, 3):
            raise Problem(row, 'expected <codes> <string id>[+] [number=code-<k>]')
        codes = numbers(row.tokens[0])
        if codes[0] != len(names):
            raise Problem(row, 'key code %d stands where code %d belongs' % (codes[0], len(names)))
        id_text = row.tokens[1].text
        counting = id_text.endswith('+')
        first_id = number(Token(id_text[:-1] if counting else id_text, row.line, False))
        base = None
        if len(row.tokens) == 3:
            m = KEY_NAME_RE.match(row.tokens[2].text)
            if not m:
                raise Problem(row.tokens[2], 'expected number=code-<k>')
            base = int(m.group(1))
            if base > codes[0]:
                raise Problem(row.tokens[2], 'code - %d is negative for code %d' % (base, codes[0]))
        for i, code in enumerate(codes):
            names.append((first_id + i if counting else first_id, 1 if base is not None else 0, base or 0))
    table.size = len(names)
    table.data = names
    return cxx_array('ConstKeyNameRecord', 'kConstKeyNames', names, 4)


ACTION_RE = re.compile(r'(\d+(?:-\d+)?):(\d+)$')


@kind('keyactions')
def read_keyactions(table):
    first = None
    names = []
    keymap = {}
    params = {}
    for row in table.rows:
        head = row.tokens[0].text
        if head == 'first':
            expect(row, 2, 'first <code>')
            first = number(row.tokens[1])
            continue
        if first is None:
            raise Problem(row, 'the first line comes before the actions')
        if head == 'keymap':
            expect(row, 2, 'keymap <code>:<id>')
            m = ACTION_RE.match(row.tokens[1].text)
            if not m or '-' in m.group(1):
                raise Problem(row.tokens[1], 'expected <code>:<id>')
            keymap[int(m.group(1))] = (int(m.group(2)), row.line)
            continue
        if head == 'params':
            if len(row.tokens) not in (3, 4):
                raise Problem(row, 'expected params <codes> number1=code-<k> [number2=<n>]')
            m = re.match(r'number1=code-(\d+)$', row.tokens[2].text)
            if not m:
                raise Problem(row.tokens[2], 'expected number1=code-<k>')
            second = 0
            if len(row.tokens) == 4:
                m2 = re.match(r'number2=(\d+)$', row.tokens[3].text)
                if not m2:
                    raise Problem(row.tokens[3], 'expected number2=<n>')
                second = int(m2.group(1))
            for code in numbers(row.tokens[1]):
                if code in params or code < int(m.group(1)):
                    raise Problem(row, 'action %d has parameters twice, or a negative number' % code)
                params[code] = (int(m.group(1)), second, row.line)
            continue
        for t in row.tokens:
            m = ACTION_RE.match(t.text)
            if not m:
                raise Problem(t, 'expected <code>:<id> or <a-b>:<id>, found %r' % t.text)
            codes = numbers(Token(m.group(1), t.line, False))
            if codes[0] != first + len(names):
                raise Problem(t, 'action %d stands where action %d belongs' % (codes[0], first + len(names)))
            names.extend([int(m.group(2))] * len(codes))
    if first is None:
        raise Problem(table.line, 'table %s lacks its first line' % table.name)
    last = first + len(names) - 1
    for code, (ident, line) in list(keymap.items()) + [(c, (0, p[2])) for c, p in params.items()]:
        if not first <= code <= last:
            raise Problem(line, 'action %d is outside %d-%d' % (code, first, last))
    records = []
    for i, action_id in enumerate(names):
        code = first + i
        keymap_id = keymap[code][0] if code in keymap else action_id - 1
        base, second, _ = params.get(code, (0, 0, 0))
        records.append((action_id, keymap_id, 1 if code in params else 0, base, second))
    table.size = len(records)
    table.data = records
    table.first = first
    return cxx_array('ConstKeyActionRecord', 'kConstKeyActions', records, 3)


@kind('keymap')
def read_keymap(table):
    entries = []
    for row in table.rows:
        for t in row.tokens:
            if t.quoted or not re.match(r'[0-9a-fA-F]+$', t.text):
                raise Problem(t, 'expected a hexadecimal word, found %r' % t.text)
            value = int(t.text, 16)
            key = len(entries)
            # A key triggers itself, an action (128-261) or the unknown key's code.
            if value != key and value != 116 and not 128 <= value <= 261:
                raise Problem(t, 'key %d triggers %d: neither itself, an action nor 116' % (key, value))
            entries.append(value)
    table.size = len(entries)
    table.data = entries
    return cxx_array('uint32_t', 'kConstKeyTable', entries, 16)


FONT_RE = re.compile(r'(\d+)/(\d+)/(\d+)/(\d+)/(\d+)/(\d+)$')
FONT_RANGES = 13


@kind('fonts')
def read_fonts(table):
    rows = {}
    given = {}
    for row in table.rows:
        head = row.tokens[0].text
        if head == 'font':
            expect(row, 3, 'font <id> <set>/<step>/<index>/<flag>/<size 1>/<size 2>')
            m = FONT_RE.match(row.tokens[2].text)
            if not m:
                raise Problem(row.tokens[2], 'expected <set>/<step>/<index>/<flag>/<size 1>/<size 2>')
            given[number(row.tokens[1])] = ([int(g) for g in m.groups()], row.line)
        elif head in ('sets', 'steps', 'sizes', 'flags', 'files') and head not in rows:
            rows[head] = row
        else:
            raise Problem(row, 'expected sets, steps, sizes, flags, files or font lines, each once')
    for name in ('sets', 'steps', 'sizes', 'flags', 'files'):
        if name not in rows:
            raise Problem(table.line, 'table %s lacks its %s line' % (table.name, name))
    sets = [number(t) for t in rows['sets'].tokens[1:]]
    steps = []
    for t in rows['steps'].tokens[1:]:
        if not re.match(r'[0-9]+(\.[0-9]+)?$', t.text):
            raise Problem(t, 'expected a factor, found %r' % t.text)
        steps.append(float(t.text))
    sizes = []
    for t in rows['sizes'].tokens[1:]:
        m = re.match(r'(\d+)/(\d+)$', t.text)
        if not m or int(m.group(2)) == 0:
            raise Problem(t, 'expected <size 1>/<size 2> with size 2 above 0')
        sizes.append((int(m.group(1)), int(m.group(2))))
    expect(rows['flags'], 2, 'flags <flag value>')
    expect(rows['files'], 2, 'files <first file id>')
    flag = number(rows['flags'].tokens[1])
    first_file = number(rows['files'].tokens[1])
    if first_file == 0:
        raise Problem(rows['files'], 'file id 0 names no file')
    records = []
    for s, font_set in enumerate(sets):
        for step, factor in enumerate(steps):
            for index, (s1, s2) in enumerate(sizes):
                records.append([font_set, step, index, flag, int(s1 * factor + 0.5), int(s2 * factor + 0.5)])
    for ident, (record, line) in given.items():
        if ident >= len(records):
            raise Problem(line, 'font %d is beyond the %d the rule makes' % (ident, len(records)))
        if record[5] == 0:
            raise Problem(line, 'font %d has size 2 = 0, which marks an undefined font' % ident)
        records[ident] = record
    out = []
    files = []
    for f, record in enumerate(records):
        ids = [first_file + 16 * f + r for r in range(FONT_RANGES)]
        files.append(ids)
        out.append('    {%s, {%s}},' % (', '.join('%du' % v for v in record),
                                        ', '.join(cxx_wide(file_reference(i)) for i in ids)))
    table.size = len(records)
    table.data = [{'record': r, 'files': fs} for r, fs in zip(records, files)]
    return 'const ConstFontRecord kConstFonts[%d] = {\n%s\n};\n' % (len(records), '\n'.join(out))


@kind('eula')
def read_eula(table):
    first_file = None
    records = []
    for row in table.rows:
        if row.tokens[0].text == 'files':
            expect(row, 2, 'files <first file id>')
            first_file = number(row.tokens[1])
            if first_file == 0:
                raise Problem(row, 'file id 0 names no file')
            continue
        expect(row, 2, '<id> <value>')
        ident = number(row.tokens[0])
        if ident != len(records):
            raise Problem(row.tokens[0], 'agreement id %d stands at index %d: an id must equal its index' %
                          (ident, len(records)))
        records.append((ident, number(row.tokens[1])))
    if first_file is None:
        raise Problem(table.line, 'table %s lacks its files line' % table.name)
    out = []
    data = []
    for ident, value in records:
        ids = [first_file + 16 * ident + v for v in range(11)]
        data.append({'id': ident, 'value': value, 'files': ids})
        out.append('    {%du, %du, {%s}},' % (ident, value, ', '.join(cxx_wide(file_reference(i)) for i in ids)))
    table.size = len(records)
    table.data = data
    return 'const ConstEulaRecord kConstEula[%d] = {\n%s\n};\n' % (len(records), '\n'.join(out))


@kind('countries')
def read_countries(table):
    countries = []
    for row in table.rows:
        for t in row.tokens:
            m = re.match(r'([A-Z]{2})=(\d+)$', t.text)
            if not m or t.quoted:
                raise Problem(t, 'expected <two capitals>=<string id>, found %r' % t.text)
            countries.append((m.group(1), number(Token(m.group(2), t.line, False))))
    table.size = len(countries)
    table.data = countries
    return cxx_array('ConstCountry', 'kConstCountries', countries, 6)
