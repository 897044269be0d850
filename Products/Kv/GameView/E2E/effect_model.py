"""effect_model: what the effect monitor must show for one agent after a
busy town's stream, written from the monitor's rules alone.

The effects on the agent are the buffs the stream leaves on it as their
target (53 adds {agent, caster, skill, value, buff}, 56 {agent, buff}
removes); the character client lists them by buff id, and the monitor makes
one icon per skill, in that order. Its morale (144 {agent, value}) shows
as the morale icon while it is neither the neutral 100 nor 0 (no morale
record). Icons run in ascending sort group (by
the skill's type in the skill table, Products/Kv/Text/ConstSkill.txt), and
within a group in the order they were made.

The layout: icon size s = min(w, h, 52); the growth flags come from the
monitor's centre against the screen's middle (bit 0: right half, grow
towards smaller x; bit 1: lower half, start at y = 0 and grow up); a
horizontal monitor runs its icons along x in lines of floor(w / s) and
steps y for a new line (when two lines or more fit), a vertical one the
other way round.

Reads lines from stdin:
    strings PATH                 writes a strings CSV naming skills 1-399 (and two type labels)
    effects STEPS AGENT          prints the agent's icons in order, one a line: a skill id,
                                 or "morale"
    layout N SW SH X0 Y0 X1 Y1   prints N icon rectangles "x0 y0 x1 y1" (root units, y up)
                                 of a monitor with client rectangle X0 Y0 X1 Y1 on an
                                 SW x SH screen
"""

import glob
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..', '..'))
TEXT = os.path.join(ROOT, 'Products', 'Kv', 'Text')

GROUPS = {8: 4, 4: 5, 22: 6, 5: 7, 10: 8, 3: 9, 19: 10, 12: 11, 6: 12}
UNSORTED = 14
MAX_ICON = 52.0


def skill_name_id(skill):
    return 3000 + 3 * skill


def skill_name(skill):
    return 'Effect skill %d' % skill


def skill_types():
    sys.path.insert(0, TEXT)
    import ConstTablesGen
    tables = ConstTablesGen.read(sorted(glob.glob(os.path.join(TEXT, 'Const*.txt'))))
    return {r['id']: r['type'] for r in tables['skills'].data}


def group_of(skill_type):
    if skill_type in GROUPS:
        return GROUPS[skill_type]
    return 13 if 1 <= skill_type <= 29 else UNSORTED


def effects(steps_path, agent):
    held = {}   # buff: skill
    morale = 0  # absent: 0; 100 is neutral
    with open(steps_path, encoding='utf-8') as f:
        for line in f:
            step = json.loads(line)
            code, values = step.get('send'), step.get('values')
            if code == 53 and values[0] == agent:
                held[values[4]] = values[2]
            elif code == 56 and values[0] == agent:
                held.pop(values[1], None)
            elif code == 144 and values[0] == agent:
                morale = values[1]
    icons = []
    for buff in sorted(held):
        if held[buff] not in icons:
            icons.append(held[buff])
    types = skill_types()
    # The morale icon (group 1) shows while the agent's morale is neither
    # the neutral 100 nor 0, the value of an agent never sent one. A stable
    # sort: within a group, the order the icons were made.
    shown = [('morale', 1)] if morale not in (0, 100) else []
    shown += [(str(s), group_of(types[s])) for s in icons]
    return [name for name, _ in sorted(shown, key=lambda e: e[1])]


def layout(n, screen_w, screen_h, x0, y0, x1, y1):
    w, h = x1 - x0, y1 - y0
    s = max(1.0, min(w, h, MAX_ICON))
    centre = np.array([(x0 + x1) / 2, (y0 + y1) / 2])
    smaller_x = centre[0] >= screen_w / 2
    from_bottom = centre[1] < screen_h / 2
    vertical = h > w
    along = np.arange(n)
    per_line = int(np.floor((h if vertical else w) / s))
    lines = int(np.floor((w if vertical else h) / s))
    if lines >= 2 and per_line > 0:
        line, place = along // per_line, along % per_line
    else:
        line, place = np.zeros(n, dtype=int), along
    if vertical:
        col, row = line, place
    else:
        col, row = place, line
    xs = (w - s - col * s) if smaller_x else col * s
    ys = (row * s) if from_bottom else (h - s - row * s)
    return np.stack([x0 + xs, y0 + ys, x0 + xs + s, y0 + ys + s], axis=1)


def main():
    out = []
    for line in sys.stdin.read().splitlines():
        job = line.split()
        if not job:
            continue
        if job[0] == 'strings':
            with open(job[1], 'w', encoding='utf-8') as f:
                f.write('id,text\n')
                f.write(''.join('%d,%s\n' % (skill_name_id(k), skill_name(k)) for k in range(1, 400)))
                # The skill tooltip's type labels of the type-6 variant sit
                # in a string block the interface content does not fill.
                f.write('92312,Elite Variant\n92313,Variant\n')
        elif job[0] == 'effects':
            out.extend(effects(job[1], int(job[2])))
        elif job[0] == 'layout':
            n = int(job[1])
            r = layout(n, *(float(v) for v in job[2:8]))
            out.extend(' '.join('%.3f' % v for v in row) for row in r)
    sys.stdout.write(''.join(line + '\n' for line in out))


if __name__ == '__main__':
    main()
