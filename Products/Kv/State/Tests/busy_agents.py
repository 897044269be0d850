#!/usr/bin/env python3
"""busy_agents: the agents of the busy town as the game server drives them,
with a model of the server's agent table at every tenth time tick.

About 300 agents are created by message 21 (most standing, some walking),
time ticks 19 arrive every 100 ms, agents walk (30) and walk towards other
agents (31), turn (26), change flags (27), speeds (28) and speed factors (32,
followed by a move), stop (29), are placed (33), get server values (23),
and go (22) while new ones arrive (21); the stream ends with 23 for agent 0,
which removes every agent.

The model follows the client's agent motion rules in single precision, one
rounded operation at a time (every float here is rounded to 32 bits after
each operation), so that positions compare exactly: a move settles the
position at the server clock, takes the unit vector to the target times
speed x speed factor as velocity and ends floor(length x 1000 / speed) ms
later at the target; between changes a position is extrapolated from its
settling time. The agents never touch (their flags never carry the steering
bit), so no contact changes their paths.

    python3 busy_agents.py OUT_FILE [--seed N] [--agents N] [--seconds S]

writes OUT_FILE, one line each:
  msg CODE SLOT...          a message as the client's handler receives it:
                            the code, then 32-bit slots in decimal
  check CLOCK COUNT         the model at server clock CLOCK (after a tick),
                            followed by COUNT lines:
  at AGENT XBITS YBITS PLANE  an agent of the table and its position's bits
"""

import math
import random
import struct
import sys

RECT = (0.0, 0.0, 8000.0, 8000.0)     # the walkable rectangle
NO_TIME = 536870911
TICK = 100
FIRST = 2000                           # the first agent id


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


MS = f32(0.001)
BOUNDS = (f32(RECT[0] - 1024), f32(RECT[1] - 1024), f32(RECT[2] + 1024), f32(RECT[3] + 1024))


class Agent:
    def __init__(self, aid, x, y, plane, speed):
        self.id = aid
        self.x, self.y, self.plane = f32(x), f32(y), plane
        self.vx = self.vy = 0.0
        self.speed = f32(speed)
        self.factor = 1.0
        self.mode = 0
        self.move_end = 0
        self.state_time = 0
        self.final = None     # (x, y, plane) while moving

    # The client's rules, step by step ------------------------------------------------

    def extrapolate(self, t):
        dt = float(s32(t - self.state_time))
        x = f32(self.x + f32(f32(self.vx * MS) * dt))
        y = f32(self.y + f32(f32(self.vy * MS) * dt))
        return min(max(x, BOUNDS[0]), BOUNDS[2]), min(max(y, BOUNDS[1]), BOUNDS[3])

    def at(self, t):
        if self.move_end and s32(t - self.move_end) >= 0:
            return self.final[0], self.final[1]
        return self.extrapolate(t)

    def settle(self, c):
        if self.move_end:
            self.x, self.y = self.extrapolate(c)
        self.state_time = c

    def arrive_by(self, clock):
        if self.move_end and s32(clock - self.move_end) >= 0:
            self.x, self.y, self.plane = self.final
            self.vx = self.vy = 0.0
            self.final = None
            self.move_end = 0

    def start_move(self, target):
        self.settle(self.state_time_now)
        now = self.state_time
        dx, dy = f32(target[0] - self.x), f32(target[1] - self.y)
        len2 = f32(f32(dx * dx) + f32(dy * dy))
        if len2 > 1.0:
            s = f32(self.speed * self.factor)
            length = f32(math.sqrt(len2))
            ms = math.floor(f32(f32(length * 1000.0) / s)) if s > 0 else NO_TIME
            end = (now + int(min(ms, NO_TIME))) & 0xFFFFFFFF
            self.move_end = end or 1
            self.vx, self.vy = f32(f32(dx / length) * s), f32(f32(dy / length) * s)
        else:
            self.x, self.y, self.plane = target
            self.move_end = ((now + 1) & 0xFFFFFFFF) or 1
            self.vx = self.vy = 0.0

    def move_to(self, target, plane, clock):
        if plane != -1:
            self.plane = plane
        self.final = target
        self.state_time_now = clock
        self.start_move(target)

    def stop_at(self, p, clock):
        self.settle(clock)
        self.x, self.y, self.plane = p
        self.vx = self.vy = 0.0
        self.final = None
        self.move_end = 0


