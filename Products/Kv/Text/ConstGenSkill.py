"""Readers of the character tables (see ConstTablesGen.py): attributes,
feats, skills and the sealed-deck pools. Their rows are documented at the
top of ConstAttrib.txt, ConstFeat.txt and ConstSkill.txt.

What the start-up would sort (the skill, attribute and feat index arrays) is
sorted here, stably, and written out as index arrays."""
from ConstTablesGen import Problem, cxx_array, expect, kind, number
from ConstGenRecords import Field, cxx_records, index_by, read_id_list, read_records

SKILL_COUNT = 3405
ATTRIBUTE_COUNT = 46
TITLE_COUNT = 48
EFFECT_COUNT = 2077
PROFESSIONS = range(1, 11)

# The skill record (ConstSkillRecord, 40 words), field by field.
SKILL_FIELDS = [
    Field('id', 'u32'), Field('value1', 'u32'), Field('chapter', 'u32'), Field('type', 'u32'),
    Field('flags', 'u32'), Field('values5', 'u32', 4), Field('value9', 'u32'),
    Field('profession', 'u8'), Field('attribute', 'u8'), Field('title', 'u8'), Field('reserved43', 'u8'),
    Field('linked', 'u32'),
    Field('iconValue', 'u8'), Field('checkValue', 'u8'), Field('stateValue', 'u8'), Field('templateFlag', 'u8'),
    Field('cost', 'u8'), Field('costStep', 'u8'), Field('costText', 'u8'), Field('value55', 'u8'),
    Field('costScaled', 'u32'), Field('time1', 'f32'), Field('time2', 'f32'), Field('scale3', 'u32', 2),
    Field('value19', 'u32'), Field('values20', 'u32', 3), Field('scale1', 'u32', 2), Field('scale2', 'u32', 2),
    Field('distance', 'f32', 2), Field('effects', 'u32', 6), Field('icon', 'u32'), Field('iconAlt', 'u32'),
    Field('name', 'u32'), Field('desc2', 'u32'), Field('desc', 'u32'),
]

SKILL_ELITE = 0x4
SKILL_LINKED = 0x400000

# Ranges of the skill fields that carry a meaning (field: (lowest, highest)).
SKILL_RANGES = {
    'chapter': (0, 5), 'type': (0, 29), 'profession': (0, 10), 'attribute': (0, ATTRIBUTE_COUNT),
    'title': (0, TITLE_COUNT), 'reserved43': (0, 0), 'linked': (0, SKILL_COUNT), 'templateFlag': (0, 3),
    'costStep': (0, 18),
}

# The skills as read, for the sealed-deck pools (in the same data file, after them).
skills = None


@kind('attribs')
def read_attribs(table):
    """attribs: one attribute a line, ids in order:
    <id> <profession 1-11> <name string id> <description string id> <primary 0/1>."""
    records = []
    for row in table.rows:
        expect(row, 5, '<id> <profession> <name> <description> <primary>')
        ident, profession, name, desc, primary = (number(t) for t in row.tokens)
        if ident != len(records):
            raise Problem(row, 'attribute %d stands where attribute %d belongs' % (ident, len(records)))
        if not 1 <= profession <= 11 or primary > 1 or (primary and profession == 11):
            raise Problem(row, 'attribute %d: profession 1-11, primary 0 or 1 (never for profession 11)' % ident)
        records.append({'profession': profession, 'id': ident, 'name': name, 'desc': desc, 'primary': primary,
                        'line': row.line})
    for p in PROFESSIONS:
        primaries = [r['id'] for r in records if r['profession'] == p and r['primary']]
        if len(primaries) != 1:
            raise Problem(table.line, 'profession %d has %d primary attributes, not one' % (p, len(primaries)))
    table.size = len(records)
    table.data = records
    order = index_by(records, lambda r: r['profession'])
    return (cxx_array('ConstAttribRecord', 'kConstAttribs',
                      [[r['profession'], r['id'], r['name'], r['desc'], r['primary']] for r in records], 1) +
            cxx_array('uint8_t', 'kConstAttribByProfession', order, 16))


@kind('feats')
def read_feats(table):
    """feats: one feat a line, ids in order: <id> <value> <name string id> <cost>."""
    records = []
    for row in table.rows:
        expect(row, 4, '<id> <value> <name> <cost>')
        values = [number(t) for t in row.tokens]
        if values[0] != len(records):
            raise Problem(row, 'feat %d stands where feat %d belongs' % (values[0], len(records)))
        records.append(values)
    table.size = len(records)
    table.data = records
    order = index_by(records, lambda r: r[1])
    return (cxx_array('ConstFeatRecord', 'kConstFeats', records, 1) +
            cxx_array('uint8_t', 'kConstFeatByValue', order, 16))


