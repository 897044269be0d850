#!/usr/bin/env python3
"""A model of the terrain's task scheduler, written from its description.

Five first-in first-out lists (0 Build, 1 Predecimate, 2 Decimate, 3 Light,
4 Texture) of tasks with keys. The current list is the non-empty list with
the smallest head key (the lower number on a tie); after its head is
finished or cancelled and it no longer starts with the current key, the
next list after it whose head has the current key becomes current, or the
choice is made afresh.

Reads operations from standard input, one a line, and prints what the
scheduler ran:
    S                    a new, empty scheduler
    A kind key cx cy     add a task (kind 0, 1, 3, 4)
    D key                add a Decimate task
    C list cx cy         cancel the list's tasks of a chunk
    F list               finish the list's head (the list is not empty)
    R budget             run: repeatedly take the current list's head, pay its
                         cost from the budget (stop when it cannot) and
                         finish it; prints "R" and "list:cx:cy:key" of each
Costs: Build 970, Predecimate 45, Decimate min((s * 1433 + 204800) >> 10,
1000) with s = key * 97 % 1500, Light 1000, Texture min(cy + 100, 1000).
After each operation it prints "= current key pending".
"""
import sys

NONE = 5


class Scheduler:
    def __init__(self):
        self.lists = [[] for _ in range(5)]
        self.current = NONE
        self.key = 0

    def pending(self):
        return sum(len(l) for l in self.lists)

    def choose(self):
        if self.pending() == 0:
            self.current = NONE
            return
        best = min((l[0][0], i) for i, l in enumerate(self.lists) if l)
        self.key, self.current = best

    def move_on(self):
        for i in range(self.current + 1, 5):
            if self.lists[i] and self.lists[i][0][0] == self.key:
                self.current = i
                return
        self.choose()

    def left_key(self, i):
        return not self.lists[i] or self.lists[i][0][0] != self.key

    def next_key(self):
        if self.pending() and self.current == NONE:
            self.choose()
        return self.key

    def finish(self, i):
        self.lists[i].pop(0)
        if i == self.current and self.left_key(i):
            self.move_on()

    def cancel(self, i, cx, cy):
        self.lists[i] = [t for t in self.lists[i] if (t[1], t[2]) != (cx, cy)]
        if i == self.current and self.left_key(i):
            self.move_on()


def cost(i, task):
    key, cx, cy = task
    if i == 0:
        return 970
    if i == 1:
        return 45
    if i == 2:
        s = key * 97 % 1500
        return min((s * 1433 + 204800) >> 10, 1000)
    if i == 3:
        return 1000
    return min(cy + 100, 1000)


def main():
    s = Scheduler()
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        op, a = w[0], [int(x) for x in w[1:]]
        if op == 'S':
            s = Scheduler()
        elif op == 'A':
            s.lists[a[0]].append((a[1], a[2], a[3]))
        elif op == 'D':
            s.lists[2].append((a[0], 0, 0))
        elif op == 'C':
            s.cancel(a[0], a[1], a[2])
        elif op == 'F':
            if not s.lists[a[0]]:
                # The program had a task here that the model has not.
                out.append('! list %d is empty' % a[0])
                continue
            s.finish(a[0])
        elif op == 'R':
            budget = a[0]
            ran = []
            while s.pending():
                s.next_key()
                i = s.current
                task = s.lists[i][0]
                c = cost(i, task)
                if budget < c:
                    break
                budget -= c
                ran.append('%d:%d:%d:%d' % (i, task[1], task[2], task[0]))
                s.finish(i)
            out.append('R' + ''.join(' ' + r for r in ran))
        out.append('= %d %d %d' % (s.current, s.key, s.pending()))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
