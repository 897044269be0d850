#!/usr/bin/env python3
"""The realm's character summary writer (summary.py) against the client's
own reader (kvtext summary, CharSummaryRead): every record the realm serves
(the accounts' characters, a created character's) and a table of field
values at their widths' edges read back as written; values beyond a
field's width are refused by the writer; a record too short for its
version is refused by the reader.

usage: summary_test.py KVTEXT
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'TestSupport'))
sys.path.insert(0, os.path.dirname(HERE))
from kvcheck import check, finish  # noqa: E402
import summary  # noqa: E402
import world  # noqa: E402

KVTEXT = sys.argv[1]


def read(record):
    """The client reader's fields of a record, or its refusal line."""
    run = subprocess.run([KVTEXT, 'summary', record.hex()], capture_output=True, text=True, timeout=600)
    out = run.stdout.strip()
    return json.loads(out) if run.returncode == 0 else (run.returncode, out)


def expected(appearance, map_id, level=1, chapter=1, district=summary.DISTRICT, location=(0, 0, 0, 0),
             chapter_free=0, secondary=0, flag14=0, items=()):
    return {'mapId': map_id, 'district': district, 'appearance': appearance, 'location': list(location),
            'chapter': chapter, 'level': level, 'chapterFree': chapter_free, 'secondary': secondary,
            'flag14': flag14, 'items': [list(i) for i in items]}


CASES = [
    ((summary.appearance(2), world.MAP_ID), {'level': 3}),
    ((summary.appearance(15), 0xFFFF), {'level': 31, 'chapter': 15, 'secondary': 15, 'chapter_free': 1,
                                        'flag14': 1, 'district': 0xFFFFFFFF,
                                        'location': (1, 0xFFFFFFFF, 0x80000000, 7)}),
    ((0xFFFFFFFF, 0), {'level': 0, 'chapter': 0}),
    ((summary.appearance(1), 1), {'items': [(200, 1, 0), (0xFFFF, 0xFFFF, 0xFF), (1, 2, 3), (4, 5, 6), (7, 8, 9)]}),
]


def main():
    for args, kwargs in CASES:
        got = read(summary.write(*args, **kwargs))
        check(got == expected(*args, **kwargs), 'summary %r %r reads back: %r' % (args, kwargs, got))
    # What the realm serves.
    for account in world.ACCOUNTS:
        for c in account['characters']:
            got = read(c['summary'])
            check(isinstance(got, dict), '%s: the client reads its summary: %r' % (c['name'], got))
    tess = read(world.ACCOUNTS[1]['characters'][0]['summary'])
    check(isinstance(tess, dict) and (tess['appearance'] >> summary.PROFESSION_SHIFT) & 0xF ==
          world.ACCOUNTS[1]['characters'][0]['profession'], 'the summary carries the profession: %r' % (tess,))
    # Beyond a field's width, the writer refuses.
    for kwargs in ({'level': 32}, {'chapter': 16}, {'secondary': 16}, {'flag14': 2}, {'district': -1},
                   {'items': [(1, 1, 1)] * 6}, {'location': (0, 0, 0)}):
        try:
            summary.write(0, 1, **kwargs)
            check(False, 'the writer refuses %r' % (kwargs,))
        except ValueError:
            pass
    for p in (0, 16):
        try:
            summary.appearance(p)
            check(False, 'profession %d refused' % p)
        except ValueError:
            pass
    # A record cut short, or with more entries than fit, is refused by the reader.
    whole = summary.write(summary.appearance(3), 2, items=[(1, 2, 3)])
    check(read(whole[:-1]) == (1, 'refused 3'), 'a record cut in its entry is refused: %r' % (read(whole[:-1]),))
    check(read(bytes([9, 9, 9, 9])) == (1, 'refused 2'), 'an unknown version is refused')
    finish()


if __name__ == '__main__':
    main()
