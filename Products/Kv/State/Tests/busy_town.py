#!/usr/bin/env python3
"""busy_town: a seeded stream of game-server messages as a busy town sends
them, with a model of the state the client must end in.

A few hundred agents change their values (147, 148, 150, 151) and show
effects (149), gain and lose buffs (51-53, 56), get skill bars (206) whose
skills charge (197), recharge (217) and get ready again (218); chat lines
arrive in pieces (81) and close (82); guild members join, change and leave
(285, 286); an inventory's items are created (343), placed (308), moved
(321) and change their quantity (303). The kinds of message are mixed as
the server mixes them, every message valid for the state the stream has
built so far, so a client that handles each one right ends in the state
the model gives.

Written from the message tables and the modules' rules alone; it encodes
with the shared codec (Net/Msg/Tests/msgcodec.py) over the tables data file
and the game library's layouts, and builds chat texts with the independent
encoded-text encoder (Products/Kv/Text/Tests/enctext.py).

    python3 busy_town.py OUT_DIR [--seed N] [--agents N] [--events N] [--party 0|1] [--own AGENT]

With --party 1 (the default) the server also builds the own party (451, 452, 419) and its
players join, leave and change their flags (444, 447-450).

With --own AGENT (one of the town's agents, 1000 and up) that agent is the own player's
character, made as the login road makes it: the own allegiance (230), player 1's record
naming the agent "Hero" (77), the agent itself (21) and its report as the own character
(23 {agent, 3}). Its health and energy fractions (150/151 kinds 33 and 34) change with the
others' and are set once more at the stream's end.

writes into OUT_DIR:
  steps.jsonl   one game_server.py step a line ({"send": CODE, "values": [...]})
  stream.bin    the same messages as wire bytes (code and fields), one after
                another, as the message layer reads them after deciphering
  model.txt     the facts the client must end with, one a line, sorted:
                  pool AGENT FIRST_MAX THIRD_MAX     (maxima other than a new record's 1, 1)
                  slot AGENT N SKILL COPY CHARGE RECHARGING
                  buff AGENT source|target BUFF
                  member NAME CHARACTER RANK ONLINE
                  bag BAG N ITEM                     (0: empty)
                  item ITEM QUANTITY
                  player PLAYER FLAGS                (the own party's players)
                  line K CHANNEL HEX_WORDS           (the chat log, oldest first)
                  own AGENT HEALTH ENERGY            (--own: the agent's last fractions)
  dump.txt      the chat log's dump as the decoder gives it (UTF-8): each
                logged line's text followed by two line breaks
"""

import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'Net', 'Msg', 'Tests'))
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Text', 'Tests'))

import enctext  # noqa: E402
import msgcodec  # noqa: E402

GAME_LAYOUTS = os.path.join(ROOT, 'Products', 'Kv', 'Game', 'GameMsgLayouts.txt')

# The inventory and its bags: key 1, a main bag and a storage bag.
INVENTORY = 1
BAGS = {10: (1, 0, 20), 30: (4, 8, 20)}   # bag id: (type, number, slots)
ITEM_FIRST = 100
# The own party's id.
PARTY = 3
# The own character (--own): player 1 of allegiance 1, as the login road
# names it, standing at the map's origin.
OWN_PLAYER = 1
OWN_NAME = 'Hero'
OWN_ALLEGIANCE = 1
OWN_RADIUS = 20.0
# Chat: the string that shows its first literal, the channels lines come on
# (7 is never logged), and the chat log's size.
SAID = 10
CHANNELS = [0, 1, 3, 6, 7, 9, 10, 11, 12, 13, 14]
LOG_LINES = 256
WORDS = ('hello', 'anyone', 'selling', 'buying', 'runes', 'wts', 'party', 'for', 'the', 'mission', 'gold',
         'ok', 'thanks', 'lfg', 'town', 'guild', 'wanted', 'cheap', 'need', 'healer', 'tank', 'today')
NAMES = ('Ann', 'Bob', 'Cyra', 'Dale', 'Esk', 'Fenn', 'Gale', 'Hilt', 'Iona', 'Jory', 'Kest', 'Lune')


def float_bits(f):
    return struct.unpack('<I', struct.pack('<f', f))[0]


