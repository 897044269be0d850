#!/usr/bin/env python3
"""busy_world: the busy town's stream (Products/Kv/State/Tests/busy_town.py)
on a generated world (Tools/MapWorld.py, generate(2, 5)), with the agents
that show on it: character agents standing and walking inside the world's
walkable polygon (walks, turns, speeds, stops and places), item agents of
items lying on the ground, gadget agents that activate and launch, and a
cut-scene (the camera script of Products/Kv/State/Tests/E2E/
cinematic_model.py) bound to two of the characters. Each character gets
levels (148 kind 36), professions (154) and status flags (228 set, 229
change) among the town's pool values; at the end its last maxima, then its
last fractions (the avatar's bar keeps its own rule when a maximum follows
a fraction, so the bars meet the pools model only that way round).

    python3 busy_world.py OUT_DIR [--seed N] [--agents N] [--events N]

writes into OUT_DIR:
  world.unpacked  the world in the map writer's unpacked form
  steps.jsonl     one line a step: a game_server.py step ({"send": CODE,
                  "values": [...]}) or one of the test's own:
                    {"op": "frames", "check": K}  after everything before it
                        is handled: FRAMES frames of FRAME_MS (the server's
                        ticks for them are in the stream before it), then
                        the gadgets are compared with the model's check K
                    {"op": "camera", "from": I, "to": J}  the camera queries
                        of the cut-scene's frames I to J - 1 (cine.txt)
  cine.txt        cinematic_model.py's output (script, frames, scene2, ended)
  model.txt       the state the client must end with, one fact a line:
                    poly X0 Y0 X1 Y1            the walkable polygon's bounds
                    char AGENT LEVEL P1 P2 STATUS
                    bar AGENT B FILL MAX        (av_pools_model.py's bars)
                    item AGENT ITEM             an item agent still there, its item
                    gadget K AGENT ACTIVATING LAUNCHES
                                                at check K: the activation
                                                state after its frames, the
                                                launches waiting before them
                                                (each fires at the next frame)
                    actors A B                  the cut-scene's two agents
"""

import json
import os
import random
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..'))
sys.dont_write_bytecode = True
for sub in (('Tools',), ('Products', 'Kv', 'State', 'Tests'), ('Products', 'Kv', 'Text', 'Tests')):
    sys.path.insert(0, os.path.join(ROOT, *sub))
sys.path.insert(0, HERE)

from shapely.geometry import Point, Polygon  # noqa: E402

import MapWorld  # noqa: E402
import av_pools_model  # noqa: E402
import busy_town  # noqa: E402
import enctext  # noqa: E402

OWN = 1000                  # the own character, the town's first agent
NPCS = 4                    # NPC records 1-4, the other characters' kinds
ITEM_AGENT = 3000           # item agents from here
GROUND_ITEM = 9000          # their items
GADGET_AGENT = 4000         # gadget agents from here
GADGET_ENTRIES = ((1, 6, 'Chest'), (2, 2, 'Lever'), (3, 6, 'Shrine'))   # index, entry flags, name
FRAMES = 4
FRAME_MS = 250
TICK_MS = 50
CHECKS = 4
ACTORS = (1001, 1002)       # bound to the cut-scene's actors 7 and 8
SPEED = 150.0
# Status flags of living characters (0x10, death, shows the bars empty).
STATUSES = (0, 0x2, 0x80, 0x800, 0x0882, 0x8000, 0x8882)


def float_bits(f):
    return struct.unpack('<I', struct.pack('<f', f))[0]


