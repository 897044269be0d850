#!/usr/bin/env python3
"""The local test realm: the login service, the file server and the game
server of one small world (world.py), on loopback, in one process.

    python3 realm.py serve DIR [--busy N] [--seed S] [--busy-time SECONDS] [--fuzz N] [--idle SECONDS]
                           [--parent PID]
    python3 realm.py content DIR [--tools TOOLS] [--cache CACHE]
    python3 realm.py run [OPTIONS] [-- CLIENT SWITCHES]     (launch.py: the client against the realm)

content assembles the realm's content (content.py): DIR/Kv.dat, the
client's data archive, and DIR/store, the file server's store, from the
project's writers; each writer's output is cached in CACHE (default
DIR/cache) by its source, inputs and arguments. TOOLS is the folder of the
built kvarc, kvimg and kvcmp (default build/release/Tools or
build/test/Tools). It prints one line per writer run and "content N files"
at the end; exit 1 naming the row when a writer fails or writes nothing
(DIR keeps what it held).

With --busy N the game server adds N walking players (world.BUSY_*: the
busy profession's body in the busy colour) and, after each entry,
plays the busy town's seeded stream (Products/Kv/State/Tests/busy_town.py,
seed S, N agents) spread over --busy-time seconds (default 60); the model
of the state the client must end in is written to DIR/busy-model.txt, and
each item's icon (world.ITEM_MODELS' names, "ITEM ICON" a line: the items
name the icons' models in turn) to DIR/busy-icons.txt. The main bag (10)
carries its bag item (world.BAG_ITEMS), so the inventory window shows it. The
stream builds the inventory, the players and the chat lines itself, so the
entry then leaves out the world's inventory, the own character's equipment
(world.EQUIPMENT), its players (the own player
record too) and the NPCs' chat lines, which the model does not know.

With --fuzz N the game server plays a hostile server to the first session
that enters the map: after the entry it sends the hostile stream of
fuzz.py (seed S, N messages, FUZZ_PER_TICK a world step) and writes it to
DIR/fuzz-stream.txt, one step a line ("INDEX msg CODE JSON", "INDEX query
LABEL", "INDEX raw HEX WHAT"). A message of the client that the realm
would refuse is noted ("game C refused TEXT") and the session goes on.

All three servers listen on the client's default port (world.PORT), each
on its own address of a loopback block 127.N.M.x (file .2, login .3, game
.4) picked free: a block whose addresses cannot all be bound is left for
another, so realms started at once never meet. Only 127.0.0.0/8 is ever
bound.

Output: three lines, then "end" when the realm has stopped:
  PORT                      the control port (on 127.0.0.1)
  file A:P login A:P game A:P
  NAME=ADDR;...             the host table (KV_HOSTS text): Auth1, Auth2 and
                            File1-File12 of the network domain, with and
                            without the final dot
The same is written to DIR/realm.json ({"control", "addresses", "hosts"}).
The realm serves the file server's store DIR/store/store.json (as written by
"content") with the server information it names, else DIR/store.json when it
exists.

It stops on DIR/stop (the stop file), SIGTERM, SIGINT, the control port's
"stop", after --idle seconds (default 900) without a connection, or when
the process PID given by --parent is no longer its parent (the launcher
that started it was killed), with every socket closed.

Transcript (DIR/transcript.txt, made 0600; one line an event, also by
"transcript"). It never holds a login's nonce, proof, challenge or
password, nor a token or security answer: those fields of a client message
read "hidden". Texts a client chose (names, chat lines) are written with
backslashes doubled and every unprintable character (line breaks included)
as an escape (\\n, \\xNN, \\uNNNN), so no client text can forge a line:
  login C connect | game C connect              a connection was accepted
  login C msg CODE JSON | game C msg CODE JSON  a client message (bytes hex)
  login C hello                                 the challenge went out
  login C loggedin ACCOUNT | login C refused ACCOUNT
  login C travel KEY MAP
  game C transfer KEY MAP                       a travel from a game (170,
                                                171) handed over (406)
  login C created|deleted|renamed|summary NAME
  login C agreed VERSION                        the licence agreement accepted
  game C preamble KEY ACCOUNT_HEX CHARACTER_HEX
  game C entered MAP | game C creation
  game C profession P | game C colour KIND COLOUR  (88 and 125 answered)
  game C walk X Y | game C arrived X Y | game C placed X Y (33 sent)
  game C keys X Y DX DY                         a key walk from X Y along
                                                the move vector DX DY (54)
  game C report X Y SECONDS                     a position report (64),
                                                SECONDS after the first 54
                                                since the last report
  game C chat CHANNEL TEXT                      a typed line (93) without its
                                                channel prefix, said back on
                                                that channel; "chat - LINE": a
                                                command or an unknown prefix,
                                                dropped
  npc AGENT LINE                                an NPC's line (channel 0)
  game C book ITEM                              a book used (119) is shown
                                                (301)
  game C created NAME | game C taken NAME
  game C busy N | game C busy done             the busy stream starts, ends
  game C fuzz N | game C fuzz sent | game C fuzz last WHAT
                                                the hostile stream starts
                                                (N steps), its last query
                                                has gone out, its last step
                                                went out
  game C barrier LABEL                          the client answered a query
                                                (the control port's or the
                                                hostile stream's)
  game C refused TEXT                           (--fuzz) a client message
                                                the realm refuses, ignored
  LOGIN_OR_GAME C close                         the connection ended
  error login C TEXT | error game C TEXT        a bad message or preamble:
                                                that connection is closed
  file ...                                      the file server's lines

Control port: one JSON request a line; the reply is lines ending with ".".
Every request carries "token": the text of DIR/control.token, a file the
realm writes 0600 at its start (before the first output line); a request
without the right token is answered "error token" and noted ("control
refused"), and does nothing.
  {"cmd": "state"}     -> one JSON line: {"agents": [{"agent", "x", "y",
                          "moving"}], "own": [{"conn", "agent", "x", "y",
                          "moving", "target"}], "requests": [{"conn", "code",
                          "x", "y"}]}
  {"cmd": "say", "agent": A, "text": T}   -> 1: the NPC says T now
  {"cmd": "lines", "every": S}           -> 1: the NPCs' scheduled lines come
                          every S seconds from now (0: none until asked
                          again), or 0 for S outside 0-3600
  {"cmd": "move", "agent": A, "x": X, "y": Y} -> 1, or 0 when refused: the
                          agent leaves its route and walks there
  {"cmd": "place", "agent": A, "x": X, "y": Y} -> 1, or 0 when refused: the
                          agent leaves its route and stands there at once
  {"cmd": "spawn", "agent": A, "x": X, "y": Y, "name": N}
                       -> 1: a standing NPC appears on every client
  {"cmd": "remove", "agent": A}          -> 1: the agent goes (22)
  {"cmd": "barrier", "n": N} -> the sessions asked: each client answers the
                          frame-time query after everything sent before it
                          ("game C barrier N")
  {"cmd": "transcript"} -> the transcript lines
  {"cmd": "wait", "prefix": P, "count": N, "timeout": S}
                       -> the transcript lines starting with P once there
                          are N of them (N 1 by default), or "error
                          timeout" after S seconds (60 by default)
  {"cmd": "stop"}       -> 0, and the realm stops
"""