@kind('skills')
def read_skills(table):
    """skills: records written as a default and change rows (ConstGenRecords)."""
    global skills
    records, lines = read_records(table, SKILL_FIELDS)
    for r, where in zip(records, lines):
        for name, (low, high) in SKILL_RANGES.items():
            for v in r[name] if isinstance(r[name], list) else [r[name]]:
                if not low <= v <= high:
                    raise Problem(where[name], 'skill %d: %s %d is outside %d-%d' % (r['id'], name, v, low, high))
        if any(e > EFFECT_COUNT for e in r['effects']):
            raise Problem(where['effects'], 'skill %d: an effect id above %d' % (r['id'], EFFECT_COUNT))
        if r['linked'] == r['id']:
            raise Problem(where['linked'], 'skill %d is linked to itself' % r['id'])
        if r['flags'] & SKILL_LINKED and r['linked'] == SKILL_COUNT:
            raise Problem(where['flags'], 'skill %d uses its linked skill but has none' % r['id'])
    skills = (table, records, lines)
    table.data = records
    table.fields = SKILL_FIELDS
    by_profession = index_by(records, lambda r: r['profession'])
    by_attribute = index_by(records, lambda r: r['attribute'])
    return (cxx_records('ConstSkillRecord', 'kConstSkills', SKILL_FIELDS, records) +
            cxx_array('uint16_t', 'kConstSkillByProfession', by_profession, 16) +
            cxx_array('uint16_t', 'kConstSkillByAttribute', by_attribute, 16))


SEALED_PARTS = ['counts', 'common', 'setA', 'setB', 'fixed', 'elite']


@kind('sealed')
def read_sealed(table):
    """sealed: per profession 1-10, the lines
        <p> counts <elite count> <common count>   (a deck of 20)
        <p> common|setA|setB|elite <length> <skill ids...>
        <p> fixed <length> <skill ids, or 3405 for none>
    setA and setB may be left out (empty). Every skill of a pool, set or fixed
    list belongs to the profession and stands in one list only; exactly the
    skills of the elite pools have the elite flag; 0 and 2 are in every deck
    and in no list."""
    if skills is None:
        raise Problem(table.line, 'the sealed-deck pools must follow the skills in their data file')
    _, records, lines = skills
    pools = {p: {} for p in PROFESSIONS}
    where = {}  # skill id -> (profession, part, line)
    for row in table.rows:
        if len(row.tokens) < 3:
            raise Problem(row, 'expected <profession> <part> ...')
        p = number(row.tokens[0])
        part = row.tokens[1].text
        if p not in pools or part not in SEALED_PARTS:
            raise Problem(row, 'expected a profession 1-10 and one of %s' % ', '.join(SEALED_PARTS))
        if part in pools[p]:
            raise Problem(row, 'profession %d has a second %s line' % (p, part))
        if part == 'counts':
            expect(row, 4, '<profession> counts <elite> <common>')
            pools[p][part] = [number(row.tokens[2]), number(row.tokens[3])]
            continue
        ids = read_id_list(row, row.tokens[2:], SKILL_COUNT + 1, 'profession %d %s' % (p, part))
        for i in ids:
            if i == SKILL_COUNT:
                if part != 'fixed' or len(ids) != 1:
                    raise Problem(row, '3405 (no skill) stands only alone, as a fixed list')
                continue
            if i in (0, 2):
                raise Problem(row, 'skill %d is in every deck and in no list' % i)
            if i in where:
                raise Problem(row, 'skill %d is also in profession %d %s (line %d)' % ((i,) + where[i]))
            where[i] = (p, part, row.line)
            if records[i]['profession'] != p:
                raise Problem(row, 'skill %d belongs to profession %d' % (i, records[i]['profession']))
            elite = bool(records[i]['flags'] & 0x4)
            if elite != (part == 'elite'):
                raise Problem(row, 'skill %d %s the elite flag (skill line %d)' %
                              (i, 'lacks' if part == 'elite' else 'has', lines[i]['flags']))
        pools[p][part] = ids
    for p in PROFESSIONS:
        for part in ['counts', 'common', 'fixed', 'elite']:
            if part not in pools[p]:
                raise Problem(table.line, 'profession %d lacks its %s line' % (p, part))
    for r in records:
        if r['flags'] & SKILL_ELITE and r['id'] not in where:
            raise Problem(lines[r['id']]['flags'], 'skill %d has the elite flag but is in no elite pool' % r['id'])
    table.size = len(pools)
    table.data = pools
    out = []
    rows = ['    {},']
    for p in PROFESSIONS:
        cells = []
        for part in ['common', 'setA', 'setB', 'fixed', 'elite']:
            ids = pools[p].get(part, [])
            if ids:
                array = 'kSealed%d%s' % (p, part[0].upper() + part[1:])
                out.append('static ' + cxx_array('uint16_t', array, ids, 16))
                cells.append('%s, %du' % (array, len(ids)))
            else:
                cells.append('nullptr, 0u')
        elite20, common20 = pools[p]['counts']
        rows.append('    {%s, %du, %du},' % (', '.join(cells), elite20, common20))
    out.append('const ConstSealedPool kConstSealedPools[11] = {\n%s\n};\n' % '\n'.join(rows))
    return '\n'.join(out)
