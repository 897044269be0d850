#!/usr/bin/env python3
"""End to end: a model written by MdlWrite.py, stored in an archive with kvarc,
read back by the client's model readers (kvmdl dump) gives every value of
its description. The expected values are worked out here from the
description with the file format's translation rules, independently of the
readers.

usage: mdlwrite_test.py KVMDL KVARC MDLWRITE FIXTURES
  FIXTURES is Engine/Model/Tests/mdl_fixtures.py (its FULL description: two
  skinned geosets, every geometry section, a full skeleton, collision and a
  user-interface image).
"""

import copy
import importlib.util
import json
import os
import struct
import subprocess
import sys
import tempfile

FILE_ID = 0x20001


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def norm(v):
    """Floats as float32 values, so the dump and the expectation compare exactly."""
    if isinstance(v, float):
        return f32(v)
    if isinstance(v, list):
        return [norm(x) for x in v]
    if isinstance(v, dict):
        return {k: norm(x) for k, x in v.items()}
    return v


# ---- The translations of the file format ---------------------------------------------------------------

SORT = [0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15]
OPS = [0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6]
BLITS = [6, 0, 1, 2, 3, 4, 5]
STAGE_BITS = [(0x0001, 0x01), (0x0002, 0x02), (0x0004, 0x08), (0x0008, 0x20), (0x0800, 0x10), (0x1000, 0x40),
              (0x0020, 0x40000), (0x0040, 0x800), (0x0080, 0x80), (0x0100, 0x100), (0x0200, 0x200),
              (0x0400, 0x400), (0x2000, 0x4000), (0x4000, 0x8000), (0x0010, 0x200000), (0x8000, 0x20000)]


def sort_order(v):
    v &= 0x7F
    return SORT[v] if v < 11 else 0


def blit(v, texture):
    i = v & 0x1F
    e = BLITS[i] if i < 7 else 6
    if i == 5 and not texture & 0x80:
        e = 6
    return e | (v & 0x20)


def stage_flags(v):
    f = 0
    for a, b in STAGE_BITS:
        if v & a:
            f |= b
    for pair in (0x03, 0x28, 0x50):
        if f & pair == pair:
            f &= ~pair
    if not f & 0x03:
        f &= ~0x78
    if not f & 0x78:
        f &= ~0x03
    return f


def material_words(v):
    a = (0x80 if v & 1 else 0) | (0x40 if v & 8 else 0) | (0x20000 if v & 2 else 0) | (0x80000 if v & 4 else 0)
    if v & 6 == 6:
        a |= 0x40000
    return a, ((v & 0x30) >> 2) | 0x02


def shape_kind(v):
    return [0, 1, 2, 4, 3][v] if v < 5 else 4


def to_units(seconds):
    return int(f32(seconds) * 100000.0)


def track(keys):
    return [[t, v] for t, v in keys]


# ---- Expected dump -----------------------------------------------------------------------------------

