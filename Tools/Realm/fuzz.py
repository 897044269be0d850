"""The realm's hostile stream (realm.py serve --fuzz N --seed S): what a game
server that means the client harm sends after the entry.

Stream(layouts, seed, count).steps is a list of steps, each one of
  ('msg', CODE, VALUES)   a message of the client's receive layouts (the
                          message tables and the game library's own), valid
                          on the wire: counts, lengths and repetitions within
                          their maxima
  ('query', LABEL)        the frame-time query (message 1), which the client
                          answers (3) once it has handled everything sent
                          before it; the realm notes the answer's label
  ('raw', BYTES, WHAT)    bytes that break the layouts (the stream's last
                          step only: the client drops the connection)
It holds count messages besides the queries: a query after every
QUERY_EVERY messages and one last ('fuzz-end'), then the raw step.

The messages, drawn by one random.Random(seed):
  - random values of a receive layout (half the messages): the codes in a
    shuffled cycle, so every receive code comes once in each len(codes) of
    these, and a stream of len(codes) + 6 messages or more holds each one
    (its end is filled with the codes not drawn yet); words biased to the world's
    agents, players, items, bags, models and maps, float fields to NaN,
    infinities, huge, tiny and negative zero; counts, strings and
    repetitions often at their maxima; strings of any UTF-16 unit (lone
    surrogates and zeros too), of encoded texts and of raw control units;
  - the realm's own messages (the entry's, agents', moves', items',
    equipment's, chat's) with one to three fields replaced by hostile
    values; the items among them are also made pieces of equipment (the
    equipment's models, item types the composite links) and put on agents
    and taken off them (97-99);
  - the realm's own messages in orders the realm never sends them: an
    agent used after its removal, created twice, removed across a time
    reset while moving, a chat line's parts without the line, the map
    loaded again, an item put in a bag that has not been made.
ENDING holds the receive codes that end the game session when they are
well-formed (the server's farewells, a transfer, a reconnect): the random
messages leave them out and the stream's end sends one (or the raw step).
"""

import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'Net', 'Msg', 'Tests'))

import msgcodec  # noqa: E402
import world  # noqa: E402

QUERY = 1
QUERY_EVERY = 100

# Receive codes whose well-formed message ends the game session: the server
# ends it with a code (0) or without (2), hands the client to another game
# server (406), tells it to reconnect (481). The messages of the stream
# leave them out (the session must outlive the stream); the last step sends
# one of them or raw bytes.
ENDING = (0, 2, 406, 481)

FLOATS = [math.nan, -math.nan, math.inf, -math.inf, 3.4028235e38, -3.4028235e38, 1e30, -1e30, 1.4e-45, -0.0, 0.0,
          1.0, -1.0, 65536.0, 1e9]
WORDS = [0, 1, 2, 3, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF]

# The world's ids a message can name: the own and other agents, players,
# NPC definitions, items, bags, models and maps.
AGENTS = [world.OWN_AGENT] + [a['agent'] for a in world.AGENTS]
PLAYERS = [world.OWN_PLAYER] + [a['player'] for a in world.AGENTS if a['kind'] == 'player'] + [999]
NPCS = [a['npc'] for a in world.AGENTS if a['kind'] == 'npc']
ITEMS = ([it['item'] for it in world.ITEMS] + [item for item, _ in world.BAG_ITEMS.values()] +
         [e['item'] for e in world.EQUIPMENT])
# The equipment's model files and the item types the composite links at a
# link point (both hands' and the types of no link point among them).
EQUIPMENT_MODELS = [e['model'] for e in world.EQUIPMENT]
EQUIPMENT_TYPES = [0, 2, 5, 16, 24, 32]
BAGS = list(world.BAGS) + [world.INVENTORY]
FILES = ([world.MAP['file'], world.PLAIN_ITEM_MODEL] + list(world.ITEM_MODELS.values()) + EQUIPMENT_MODELS +
         [m for pair in list(world.NPC_MODELS.values()) + list(world.PROP_MODELS.values()) for m in pair])
KNOWN = (AGENTS + PLAYERS + NPCS + ITEMS + BAGS + FILES + [world.MAP_ID, world.TERRITORY, world.SAID] +
         [0x30000000 | p for p in PLAYERS] + [0x20000000 | n for n in NPCS])