import asyncio
import hmac
import json
import math
import os
import random
import secrets
import signal
import socket
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
for sub in (('Products', 'Kv', 'Session', 'Tests'), ('Products', 'Kv', 'Content', 'Tests'),
            ('Products', 'Kv', 'State', 'Tests'), ('Products', 'Kv', 'Text', 'Tests'), ('Net', 'Msg', 'Tests')):
    sys.path.insert(0, os.path.join(ROOT, *sub))
sys.path.insert(0, HERE)

import auth_server  # noqa: E402
import busy_town  # noqa: E402
import enctext  # noqa: E402
import file_server  # noqa: E402
import fuzz  # noqa: E402
import game_server  # noqa: E402
import summary  # noqa: E402
import world  # noqa: E402
from keyed_server import KeyedConnection, jsonable, keying, msgcodec  # noqa: E402

TICK = 0.05            # the world's step, seconds
TIME_TICK_MS = 250     # how often message 19 goes out
FUZZ_PER_TICK = 20     # hostile steps sent a world step (--fuzz)
RECONNECT_KINDS = ()
TOKEN_FILE = 'control.token'   # in the realm's folder: the control port's token


def private_file(path):
    """path opened for writing as the user's own file: created 0600 (an
    existing one truncated and made 0600), never through a link."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    os.fchmod(fd, 0o600)
    return os.fdopen(fd, 'w', encoding='utf-8')


def one_line(text):
    """text with every unprintable character (controls, line and paragraph
    separators) written as an escape: a note stays one line."""
    if text.isprintable():
        return text
    out = []
    for c in text:
        if c.isprintable():
            out.append(c)
        elif c == '\n':
            out.append('\\n')
        elif c == '\r':
            out.append('\\r')
        elif c == '\t':
            out.append('\\t')
        elif ord(c) < 0x100:
            out.append('\\x%02x' % ord(c))
        elif ord(c) < 0x10000:
            out.append('\\u%04x' % ord(c))
        else:
            out.append('\\U%08x' % ord(c))
    return ''.join(out)


def client_text(text):
    """A text a client chose (a name, a chat line) as the transcript holds
    it: backslashes doubled, unprintables escaped (one_line), so it reads
    back unambiguously and cannot forge a line."""
    return one_line(str(text).replace('\\', '\\\\'))


def f32(x):
    """A float as the codec sends a Word holding float bits."""
    return struct.unpack('<I', struct.pack('<f', x))[0]


def encoded(string_id):
    """A game text of one string id, as the item and book messages carry it."""
    return ''.join(chr(w) for w in enctext.encode_text(enctext.Text([enctext.Seg(string_id)]))[:-1])


def floats(words):
    """A decoded vector (the codec gives its 32-bit words) as floats."""
    return [struct.unpack('<f', struct.pack('<I', w & 0xFFFFFFFF))[0] for w in words]


def address_block(host, port):
    """The 24-byte address record: family, port and address in network order."""
    return struct.pack('<H', 2) + struct.pack('>H', port) + socket.inet_aton(host) + bytes(16)


def is_loopback(host):
    try:
        return socket.inet_aton(host)[0] == 127
    except OSError:
        return False


class Transcript:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.noted = threading.Condition(self.lock)
        self.lines = []
        self.file = private_file(path)

    def note(self, *words):
        line = one_line(' '.join(str(w) for w in words))
        with self.lock:
            self.lines.append(line)
            if not self.file.closed:
                self.file.write(line + '\n')
                self.file.flush()
            self.noted.notify_all()

    def wait(self, prefix, count, timeout):
        """The lines starting with prefix once there are count of them, or
        None when timeout seconds pass first."""
        def found():
            lines = [line for line in self.lines if line.startswith(prefix)]
            return lines if len(lines) >= count else None
        with self.lock:
            return self.noted.wait_for(found, timeout)

    def close(self):
        with self.lock:
            self.file.close()


class Refused(Exception):
    """A message that is valid on the wire but not for the connection's state."""


# ---- The login service -------------------------------------------------------------------------------------

class RealmConnection(KeyedConnection):
    """One connection of a realm's server (KIND "login" or "game"): its
    transcript lines, and each client message handed to its on_CODE."""

    KIND = None
    RESET_IS_CLOSE = True
    # Fields of client messages that never reach the transcript: {code:
    # (field indexes)}.
    SECRET_FIELDS = {}

    def __init__(self, realm, conn, index, tables):
        super().__init__(conn, realm.params, tables, {}, realm.stop_file)
        self.realm = realm
        self.index = index

    def note(self, *words):
        self.realm.transcript.note(self.KIND, self.index, *words)

    def note_key(self, kind, total, in_group):
        pass

    def note_eof(self):
        pass

    def note_error(self, error):
        self.realm.transcript.note('error', self.KIND, self.index, repr(error))

    def note_message(self, code, values):
        hidden = self.SECRET_FIELDS.get(code, ())
        shown = ['hidden' if i in hidden else v for i, v in enumerate(values)]
        self.note('msg', code, json.dumps(jsonable(shown)))
        handler = getattr(self, 'on_%d' % code, None)
        if handler is not None:
            handler(values)


