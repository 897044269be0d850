"""Model of a character avatar's animation control, written from the action
table, the movement tables and the end-of-sequence rules: from the frames'
velocities, facings and turn flags and the scripted events it names every
sequence started (frame, key, index, duration, restart), every hit blend and
the end of the death. Single-precision steps are rounded as the client's
are. Reads the test's lines on stdin and prints its own."""
import math
import struct
import sys

N = 0xffffffff
# Action table words 0 (group), 2 (priority), 4 (held flags), 7 (sequence flags).
ACTIONS = [
    (0x33e48df5, 0, 0, 0), (0x33e48d3c, 0, 0, 0), (0x33e46f23, 0, 0, 0), (0x3712868a, 1, 0, 0),
    (0x372f7bdc, 10, 0, 4), (0x370d234d, 10, 0, 4), (0x33e46e31, 10, 0, 4), (0x37128598, 11, 0, 4),
    (0x31b7057b, 18, 0, 4), (0x372f7cce, 18, 0, 4), (0x300025fb, 18, 0, 4), (0x370d243f, 18, 0, 4),
    (0xfffffffd, 20, 2, 4), (0xfffffffd, 20, 2, 0), (0x3001ce8e, 30, 0, 4), (0x30022d0d, 30, 0, 4),
    (0x33bbd495, 30, 0, 4), (0x365be353, 40, 8, 0), (0x337428c9, 40, 8, 0), (0x3712c1c2, 40, 8, 0),
    (0x372c6088, 40, 8, 0), (0x365bd0e4, 40, 8, 0), (0x37136d6f, 40, 8, 0), (0x372d0c35, 40, 8, 0),
    (0x365bea51, 40, 8, 0), (0x304ed229, 40, 8, 0), (0x304fef53, 40, 8, 0), (0x371386dc, 40, 8, 0),
    (0x372d25a2, 40, 8, 0), (0x35a3bf31, 40, 8, 0), (0x365bf223, 40, 8, 0), (0x36ff1a97, 40, 8, 0),
    (0x304fef10, 40, 8, 0), (0x35b1c59c, 50, 0, 4), (0x33d7112b, 50, 0x400, 4), (0x3712868a, 110, 0, 0),
    (0x30321b82, 110, 1, 0), (0x3158bd67, 110, 1, 0), (0x36557af2, 110, 1, 0), (0x3719e6e0, 110, 1, 0),
    (0x305ea15b, 110, 0, 0), (0x337c96c1, 120, 0, 4), (0x3001dcfe, 120, 0, 4), (0x3011e7b1, 120, 0, 4),
    (0x34d2901f, 120, 0, 4), (0xfffffffc, 120, 0, 4), (0x34249693, 120, 1, 4), (0x35621277, 120, 1, 4),
    (0x30398267, 120, 1, 4), (0x3160244c, 120, 1, 4), (0x305009be, 120, 1, 4), (0x3176aba3, 120, 1, 4),
    (0x37306e37, 120, 1, 4), (0x338019b5, 180, 0, 4), (0x36738a6d, 180, 0, 4), (0x338019b5, 200, 0x410, 4),
    (0x3001eff5, 201, 0x410, 4), (0x33e47bf0, 200, 0x410, 0), (0x33d7112b, 201, 0x410, 4),
    (0xfffffffe, 300, 0, 4), (0xfffffffe, 300, 0, 0), (0x30213bc4, 500, 0, 7), (0x30213bc4, 500, 0x400, 4),
]
# Movement tables by octant: C (speed at least 150, not engaged) and E (slower).
TABLE_C = [24, 28, 26, 20, 18, 19, 25, 27]
TABLE_E = [17, 17, 17, 20, 18, 19, 17, 17]
LETTER_U = ord('u') - ord('a') - 1   # 19: after j
TURN_UP, TURN_DOWN = 0x2000, 0x4000


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def key_of(group):
    return (23 * group + LETTER_U - 0x20000000) & 0xffffffff


