"""Readers of the mission tables (see ConstTablesGen.py): the mission
records, the mission groups and the mission lists. Their rows are documented
at the top of ConstMission.txt."""
from ConstTablesGen import Problem, kind, number
from ConstGenRecords import Field, cxx_records, read_id_list, read_records

MISSION_COUNT = 877

# The mission record (ConstMissionRecord, 31 words), field by field.
MISSION_FIELDS = [
    Field('value0', 'u32'), Field('value1', 'u32'), Field('value2', 'u32'), Field('mapType', 'u32'),
    Field('flags', 'u32'), Field('fileId', 'u32'), Field('party', 'u32', 4), Field('value10', 'u32'),
    Field('value11', 'u32'), Field('number1', 'u32'), Field('number2', 'u32'), Field('value14', 'u32'),
    Field('linked', 'u32'), Field('point', 'u32', 2), Field('rect1', 'u32', 4), Field('rect2', 'u32', 4),
    Field('fileId2', 'u32'), Field('value27', 'u32'), Field('value28', 'u32'), Field('name', 'u32'),
    Field('desc', 'u32'),
]

MISSION_STANDS_FOR_LINKED = 0x8000000

# Ranges the readers of the records rely on (field: (lowest, highest)).
MISSION_RANGES = {
    'value0': (0, 5), 'value1': (0, 5), 'value2': (0, 27), 'mapType': (0, 21), 'party': (1, 12),
    'value10': (0, 18), 'value11': (0, 4), 'linked': (0, MISSION_COUNT), 'value27': (0, 25), 'value28': (0, 11),
}




@kind('missions')
def read_missions(table):
    """missions: records written as a default and change rows (ConstGenRecords)."""
    records, lines = read_records(table, MISSION_FIELDS)
    for r, where in zip(records, lines):
        for name, (low, high) in MISSION_RANGES.items():
            for v in r[name] if isinstance(r[name], list) else [r[name]]:
                if not low <= v <= high:
                    raise Problem(where[name], 'mission %d: %s %d is outside %d-%d' % (r['id'], name, v, low, high))
        if r['flags'] & MISSION_STANDS_FOR_LINKED and r['linked'] == MISSION_COUNT:
            raise Problem(where['flags'], 'mission %d stands for its linked map but has none' % r['id'])
        if r['linked'] == r['id']:
            raise Problem(where['linked'], 'mission %d is linked to itself' % r['id'])
    table.data = records
    table.fields = MISSION_FIELDS
    return cxx_records('ConstMissionRecord', 'kConstMissions', MISSION_FIELDS, records)


def id_array(out, name, ids):
    """Appends the definition of a static id array to out; its name, or nullptr when empty."""
    if not ids:
        return 'nullptr'
    out.append('static const uint32_t %s[%d] = {%s};' % (name, len(ids), ', '.join('%du' % i for i in ids)))
    return name


@kind('missiongroups')
def read_mission_groups(table):
    """missiongroups: one group a line, ids in order:
    <mission> <mission> <mission> <length> <mission ids of its list...>
    (877 for none in the first three)."""
    groups, out, rows = [], [], []
    for row in table.rows:
        if len(row.tokens) < 4:
            raise Problem(row, 'expected <mission> <mission> <mission> <length> <ids...>')
        missions = [number(t, MISSION_COUNT) for t in row.tokens[:3]]
        ids = read_id_list(row, row.tokens[3:], MISSION_COUNT, 'group %d' % len(groups))
        array = id_array(out, 'kMissionGroup%d' % len(groups), ids)
        rows.append('    {{%s}, %du, %s},' % (', '.join('%du' % m for m in missions), len(ids), array))
        groups.append({'missions': missions, 'list': ids})
    table.size = len(groups)
    table.data = groups
    return '\n'.join(out) + '\nconst ConstMissionGroup kConstMissionGroups[%d] = {\n%s\n};\n' % (
        len(groups), '\n'.join(rows))


@kind('missionlists')
def read_mission_lists(table):
    """missionlists: one list a line, ids in order: <length> <mission ids...>."""
    lists, out, rows = [], [], []
    for row in table.rows:
        ids = read_id_list(row, row.tokens, MISSION_COUNT, 'list %d' % len(lists))
        array = id_array(out, 'kMissionList%d' % len(lists), ids)
        rows.append('    {%du, %s},' % (len(ids), array))
        lists.append(ids)
    table.size = len(lists)
    table.data = lists
    return '\n'.join(out) + '\nconst ConstMissionList kConstMissionLists[%d] = {\n%s\n};\n' % (
        len(lists), '\n'.join(rows))
