"""A model of a scripted minute of play with the avatar selection, target
cycling, flag markers, a beam ghost and projectiles with streaks.

Reads a JSON script on stdin and writes, one line a frame, what the frame
shows: the selection records broadcast, ring overlays created and closed,
ghost, projectile and streak models drawn, and impact sounds.

The timing arithmetic that the client does in single precision (trigger due
times, projectile and streak clocks, alpha fades) is done here in float32 as
well, so that boundaries fall on the same frames.
"""
import json
import math
import sys

import numpy as np

F = np.float32


def cycle_score(chars, own, agent):
    """Score of a candidate from the controlled avatar, or None if refused."""
    ox, oy, oangle = own
    x, y = chars[agent]['pos']
    a = math.atan2(y - oy, x - ox) % (2 * math.pi)
    d = oangle - a
    if d < 0:
        d += 2 * math.pi
    if d > math.pi:
        d = 2 * math.pi - d
    score = d * 3.1830988 + math.hypot(x - ox, y - oy)
    return None if score > 4500 else score


class Selection:
    def __init__(self, chars, own_id):
        self.chars = chars
        self.own_id = own_id
        self.first = 0
        self.second = 0
        self.records = []
        self.created = 0
        self.closed = 0
        self.ring = {}          # agent -> ring open
        self.visited = []
        self.current = None
        self.mask = None

    def set(self, first, second):
        if first == self.first and second == self.second:
            return
        old_cur = self.first or self.second
        new_cur = first or second
        if old_cur != new_cur:
            if old_cur:
                if self.ring.pop(old_cur, False):
                    self.closed += 1
            if new_cur:
                self.ring[new_cur] = True
                self.created += 1
        self.records.append([new_cur, int(old_cur != new_cur), second, int(second != self.second), first,
                             int(first != self.first)])
        self.first, self.second = first, second

    def accepted(self, agent):
        return self.chars[agent]['category'] in self.mask_categories()

    def mask_categories(self):
        bits = {1: 0x1, 2: 0x2, 3: 0x8, 4: 0x10, 5: 0x40, 6: 0x80}
        return {c for c, b in bits.items() if self.mask & b}

    def candidates(self):
        own = self.chars[self.own_id]
        ref = (own['pos'][0], own['pos'][1], own['facing'] % (2 * math.pi))
        out = []
        for agent in sorted(self.chars):       # table order
            if agent == self.own_id or not self.accepted(agent):
                continue
            s = cycle_score(self.chars, ref, agent)
            if s is not None:
                out.append((agent, s))
        return out

    def step(self, kind, mask):
        if mask != self.mask or kind == 'nearest':
            self.mask, self.current, self.visited = mask, None, []
        cands = dict(self.candidates())
        order = [a for a, _ in self.candidates()]
        if kind == 'nearest':
            best = None
            for a in order:
                if best is None or cands[a] < cands[best]:
                    best = a
            if best is not None:
                self.current = best
                self.visited.append(best)
        elif kind == 'next':
            found = None
            if self.current in self.visited:
                i = self.visited.index(self.current) + 1
                while i < len(self.visited):
                    if self.visited[i] in cands:
                        found = self.visited[i]
                        break
                    del self.visited[i]
            if found is None:
                best = None
                for a in order:
                    if a not in self.visited and (best is None or cands[a] <= cands[best]):
                        best = a
                if best is not None:
                    self.visited.append(best)
                    found = best
                elif self.current is not None and self.visited:
                    self.visited = [a for a in self.visited if a in cands]
                    if self.visited:
                        found = self.visited.pop(0)
                        self.visited.append(found)
            self.current = found
        else:                                   # previous
            found = None
            if self.current in self.visited:
                i = self.visited.index(self.current) - 1
                while i >= 0:
                    if self.visited[i] in cands:
                        found = self.visited[i]
                        break
                    del self.visited[i]
                    i -= 1
            if found is None:
                best, best_score = None, 0.0
                for a in order:
                    if a not in self.visited and cands[a] >= best_score:
                        best, best_score = a, cands[a]
                if best is not None:
                    self.visited.insert(0, best)
                    found = best
                elif self.current is not None and self.visited:
                    self.visited = [a for a in self.visited if a in cands]
                    if self.visited:
                        found = self.visited.pop()
                        self.visited.insert(0, found)
            self.current = found
        self.set(self.current or 0, self.second)