class LoginConnection(RealmConnection):
    PROTOCOL = 3
    KIND = 'login'
    # The logins' nonce and proof (4, 18), the password field (18) and the
    # security code (4, 18), the account changes' nonce, proof and new
    # digest (5, 25), the security card's answer (50), the token login's
    # token and security code (56).
    SECRET_FIELDS = {4: (1, 2, 5), 5: (1, 2, 3), 18: (1, 2, 4, 6), 25: (1, 2, 3), 50: (1,), 56: (2, 4)}

    def __init__(self, realm, conn, index):
        super().__init__(realm, conn, index, realm.tables)
        self.challenge = 0
        self.account = None

    def read_preamble(self):
        self.note('preamble', self.recv_exact(16).hex())

    def done(self, txn, result):
        self.send(3, [txn, result])

    def character(self, name):
        if self.account is None:
            return None
        for c in self.account['characters']:
            if c['name'] == name:
                return c
        return None

    # The messages.
    def on_0(self, values):
        self.send(0, [values[0]])

    def on_2(self, values):
        self.challenge = random.getrandbits(32)
        self.note('hello')
        self.send(1, [self.challenge, 0, 0, 0])

    def login(self, txn, nonce, proof, name, character):
        account = world.account(name)
        ok = account is not None and self.challenge != 0 and proof == auth_server.cpt_hash(
            struct.pack('<II', nonce, self.challenge) + auth_server.password_digest(name, account['password']))
        if not ok:
            self.note('refused', client_text(name))
            self.done(txn, world.REFUSED)
            return
        self.account = account
        for c in account['characters']:
            self.send(7, [txn, c['id'], 0, c['name'], None, c['summary']])
        # The login data name the character the login asked for; none (a
        # zero id) when it asked for none or one the account lacks: a travel
        # before a character is played (message 10) then starts a creation.
        self.send_login_data(txn, self.character(character) if character else None)
        self.note('loggedin', account['name'])
        self.done(txn, 0)

    def send_login_data(self, txn, chosen):
        with self.realm.lock:
            agreed = self.realm.agreed.get(self.account['name'], self.account['agreed'])
        self.send(0x11, [txn, world.TERRITORY, 5, bytes(8), bytes(8), self.account['id'],
                         chosen['id'] if chosen else bytes(16), 0, None, [], agreed, 9])

    def on_38(self, values):
        # The licence agreement accepted: its version.
        if self.account is not None:
            with self.realm.lock:
                self.realm.agreed[self.account['name']] = values[0] & 0xFF
            self.note('agreed', values[0] & 0xFF)

    def on_4(self, values):
        txn, nonce, proof, name, character = values[:5]
        self.login(txn, nonce, proof, name, character)

    def on_18(self, values):
        txn, nonce, proof, name, _password, character = values[:6]
        self.login(txn, nonce, proof, name, character)

    def logged_in(self, txn):
        if self.account is None:
            self.done(txn, world.REFUSED)
            return False
        return True

    def on_10(self, values):
        txn, name = values[:2]
        if not self.logged_in(txn):
            return
        c = self.character(name)
        if c is None:
            self.done(txn, world.REFUSED)
            return
        self.send_login_data(txn, c)
        self.realm.chosen[self.account['name']] = c['name']
        self.done(txn, 0)

    def on_41(self, values):
        txn = values[0]
        if not self.logged_in(txn):
            return
        key = self.realm.new_travel(self.account)
        self.note('travel', key, world.MAP['id'])
        game = self.realm.addresses['game']
        self.send(9, [txn, key, world.MAP['id'], address_block(game, world.PORT), world.TRAVEL_VALUE])

    def on_7(self, values):
        txn, name = values[:2]
        if not self.logged_in(txn):
            return
        with self.realm.lock:
            c = self.character(name)
            if c is not None:
                self.account['characters'].remove(c)
        self.note('deleted', client_text(name))
        self.done(txn, 0 if c is not None else world.REFUSED)

    def on_42(self, values):
        txn, old, new = values[:3]
        if not self.logged_in(txn):
            return
        with self.realm.lock:
            c = self.character(old)
            ok = c is not None and new and self.realm.name_free(new)
            if ok:
                c['name'] = new
        self.note('renamed', client_text(new))
        self.done(txn, 0 if ok else world.REFUSED)

    def on_9(self, values):
        txn, name, _count, data = values[:4]
        if not self.logged_in(txn):
            return
        c = self.character(name)
        if c is not None:
            c['summary'] = bytes(data)
        self.note('summary', client_text(name))
        self.done(txn, 0 if c is not None else world.REFUSED)

    # The account editor's requests: the stored postal address (seven texts,
    # kept per account while the realm runs), the validation message and the
    # password reset (the realm sends no mail: both are answered as sent).
    def on_34(self, values):
        txn = values[0]
        if not self.logged_in(txn):
            return
        with self.realm.lock:
            texts = list(self.realm.postal.get(self.account['name'], [''] * 6 + ['__']))
        self.note('postal', 'read')
        self.send(5, [txn] + texts)

    def on_40(self, values):
        txn, texts = values[0], [t or '' for t in values[1:8]]
        if not self.logged_in(txn):
            return
        with self.realm.lock:
            self.realm.postal[self.account['name']] = texts
        self.note('postal', 'stored')
        self.done(txn, 0)

    def on_23(self, values):
        txn = values[0]
        if not self.logged_in(txn):
            return
        self.note('validation', 'sent')
        self.done(txn, 0)

    def on_24(self, values):
        txn = values[0]
        self.note('reset', 'sent')
        self.done(txn, 0)

    def on_13(self, values):
        self.note('logout', self.account['name'] if self.account else '-')
        self.account = None

    def serve(self):
        self.conn.settimeout(0.05)
        self.read_preamble()
        if not self.key():
            return
        while not self.closed and not self.realm.stop.is_set():
            self.read_some(time.time() + 0.1)


# ---- The game server ---------------------------------------------------------------------------------------

class Agent:
    def __init__(self, desc, now):
        self.desc = desc
        self.id = desc['agent']
        route = desc['route']
        self.walker = world.Walker(route[0], desc.get('speed', 0.0))
        self.leg = 0
        self.waiting = False   # arrived, the next leg goes out on the next step
        if len(route) > 1:
            self.walker.go(now, route[1 % len(route)])
            self.leg = 1

    def type_word(self):
        if self.desc['kind'] == 'player':
            return 0x30000000 | self.desc['player']
        return 0x20000000 | self.desc['npc']


