#!/usr/bin/env python3
"""A model of the terrain update, written from its description: the camera
window that follows the camera, the chunks it queues and releases, their
classification, the view review and the budgeted task loop with the steps of
every list, on top of the scheduler model (trn_task_model.py).

The work of the other terrain modules is what the tests' recording seams do:
a chunk is "changed" while new (its predecimation lists it), its decimation
clears TRN_CHUNK_ALL_SIDES and records an edge towards its east neighbour,
and the texture states cost 300, 200, 1000 and 265 (a cells chunk skips the
last two) and 500 for the material. Leaf counts stay 1.

Input, one a line:
    T columns rows x0 y0 x1 y1 radius preference-budget texture-detail
    F x y run            one frame: the camera position and the run flag
Output: one line per frame, the events of that frame in order: steps
"list.step@cx,cy=cost", swaps "w cx,cy", released rectangles
"r x0,y0,x1,y1", stopped texturing "s cx,cy". Arithmetic on positions is in
32-bit floats, as the program does it.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trn_task_model import Scheduler  # noqa: E402

f32 = np.float32

NEAR_PENDING, LOD_LISTED, INDEX_LISTED, SWAP_LISTED = 0x1, 0x2, 0x4, 0x8
BUILT, BUILDING, LIGHTING, TEXTURING = 0x10, 0x20, 0x40, 0x80
ANALYSE, ALL_SIDES, CHANGED, CELLS, NEAR = 0x200, 0x800, 0x1000, 0x2000, 0x4000
BQ, LQ, PQ, TQ = 0x20000, 0x40000, 0x80000, 0x100000
QUEUED = BQ | LQ | PQ | TQ
BUILD, PRE, DEC, LIGHT, TEX = range(5)
NO_KEY = 0xffffffff
V_NEAR, V_SUSPENDED, V_CHANGED, V_KEEP = 1, 2, 4, 8
QUADRANTS = [[(-1, -1), (0, -1), (-1, 0), (0, 0)], [(0, -1), (1, -1), (1, 0), (0, 0)],
             [(-1, 0), (-1, 1), (0, 1), (0, 0)], [(1, 0), (0, 1), (1, 1), (0, 0)]]
TEX_COST = [0, 300, 200, 1000, 265]


class Chunk:
    def __init__(self):
        self.flags = ANALYSE | ALL_SIDES
        self.level = -1
        self.applied = -1
        self.nb = [None] * 4       # coordinates of linked built neighbours
        self.x = self.y = f32(0)
        self.cx = self.cy = 0


class Update:
    def __init__(self, cols, rows, rect, radius, pref, detail):
        self.cols, self.rows = cols, rows
        self.x0, self.y0, self.x1, self.y1 = (f32(v) for v in rect)
        self.radius, self.pref, self.detail = radius, pref, detail
        self.s = Scheduler()
        self.chunks = {}
        self.window = (0, 0, 0, 0)
        self.gen = 0
        self.move = 3
        self.camera = [f32(-50000), f32(50000), f32(0)]
        self.cchunk = [None, None]
        self.ccell = [None, None]
        self.flags = 0
        self.swap, self.index, self.edges, self.changed = [], [], [], []
        self.r0 = self.r1 = self.r2 = 0
        self.last_key = NO_KEY
        self.events = []

    # -- helpers --------------------------------------------------------------
    def built(self, c):
        return c is not None and c.flags & BUILT

    def rec(self, cx, cy):
        return self.chunks.get((cx, cy))

    def add(self, c, cx, cy, kind, flag):
        if c.flags & flag:
            return
        c.flags |= flag
        self.s.lists[kind].append([self.gen, cx, cy, 0])

    def add_decimate(self):
        self.s.lists[DEC].append([self.gen, 0, 0, 0])

    def queue_build(self, c, cx, cy, extra):
        if c.flags & BQ:
            return False
        c.flags |= extra
        self.add(c, cx, cy, BUILD, BQ)
        self.add(c, cx, cy, PRE, PQ)
        self.add(c, cx, cy, TEX, TQ)
        return True

    def pay(self, cost, budget):
        return budget[0] >= cost

    def paid(self, lst, step, cx, cy, cost, budget):
        budget[0] -= cost
        self.events.append('%d.%d@%d,%d=%d' % (lst, step, cx, cy, cost))

    def list_for(self, lst, c, flag):
        if not self.built(c) or c.flags & flag:
            return
        c.flags |= flag
        lst.append((c.cx, c.cy))

    def swap_listed(self):
        for cx, cy in self.swap:
            c = self.rec(cx, cy)
            assert c is not None and c.flags & SWAP_LISTED
            c.flags &= ~SWAP_LISTED
            self.events.append('w %d,%d' % (cx, cy))
        self.swap = []

    # -- queueing and release ---------------------------------------------------
    def queue_entering(self, r, flags):
        anything = False
        for cy in range(r[1], r[3]):
            for cx in range(r[0], r[2]):
                c = self.chunks.setdefault((cx, cy), Chunk())
                if c.flags & BQ:
                    continue
                self.queue_build(c, cx, cy, ANALYSE if flags & 1 else 0)
                if flags & 2:
                    self.add(c, cx, cy, LIGHT, LQ)
                anything = True
        if anything:
            self.add_decimate()

    def release(self, r):
        budget = [5000000]
        while self.s.current == DEC:
            if not self.step(DEC, budget):
                break
        self.events.append('r %d,%d,%d,%d' % r)
        for cy in range(r[1], r[3]):
            for cx in range(r[0], r[2]):
                c = self.rec(cx, cy)
                if c is None:
                    continue
                if c.flags & BUILDING:
                    assert self.s.lists[BUILD][0][1:3] == [cx, cy]
                    self.s.finish(BUILD)
                    c.flags &= ~BUILDING
                elif c.flags & TEXTURING:
                    self.events.append('s %d,%d' % (cx, cy))
                    assert self.s.lists[TEX][0][1:3] == [cx, cy]
                    self.s.finish(TEX)
                    c.flags &= ~TEXTURING
                for kind, flag in ((BUILD, BQ), (PRE, PQ), (LIGHT, LQ), (TEX, TQ)):
                    if c.flags & flag:
                        self.s.cancel(kind, cx, cy)
                c.flags &= ~QUEUED
                if c.flags & SWAP_LISTED:
                    self.swap.remove((cx, cy))
                    c.flags &= ~SWAP_LISTED
                for side, n in enumerate(c.nb):
                    m = self.rec(*n) if n else None
                    if m is not None and m.nb[side ^ 1] == (cx, cy):
                        m.nb[side ^ 1] = None
                del self.chunks[(cx, cy)]

    # -- the window --------------------------------------------------------------
    def window_for(self):
        r = self.radius
        x0 = max(0, self.cchunk[0] - r)
        y0 = max(0, self.cchunk[1] - r)
        x1 = min(self.cols, self.cchunk[0] + r + 1)
        y1 = min(self.rows, self.cchunk[1] + r + 1)
        if x0 >= x1 or y0 >= y1:
            return (0, 0, 0, 0)
        return (x0, y0, x1, y1)

    @staticmethod
    def empty(r):
        return r[0] >= r[2] or r[1] >= r[3]

    @staticmethod
    def difference(a, b):
        """The parts of a outside b: left and right columns over a's rows, then
        the rows above and below within the shared columns."""
        parts = []
        if b[0] > a[0]:
            parts.append((a[0], a[1], b[0], a[3]))
        if b[2] < a[2]:
            parts.append((b[2], a[1], a[2], a[3]))
        x0, x1 = max(a[0], b[0]), min(a[2], b[2])
        if b[1] > a[1]:
            parts.append((x0, a[1], x1, b[1]))
        if b[3] < a[3]:
            parts.append((x0, b[3], x1, a[3]))
        return parts

    def move_window(self):
        old, new = self.window, self.window_for()
        if old == new:
            return
        overlap = (not self.empty(old) and not self.empty(new) and old[0] < new[2] and new[0] < old[2]
                   and old[1] < new[3] and new[1] < old[3])
        if not overlap:
            if not self.empty(old):
                self.release(old)
            self.window = new
            if not self.empty(new):
                self.queue_entering(new, 0)
            return
        for part in self.difference(old, new):
            self.release(part)
        self.window = new
        for part in self.difference(new, old):
            self.queue_entering(part, 0)

    # -- classification and review ------------------------------------------------
    def classify(self, c, cam):
        dx = max(f32(0), c.x - cam[0], cam[0] - (c.x + f32(3072)))
        dy = max(f32(0), (c.y - f32(3072)) - cam[1], cam[1] - c.y)
        d = max(dx, dy)
        level = 0
        if d != 0:
            near = f32(1535.6929) if self.detail <= 1 else f32(3071.6929)
            beyond = max(f32(0), f32(d - near)) * f32(0.00032552084)
            level = int(min(3.0, math.ceil(float(f32(beyond)))))
        prev, c.level = c.level, level
        was_near = bool(c.flags & NEAR)
        nearflags = NEAR | CELLS | NEAR_PENDING
        if self.detail <= 1:
            c.flags &= ~nearflags
            if level == 0:
                c.flags |= NEAR
            return 2 if level != prev else 0
        if level == 0:
            if not c.flags & CELLS:
                c.flags |= NEAR_PENDING
            c.flags |= NEAR | CELLS
            return 0 if was_near else 1
        c.flags &= ~nearflags
        return 1 if was_near else (2 if level != prev else 0)

    def review(self):
        self.flags &= ~V_CHANGED
        any_built = False
        w = self.window
        for cy in range(w[1], w[3]):
            for cx in range(w[0], w[2]):
                c = self.rec(cx, cy)
                if not self.built(c):
                    continue
                any_built = True
                result = self.classify(c, self.camera)
                if result == 1 and not c.flags & BQ:
                    self.queue_build(c, cx, cy, 0)
                elif result == 2:
                    self.add(c, cx, cy, TEX, TQ)
                self.add(c, cx, cy, PRE, PQ)
        if any_built:
            self.add_decimate()

    # -- steps -------------------------------------------------------------------
    def link(self, c, cx, cy):
        for side, (dx, dy) in enumerate(((-1, 0), (1, 0), (0, -1), (0, 1))):
            nx, ny = cx + dx, cy + dy
            inside = 0 <= nx < self.cols and 0 <= ny < self.rows
            n = self.rec(nx, ny) if inside else None
            if self.built(n):
                c.nb[side] = (nx, ny)
                n.nb[side ^ 1] = (cx, cy)
            else:
                c.nb[side] = None

    def step(self, lst, budget):
        task = self.s.lists[lst][0]
        key, cx, cy, step = task
        c = self.rec(cx, cy)
        if lst == BUILD:
            assert c is not None
            cells = bool(c.flags & CELLS)
            if step == 0:
                cost = 1000 if cells else 120
                if not self.pay(cost, budget):
                    return False
                self.paid(BUILD, 0, cx, cy, cost, budget)
                if not c.flags & BUILT:
                    c.cx, c.cy = cx, cy
                    c.x = f32(self.x0 + f32(3072) * f32(cx))
                    c.y = f32(self.y1 - f32(3072) * f32(cy))
                    self.link(c, cx, cy)
                    self.classify(c, self.camera)
                    c.flags |= BUILT
                c.flags = (c.flags & ~BQ) | BUILDING
                task[3] = 1
                return True
            analyse = bool(c.flags & ANALYSE)
            cost = (1000 if cells else 970) if analyse else (130 if cells else 100)
            if not self.pay(cost, budget):
                return False
            self.paid(BUILD, 1, cx, cy, cost, budget)
            c.flags &= ~ANALYSE
            c.flags = (c.flags | CHANGED) & ~BUILDING
            self.list_for(self.swap, c, SWAP_LISTED)
            self.s.finish(BUILD)
            return True
        if lst == PRE:
            if not self.pay(45, budget):
                return False
            self.paid(PRE, 0, cx, cy, 45, budget)
            if self.built(c):
                c.flags &= ~PQ
                if c.flags & (CHANGED | ALL_SIDES) and not c.flags & LOD_LISTED:
                    c.flags = (c.flags | LOD_LISTED) & ~CHANGED
                    self.changed.append((cx, cy))
            self.s.finish(PRE)
            return True
        if lst == DEC:
            if step == 0:
                while self.r0 < len(self.changed):
                    px, py = self.changed[self.r0]
                    d = self.rec(px, py)
                    if self.built(d):
                        cost = min((1 * 1433 + 204800) >> 10, 1000)
                        if not self.pay(cost, budget):
                            return False
                        self.paid(DEC, 0, px, py, cost, budget)
                        d.flags &= ~ALL_SIDES
                        if d.nb[1] is not None:
                            self.edges.append((px, py, 1))
                        self.list_for(self.index, d, INDEX_LISTED)
                        self.list_for(self.swap, d, SWAP_LISTED)
                    self.r0 += 1
                task[3] = 1 if self.edges else 2
                return True
            if step == 1:
                while self.r1 < len(self.edges):
                    px, py, side = self.edges[self.r1]
                    d = self.rec(px, py)
                    n = self.rec(*d.nb[side]) if self.built(d) and d.nb[side] is not None else None
                    if self.built(n):
                        if not self.pay(5, budget):
                            return False
                        self.paid(DEC, 1, px, py, 5, budget)
                        self.list_for(self.index, n, INDEX_LISTED)
                        self.list_for(self.swap, n, SWAP_LISTED)
                    self.r1 += 1
                task[3] = 2
                return True
            while self.r2 < len(self.index):
                px, py = self.index[self.r2]
                d = self.rec(px, py)
                if self.built(d):
                    if not self.pay(101, budget):
                        return False
                    self.paid(DEC, 2, px, py, 101, budget)
                self.r2 += 1
            self.s.finish(DEC)
            for px, py in self.index:
                d = self.rec(px, py)
                if d is not None:
                    d.flags &= ~INDEX_LISTED
            for px, py in self.changed:
                d = self.rec(px, py)
                if d is not None:
                    d.flags &= ~LOD_LISTED
            self.changed, self.edges, self.index = [], [], []
            self.r0 = self.r1 = self.r2 = 0
            return True
        if lst == LIGHT:
            if not self.pay(1000, budget):
                return False
            self.paid(LIGHT, 0, cx, cy, 1000, budget)
            if self.built(c):
                c.flags &= ~LQ
            self.s.finish(LIGHT)
            return True
        # Texture.
        if step == 0:
            if not self.built(c):
                self.s.finish(TEX)
                return True
            c.applied = c.level
            c.flags = (c.flags & ~TQ) | TEXTURING
            self.paid(TEX, 0, cx, cy, 0, budget)
            task[3] = 1
            return True
        if step <= 4:
            cost = TEX_COST[step]
            if not self.pay(cost, budget):
                return False
            self.paid(TEX, step, cx, cy, cost, budget)
            task[3] = 5 if step == 2 and c.flags & CELLS else step + 1
            return True
        assert step == 5
        if not self.pay(500, budget):
            return False
        self.paid(TEX, 5, cx, cy, 500, budget)
        self.list_for(self.swap, c, SWAP_LISTED)
        c.flags &= ~TEXTURING
        self.s.finish(TEX)
        return True

    # -- the loop and the frame ------------------------------------------------------
    def run(self, given):
        if self.flags & V_SUSPENDED:
            return
        if self.s.pending() == 0:
            if self.flags & V_CHANGED:
                self.review()
            if self.s.pending() == 0:
                return
        budget = [(given if given else max(self.pref, self.move)) * 1000]
        self.move = 3 if self.move == 5000 else max(3, self.move - 1)
        if budget[0] <= 0:
            return
        ok = True
        while ok and budget[0] >= 1:
            key = self.s.next_key()
            if key != self.last_key:
                self.swap_listed()
                self.last_key = key
                if self.flags & V_CHANGED:
                    self.review()
            ok = self.step(self.s.current, budget)
            if self.s.pending() == 0:
                self.swap_listed()
                self.gen = 0
                self.last_key = NO_KEY
                break

    def near_pending(self, cell_x, cell_y):
        q = (cell_x & 1) + 2 * (cell_y & 1)
        for dx, dy in QUADRANTS[q]:
            cx, cy = (cell_x >> 1) + dx, (cell_y >> 1) + dy
            if 0 <= cx < self.cols and 0 <= cy < self.rows:
                c = self.rec(cx, cy)
                if c is not None and c.flags & NEAR_PENDING:
                    return True
        return False

    def frame(self, x, y, run):
        x, y = f32(x), f32(y)
        ox, oy = f32(x - self.x0), f32(self.y1 - y)
        cell = [math.floor(f32(ox / f32(1536))), math.floor(f32(oy / f32(1536)))]
        if self.near_pending(*cell):
            self.flags |= V_NEAR
        else:
            self.flags &= ~V_NEAR
        mx, my = f32(x - self.camera[0]), f32(y - self.camera[1])
        far = f32(f32(mx * mx) + f32(my * my)) > f32(0x240000)
        b = 5000 if far else (10 if self.flags & V_NEAR else 3)
        if self.flags & V_KEEP:
            self.move = max(self.move, b)
            self.flags &= ~V_KEEP
        else:
            self.move = b
        if run == 0:
            self.flags |= V_KEEP
        if cell != self.ccell:
            self.ccell = cell
            self.gen += 1
            chunk = [math.floor(f32(ox / f32(3072))), math.floor(f32(oy / f32(3072)))]
            if chunk != self.cchunk:
                self.cchunk = chunk
                self.move_window()
            self.flags |= V_CHANGED
        self.camera = [x, y, f32(0)]
        if run:
            self.run(0)


def main():
    model = None
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == 'T':
            cols, rows = int(w[1]), int(w[2])
            rect = [float(v) for v in w[3:7]]
            model = Update(cols, rows, rect, int(w[7]), int(w[8]), int(w[9]))
        elif w[0] == 'F':
            model.events = []
            model.frame(float(w[1]), float(w[2]), int(w[3]))
            out.append(' '.join(model.events))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