class Streak:
    def __init__(self, row, duration):
        self.segments = row['segments']
        self.alpha = row['alpha']
        self.rate = F(F(self.segments) / F(duration))
        self.loss = F(F(self.alpha) / F(row['fade']))
        self.age = F(0)
        self.emitted = 0
        self.slots = []         # alpha of each segment's new ends
        self.last = -1

    def update(self, dt):
        free = []
        finished = True
        if self.slots:
            fade = int(math.floor(float(F(dt) * self.loss) + 0.5))
            for i, a in enumerate(self.slots):
                self.slots[i] = max(0, a - fade)
                if self.slots[i] > 0:
                    finished = False
                else:
                    free.append(i)
                    if self.last == i:
                        self.last = -1
        if self.emitted == 0:
            finished = False
        self.age = F(self.age + F(dt))
        due = int(math.floor(min(float(F(self.age * self.rate)), float(self.segments))))
        if self.emitted < due:
            finished = False
            k = due - self.emitted
            step = F(1) / F(k)
            for j in range(1, k + 1):
                d = 1.0 if j == k else float(F(F(j) * step))
                prev = self.slots[self.last] if self.last >= 0 else self.alpha
                a = self.alpha if d == 1.0 else int(math.floor(float(F(F(d) * F(self.alpha - prev) + F(prev))) + 0.5))
                if free:
                    index = free.pop(0)
                    self.slots[index] = a
                else:
                    self.slots.append(a)
                    index = len(self.slots) - 1
                self.last = index
                self.emitted += 1
        return finished


def main():
    script = json.load(sys.stdin)
    dt = F(script['dt'])
    chars = {int(k): v for k, v in script['chars'].items()}
    sel = Selection(chars, script['own'])
    events = {}
    for e in script['events']:
        events.setdefault(e['frame'], []).append(e)
    clock = 0.0                 # the trigger clock (double, compared in float)
    ghosts = []                 # [kind, due or None]
    flags = {}
    projectiles = []            # [T, elapsed, streak kind]
    streaks = []
    out = []
    for frame in range(1, script['frames'] + 1):
        created0, closed0, records0 = sel.created, sel.closed, len(sel.records)
        for e in events.get(frame, []):
            what = e['what']
            if what == 'pick':
                hit = None
                for agent in sorted(chars):
                    if chars[agent]['category'] == 3 and math.hypot(chars[agent]['pos'][0] - e['x'],
                                                                   chars[agent]['pos'][1] - e['y']) < 1:
                        hit = agent
                sel.set(hit or 0, sel.second)
            elif what in ('nearest', 'next', 'previous'):
                sel.step(what, e['mask'])
            elif what == 'clear':
                sel.set(0, sel.second)
            elif what == 'flag':
                if e['n'] in flags:
                    ghosts.remove(flags.pop(e['n']))
                g = ['flag', None]
                ghosts.append(g)
                flags[e['n']] = g
            elif what == 'unflag':
                if e['n'] in flags:
                    ghosts.remove(flags.pop(e['n']))
            elif what == 'beam':
                ghosts.append(['beam', float(F(clock)) + float(F(e['duration']))])
            elif what == 'projectile':
                projectiles.append([F(e['time']), F(0), e['streak']])
        clock += float(dt)
        now = float(F(clock))
        ghosts = [g for g in ghosts if g[1] is None or float(F(g[1])) > now]
        drawn_projectiles = sounds = 0
        alive = []
        for p in projectiles:
            first = p[1] == 0
            p[1] = F(p[1] + dt)
            if p[1] <= p[0]:
                drawn_projectiles += 1
                if first and p[2]:
                    remaining = max(F(0), F(p[0] - p[1]))
                    if remaining > 0:
                        streaks.append(Streak(script['streakRows'][str(p[2])], remaining))
                alive.append(p)
            elif float(p[1] - p[0]) < 1.0:
                sounds += 1
        projectiles = alive
        kept = []
        for s in streaks:
            if not s.update(dt):
                kept.append(s)
        streaks = kept
        out.append({'records': sel.records[records0:], 'created': sel.created - created0,
                    'closed': sel.closed - closed0, 'ghosts': len(ghosts), 'projectiles': drawn_projectiles,
                    'streaks': len(streaks), 'sounds': sounds})
    for o in out:
        print(json.dumps(o, separators=(',', ':')))


if __name__ == '__main__':
    main()