def bits_float(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def create(agent, type_word, kind, x, y, allegiance):
    """Message 21's values: a standing agent of kind at (x, y)."""
    return [agent, type_word, kind, 0, [x, y], 0, [1.0, 0.0], 0, [SPEED], [1.0], float_bits(20.0), allegiance,
            float_bits(10.0), 0, 0, 0, 0, [0.0, 0.0], [0.0, 0.0], 0, 0, [0.0, 0.0], 0]


def hex_words(words):
    return ''.join('%02x%02x' % (w & 0xff, w >> 8) for w in words)


class World(busy_town.Town):
    def __init__(self, seed, agents, events, area):
        super().__init__(seed, agents, events, party=True, own=OWN)
        self.area = area
        self.inner = area.buffer(-200)
        self.wrng = random.Random(seed * 31 + 7)
        self.chars = {}        # agent: [level, p1, p2, status]
        self.items = []        # item agents still there
        self.next_item_agent = ITEM_AGENT
        self.gadgets = {}      # agent: 267 flags
        self.checks = []       # per check: {agent: activating}
        self.launches = {}     # agent: launches since the last check
        self.launch_checks = []   # per check: {agent: launches waiting}
        self.cine = None

    def point(self):
        x0, y0, x1, y1 = self.inner.bounds
        while True:
            p = (round(self.wrng.uniform(x0, x1), 1), round(self.wrng.uniform(y0, y1), 1))
            if self.inner.contains(Point(p)):
                return p

    # The world's own traffic ------------------------------------------------------------

    def char_value(self):
        agent = self.wrng.choice(sorted(self.chars))
        c = self.chars[agent]
        roll = self.wrng.random()
        if roll < 0.3:
            c[0] = self.wrng.randint(1, 20)
            self.send(148, [36, agent, 0, c[0]])
        elif roll < 0.55:
            c[1], c[2] = self.wrng.randint(1, 6), self.wrng.randint(0, 6)
            self.send(154, [agent, c[1], c[2]])
        else:
            c[3] = self.wrng.choice(STATUSES)
            self.send(228 if self.wrng.random() < 0.5 else 229, [agent, c[3]])

    def walk(self):
        """The agents' own traffic, as the busy town's agents get it: walks
        (30, 31 towards another agent), turns (26), speeds (28) and speed
        factors (32), stops (29) and places (33), all on the walkable
        polygon."""
        agent = self.wrng.choice(sorted(a for a in self.chars if a != OWN))
        x, y = self.point()
        roll = self.wrng.random()
        if roll < 0.5:
            self.send(30, [agent, [x, y], 0, 0])
        elif roll < 0.6:
            self.send(31, [agent, [x, y], 0, 0, self.wrng.choice(sorted(self.chars))])
        elif roll < 0.7:
            self.send(26, [agent, [0.0, 1.0], self.wrng.randint(0, 8)])
        elif roll < 0.8:
            self.send(28, [agent, [float(self.wrng.randrange(100, 350))]])
        elif roll < 0.85:
            self.send(32, [agent, [self.wrng.choice((0.25, 0.5, 0.75, 1.0))], 0])
        elif roll < 0.92:
            self.send(29, [agent])
        else:
            self.send(33, [agent, [x, y], 0])

    def item_agent(self):
        if self.items and self.wrng.random() < 0.3:
            agent = self.wrng.choice(self.items)
            self.items.remove(agent)
            self.send(22, [agent])
            return
        agent = self.next_item_agent
        self.next_item_agent += 1
        item = GROUND_ITEM + agent - ITEM_AGENT
        self.send_item(item, 5000, 0, 1, 1234)
        x, y = self.point()
        self.send(21, create(agent, item, 4, x, y, 0))
        self.items.append(agent)

    def gadget(self):
        agent = self.wrng.choice(sorted(self.gadgets))
        if self.wrng.random() < 0.3:
            self.launches[agent] = self.launches.get(agent, 0) + 1
            self.send(259, [agent])
        else:
            flags = self.wrng.choice((0, 1))
            self.gadgets[agent] = flags
            self.send(267, [agent, flags])

    def frames(self):
        for _ in range(FRAMES * FRAME_MS // TICK_MS):
            self.send(19, [TICK_MS])
        self.checks.append({a: f & 1 for a, f in self.gadgets.items()})
        self.launch_checks.append({a: self.launches.get(a, 0) for a in self.gadgets})
        self.launches = {}
        self.steps.append(('op', {'op': 'frames', 'check': len(self.checks) - 1}))

    def cut_scene(self):
        caption = enctext.encode('id(1234)')
        line = enctext.encode('id(1235)')
        out = subprocess.run([sys.executable, os.path.join(ROOT, 'Products', 'Kv', 'State', 'Tests', 'E2E',
                                                           'cinematic_model.py'), hex_words(caption),
                              hex_words(line)], check=True, capture_output=True, text=True).stdout
        self.cine = out
        words = {l.split()[0]: l.split()[1:] for l in out.splitlines() if l and not l.startswith('frame')}
        script = bytes.fromhex(words['script'][0])
        scene2, ended = int(words['scene2'][0]), int(words['ended'][0])
        self.send(247, [1])
        size = len(script)
        cuts = [0, 1, size // 4, size // 2, size // 2 + 3, size]
        for a, b in zip(cuts, cuts[1:]):
            self.send(250, [None, list(script[a:b])])
        self.send(250, [None, []])
        self.send(248, [7, ACTORS[0], 'Ann'])
        self.send(248, [8, ACTORS[1], 'Bo'])
        self.send(249, [])
        self.send(246, [1])
        self.steps.append(('op', {'op': 'camera', 'from': 0, 'to': scene2}))
        self.send(246, [2])
        self.send(251, [])
        self.steps.append(('op', {'op': 'camera', 'from': scene2, 'to': ended + 1}))

    # The stream ----------------------------------------------------------------------------

    def build(self):
        self.send(20, [0])
        for npc in range(1, NPCS + 1):
            self.send(74, [npc, 0, 0, 0, 0, 0, 0, 0, 'Npc%d' % npc])
        self.make_own()
        self.chars[OWN] = [0, 0, 0, 0]
        for agent in self.agents[1:]:
            x, y = self.point()
            self.send(21, create(agent, 0x20000000 | (1 + agent % NPCS), 1, x, y, busy_town.OWN_ALLEGIANCE))
            self.chars[agent] = [0, 0, 0, 0]
        # Every character's first level, professions and status.
        for agent in sorted(self.chars):
            c = self.chars[agent]
            c[:] = [self.wrng.randint(1, 20), self.wrng.randint(1, 6), self.wrng.randint(0, 6), self.wrng.choice(STATUSES)]
            self.send(148, [36, agent, 0, c[0]])
            self.send(154, [agent, c[1], c[2]])
            self.send(228, [agent, c[3]])
        for index, flags, name in GADGET_ENTRIES:
            self.send(253, [index, 0, flags, 100, name])
        for k in range(6):
            agent = GADGET_AGENT + k
            x, y = self.point()
            self.send(21, create(agent, GADGET_ENTRIES[k % len(GADGET_ENTRIES)][0], 2, x, y, 0))
            self.gadgets[agent] = 0
        self.send(314, [busy_town.INVENTORY, 0])
        for bag, (kind, number, slots) in sorted(busy_town.BAGS.items()):
            self.send(309, [busy_town.INVENTORY, kind, number, bag, slots, 0])
        self.send(451, [busy_town.PARTY])
        self.send(452, [busy_town.PARTY])
        self.send(419, [busy_town.PARTY, 1])
        kinds = [(self.agent_value, 30), (self.effect, 4), (self.buff, 14), (self.skill, 16), (self.chat, 12),
                 (self.guild, 5), (self.item, 10), (self.party_player, 5), (self.char_value, 20), (self.walk, 12),
                 (self.item_agent, 5), (self.gadget, 6)]
        actions = [a for a, _ in kinds]
        weights = [w for _, w in kinds]
        per = self.events // CHECKS
        for check in range(CHECKS):
            for _ in range(per):
                self.rng.choices(actions, weights)[0]()
            if check == CHECKS - 1:
                self.last_word()
            self.frames()
            if check == 1:
                self.cut_scene()

    def last_word(self):
        """Every character's last maxima, then its last fractions (a
        maximum after a fraction moves the pool's value by the pool's own
        rule)."""
        for agent in sorted(self.chars):
            for kind in (41, 42):
                self.send(148, [kind, agent, 0, self.wrng.randint(100, 2000)])
            for kind in (33, 34):
                self.send_fraction(self.wrng.choice((150, 151)), kind, agent, self.wrng.randint(1, 99) / 100.0)

    def model(self):
        out = ['poly %r %r %r %r' % self.area.bounds]
        for agent in sorted(self.chars):
            out.append('char %d %d %d %d %d' % (agent, *self.chars[agent]))
        values = {agent: [] for agent in self.chars}
        for code, v in self.steps:
            if code in (147, 148) and v[0] in (41, 42) and v[1] in values:
                values[v[1]].append('max %d %d' % (v[0], v[-1]))
            elif code in (150, 151) and v[0] in (33, 34) and v[1] in values:
                values[v[1]].append('value %d %r' % (v[0], bits_float(v[-1])))
        for agent in sorted(values):
            for line in av_pools_model.model(values[agent]):
                if line.startswith('bar '):
                    w = line.split()
                    out.append('bar %d %s %s %s' % (agent, w[1], w[2], w[3]))
        out.extend('item %d %d' % (a, GROUND_ITEM + a - ITEM_AGENT) for a in sorted(self.items))
        for k, check in enumerate(self.checks):
            out.extend('gadget %d %d %d %d' % (k, a, f, self.launch_checks[k][a]) for a, f in sorted(check.items()))
        out.append('actors %d %d' % ACTORS)
        return out


def main(argv):
    args = list(argv[1:])
    options = {'--seed': 1, '--agents': 24, '--events': 1600}
    out_dir = None
    while args:
        a = args.pop(0)
        if a in options and args:
            options[a] = int(args.pop(0))
        elif out_dir is None and not a.startswith('--'):
            out_dir = a
        else:
            print(__doc__, file=sys.stderr)
            return 2
    if out_dir is None or options['--agents'] < 3:
        print(__doc__, file=sys.stderr)
        return 2
    world = MapWorld.generate(2, 5)
    area = Polygon(world.desc['path']['maps'][0]['polygons'][0])
    town = World(options['--seed'], options['--agents'], options['--events'], area)
    town.build()
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, 'world.unpacked'), 'wb') as f:
        f.write(world.unpacked())
    with open(os.path.join(out_dir, 'steps.jsonl'), 'w', encoding='utf-8') as f:
        for code, values in town.steps:
            f.write(json.dumps(values if code == 'op' else {'send': code, 'values': values}) + '\n')
    with open(os.path.join(out_dir, 'cine.txt'), 'w', encoding='utf-8') as f:
        f.write(town.cine)
    with open(os.path.join(out_dir, 'model.txt'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(town.model()) + '\n')
    print('%d steps' % len(town.steps))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