def expected_geometry(desc):
    g = desc['geometry']
    out = {'value_a': g['value_a'], 'value_b': g['value_b'], 'model_flags': g['model_flags'],
           'texture_names': desc['texture_names'], 'program_names': desc['program_names']}
    out['lights'] = [{'kind': 0 if l['kind'] == 1 else 1, 'rgb': l['rgb'], 'intensity': l['intensity'],
                      'near': l['near'], 'far': l['far'], 'position': l['position']} for l in g['lights']]
    out['light_tracks'] = [{'light': t['light'], **{k: [[to_units(s), v] for s, v in t.get(k, [])]
                                                   for k in ('color', 'intensity', 'near', 'far')}}
                           for t in g['light_tracks']]
    emitter_materials = {e['material'] for e in g['emitters']}
    flags = 0
    mats = []
    for i, m in enumerate(g['materials']):
        first, second = material_words(m.get('flags', 0))
        stages = []
        for s in m['stages']:
            f = stage_flags(s['flags'])
            if f & 0x60:
                second |= 0x01
            if s['slot'] < 0 and not f & 0x800:
                flags |= 0x08
            stages.append({'flags': f, 'slot': s['slot'], 'key': s['key'], 'op': OPS[s['op']] if s['op'] < 13 else 0,
                           'texture': s['texture'], 'blit': blit(s['blit'], s['texture'])})
        sort = sort_order(m.get('sort', 0))
        if i in emitter_materials:
            second |= 0x08
            if sort in (0, 11):
                sort = 15
        mats.append({'table': 1, 'flags': first, 'flags2': second, 'color_key': m.get('color_key', 0),
                     'sort': sort, 'kind': m.get('kind', 0), 'stages': stages})
    for m in g['materials2']:
        first, second = material_words(m['flags'])
        mats.append({'table': 2, 'flags': first, 'flags2': second | 0x01, 'color_key': m['color_key'],
                     'program': m['program'], 'value6': m['value6'], 'value8': m['value8'],
                     'constants': m['constants']})
    out['materials'] = mats
    out['stages2'] = [{'flags': stage_flags(s['flags'] & 0xFF), 'texture': s['texture'],
                       'blit': blit(s['blit'], s['texture'])} for s in g['stages2']]
    out['value_pairs'] = g['value_pairs']
    out['cloth'] = [{'material': c['material'], 'flags': c['flags'], 'tex_sets': c['tex_sets'],
                     'vertex_count': len(c['vertices']), 'index_count': len(c['indices']), 'locked': c['locked'],
                     'reduced_vertex_count': c['reduced_vertex_count'], 'table_a': c['table_a']} for c in g['cloth']]
    out['lightning'] = [{'options': b['options'], 'material': b['material'], 'values': b['values'],
                         'end_points': [{'kind': e['kind'] if e['kind'] < 3 else 0, 'value': e['value'],
                                         'block': e.get('block', [0.0, 0.0]), 'last': e.get('last', 0)}
                                        for e in b['end_points']],
                         'shapes': [{'kind': s['kind'] if s['kind'] < 3 else 0, 'values': s['values']}
                                    for s in b['shapes']]} for b in g['lightning']]
    geosets = []
    bones_used = []
    for gs in g['geosets']:
        fmt = 0x01 | (((1 << gs['tex_sets']) - 1) << 4) | (0x04 if gs.get('normal') else 0) | \
            (0x02 if gs.get('bone_index') else 0)
        engine = (fmt & 0x0F) | ((fmt << 4) & 0xFF00)
        size = 12 + (4 if fmt & 2 else 0) + (12 if fmt & 4 else 0) + 8 * gs['tex_sets']
        lods = [gs['lods'][0]]
        for level in (1, 2):
            lods.append(lods[-1] if len(gs['lods'][level]) == len(lods[-1]) else gs['lods'][level])
        # Without groups: one group of all the bones, every vertex in it.
        groups = gs.get('groups', [len(gs['bones'])])
        numbers = [n for n, k in enumerate(gs.get('groups', [])) for _ in range(k)]
        verts = []
        for i, v in enumerate(gs['vertices']):
            e = {'position': v['position']}
            if fmt & 2:
                e['group'] = numbers[i] if i < len(numbers) else 0
            if fmt & 4:
                e['normal'] = v['normal']
            e['uv'] = v['uv']
            verts.append(e)
        geosets.append({'material': gs['material'], 'file_format': fmt, 'format': engine, 'vertex_size': size,
                        'lods': lods, 'vertices': verts, 'groups': groups, 'bones': gs['bones'],
                        'seams': gs.get('seams', [])})
        bones_used += gs['bones']
    out['geosets'] = geosets
    out['surfaces'] = g['surfaces']
    out['streaks'] = [[s['value0'], s['material'], s['bone'], s['value12']] for s in g['streaks']]
    out['segments'] = g['segments']
    out['part_groups'] = g['part_groups']
    def options(e):
        # Without cloud options (count 0) the four parameters are 0.
        opts = e.get('options', [])
        return opts if opts and opts[0] else [0, 0, 0, 0, 0.0]
    out['emitters'] = [{'bone': e['bone'], 'material': e['material'], 'scale_key': e.get('scale_key', 0),
                        'value16': e.get('value16', 0.0), 'option_words': options(e)[:4],
                        'option_float': options(e)[4],
                        'shape_count': len(e['shapes']), 'key_count': len(e['keys'])} for e in g['emitters']]
    shapes = [{'order': s['order'], 'kind': shape_kind(s['kind']), 'emitter': n, 'ordinal': k}
              for n, e in enumerate(g['emitters']) for k, s in enumerate(e['shapes'])]
    out['shapes'] = sorted(shapes, key=lambda s: s['order'])
    out['keys'] = [{'record': k.get('record', [0, 0, 0, 0]), 'value': k['value'],
                    'kind': k['kind'] if k['kind'] < 4 else 0} for e in g['emitters'] for k in e['keys']]

    bones_used += [s['bone'] for s in g['streaks']] + [e['bone'] for e in g['emitters']]
    root = 0xFFFFFFFF in bones_used
    real = [b for b in bones_used if b != 0xFFFFFFFF]
    out['transform_slots'] = max([b + 1 for b in real] + [1 if root else 0])
    mf = g['model_flags']
    if root:
        flags |= 0x01
    if g['cloth'] or g['lightning'] or g['emitters']:
        flags |= 0x02
    if mf & 0x8000 or any(p[1] == 0 for p in g['value_pairs']):
        flags |= 0x04
    if mf & 0x10000:
        flags |= 0x08
    if mf & 0x1000:
        flags |= 0x20
    out['flags'] = flags
    return out