class Stream:
    def __init__(self, seed, count, seconds):
        self.rng = random.Random(seed)
        self.count = count
        self.seconds = seconds
        self.clock = 0x7FFFF000          # the session's first time reset, near the wrap
        self.agents = {}
        self.next_id = FIRST
        self.lines = []

    def send(self, code, slots):
        self.lines.append('msg %d %s' % (code, ' '.join(str(s & 0xFFFFFFFF) for s in slots)))

    def point(self):
        return f32(self.rng.uniform(RECT[0] + 100, RECT[2] - 100)), f32(self.rng.uniform(RECT[1] + 100, RECT[3] - 100))

    def create(self):
        aid = self.next_id
        self.next_id += 1
        x, y = self.point()
        a = Agent(aid, x, y, 0, 150.0 + self.rng.randrange(150))
        a.state_time = self.clock
        moving = self.rng.random() < 0.3
        slots = [aid, 0x100 + aid % 7, 1, 0, bits(a.x), bits(a.y), 0, bits(1.0), bits(0.0), 0,
                 bits(a.speed), bits(1.0), bits(20.0), 0x0101, bits(10.0)]
        if moving:
            tx, ty = self.point()
            a.move_to((tx, ty, 0), -1, self.clock)
            slots += [a.move_end, 0, self.clock, 0, bits(a.vx), bits(a.vy), bits(tx), bits(ty), 0, 0,
                      bits(tx), bits(ty), 0]
        else:
            # A standing agent's move fields hold what the server leaves there.
            slots += [0, 0, self.clock, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
        self.agents[aid] = a
        self.send(21, slots)

    def pick(self):
        return self.agents[self.rng.choice(sorted(self.agents))]

    def event(self):
        a = self.pick()
        roll = self.rng.random()
        c = self.clock
        if roll < 0.45:
            tx, ty = self.point()
            plane = a.plane
            a.move_to((tx, ty, 0), plane, c)
            self.send(30, [a.id, bits(tx), bits(ty), 0, plane])
        elif roll < 0.52:
            other = self.pick()
            tx, ty = self.point()
            a.move_to((tx, ty, 0), a.plane, c)
            self.send(31, [a.id, bits(tx), bits(ty), 0, a.plane, other.id])
        elif roll < 0.58:
            self.send(26, [a.id, bits(0.0), bits(1.0), self.rng.randint(0, 8)])
        elif roll < 0.62:
            if not a.move_end:
                self.send(27, [a.id, self.rng.choice((0, 4))])
        elif roll < 0.70:
            a.settle(c)
            a.speed = f32(100.0 + self.rng.randrange(250))
            if a.final is not None:
                a.move_to(a.final, -1, c)
            self.send(28, [a.id, bits(a.speed)])
        elif roll < 0.76:
            factor = f32(self.rng.choice((0.25, 0.5, 0.75, 1.0)))
            a.factor = factor
            self.send(32, [a.id, bits(factor), 0])
            if a.final is not None:
                a.move_to(a.final, -1, c)
            tx, ty = self.point()
            a.move_to((tx, ty, 0), a.plane, c)
            self.send(30, [a.id, bits(tx), bits(ty), 0, a.plane])
        elif roll < 0.80:
            a.settle(c)
            a.stop_at((a.x, a.y, a.plane), c)
            self.send(29, [a.id])
        elif roll < 0.85:
            x, y = self.point()
            if a.move_end:
                a.stop_at((x, y, 0), c)
            else:
                a.settle(c)
                a.x, a.y, a.plane = x, y, 0
            self.send(33, [a.id, bits(x), bits(y), 0])
        elif roll < 0.90:
            self.send(23, [a.id, self.rng.randrange(1000)])
        elif roll < 0.95:
            self.send(36, [a.id, self.rng.choice((0x0101, 0x0202, 0x0303))])
        elif len(self.agents) > 1:
            del self.agents[a.id]
            self.send(22, [a.id])
            self.create()

    def check(self):
        self.lines.append('check %d %d' % (self.clock, len(self.agents)))
        for aid in sorted(self.agents):
            x, y = self.agents[aid].at(self.clock)
            self.lines.append('at %d %d %d %d' % (aid, bits(x), bits(y), self.agents[aid].plane))

    def build(self):
        self.send(20, [self.clock])
        for _ in range(self.count):
            self.create()
        for tick in range(1, self.seconds * 1000 // TICK + 1):
            self.clock = (self.clock + TICK) & 0xFFFFFFFF
            for a in self.agents.values():
                a.arrive_by(self.clock)
            self.send(19, [TICK])
            if tick % 10 == 0:
                self.check()
            for _ in range(self.rng.randint(5, 15)):
                self.event()
        self.send(23, [0, 0])
        self.agents = {}
        self.send(19, [TICK])
        self.clock = (self.clock + TICK) & 0xFFFFFFFF
        self.check()


def main(argv):
    args = list(argv[1:])
    options = {'--seed': 1, '--agents': 300, '--seconds': 60}
    out = None
    while args:
        a = args.pop(0)
        if a in options and args:
            options[a] = int(args.pop(0))
        elif out is None and not a.startswith('--'):
            out = a
        else:
            print(__doc__, file=sys.stderr)
            return 2
    if out is None:
        print(__doc__, file=sys.stderr)
        return 2
    stream = Stream(options['--seed'], options['--agents'], options['--seconds'])
    stream.build()
    with open(out, 'w', encoding='ascii') as f:
        f.write('\n'.join(stream.lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