class GameConnection(RealmConnection):
    PROTOCOL = 0
    KIND = 'game'

    def __init__(self, realm, conn, index):
        super().__init__(realm, conn, index, realm.game_tables)
        self.send_lock = threading.Lock()
        self.in_game = False
        self.own = None
        self.character = None
        self.account = None
        self.facing = (0.0, 0.0)
        self.last_tick = time.time()
        self.creating = False
        self.profession = 1
        self.next_item = 1000
        self.busy_steps = []
        self.busy_every = 1
        self.barriers = []
        self.keys_began = None
        self.fuzz_steps = []
        self.fuzz_last = None
        self.fuzz_answered = False

    def send(self, code, values):
        with self.send_lock:
            if not self.closed:
                super().send(code, values)

    def send_raw(self, data):
        with self.send_lock:
            if not self.closed:
                self.conn.sendall(self.to_client.crypt(data))

    def note_message(self, code, values):
        # A hostile server's client says what the realm would refuse: noted,
        # and the session goes on.
        try:
            super().note_message(code, values)
        except Refused as e:
            if not self.realm.fuzz:
                raise
            self.note('refused', client_text(e))

    def read_preamble(self):
        fields = game_server.PREAMBLE.unpack(self.recv_exact(game_server.PREAMBLE.size))
        key, account, character = fields[5], fields[8], fields[9]
        self.note('preamble', key, account.hex(), character.hex())
        if fields[:3] != (0, 5, 12):
            raise Refused('preamble: not a game connection')
        travel = self.realm.travels.get(key)
        if travel is None or travel['account']['id'] != account:
            raise Refused('preamble: key %d and account do not match a travel' % key)
        self.account = travel['account']
        self.character = next((c for c in self.account['characters'] if c['id'] == character), None)
        self.creating = self.character is None

    # Entering.
    def enter(self, now):
        m = world.MAP
        x, y = m['spawn']
        self.send(395, [world.OWN_PLAYER, m['id'], m['instance_type'], world.TERRITORY, 0, 0])
        self.send(391, [m['file'], [x, y], m['plane'], m['heading'], 0])
        self.send(384, [])
        self.send(20, [0])
        self.send(19, [0])
        if self.creating:
            self.note('creation')
            self.send(380, [])
            self.in_game = True
            return
        # The character's name for the map client (its summaries and travels
        # name the character by it).
        self.send(371, [self.character['name']])
        self.send(230, [world.ALLEGIANCE])
        if not self.realm.busy:
            # The name report's appearance word carries the character's
            # profession, which dresses its composite (a zero word would name
            # profession 0, which no character has).
            look = summary.appearance(self.character.get('profession', 1))
            self.send(77, [world.OWN_PLAYER, world.OWN_AGENT, look, 0, 0, 0, self.character['name']])
        self.own = world.Walker((x, y), world.WALK_SPEED)
        heading = m['heading'] * 2 * math.pi / 255
        self.send(21, self.create_values(world.OWN_AGENT, 0x30000000 | world.OWN_PLAYER, (x, y),
                                         (math.cos(heading), math.sin(heading)), world.WALK_SPEED))
        self.send(23, [world.OWN_AGENT, 3])
        with self.realm.lock:
            agents = list(self.realm.agents.values())
        for a in agents:
            # The busy stream builds the players it speaks of itself: of the
            # world's players only its own walkers are shown.
            if not (self.realm.busy and a.desc['kind'] == 'player' and not a.desc.get('busy')):
                self.show_agent(a, now)
        if not self.realm.busy:
            self.send_inventory()
            self.send_equipment(world.OWN_AGENT)
        self.in_game = True
        self.note('entered', m['id'])

    def create_values(self, agent, type_word, at, facing, speed):
        return [agent, type_word, 1, 0, [float(at[0]), float(at[1])], world.MAP['plane'],
                [float(facing[0]), float(facing[1])], 0, [float(speed)], [1.0], f32(world.RADIUS), world.ALLEGIANCE,
                f32(world.RADIUS / 2), 0, 0, 0, 0, [0.0, 0.0], [0.0, 0.0], 0, 0, [0.0, 0.0], 0]

    def show_agent(self, a, now):
        desc = a.desc
        if desc['kind'] == 'npc':
            # The definition names the NPC's model file (no skin file: the
            # model wears its own texture).
            model = world.NPC_MODELS.get(desc.get('model'), (0, 0))[0]
            self.send(74, [desc['npc'], model, 0, 0, 0, 0, 0, 0, desc['name'][:7]])
        else:
            # The name report carries the player's appearance word (its
            # profession dresses its composite).
            look = summary.appearance(desc['profession']) if 'profession' in desc else 0
            self.send(77, [desc['player'], a.id, look, 0, 0, 0, desc['name'][:31]])
        at = a.walker.position(now)
        self.send(21, self.create_values(a.id, a.type_word(), at, (1.0, 0.0), desc.get('speed', 0.0)))
        if a.walker.moving(now):
            self.send(30, self.move_values(a))

    def move_values(self, a):
        tx, ty = a.walker.target
        return [a.id, [float(tx), float(ty)], world.MAP['plane'], world.MAP['plane']]

    def send_inventory(self):
        self.send(314, [world.INVENTORY, 0])
        for bag, (kind, number, slots) in sorted(world.BAGS.items()):
            # The bag's item first: the bag (309) names it.
            item, name = world.BAG_ITEMS[bag]
            self.send_item(item, 1, name, item_type=world.BAG_ITEM_TYPE)
            self.send(309, [world.INVENTORY, kind, number, bag, slots, item])
        for it in world.ITEMS:
            self.send_item(it['item'], it['quantity'], it['name'], world.ITEM_MODELS[it['icon']])
            self.send(308, [world.INVENTORY, it['item'], it['bag'], it['slot']])
        self.send_books()

    def send_equipment(self, agent):
        """The character's equipment (world.EQUIPMENT): each item (343, its
        piece's model and item type, no colour of its own), then the
        equipment message (98) with the items by slot."""
        slots = [0] * world.EQUIPMENT_SLOTS
        for e in world.EQUIPMENT:
            self.send_item(e['item'], 1, e['name'], e['model'], item_type=e['type'], colour=world.ITEM_COLOUR_NONE)
            slots[e['slot']] = e['item']
        self.send(98, [agent] + slots)

    def send_books(self):
        """The books (world.BOOKS: attributes 647, the kind, and 648, the
        page mask), the item of a missing page (its collect key as the
        value) and the four texts of every page of the books' kinds (302)."""
        for b in world.BOOKS:
            self.send_item(b['item'], 1, b['name'], item_type=world.BOOK_ITEM_TYPE, flags=world.BOOK_ITEM_FLAGS,
                           modifiers=[[(647 << 20) | b['kind']], [(648 << 20) | b['mask']]])
            self.send(308, [world.INVENTORY, b['item'], b['bag'], b['slot']])
        for p in world.BOOK_PAGE_ITEMS:
            self.send_item(p['item'], 1, p['name'], value=p['key'], modifiers=[])
            self.send(308, [world.INVENTORY, p['item'], p['bag'], p['slot']])
        texts = [encoded(t) for t in world.BOOK_TEXTS]
        for kind, entries in sorted({(b['kind'], b['entries']) for b in world.BOOKS}):
            for entry in range(entries):
                self.send(302, [kind, entry] + texts)

    # The use of an item (119): a book is shown (301 {book, no sound}).
    def on_119(self, values):
        item = values[0]
        if any(b['item'] == item for b in world.BOOKS):
            self.note('book', item)
            self.send(301, [item, 0])

    def send_item(self, item, quantity, name_id, model=world.PLAIN_ITEM_MODEL, item_type=0, flags=0, value=10,
                  modifiers=None, colour=0):
        """An item (343) of the model file that gives its icon (the bags'
        items and the preview's equipment show the plain one); colour is
        its model's colour word."""
        mods = [[(630 << 20) | 3]] if modifiers is None else modifiers
        self.send(343, [item, model, item_type, 0, colour, 0, 0, flags, 0, value, quantity, encoded(name_id), mods])

    # Moves of the own character.
    def own_position(self, now):
        return self.own.position(now) if self.own is not None else world.MAP['spawn']

    def place_back(self, now, why):
        x, y = self.own_position(now)
        self.own.stop(now)
        self.send(33, [world.OWN_AGENT, [float(x), float(y)], world.MAP['plane']])
        self.note('placed', '%.1f' % x, '%.1f' % y, why)

    def walk(self, code, x, y):
        now = time.time()
        if self.own is None:
            raise Refused('message %d without an own character' % code)
        self.realm.requests.append({'conn': self.index, 'code': code, 'x': x, 'y': y})
        here = self.own_position(now)
        if not world.walkable(x, y) or not world.walkable_segment(here, (x, y)):
            self.place_back(now, 'outside')
            return
        self.own.go(now, (x, y))
        self.note('walk', '%.1f' % x, '%.1f' % y)

    def on_55(self, values):
        x, y = floats(values[0])
        self.walk(55, x, y)

    def on_65(self, values):
        x, y = floats(values[0])
        self.walk(65, x, y)

    def on_64(self, values):
        now = time.time()
        x, y = floats(values[0])
        if self.own is None:
            raise Refused('message 64 without an own character')
        if not world.walkable(x, y):
            self.place_back(now, 'report')
            return
        self.own.start = self.own.target = (x, y)
        self.own.duration = 0.0
        # The seconds since the last key walk began (54), for a check of
        # the distance walked against the speed.
        since = now - self.keys_began if self.keys_began is not None else -1.0
        self.keys_began = None
        self.note('report', '%.1f' % x, '%.1f' % y, '%.3f' % since)

    def on_54(self, values):
        x, y = floats(values[0])
        if self.own is None:
            raise Refused('message 54 without an own character')
        now = time.time()
        if self.keys_began is None:
            self.keys_began = now
        dx, dy = floats(values[2])
        self.note('keys', '%.1f' % x, '%.1f' % y, '%.1f' % dx, '%.1f' % dy)
        if not world.walkable(x, y):
            self.place_back(now, 'report')
            return
        self.own.start = self.own.target = (x, y)
        self.own.duration = 0.0

    def on_57(self, values):
        self.facing = tuple(floats(values[:2]))

    def on_3(self, values):
        label = self.barriers.pop(0) if self.barriers else '-'
        self.fuzz_answered = self.fuzz_answered or label == 'fuzz-end'
        self.note('barrier', label)

    def on_2(self, values):
        self.note('leave')
        self.closed = True

    # Chat.
    def on_93(self, values):
        """A typed line: its first character names the channel (the
        client's line prefixes); the line goes back to everyone in the
        world on that channel without the prefix. Commands ('/') and lines
        without a known prefix are noted and dropped."""
        text = values[0]
        channel = world.CHAT_PREFIXES.get(text[:1])
        if text.startswith('/') or channel is None:
            self.note('chat', '-', client_text(text))
            return
        name = self.character['name'] if self.character else '?'
        self.note('chat', channel, client_text(text[1:]))
        self.realm.say_all('%s: %s' % (name, text[1:]), world.OWN_PLAYER, channel)

    def say(self, line, player, channel):
        words = enctext.encode_text(enctext.Text([enctext.Seg(world.SAID, [(7, line)])]))[:-1]
        for k in range(0, len(words), 120):
            self.send(81, [''.join(chr(w) for w in words[k:k + 120])])
        self.send(82, [player, channel])

    # Creation.
    def on_131(self, values):
        if not self.creating:
            raise Refused('131 outside creation')
        # The preview character: the own agent with the first profession. No
        # map is loaded during creation, so the client's agent bounds are the
        # point (0, 0): the preview stands there.
        x, y = 0.0, 0.0
        self.send(230, [world.ALLEGIANCE])
        # Its name report carries the profession, which dresses its
        # composite (the name comes with the creation's last step).
        self.send(77, [world.OWN_PLAYER, world.OWN_AGENT, summary.appearance(self.profession), 0, 0, 0, ''])
        self.own = world.Walker((x, y), world.WALK_SPEED)
        self.send(21, self.create_values(world.OWN_AGENT, 0x30000000 | world.OWN_PLAYER, (x, y), (1.0, 0.0),
                                         world.WALK_SPEED))
        # The own character (bit 0) only: bit 1 tells the client that the
        # player has reported in on a map, which makes it leave the creation
        # for the game view.
        self.send(23, [world.OWN_AGENT, 1])

    def on_88(self, values):
        _chapter, profession = values[:2]
        if not self.creating or self.own is None:
            raise Refused('88 outside creation')
        if profession not in world.PROFESSIONS:
            raise Refused('88: profession %d is not one of the world' % profession)
        self.profession = profession
        self.send(171, [world.OWN_AGENT, profession, 0, 0])
        self.equip()
        self.note('profession', profession)

    def on_125(self, values):
        kind, colour = values[:2]
        if not self.creating or self.own is None:
            raise Refused('125 outside creation')
        if kind >= 9 or colour >= 14:
            raise Refused('125: slot kind %d, colour %d out of range' % (kind, colour))
        self.equip()
        self.note('colour', kind, colour)

    def equip(self):
        """The preview's items of its profession, made again (fresh item ids)."""
        for _ in world.PROFESSIONS[self.profession]:
            self.next_item += 1
            self.send_item(self.next_item, 1, world.PREVIEW_ITEM_NAME)

    def on_132(self, values):
        name, _value = values[:2]
        if not self.creating:
            raise Refused('132 outside creation')
        with self.realm.lock:
            free = name.strip() != '' and self.realm.name_free(name) and \
                len(self.account['characters']) < self.account['slots']
            if free:
                c = {'name': name, 'id': os.urandom(16), 'profession': self.profession,
                     'summary': summary.write(summary.appearance(self.profession), world.MAP['id'])}
                self.account['characters'].append(c)
        if free:
            self.note('created', client_text(name))
            self.send(378, [c['id'], name, world.MAP['id'], None, c['summary']])
        else:
            self.note('taken', client_text(name))
            self.send(381, [world.NAME_TAKEN])

    # Travel from a game: the game server hands the client over to the game
    # server of the map (406), as the login service's travel answer does
    # from outside a game. The world has one map on one game server.
    def transfer(self, code, map_id):
        if self.account is None:
            raise Refused('message %d before a preamble' % code)
        if map_id != world.MAP['id']:
            raise Refused('message %d: map %d is not the world\'s' % (code, map_id))
        key = self.realm.new_travel(self.account)
        self.note('transfer', key, map_id)
        game = self.realm.addresses['game']
        # Territory 0xFD keeps the client's; the map-kind flag is 0: the
        # world's map (a town) is none of the kinds a reconnect is kept for.
        self.send(406, [address_block(game, world.PORT), key, 0xFD, map_id, 0, world.TRAVEL_VALUE])

    def on_170(self, values):
        self.transfer(170, values[0])

    def on_171(self, values):
        self.transfer(171, world.MAP['id'])

    def tick(self, now):
        """The session's share of a world step: time ticks and the own walk."""
        if now - self.last_tick >= TIME_TICK_MS / 1000.0:
            elapsed = int((now - self.last_tick) * 1000)
            self.last_tick = now
            self.send(19, [elapsed])
        if self.fuzz_steps:
            self.send_fuzz()
        if self.busy_steps:
            # The busy town's stream, spread over its time.
            for code, values in self.busy_steps[:self.busy_every]:
                self.send(code, values)
            del self.busy_steps[:self.busy_every]
            if not self.busy_steps:
                self.note('busy done')
        if self.own is not None and self.own.duration > 0 and self.own.arrived(now):
            x, y = self.own.target
            self.own.stop(now)
            self.note('arrived', '%.1f' % x, '%.1f' % y)

    def send_fuzz(self):
        """The hostile stream's next steps (--fuzz); its last step once the
        client has answered the query before it."""
        for _ in range(FUZZ_PER_TICK):
            if not self.fuzz_steps or (self.fuzz_steps[0] is self.fuzz_last and not self.fuzz_answered):
                return
            step = self.fuzz_steps.pop(0)
            if step[0] == 'msg':
                if step[1] == fuzz.QUERY:
                    # A frame-time query among the random messages: its
                    # answer pairs with this label.
                    self.barriers.append('fuzz-any')
                self.send(step[1], step[2])
            elif step[0] == 'query':
                self.barriers.append(step[1])
                self.send(fuzz.QUERY, [])
                if step[1] == 'fuzz-end':
                    self.note('fuzz', 'sent')
            else:
                self.send_raw(step[1])
            if step is self.fuzz_last:
                self.note('fuzz', 'last', step[-1] if step[0] == 'raw' else 'message %d' % step[1])

    def serve(self):
        self.conn.settimeout(0.05)
        self.read_preamble()
        if not self.key():
            return
        self.enter(time.time())
        if self.realm.busy:
            self.realm.send_busy(self)
        if self.realm.fuzz and not self.creating:
            self.realm.start_fuzz(self)
        while not self.closed and not self.realm.stop.is_set():
            self.read_some(time.time() + 0.05)