def expected_skeleton(desc):
    s = desc['skeleton']
    out = {'option_flags': s['option_flags'], 'value_c': s['value_c'], 'value_d': s['value_d'],
           'impostor_distance': s['impostor_distance'], 'attach_key': s['attach_key'], 'scale': s['scale'],
           'root_bone': s['root_bone'], 'sound_names': desc['sound_names'], 'model_names': desc['model_names'],
           'spawn_names': desc['spawn_names']}
    cyl = s['cylinders']
    slots = []
    nxt = 0
    for slot in range(3):
        if nxt < len(cyl) and cyl[nxt]['slot'] == slot:
            slots.append(cyl[nxt])
            nxt += 1
        else:
            slots.append(None)
    default = cyl[0] if cyl else {'radius': 36.0, 'top': 72.0, 'bottom': 0.0}
    out['cylinders'] = [[(c or default)[k] for k in ('radius', 'top', 'bottom')] for c in slots]
    out['links'] = [{'key': l['key'], 'values': l.get('values', [0.0] * 5)} for l in s['links']]
    out['bones'] = [{'position': b['position'], 'flags': b['flags'], 'translation': track(b.get('translation', [])),
                     'rotation': track(b.get('rotation', [])), 'scale': track(b.get('scale', []))}
                    for b in s['bones']]
    out['visibility'] = [{'bit': v['bit'] & 0x1F, 'initial': v['initial'], 'times': v['times']}
                         for v in s['visibility']]
    out['event_keys'] = [{'seconds': f32(f32(float(e['time'])) * f32(0.00001)), 'value': e['value']}
                         for e in s['event_keys']]
    defaults = {'set': 0, 'id': 0, 'start': 0, 'end': 0, 'first_event': 0, 'end_event': 0, 'loop': 0, 'extra': 0}
    out['sequences'] = [dict(defaults, **q) for q in s['sequences']]
    out['track_set_f'] = s['track_set_f']
    out['sounds'] = [{'sequence': x['sequence'], 'time': x['time'], 'name': x['name'], 'param': x['param'],
                      'position': x.get('position', [0, 0, 0])} for x in s['sounds']]
    out['event_sounds'] = [[e['name'], e['kept'], e['key']] for e in s['event_sounds']]
    out['texture_anims'] = [{'offset': a['offset'], 'flags': a['flags'], 'key': a['key'],
                             'translation': track(a.get('translation', [])), 'scale': track(a.get('scale', []))}
                            for a in s['texture_anims']]
    for n in 'abcde':
        out['track_set_' + n] = [{'key': t['key'], 'keys': track(t['keys'])} for t in s['track_set_' + n]]
    out['spawns'] = s['spawns']
    still = (len(s['sequences']) == 1 and not s['visibility'] and len(s['bones']) == 1 and
             not any(s['bones'][0].get(k) for k in ('translation', 'rotation', 'scale')) and
             s['root_bone'] >= 0 and not s['track_set_a'] and not s['texture_anims'])
    out['flags'] = (0x04 if s['flags'] & 1 else 0) | (0x01 if s['flags'] & 6 else 0) | (0 if still else 0x02)
    return out


def expected_collision(desc):
    c = desc['collision']
    kinds = [12, 13, 14, 4, 8]
    return {'values': [c['values'][1], c['values'][0]], 'records': c['records'], 'records_v1': c['records_v1'],
            'shapes': [{'kind': kinds[s['kind']], 'planes': s['planes']} for s in c['shapes']]}