class Town:
    def __init__(self, seed, agents, events, party=False, own=None, item_models=None, bag_items=None):
        self.rng = random.Random(seed)
        # The model files the created items name, in turn by item id (the
        # icon a client shows for each; 5000 for all by default), and the
        # bags' own items (bag id: (item id, name string id, item type)),
        # each made before its bag names it.
        self.item_models = list(item_models) if item_models else [5000]
        self.bag_items = dict(bag_items or {})
        self.agents = list(range(1000, 1000 + agents))
        self.events = events
        self.steps = []
        self.codes = []
        # Model state.
        self.pools = {}        # agent: [first max, third max]
        self.bars = {}         # agent: list of 8 [skill, copy, charge, recharging]
        self.sources = {}      # agent: set of buff ids
        self.targets = {}
        self.members = {}      # name: (character, rank, online)
        self.slots = {bag: [0] * shape[2] for bag, shape in BAGS.items()}
        self.where = {}        # item: (bag, slot) or None
        self.quantity = {}
        self.lines = []        # (channel, words without terminator) of logged lines
        self.effects = 0
        self.next_buff = 1
        self.next_item = ITEM_FIRST
        self.party = party
        self.players = {}      # the own party's players: number: flags
        self.own = own         # the own character's agent, or None
        self.own_fractions = [1.0, 1.0]   # its last health and energy fractions

    def send(self, code, values):
        self.steps.append((code, values))

    # The kinds of traffic ----------------------------------------------------------------

    def agent_value(self):
        agent = self.rng.choice(self.agents)
        code = self.rng.choice((147, 148, 150, 151))
        if code in (147, 148):
            kind = self.rng.choice((41, 42))
            value = self.rng.randint(1, 2000)
            pools = self.pools.setdefault(agent, [1, 1])
            pools[0 if kind == 41 else 1] = value
            self.send(code, [kind, agent, value] if code == 147 else [kind, agent, 0, value])
        else:
            kind = self.rng.choice((33, 34))
            fraction = self.rng.randint(0, 100) / 100.0
            self.pools.setdefault(agent, [1, 1])
            self.send_fraction(code, kind, agent, fraction)

    def send_fraction(self, code, kind, agent, fraction):
        if agent == self.own:
            self.own_fractions[kind - 33] = fraction
        bits = float_bits(fraction)
        self.send(code, [kind, agent, bits] if code == 150 else [kind, agent, 0, bits])

    def effect(self):
        x, y = self.rng.uniform(-5000, 5000), self.rng.uniform(-5000, 5000)
        self.send(149, [[x, y], 0, self.rng.choice(self.agents), self.rng.randint(1, 900), 0, 0])
        self.effects += 1

    def buff(self):
        agent = self.rng.choice(self.agents)
        source = self.rng.random() < 0.5
        table = self.sources if source else self.targets
        held = table.setdefault(agent, set())
        if held and self.rng.random() < 0.35:
            buff = self.rng.choice(sorted(held))
            held.discard(buff)
            self.send(52 if source else 56, [agent, buff])
            return
        buff = self.next_buff
        self.next_buff += 1
        held.add(buff)
        other = self.rng.choice(self.agents)
        skill = self.rng.randint(1, 400)
        if source:
            self.send(51, [other, agent, skill, self.rng.randint(0, 99), buff])
        else:
            self.send(53, [agent, other, skill, self.rng.randint(0, 99), buff])

    def skill(self):
        agent = self.rng.choice(self.agents)
        bar = self.bars.get(agent)
        if bar is None or self.rng.random() < 0.05:
            skills = self.rng.sample(range(1, 400), 8)
            copies = [self.rng.randint(0, 2) for _ in skills]
            self.bars[agent] = [[s, c, 0, 0] for s, c in zip(skills, copies)]
            self.send(206, [agent, None, skills, None, copies, 1])
            return
        slot = bar[self.rng.randrange(8)]
        roll = self.rng.random()
        if roll < 0.4:
            points = self.rng.randint(0, 25)
            slot[2] = points
            self.send(197, [agent, slot[0], slot[1], points])
        elif roll < 0.75:
            seconds = self.rng.randint(0, 40)
            slot[2] = 0
            slot[3] = 1 if seconds else 0
            self.send(217, [agent, slot[0], slot[1], seconds])
        else:
            slot[3] = 0
            self.send(218, [agent, slot[0], slot[1]])

    def chat(self):
        words = ' '.join(self.rng.choice(WORDS) for _ in range(self.rng.randint(1, 9)))
        speaker = self.rng.choice(NAMES)
        text = enctext.encode('id(%d,str7="%s: %s")' % (SAID, speaker, words))[:-1]
        cuts = sorted(self.rng.sample(range(1, len(text)), min(len(text) - 1, self.rng.randint(0, 2))))
        for a, b in zip([0] + cuts, cuts + [len(text)]):
            self.send(81, [''.join(chr(w) for w in text[a:b])])
        channel = self.rng.choice(CHANNELS)
        # The speaker is player 0 (the own player, whose number this stream
        # never reports) or a number the server never names with 76/77 (the
        # own party's numbers, whose entries a removal grows over, and
        # numbers beyond the table): none of them is a known player, so the
        # line has no appearance suffix.
        self.send(82, [0 if self.rng.random() < 0.5 else self.rng.randint(1, 399), channel])
        if channel != 7:
            self.lines.append((channel, text, '%s: %s' % (speaker, words)))

    def guild(self):
        name = '%s%d' % (self.rng.choice(NAMES), self.rng.randint(1, 60))
        if name in self.members and self.rng.random() < 0.3:
            del self.members[name]
            self.send(286, [name])
            return
        character = '' if self.rng.random() < 0.2 else name + 'Hero'
        rank, online = self.rng.randint(0, 5), self.rng.randint(0, 3)
        self.members[name] = (character or name, rank, online)
        self.send(285, [name, character, 'third', 'note', 0, 7, 9, online, rank])

    def item(self):
        placed = [i for i, w in self.where.items() if w is not None]
        loose = [i for i, w in self.where.items() if w is None]
        free = [(b, s) for b in sorted(self.slots) for s, i in enumerate(self.slots[b]) if i == 0]
        roll = self.rng.random()
        if roll < 0.2 or not self.where:
            item = self.next_item
            self.next_item += 1
            quantity = self.rng.randint(1, 250)
            self.where[item] = None
            self.quantity[item] = quantity
            self.send_item(item, self.item_model(item), 0, quantity, 1234)
        elif roll < 0.45 and loose and free:
            item = self.rng.choice(sorted(loose))
            bag, slot = self.rng.choice(free)
            self.slots[bag][slot] = item
            self.where[item] = (bag, slot)
            self.send(308, [INVENTORY, item, bag, slot])
        elif roll < 0.7 and placed and free:
            item = self.rng.choice(sorted(placed))
            bag, slot = self.rng.choice(free)
            old_bag, old_slot = self.where[item]
            self.slots[old_bag][old_slot] = 0
            self.slots[bag][slot] = item
            self.where[item] = (bag, slot)
            self.send(321, [INVENTORY, item, bag, slot])
        else:
            item = self.rng.choice(sorted(self.where))
            quantity = self.rng.randint(1, 250)
            self.quantity[item] = quantity
            self.send(303, [item, quantity])

    def item_model(self, item):
        """The model file a created item names."""
        return self.item_models[(item - ITEM_FIRST) % len(self.item_models)]

    def send_item(self, item, model, item_type, quantity, name_id):
        name = ''.join(chr(w) for w in enctext.encode('id(%d)' % name_id)[:-1])
        self.send(343, [item, model, item_type, 0, 0, 0, 0, 0, 0, 10, quantity, name, [[(630 << 20) | 3]]])

    def party_player(self):
        roll = self.rng.random()
        if roll < 0.4 or not self.players:
            player = self.rng.choice([p for p in range(1, 200) if p not in self.players])
            flags = self.rng.randint(0, 3)
            self.players[player] = flags
            self.send(444, [PARTY, player, flags])
            return
        player = self.rng.choice(sorted(self.players))
        if roll < 0.55:
            del self.players[player]
            self.send(449, [PARTY, player])
        elif roll < 0.7:
            self.players[player] |= 1
            self.send(447, [PARTY, player])
        elif roll < 0.85:
            self.players[player] &= ~1
            self.send(448, [PARTY, player])
        else:
            flag = self.rng.randint(0, 1)
            self.players[player] = (self.players[player] & ~2) | (flag << 1)
            self.send(450, [PARTY, player, flag])

    # The own character, as the login road makes it.
    def make_own(self):
        agent = self.own
        self.send(230, [OWN_ALLEGIANCE])
        self.send(77, [OWN_PLAYER, agent, 0, 0, 0, 0, OWN_NAME])
        radius = float_bits(OWN_RADIUS)
        self.send(21, [agent, 0x30000000 | OWN_PLAYER, 1, 0, [0.0, 0.0], 0, [1.0, 0.0], 0, [0.0], [1.0], radius,
                       OWN_ALLEGIANCE, float_bits(OWN_RADIUS / 2), 0, 0, 0, 0, [0.0, 0.0], [0.0, 0.0], 0, 0,
                       [0.0, 0.0], 0])
        self.send(23, [agent, 3])

    # The stream ----------------------------------------------------------------------------

    def build(self):
        if self.own is not None:
            self.make_own()
        self.send(314, [INVENTORY, 0])
        for bag, (kind, number, slots) in sorted(BAGS.items()):
            own = self.bag_items.get(bag)
            if own is not None:
                self.send_item(own[0], 5000, own[2], 1, own[1])
            self.send(309, [INVENTORY, kind, number, bag, slots, own[0] if own is not None else 0])
        kinds = [(self.agent_value, 30), (self.effect, 4), (self.buff, 14), (self.skill, 16), (self.chat, 12),
                 (self.guild, 5), (self.item, 10)]
        if self.party:
            # The own party: built empty by the server, then players come
            # and go and their flags change.
            self.send(451, [PARTY])
            self.send(452, [PARTY])
            self.send(419, [PARTY, 1])
            kinds.append((self.party_player, 5))
        actions = [a for a, _ in kinds]
        weights = [w for _, w in kinds]
        for _ in range(self.events):
            self.rng.choices(actions, weights)[0]()
        if self.own is not None:
            # The own character's last word on both fractions (a maximum
            # sent after a fraction moves the value by its own rule).
            for kind in (33, 34):
                self.send_fraction(self.rng.choice((150, 151)), kind, self.own, self.rng.randint(1, 99) / 100.0)

    def facts(self):
        out = []
        for agent, (first, third) in self.pools.items():
            if (first, third) != (1, 1):   # a new record's maxima
                out.append('pool %d %d %d' % (agent, first, third))
        for agent, bar in self.bars.items():
            for n, (skill, copy, charge, recharging) in enumerate(bar):
                out.append('slot %d %d %d %d %d %d' % (agent, n, skill, copy, charge, recharging))
        for agent, held in self.sources.items():
            out.extend('buff %d source %d' % (agent, b) for b in held)
        for agent, held in self.targets.items():
            out.extend('buff %d target %d' % (agent, b) for b in held)
        for name, (character, rank, online) in self.members.items():
            out.append('member %s %s %d %d' % (name, character, rank, online))
        for bag, slots in self.slots.items():
            out.extend('bag %d %d %d' % (bag, n, item) for n, item in enumerate(slots))
        out.extend('item %d %d' % (item, q) for item, q in self.quantity.items())
        out.extend('item %d 1' % item for item, _, _ in self.bag_items.values())
        out.extend('player %d %d' % (player, flags) for player, flags in self.players.items())
        for k, (channel, words, _) in enumerate(self.lines[-LOG_LINES:]):
            out.append('line %03d %d %s' % (k, channel, ''.join('%04x' % w for w in words)))
        if self.own is not None:
            out.append('own %d %.2f %.2f' % (self.own, self.own_fractions[0], self.own_fractions[1]))
        return sorted(out)

    def dump_text(self):
        return ''.join(shown + '\n\n' for _, _, shown in self.lines[-LOG_LINES:])