# ---- The realm ---------------------------------------------------------------------------------------------

class FileServer(file_server.Server):
    """The file server, its transcript lines in the realm's."""

    def __init__(self, config, transcript):
        self.realm_transcript = transcript
        super().__init__(config)

    def note(self, *words):
        self.lines.append(' '.join(str(w) for w in words))
        self.realm_transcript.note('file', *words)


class Realm:
    def __init__(self, directory, busy, seed, idle, busy_time=60, parent=0, fuzz_count=0):
        self.dir = directory
        self.parent = parent
        self.fuzz = fuzz_count
        self.fuzz_started = False
        self.stop_file = os.path.join(directory, 'stop')
        self.busy = busy
        self.busy_time = busy_time
        self.seed = seed
        self.idle = idle
        self.stop = threading.Event()
        self.lock = threading.Lock()
        # The world step and the control port's move and place commands
        # change the agents' routes from two threads: a command must not land
        # between the step's "arrived" check and its next leg, or the agent
        # walks on towards its old route's point instead of the commanded one.
        self.route_lock = threading.Lock()
        self.transcript = Transcript(os.path.join(directory, 'transcript.txt'))
        self.params = keying.read_params(os.path.join(ROOT, 'Base', 'rtl', 'ProtoParams.h'))
        self.tables = msgcodec.load()
        self.game_tables = msgcodec.load()
        self.game_tables.groups.extend(msgcodec.load(game_server.GAME_LAYOUTS).groups)
        self.travels = {}
        self.chosen = {}
        self.agreed = {}   # account name -> the agreement version it accepted here
        self.postal = {}   # account name -> the seven postal-address texts stored here
        self.requests = []
        self.sessions = []
        self.threads = []
        self.listeners = []
        self.last_activity = time.time()
        now = time.time()
        self.agents = {desc['agent']: Agent(desc, now) for desc in world.AGENTS}
        rng = random.Random(seed)
        for k in range(busy):
            x0, y0 = rng.uniform(-1700, 1700), rng.uniform(-1700, -100)
            route = [(x0, y0), (rng.uniform(-1700, 1700), rng.uniform(-1700, -100))]
            desc = {'agent': world.BUSY_AGENT_FIRST + k, 'kind': 'player', 'player': world.BUSY_PLAYER_FIRST + k,
                    'profession': world.BUSY_PROFESSION, 'busy': True, 'name': 'Walker %d' % k, 'model': 'busy',
                    'speed': 150.0 + rng.uniform(0, 150), 'route': route}
            self.agents[desc['agent']] = Agent(desc, now)
        # The NPCs' scheduled lines: one every npc_line_every seconds (none
        # at 0), the next at next_npc_line.
        self.npc_line_every = world.NPC_LINE_EVERY
        self.next_npc_line = now + world.NPC_LINE_EVERY
        self.npc_line = 0
        self.file_server = None
        self.token = secrets.token_hex(16)

    # Names and travels.
    def name_free(self, name):
        return all(c['name'].lower() != name.lower() for a in world.ACCOUNTS for c in a['characters'])

    def new_travel(self, account):
        with self.lock:
            key = random.randrange(1, 1 << 31)
            self.travels[key] = {'account': account}
        return key

    def store(self):
        """The file server's store and the server information it names
        (None without a store)."""
        assembled = os.path.join(self.dir, 'store', 'store.json')
        if os.path.exists(assembled):
            with open(assembled) as f:
                return assembled, json.load(f).get('info')
        plain = os.path.join(self.dir, 'store.json')
        return (plain if os.path.exists(plain) else None), None

    # Binding.
    def bind_block(self):
        """Binds the three servers on a free block 127.N.M.x; the addresses."""
        store, info = self.store()
        rng = random.Random()
        for _ in range(500):
            block = '127.%d.%d.' % (rng.randrange(1, 255), rng.randrange(0, 256))
            hosts = {'file': block + '2', 'login': block + '3', 'game': block + '4'}
            assert all(is_loopback(h) for h in hosts.values())
            instance = {'host': hosts['file'], 'ports': [world.PORT]}
            if info:
                instance['info'] = info
            fs = FileServer({'store': store, 'print': False, 'instances': [instance]}, self.transcript)
            bound = []
            try:
                fs.instances[0].bind([world.PORT])
                for name in ('login', 'game'):
                    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                    bound.append(s)
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    s.bind((hosts[name], world.PORT))
                    s.listen(16)
                    s.settimeout(0.1)
            except OSError:
                for s in bound + fs.instances[0].sockets:
                    s.close()
                continue
            self.file_server = fs
            self.listeners = bound
            self.addresses = hosts
            return hosts
        raise RuntimeError('no free loopback block')

    def host_table(self):
        entries = []
        for names, host in ((world.AUTH_NAMES, self.addresses['login']), (world.FILE_NAMES, self.addresses['file'])):
            for n in names:
                entries.append('%s.%s=%s' % (n, world.DOMAIN, host))
                entries.append('%s.%s.=%s' % (n, world.DOMAIN, host))
        return ';'.join(entries)

    # Threads.
    def spawn(self, target, *args):
        t = threading.Thread(target=target, args=args, daemon=True)
        t.start()
        self.threads.append(t)

    def accepted(self, listener):
        """The listener's connections until the realm stops."""
        while not self.stop.is_set():
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            yield conn

    def accept_loop(self, listener, kind):
        for count, conn in enumerate(self.accepted(listener)):
            self.last_activity = time.time()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.spawn(self.serve_connection, kind, conn, count)

    def serve_connection(self, kind, conn, index):
        session = (LoginConnection if kind == 'login' else GameConnection)(self, conn, index)
        self.transcript.note(kind, index, 'connect')
        if kind == 'game':
            with self.lock:
                self.sessions.append(session)
        try:
            session.serve()
        except (BrokenPipeError, ConnectionResetError):
            session.note('eof')   # the client went away while the realm was sending
        except Exception as e:   # a bad message or preamble ends this connection only
            if not session.closed or not isinstance(e, EOFError):
                session.note_error(e)
        finally:
            with self.lock:
                if session in self.sessions:
                    self.sessions.remove(session)
            with getattr(session, 'send_lock', threading.Lock()):
                session.closed = True
                try:
                    conn.close()
                except OSError:
                    pass
            self.last_activity = time.time()
            self.transcript.note(kind, index, 'close')

    def live_sessions(self):
        with self.lock:
            return [s for s in self.sessions if s.in_game and not s.closed]

    def world_sessions(self):
        """The live sessions in the world: a creation sees none of its
        agents, moves or lines."""
        return [s for s in self.live_sessions() if not s.creating]

    def broadcast(self, code, values):
        for s in self.world_sessions():
            self.safe(s, s.send, code, values)

    def safe(self, session, f, *args):
        try:
            f(*args)
        except OSError as e:
            session.closed = True
            self.transcript.note('game', session.index, 'send failed', repr(e))

    def say_all(self, line, player, channel=world.CHANNEL):
        for s in self.world_sessions():
            self.safe(s, s.say, line, player, channel)

    def npc_say(self, agent, text):
        a = self.agents.get(agent)
        name = a.desc['name'] if a else '?'
        self.transcript.note('npc', agent, text)
        # The NPC is no player: a number no report names.
        self.say_all('%s: %s' % (name, text), 999)

    def step(self, now):
        """One world step: agents walk their routes, NPCs talk, sessions tick."""
        with self.lock:
            agents = list(self.agents.values())
        for a in agents:
            with self.route_lock:
                self.next_leg(a, now)
        if self.npc_line_every > 0 and now >= self.next_npc_line and not self.busy:
            self.next_npc_line = now + self.npc_line_every
            agent, text = world.NPC_LINES[self.npc_line % len(world.NPC_LINES)]
            self.npc_line += 1
            self.npc_say(agent, text)
        for s in self.live_sessions():
            self.safe(s, s.tick, now)

    def next_leg(self, a, now):
        """An agent that arrived on a route of two points or more is placed
        exactly on the point, turned and sent on the next leg."""
        route = a.desc['route']
        if len(route) < 2 or not a.walker.arrived(now):
            return
        x, y = a.walker.target
        self.broadcast(29, [a.id])
        self.broadcast(33, [a.id, [float(x), float(y)], world.MAP['plane']])
        a.leg = (a.leg + 1) % len(route)
        a.walker.go(now, route[a.leg])
        tx, ty = a.walker.target
        d = math.hypot(tx - x, ty - y) or 1.0
        self.broadcast(26, [a.id, [(tx - x) / d, (ty - y) / d], 0])
        self.broadcast(30, [a.id, [float(tx), float(ty)], world.MAP['plane'], world.MAP['plane']])

    def world_loop(self):
        while not self.stop.is_set():
            try:
                self.step(time.time())
            except Exception as e:   # noted; the world goes on
                self.transcript.note('error', 'world', repr(e))
            self.stop.wait(TICK)

    def send_busy(self, session):
        """The busy town's stream after the entry, in the order the model built it."""
        # The items name the world's item models in turn, so each shows its
        # icon's palette colour; the main bag carries its bag item, as the
        # inventory window shows only bags that have one.
        icons = sorted(world.ITEM_MODELS)
        town = busy_town.Town(self.seed, self.busy, 6 * self.busy, True,
                              item_models=[world.ITEM_MODELS[i] for i in icons],
                              bag_items={10: world.BAG_ITEMS[10] + (world.BAG_ITEM_TYPE,)})
        town.agents = sorted(a for a in self.agents if a >= world.BUSY_AGENT_FIRST)
        town.build()
        with open(os.path.join(self.dir, 'busy-model.txt'), 'w', encoding='utf-8') as f:
            f.write(''.join(line + '\n' for line in town.facts()))
        with open(os.path.join(self.dir, 'busy-icons.txt'), 'w', encoding='utf-8') as f:
            f.write(''.join('%d %s\n' % (item, icons[(item - busy_town.ITEM_FIRST) % len(icons)])
                            for item in sorted(town.quantity)))
        session.note('busy', len(town.steps))
        session.busy_every = max(1, math.ceil(len(town.steps) / max(1.0, self.busy_time / TICK)))
        session.busy_steps = list(town.steps)

    def start_fuzz(self, session):
        """The hostile stream for the first session that entered the map."""
        with self.lock:
            if self.fuzz_started:
                return
            self.fuzz_started = True
        stream = fuzz.Stream(session.send_layouts, self.seed, self.fuzz)
        with private_file(os.path.join(self.dir, 'fuzz-stream.txt')) as f:
            for k, step in enumerate(stream.steps):
                if step[0] == 'msg':
                    f.write('%d msg %d %s\n' % (k, step[1], json.dumps(jsonable(step[2]))))
                elif step[0] == 'query':
                    f.write('%d query %s\n' % (k, step[1]))
                else:
                    f.write('%d raw %s %s\n' % (k, step[1].hex(), step[2]))
        session.note('fuzz', len(stream.steps))
        session.fuzz_last = stream.steps[-1]
        session.fuzz_steps = list(stream.steps)

    # The control port.
    def control_loop(self, listener):
        for conn in self.accepted(listener):
            self.spawn(self.control_connection, conn)

    def control_connection(self, conn):
        conn.settimeout(0.1)
        data = b''
        try:
            while not self.stop.is_set():
                try:
                    chunk = conn.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                data += chunk
                while b'\n' in data:
                    line, data = data.split(b'\n', 1)
                    self.last_activity = time.time()
                    try:
                        reply = self.command(json.loads(line))
                    except (ValueError, KeyError, TypeError) as e:
                        reply = ['error %r' % e]
                    conn.sendall(''.join(r + '\n' for r in reply + ['.']).encode())
        except OSError:
            pass
        finally:
            conn.close()

    def command(self, r):
        if not isinstance(r, dict):
            return ['error request']
        # Only a caller who can read the realm's 0600 token file commands it.
        if not hmac.compare_digest(str(r.get('token', '')).encode('utf-8', 'replace'), self.token.encode()):
            self.transcript.note('control refused')
            return ['error token']
        cmd = r.get('cmd')
        now = time.time()
        if cmd == 'state':
            with self.lock:
                agents = [{'agent': a.id, 'x': a.walker.position(now)[0], 'y': a.walker.position(now)[1],
                           'moving': a.walker.moving(now)} for a in self.agents.values()]
                own = [{'conn': s.index, 'agent': world.OWN_AGENT, 'x': s.own.position(now)[0],
                        'y': s.own.position(now)[1], 'moving': s.own.moving(now), 'target': list(s.own.target)}
                       for s in self.sessions if s.own is not None]
                requests = list(self.requests)
            return [json.dumps({'agents': agents, 'own': own, 'requests': requests})]
        if cmd == 'say':
            self.npc_say(int(r['agent']), str(r['text']))
            return ['1']
        if cmd == 'lines':
            every = float(r['every'])
            if not (math.isfinite(every) and 0 <= every <= 3600):
                return ['0']
            self.npc_line_every = every
            self.next_npc_line = now + every
            return ['1']
        if cmd == 'move':
            x, y = float(r['x']), float(r['y'])
            a = self.agents.get(int(r['agent']))
            if a is None or not world.walkable(x, y):
                return ['0']
            with self.route_lock:
                a.desc = dict(a.desc, route=[a.walker.position(now)])
                a.walker.go(now, (x, y))
                self.broadcast(30, [a.id, [x, y], world.MAP['plane'], world.MAP['plane']])
            return ['1']
        if cmd == 'place':
            # The agent stands at the point at once: stopped (29) and placed
            # there (33) on every client.
            x, y = float(r['x']), float(r['y'])
            a = self.agents.get(int(r['agent']))
            if a is None or not world.walkable(x, y):
                return ['0']
            with self.route_lock:
                a.desc = dict(a.desc, route=[(x, y)])
                a.walker.start = a.walker.target = (x, y)
                a.walker.duration = 0.0
                self.broadcast(29, [a.id])
                self.broadcast(33, [a.id, [x, y], world.MAP['plane']])
            return ['1']
        if cmd == 'spawn':
            x, y = float(r['x']), float(r['y'])
            agent = int(r['agent'])
            if agent in self.agents or agent == world.OWN_AGENT or not world.walkable(x, y):
                return ['0']
            npc = max([a.desc.get('npc', -1) for a in self.agents.values()]) + 1
            desc = {'agent': agent, 'kind': 'npc', 'npc': npc, 'name': str(r.get('name', 'Npc'))[:7],
                    'model': 'merchant', 'speed': 0.0, 'route': [(x, y)]}
            a = Agent(desc, now)
            with self.lock:
                self.agents[agent] = a
            for s in self.world_sessions():
                self.safe(s, s.show_agent, a, now)
            return ['1']
        if cmd == 'remove':
            with self.lock:
                a = self.agents.pop(int(r['agent']), None)
            if a is None:
                return ['0']
            self.broadcast(22, [a.id])
            return ['1']
        if cmd == 'barrier':
            # The frame-time query: the client answers it after handling
            # everything sent before it ("game C barrier N").
            sessions = self.live_sessions()
            for s in sessions:
                s.barriers.append(r.get('n', 0))
                self.safe(s, s.send, 1, [])
            return [str(len(sessions))]
        if cmd == 'transcript':
            with self.transcript.lock:
                return list(self.transcript.lines)
        if cmd == 'wait':
            lines = self.transcript.wait(str(r['prefix']), int(r.get('count', 1)),
                                         min(float(r.get('timeout', 60)), 600.0))
            return lines if lines is not None else ['error timeout']
        if cmd == 'stop':
            self.stop.set()
            return ['0']
        return ['error unknown command']

    # Running.
    def run(self):
        with private_file(os.path.join(self.dir, TOKEN_FILE)) as f:
            f.write(self.token)
        hosts = self.bind_block()
        control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        control.bind(('127.0.0.1', 0))
        control.listen(8)
        control.settimeout(0.1)
        self.listeners.append(control)
        port = control.getsockname()[1]
        addresses = ' '.join('%s %s:%d' % (k, hosts[k], world.PORT) for k in ('file', 'login', 'game'))
        hosts_text = self.host_table()
        with open(os.path.join(self.dir, 'realm.json'), 'w', encoding='utf-8') as f:
            json.dump({'control': port, 'addresses': {k: '%s:%d' % (v, world.PORT) for k, v in hosts.items()},
                       'hosts': hosts_text}, f)
        file_thread = threading.Thread(target=self.run_file_server, daemon=True)
        file_thread.start()
        self.spawn(self.accept_loop, self.listeners[0], 'login')
        self.spawn(self.accept_loop, self.listeners[1], 'game')
        self.spawn(self.control_loop, control)
        self.spawn(self.world_loop)
        print(port, flush=True)
        print(addresses, flush=True)
        print(hosts_text, flush=True)
        while not self.stop.is_set():
            if os.path.exists(self.stop_file):
                self.stop.set()
            elif self.parent and os.getppid() != self.parent:
                self.transcript.note('parent gone')
                self.stop.set()
            elif time.time() - self.last_activity > self.idle and not self.live_sessions():
                self.transcript.note('idle')
                self.stop.set()
            self.stop.wait(0.05)
        for s in self.listeners:
            s.close()
        with self.lock:
            sessions = list(self.sessions)
        for s in sessions:
            try:
                s.conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for t in self.threads:
            t.join(10)
        file_thread.join(10)
        self.transcript.note('end')
        self.transcript.close()
        print('end', flush=True)

    def run_file_server(self):
        async def serve():
            for inst in self.file_server.instances:
                await inst.start()
            while not self.stop.is_set():
                await asyncio.sleep(0.05)
            for inst in self.file_server.instances:
                inst.stop()
            await asyncio.sleep(0)
        try:
            asyncio.run(serve())
        except Exception as e:   # noted; the other servers go on
            self.transcript.note('error', 'file', repr(e))
        finally:
            for inst in self.file_server.instances:
                inst.stop()