def compare(path, got, want, problems):
    if isinstance(want, dict):
        if not isinstance(got, dict):
            problems.append('%s: %r is not an object' % (path, got))
            return
        for k, v in want.items():
            if k not in got:
                problems.append('%s.%s missing' % (path, k))
            else:
                compare(path + '.' + k, got[k], v, problems)
    elif isinstance(want, list):
        if not isinstance(got, list) or len(got) != len(want):
            problems.append('%s: %r != %r' % (path, got, want))
            return
        for i, (a, b) in enumerate(zip(got, want)):
            compare('%s[%d]' % (path, i), a, b, problems)
    elif got != want:
        problems.append('%s: %r != %r' % (path, got, want))


def main(kvmdl, kvarc, mdlwrite, fixtures):
    sys.path.insert(0, os.path.dirname(os.path.abspath(fixtures)))
    module = importlib.import_module(os.path.splitext(os.path.basename(fixtures))[0])
    desc = copy.deepcopy(module.FULL)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        desc_path = os.path.join(tmp, 'model.json')
        with open(desc_path, 'w') as f:
            json.dump(desc, f)
        archive = os.path.join(tmp, 'Kv.dat')
        subprocess.run([kvarc, 'create', archive], check=True)
        subprocess.run([sys.executable, mdlwrite, 'store', '--kvarc', kvarc, desc_path, archive, hex(FILE_ID)],
                       check=True)
        listing = subprocess.run([kvarc, 'list', archive], check=True, capture_output=True, text=True).stdout
        streams = sorted(int(line.split()[2]) for line in listing.splitlines() if line.strip())
        if streams != [1, 2, 11]:
            print('FAIL: the archive holds streams %r, not 1, 2 and 11' % streams)
            failures += 1
        run = subprocess.run([kvmdl, 'dump', archive, hex(FILE_ID)], capture_output=True, text=True)
        if run.returncode != 0:
            print('FAIL: kvmdl dump: %s' % run.stderr)
            return 1
        dump = norm(json.loads(run.stdout))
        want = norm({'kind': 2, 'geometry_result': 0, 'skeleton_result': 0,
                     'geometry': expected_geometry(desc), 'skeleton': expected_skeleton(desc),
                     'collision': expected_collision(desc),
                     'image': {'valid': 1, 'data_size': len(bytes.fromhex(desc['image']))}})
        problems = []
        compare('model', dump, want, problems)
        for p in problems:
            print('FAIL: ' + p)
        failures += len(problems)

        # Collision given as entries and kinds: the client reads them as
        # records of 16 bytes (four bytes and three floats; a kind, its
        # value and zeros), after the raw records.
        entries = [{'type': 1, 'flags': 1, 'link': 0, 'second': 0, 'point': [0.5, -2.0, 3.0]},
                   {'type': 0, 'flags': 2, 'link': 7, 'second': 3, 'point': [-150.0, 150.0, 0.0]}]
        plane = {'kind': 2, 'collision': {'records': [[1, 2, 3, 4]], 'entries': entries, 'kinds': [[0, 42.5]]}}
        plane_path = os.path.join(tmp, 'plane.json')
        with open(plane_path, 'w') as f:
            json.dump(plane, f)
        subprocess.run([sys.executable, mdlwrite, 'store', '--kvarc', kvarc, plane_path, archive, hex(FILE_ID + 2)],
                       check=True)
        run = subprocess.run([kvmdl, 'dump', archive, hex(FILE_ID + 2)], capture_output=True, text=True)
        if run.returncode != 0:
            print('FAIL: kvmdl dump of the entries: %s' % run.stderr)
            return 1
        words = [list(struct.unpack('<4I', struct.pack('<4B3f', e['type'], e['flags'], e['link'], e['second'],
                                                        *e['point']))) for e in entries]
        kind = list(struct.unpack('<4I', struct.pack('<If2I', 0, 42.5, 0, 0)))
        got = json.loads(run.stdout).get('collision', {})
        for key, want in (('records', [[1, 2, 3, 4]] + words), ('records_v1', [kind])):
            if got.get(key) != want:
                print('FAIL: collision %s %r != %r' % (key, got.get(key), want))
                failures += 1

        # A model the archive does not hold is reported, not read.
        missing = subprocess.run([kvmdl, 'dump', archive, hex(FILE_ID + 1)], capture_output=True, text=True)
        if missing.returncode != 1:
            print('FAIL: a missing model gives exit code %d' % missing.returncode)
            failures += 1
    print('%s: %d problems' % ('FAIL' if failures else 'OK', failures))
    return 1 if failures else 0


if __name__ == '__main__':
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