def write(out_dir, town):
    import json
    tables = msgcodec.load()
    tables.groups.extend(msgcodec.load(GAME_LAYOUTS).groups)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, 'steps.jsonl'), 'w', encoding='utf-8') as f:
        for code, values in town.steps:
            f.write(json.dumps({'send': code, 'values': values}) + '\n')
    with open(os.path.join(out_dir, 'stream.bin'), 'wb') as f:
        for code, values in town.steps:
            layout = tables.layout(0, 'recv', code)
            # The codec takes the counts' values as they are; a null count
            # is the array's own length.
            f.write(msgcodec.encode(layout, values))
    with open(os.path.join(out_dir, 'model.txt'), 'w', encoding='utf-8') as f:
        f.write(''.join(line + '\n' for line in town.facts()))
    with open(os.path.join(out_dir, 'dump.txt'), 'w', encoding='utf-8', newline='') as f:
        f.write(town.dump_text())


def main(argv):
    args = list(argv[1:])
    options = {'--seed': 1, '--agents': 300, '--events': 6000, '--party': 1, '--own': -1}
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
    if out_dir is None:
        print(__doc__, file=sys.stderr)
        return 2
    own = options['--own'] if options['--own'] >= 0 else None
    town = Town(options['--seed'], options['--agents'], options['--events'], options['--party'] != 0, own)
    if own is not None and own not in town.agents:
        print('--own: agent %d is not one of the town\'s agents (1000-%d)' % (own, 999 + options['--agents']),
              file=sys.stderr)
        return 2
    town.build()
    write(out_dir, town)
    print('%d messages, %d facts' % (len(town.steps), len(town.facts())))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