def content_main(args):
    import content
    options = {'--tools': None, '--cache': None}
    directory, rest = args[0], args[1:]
    while rest:
        a = rest.pop(0)
        if a not in options or not rest:
            print(__doc__, file=sys.stderr)
            return 2
        options[a] = rest.pop(0)
    try:
        os.makedirs(directory, exist_ok=True)
        table, _ = content.assemble(directory, options['--tools'], options['--cache'],
                                    log=lambda line: print(line, flush=True))
    except (content.ContentError, OSError) as e:
        print('realm content: %s' % e, file=sys.stderr)
        return 1
    print('content %d files' % len(table))
    return 0


def main(argv):
    args = list(argv[1:])
    if len(args) >= 2 and args[0] == 'content':
        return content_main(args[1:])
    if args and args[0] == 'run':
        import launch
        return launch.main(args[1:])
    if len(args) < 2 or args[0] != 'serve':
        print(__doc__, file=sys.stderr)
        return 2
    directory = args[1]
    options = {'--busy': 0, '--seed': 1, '--idle': 900, '--busy-time': 60, '--parent': 0, '--fuzz': 0}
    rest = args[2:]
    while rest:
        a = rest.pop(0)
        if a not in options or not rest:
            print(__doc__, file=sys.stderr)
            return 2
        try:
            options[a] = int(rest.pop(0))
        except ValueError:
            print(__doc__, file=sys.stderr)
            return 2
    if options['--busy'] < 0 or options['--busy'] > 5000:
        print('--busy takes 0-5000', file=sys.stderr)
        return 2
    if not 0 <= options['--fuzz'] <= 1000000:
        print('--fuzz takes 0-1000000', file=sys.stderr)
        return 2
    os.makedirs(directory, exist_ok=True)
    realm = Realm(directory, options['--busy'], options['--seed'], options['--idle'], options['--busy-time'],
                  options['--parent'], options['--fuzz'])

    def on_signal(signum, frame):
        realm.stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    realm.run()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