class Avatar:
    def __init__(self, seqs):
        self.seqs = seqs
        self.first = {}
        for i, (k, _) in enumerate(seqs):
            self.first.setdefault(k, i)
        self.cur = 63
        self.index = -1
        self.key = N
        self.length = 1.0
        self.loops = False
        self.held = 0
        self.pending = False
        self.restart = False
        self.dead = False
        self.death_pending = False
        self.end_due = None
        self.end_action = None
        self.motion = (0.0, 0.0, 1.0, 0.0, 0)
        self.out = []

    def prio(self, a):
        return ACTIONS[a][1] if a < 63 else 0

    def start(self, key, index):
        self.pending = True
        if index != self.index or not self.loops:
            self.restart = True
        self.length = self.seqs[index][1] if index >= 0 else 1.0
        self.index, self.key = index, key

    def play(self, a):
        group = ACTIONS[a][0]
        key = key_of(group) if group < 0xfffffffc else N
        index = self.first.get(key, -1)
        if index < 0:
            key = N
        self.held = ACTIONS[a][2]
        self.cur = a
        self.start(key, index)

    def move_action(self):
        vx, vy, fx, fy, flags = self.motion
        if vx == 0 and vy == 0:
            if flags & TURN_UP:
                return 31
            if flags & TURN_DOWN:
                return 32
            return 63
        speed2 = f32(f32(vx * vx) + f32(vy * vy))
        length = f32(math.sqrt(speed2))
        ux, uy = f32(vx / length), f32(vy / length)
        d = f32(f32(ux * fx) + f32(uy * fy))
        c = f32(f32(ux * fy) - f32(fx * uy))
        hi, lo = f32(0.92388), f32(0.382683)
        if d > hi:
            octant = 0
        elif d < -hi:
            octant = 4
        elif c >= 0:
            octant = 7 if d > lo else 6 if d > -lo else 5
        else:
            octant = 1 if d > lo else 2 if d > -lo else 3
        return (TABLE_C if speed2 >= 22500.0 else TABLE_E)[octant]

    def idle(self):
        return 61 if self.dead else 2

    def base(self):
        if self.dead:
            return 61
        m = self.move_action()
        return self.idle() if m == 63 else m

    def end_of_sequence(self, a, frame):
        if a <= 2:
            self.play(a)
        elif 17 <= a <= 20 or 24 <= a <= 30:
            self.start(self.key, self.index)
        elif a == 34:
            self.play(self.base())
        elif a == 62:
            self.out.append('deathend %d' % frame)

    def move_step(self):
        m = self.move_action()
        if m == 63:
            if self.held & 8:
                self.play(self.idle())
        elif m != self.cur and self.prio(m) >= self.prio(self.cur):
            self.play(m)


def main():
    seqs, frames, events = [], [], {}
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == 'seq':
            seqs.append((int(w[1]), f32(float(w[2]))))
        elif w[0] == 'frame':
            frames.append((float(w[2]), float(w[3]), float(w[4]), float(w[5]), int(w[6])))
        elif w[0] == 'event':
            events.setdefault(int(w[1]), []).append(w[2])
    av = Avatar(seqs)
    av.play(av.idle())
    dt = f32(0.032)
    clock = 0.0
    for n, motion in enumerate(frames):
        for e in events.get(n, []):
            if e == 'hit' and not av.dead:
                av.out.append('blend %d %d' % (n, av.first[key_of(ACTIONS[53][0])]))
            elif e == 'death':
                av.death_pending = True
            elif e == 'resurrect':
                av.dead = False
                av.death_pending = False
                av.play(34)
        clock += dt
        if av.end_due is not None and av.end_due <= f32(clock):
            a, av.end_due = av.end_action, None
            av.end_of_sequence(a, n)
        av.motion = motion
        if av.death_pending:
            av.death_pending = False
            av.dead = True
            av.play(62)
        av.move_step()
        if av.pending:
            av.out.append('start %d %d %d %.9g %d' % (n, av.key, av.index, av.length, 1 if av.restart else 0))
            av.loops = not (ACTIONS[av.cur][3] & 4)
            av.end_due = f32(clock + av.length)
            av.end_action = av.cur
            av.pending = av.restart = False
    print('\n'.join(av.out))


if __name__ == '__main__':
    main()