def f32_word(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


class Stream:
    def __init__(self, layouts, seed, count):
        """layouts: {code: msgcodec.Layout} of the client's receive side."""
        self.layouts = layouts
        self.rng = random.Random(seed)
        self.codes = sorted(c for c in layouts if c not in ENDING)
        self.cycle = []
        self.count = count
        self.steps = []
        self.sent = 0
        self.build()

    # ---- values
    def word(self):
        r = self.rng.random()
        if r < 0.45:
            return self.rng.choice(KNOWN)
        if r < 0.65:
            return self.rng.choice(WORDS)
        if r < 0.8:
            return f32_word(self.rng.choice(FLOATS))
        if r < 0.9:
            return self.rng.randrange(0, 64)
        return self.rng.getrandbits(32)

    def small(self, size):
        """An Int(1) or Int(2) value."""
        top = (1 << (8 * size)) - 1
        r = self.rng.random()
        if r < 0.3:
            return self.rng.choice([v & top for v in KNOWN])
        if r < 0.55:
            return self.rng.choice([0, 1, 2, top, top - 1, top >> 1, (top >> 1) + 1])
        if r < 0.8:
            return self.rng.randrange(0, 16)
        return self.rng.getrandbits(8 * size)

    def real(self):
        r = self.rng.random()
        if r < 0.5:
            return self.rng.choice(FLOATS)
        if r < 0.8:
            return self.rng.uniform(-4000.0, 4000.0)
        return f32_word(self.rng.uniform(-1.0, 1.0)) ^ self.rng.getrandbits(32)   # any bits

    def length(self, maximum, greedy):
        """A count from 0 to maximum, often an end."""
        if greedy:
            return maximum
        return self.rng.choice([0, 1, maximum, self.rng.randint(0, maximum)])

    def text(self, bound, greedy):
        """A string of fewer than bound UTF-16 units."""
        n = self.length(bound - 1, greedy)
        kind = self.rng.randrange(6)
        if kind == 0:     # any unit, lone surrogates and zeros included
            units = [self.rng.randint(0, 0xFFFF) for _ in range(n)]
        elif kind == 1:   # printable
            units = [self.rng.randint(0x20, 0x7E) for _ in range(n)]
        elif kind == 2:   # the encoded text's control units and value words
            units = [self.rng.choice([0x01, 0x02, 0x07, 0x0A, 0x100, 0x101, 0x8000, 0x8101, 0xFFFF, 0xD800, 0xDFFF])
                     for _ in range(n)]
        elif kind == 3:   # an encoded text of a string id, cut or not
            units = ([0x100 + (world.SAID & 0x7FFF), 0x0A, 0x107, 0x01] * n)[:n]
        elif kind == 4:   # a known name
            units = [ord(c) for c in self.rng.choice([a['name'] for a in world.AGENTS] + ['\x01', ''])][:n]
        else:             # nothing but one unit again and again
            units = [self.rng.choice([0, 1, 0x25, 0xFFFF])] * n
        return struct.pack('<%dH' % len(units), *units).decode('utf-16-le', 'surrogatepass')

    def fields(self, fields, greedy, out):
        """Values of fields (no Repeat among them) into out."""
        count_field = None
        for f in fields:
            t = f.type
            if t == msgcodec.WORD:
                out.append(self.word())
            elif t in (msgcodec.VEC1, msgcodec.VEC2, msgcodec.VEC3):
                out.append(tuple(self.real() for _ in range(t)))
            elif t in (msgcodec.INT, msgcodec.INT_ALT):
                out.append(self.word() if f.size == 4 else self.small(f.size))
            elif t in (msgcodec.BLOB, msgcodec.BLOB_ALT):
                fill = self.rng.randrange(4)
                if fill == 0:
                    out.append(bytes(f.size))
                elif fill == 1:
                    out.append(b'\xff' * f.size)
                else:
                    out.append(bytes(self.rng.getrandbits(8) for _ in range(f.size)))
            elif t == msgcodec.COUNT:
                count_field = f
                out.append(self.length(f.size, greedy))
            elif t in (msgcodec.ARRAY, msgcodec.ARRAY_ALT):
                n = out[-1]
                if count_field.elem == 4:
                    out.append(b''.join(struct.pack('<I', self.word()) for _ in range(n)))
                else:
                    out.append(bytes(self.rng.getrandbits(8) for _ in range(n * count_field.elem)))
            elif t == msgcodec.STRING:
                out.append(self.text(f.size, greedy))
        return out

    def values(self, layout, greedy=False):
        fields = layout.fields
        r = layout.repeat_index()
        out = self.fields(fields if r is None else fields[:r], greedy, [])
        if r is not None:
            out.append([self.fields(fields[r + 1:], greedy, []) for _ in range(self.length(fields[r].size, greedy))])
        return out

    # ---- the realm's own messages
    def create(self, agent, moving=False):
        type_word = 0x30000000 | self.rng.choice(PLAYERS) if self.rng.random() < 0.5 else \
            0x20000000 | self.rng.choice(NPCS)
        x, y = self.rng.uniform(-1700, 1700), self.rng.uniform(-1700, -100)
        return (21, [agent, type_word, 1, 0, [x, y], 0, [1.0, 0.0], 0, [288.0 if moving else 0.0], [1.0],
                     f32_word(world.RADIUS), world.ALLEGIANCE, f32_word(world.RADIUS / 2), 0, 0, 0, 0, [0.0, 0.0],
                     [0.0, 0.0], 0, 0, [0.0, 0.0], 0])

    def own_messages(self):
        """One of the realm's own messages (code, values) with its ids drawn
        from the world's."""
        rng = self.rng
        agent, player = rng.choice(AGENTS), rng.choice(PLAYERS)
        x, y = rng.uniform(-1700, 1700), rng.uniform(-1700, 1700)
        item = rng.choice(ITEMS)
        choices = [
            self.create(agent, rng.random() < 0.5),
            (22, [agent]), (23, [agent, rng.choice([1, 3])]), (29, [agent]),
            (26, [agent, [1.0, 0.0], 0]), (30, [agent, [x, y], 0, 0]), (33, [agent, [x, y], 0]),
            (77, [player, agent, 0, 0, 0, 0, 'Wren Walker']),
            (74, [rng.choice(NPCS), world.NPC_MODELS['merchant'][0], 0, 0, 0, 0, 0, 0, 'Mira']),
            (343, [item, rng.choice(list(world.ITEM_MODELS.values())), 0, 0, 0, 0, 0, 0, 0, 10, 1, 'x',
                   [[(630 << 20) | 3]]]),
            # An item made a piece of equipment (its model and linked type,
            # with or without a colour of its own), and equipment messages
            # that put items on or take them off an agent.
            (343, [item, rng.choice(EQUIPMENT_MODELS), rng.choice(EQUIPMENT_TYPES), 0,
                   rng.choice([0, world.ITEM_COLOUR_NONE]), 0, 0, 0, 0, 10, 1, 'x', [[(630 << 20) | 3]]]),
            (98, [agent] + [rng.choice(ITEMS + [0]) for _ in range(world.EQUIPMENT_SLOTS)]),
            (99, [agent, rng.randrange(world.EQUIPMENT_SLOTS + 1), rng.choice(ITEMS + [0])]),
            (97, [agent, rng.choice(ITEMS + [0]), rng.choice(ITEMS + [0])]),
            (308, [world.INVENTORY, item, rng.choice(list(world.BAGS)), rng.randrange(20)]),
            (309, [world.INVENTORY, 1, 0, rng.choice(list(world.BAGS)), 20, item]),
            (314, [world.INVENTORY, 0]),
            (81, ['Mira: hello']), (82, [player, 0]), (84, [0, 'Wren Walker', '']), (85, [player, 0]),
            (146, [agent, '', 0, '']), (178, [agent]),
            (19, [250]), (20, [0]), (230, [world.ALLEGIANCE]), (371, ['Ayla Stone']),
            (395, [world.OWN_PLAYER, world.MAP_ID, 0, world.TERRITORY, 0, 0]),
            (391, [world.MAP['file'], [x, y], 0, 64, 0]), (384, []), (159, []), (380, []),
        ]
        return [c for c in choices if c[0] in self.layouts]

    def mutated(self):
        """One of the realm's own messages, one to three fields replaced."""
        code, values = self.rng.choice(self.own_messages())
        layout = self.layouts[code]
        r = layout.repeat_index()
        top = len(values) - (1 if r is not None else 0)
        if top == 0:
            return code, values
        fresh = self.values(layout)
        for _ in range(self.rng.randint(1, 3)):
            k = self.rng.randrange(top)
            # A Count keeps its Array's length: both are taken together.
            if k + 1 < top and layout.fields[k].type == msgcodec.COUNT:
                values[k], values[k + 1] = fresh[k], fresh[k + 1]
            elif k > 0 and layout.fields[k - 1].type == msgcodec.COUNT:
                values[k - 1], values[k] = fresh[k - 1], fresh[k]
            else:
                values[k] = fresh[k]
        return code, values

    def disorder(self):
        """The realm's own messages in an order it never sends them."""
        rng = self.rng
        agent = rng.choice(AGENTS + [rng.randrange(1, 100)])
        player = rng.choice(PLAYERS)
        x, y = rng.uniform(-1700, 1700), rng.uniform(-1700, -100)
        bag = rng.choice([12, 13, 0xFFFF])
        sequences = [
            [(22, [agent]), (30, [agent, [x, y], 0, 0]), (33, [agent, [x, y], 0]), (26, [agent, [0.0, 1.0], 0])],
            [self.create(agent), self.create(agent, True), (23, [agent, 3])],
            [self.create(agent, True), (30, [agent, [x, y], 0, 0]), (20, [0]), (22, [agent]),
             (30, [agent, [x, y], 0, 0])],
            [(82, [player, 0])], [(85, [player, 0])], [(81, ['x']), (85, [player, rng.randrange(16)])],
            [(81, ['y']), (84, [0, 'Wren Walker', ''])], [(84, [rng.randrange(256), '', ''])],
            [(391, [world.MAP['file'], [x, y], 0, 64, 0]), (384, []), (20, [0])],
            [(395, [world.OWN_PLAYER, world.MAP_ID, 0, world.TERRITORY, 0, 0]), (380, [])],
            [(308, [world.INVENTORY, rng.choice(ITEMS) + 1000, bag, 0]), (309, [world.INVENTORY, 1, 9, bag, 0, 0])],
            [(314, [world.INVENTORY, 0]), (314, [world.INVENTORY, 0]), (309, [world.INVENTORY, 1, 0, 10, 20, 0])],
            [(22, [world.OWN_AGENT]), (178, [world.OWN_AGENT]), (146, [world.OWN_AGENT, '', 0, ''])],
            [(159, []), (159, []), (391, [world.MAP['file'], [x, y], 0, 64, 0])],
        ]
        return [m for m in rng.choice(sequences) if m[0] in self.layouts]

    # ---- the stream
    def add(self, code, values):
        self.steps.append(('msg', code, values))
        self.sent += 1
        if self.sent % QUERY_EVERY == 0:
            self.steps.append(('query', 'fuzz-%d' % self.sent))

    def next_code(self):
        if not self.cycle:
            self.cycle = list(self.codes)
            self.rng.shuffle(self.cycle)
        self.drawn += 1
        return self.cycle.pop()

    def build(self):
        rng = self.rng
        self.drawn = 0
        while self.sent < self.count:
            left = self.count - self.sent
            # Once the codes not drawn yet need the rest of the stream (a
            # disorder sequence holds at most 6 messages), only they come.
            r = 0.0 if 0 < len(self.codes) - self.drawn and len(self.codes) - self.drawn + 6 >= left else rng.random()
            if r < 0.5:
                code = self.next_code()
                self.add(code, self.values(self.layouts[code], greedy=rng.random() < 0.15))
            elif r < 0.8:
                self.add(*self.mutated())
            else:
                for code, values in self.disorder()[:left]:
                    self.add(code, values)
        self.steps.append(('query', 'fuzz-end'))
        self.steps.append(self.last())

    def last(self):
        """The stream's last step: a session's end, well-formed or not."""
        rng = self.rng
        code = rng.choice(self.codes)
        layout = self.layouts[code]
        body = msgcodec.encode(layout, self.values(layout))
        kind = rng.randrange(5)
        if kind == 0:
            return ('raw', struct.pack('<H', 0xFFFF) + body[2:], 'an unknown code')
        if kind == 1:
            end = layout.repeat_index()
            strings = [k for k, f in enumerate(layout.fields[:end]) if f.type == msgcodec.STRING]
            if strings:
                # A string's length at its maximum, which the layout refuses
                # (the bytes before it encode the fields before it).
                k = strings[0]
                values = self.values(layout)
                values[k] = ''
                data = bytearray(msgcodec.encode(layout, values))
                at = len(msgcodec.encode(msgcodec.Layout('', 'recv', code, layout.fields[:k]), values[:k]))
                data[at:at + 2] = struct.pack('<H', layout.fields[k].size)
                return ('raw', bytes(data), 'a string over its maximum')
        if kind == 2:
            return ('raw', bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 64))), 'random bytes')
        if kind == 3:
            cut = body[:max(2, len(body) - rng.randint(1, 4))]
            return ('raw', cut + msgcodec.encode(self.layouts[19], [0]) + bytes(8), 'a cut message and more')
        ending = rng.choice([c for c in ENDING if c in self.layouts and c != 406] or [2])
        return ('msg', ending, self.values(self.layouts[ending]))
