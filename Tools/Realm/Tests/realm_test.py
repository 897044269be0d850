#!/usr/bin/env python3
"""The local test realm as a process: it starts and reports its addresses,
its servers answer on the client's port, two realms started at once get
blocks of their own, the stop file and SIGTERM end it with its ports free,
and hostile input (random bytes after the key agreement, a game preamble
with a key no travel gave) costs one transcript error line and that
connection only: the realm goes on serving the next one.

The client's side of the protocols is played here with the protocol
parameters and the wire codec the test servers share; the waits are on the
realm's output and transcript, bounded only so that a fault cannot hang.

    python3 realm_test.py
"""

import json
import math
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REALM = os.path.normpath(os.path.join(HERE, '..', 'realm.py'))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Session', 'Tests'))
sys.path.insert(0, os.path.join(ROOT, 'Net', 'Msg', 'Tests'))
sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Text', 'Tests'))
sys.path.insert(0, os.path.dirname(REALM))
sys.path.insert(0, os.path.join(ROOT, 'Tools'))

import auth_server  # noqa: E402
import CpsWrite  # noqa: E402
import enctext  # noqa: E402
import game_server  # noqa: E402
import msg_conn_server as keying  # noqa: E402
import msgcodec  # noqa: E402
import world  # noqa: E402
import world_models  # noqa: E402

BOUND = 120.0   # seconds: only a fault reaches it
sys.dont_write_bytecode = True


def missions():
    """The client's mission records, read from its table by the table reader."""
    sys.path.insert(0, os.path.join(ROOT, 'Products', 'Kv', 'Text'))
    import ConstTablesGen
    return ConstTablesGen.read([os.path.join(ROOT, 'Products', 'Kv', 'Text', 'ConstMission.txt')])['missions'].data
PARAMS = keying.read_params(os.path.join(ROOT, 'Base', 'rtl', 'ProtoParams.h'))


class Realm:
    """realm.py serve DIR as a process of its own session."""

    def __init__(self, *extra):
        self.dir = tempfile.mkdtemp(prefix='kv-realm-test-')
        self.proc = subprocess.Popen([sys.executable, REALM, 'serve', self.dir, '--idle', '300'] + list(extra),
                                     stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.control = int(self.proc.stdout.readline())
        words = self.proc.stdout.readline().split()
        self.addresses = {words[k]: words[k + 1].split(':')[0] for k in range(0, len(words), 2)}
        self.hosts = self.proc.stdout.readline().strip()

    def transcript(self):
        with open(os.path.join(self.dir, 'transcript.txt'), encoding='utf-8') as f:
            return f.read().splitlines()

    def wait_line(self, prefix, count=1):
        # The realm answers once the lines are there (its transcript wakes
        # the waiting control connection), or after the bound.
        lines = self.command({'cmd': 'wait', 'prefix': prefix, 'count': count, 'timeout': BOUND - 10})
        if lines == ['error timeout']:
            raise AssertionError('no transcript line %r:\n%s' % (prefix, '\n'.join(self.transcript())))
        return lines

    def token(self):
        with open(os.path.join(self.dir, 'control.token'), encoding='utf-8') as f:
            return f.read().strip()

    def command(self, request, token=True):
        """One control request, with the realm's token unless token is
        False (or the token given); its reply lines."""
        if token is not False:
            request = dict(request, token=self.token() if token is True else token)
        with socket.create_connection(('127.0.0.1', self.control), timeout=BOUND) as s:
            s.sendall((json.dumps(request) + '\n').encode())
            data = b''
            while not data.endswith(b'.\n'):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return data.decode().splitlines()[:-1]

    def stop_by_file(self):
        open(os.path.join(self.dir, 'stop'), 'w').close()
        return self.finish()

    def finish(self):
        rest = self.proc.stdout.read()
        code = self.proc.wait(BOUND)
        self.proc.stdout.close()
        return code, rest

    def close(self):
        if self.proc.poll() is None:
            self.stop_by_file()


class Client:
    """The client's end of one keyed connection: the key agreement, then
    messages of a protocol enciphered both ways."""

    def __init__(self, host, preamble, protocol):
        self.sock = socket.create_connection((host, world.PORT), timeout=BOUND)
        self.sock.sendall(preamble)
        tables = msgcodec.load()
        if protocol == 0:
            tables.groups.extend(msgcodec.load(game_server.GAME_LAYOUTS).groups)
        self.send_layouts = tables.layouts(protocol, 'send')
        self.decoder = msgcodec.StreamDecoder(tables.layouts(protocol, 'recv'))
        self.received = []
        p = keying.big(PARAMS, 'PROTO_DH_PRIME_')
        y_public = keying.big(PARAMS, 'PROTO_DH_SERVER_PUBLIC_')
        while True:
            a = random.randrange(2, p - 2)
            x = pow(PARAMS['PROTO_DH_GENERATOR'], a, p)
            if pow(x, (p - 1) // 2, p) == 1:
                break
        public = x.to_bytes(PARAMS['PROTO_DH_BITS'] // 8, 'little')
        self.sock.sendall(bytes([0, 2 + len(public)]) + public)
        kind, total = self.recv_exact(2)
        body = self.recv_exact(total - 2)
        assert kind == 1 and total == 22, (kind, total)
        z = pow(y_public, a, p)
        z_bytes = z.to_bytes(4 * ((z.bit_length() + 31) // 32), 'little')
        secret = z_bytes[:20].ljust(20, b'\0')
        material = bytes(m ^ s for m, s in zip(body, secret))
        self.to_server = keying.Rc4(keying.mix_key(PARAMS, material))
        self.from_server = self.to_server.copy()

    def recv_exact(self, n):
        data = b''
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError('closed')
            data += chunk
        return data

    def send(self, code, values):
        self.sock.sendall(self.to_server.crypt(msgcodec.encode(self.send_layouts[code], values)))

    def raw(self, data):
        self.sock.sendall(self.to_server.crypt(data))

    def expect(self, code):
        """Reads until the server sends code; its values."""
        while True:
            for index, (c, values) in enumerate(self.received):
                if c == code:
                    del self.received[:index + 1]
                    return values
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError('closed before message %d' % code)
            self.received += [(layout.code, values)
                              for layout, values in self.decoder.feed(self.from_server.crypt(chunk))]

    def codes_until(self, code):
        """The codes of the messages read up to and with code."""
        codes = []
        while True:
            while self.received:
                c, _ = self.received.pop(0)
                codes.append(c)
                if c == code:
                    return codes
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError('closed before message %d' % code)
            self.received += [(layout.code, values)
                              for layout, values in self.decoder.feed(self.from_server.crypt(chunk))]

    def closed_by_server(self):
        try:
            while self.sock.recv(65536):
                pass
        except ConnectionResetError:
            pass
        return True

    def close(self):
        self.sock.close()


def login(realm, account, password):
    """A login over the login service; the client and the login data's values."""
    c = Client(realm.addresses['login'], bytes(16), 3)
    c.send(1, ['user', 'computer'])
    c.send(2, [36202, bytes(16)])
    challenge = c.expect(1)[0]
    nonce = 0x1234
    proof = auth_server.cpt_hash(struct.pack('<II', nonce, challenge) + auth_server.password_digest(account, password))
    c.send(4, [5, nonce, proof, account, 'Aria Demo', ''])
    return c


class RealmTest(unittest.TestCase):
    def setUp(self):
        self.realms = []

    def tearDown(self):
        for r in self.realms:
            r.close()

    def start(self, *extra):
        r = Realm(*extra)
        self.realms.append(r)
        return r

    def test_serves_on_the_port_of_its_three_addresses_and_stops(self):
        first, second = self.start(), self.start()
        for r in (first, second):
            self.assertEqual(sorted(r.addresses), ['file', 'game', 'login'])
            block = {a.rsplit('.', 1)[0] for a in r.addresses.values()}
            self.assertEqual(len(block), 1)
            self.assertEqual({a.rsplit('.', 1)[1] for a in r.addresses.values()}, {'2', '3', '4'})
            self.assertTrue(all(a.startswith('127.') for a in r.addresses.values()))
            for address in r.addresses.values():
                socket.create_connection((address, world.PORT), timeout=BOUND).close()
            with open(os.path.join(r.dir, 'realm.json'), encoding='utf-8') as f:
                described = json.load(f)
            self.assertEqual(described['control'], r.control)
            self.assertEqual(described['hosts'], r.hosts)
            for name in world.AUTH_NAMES:
                for suffix in ('', '.'):
                    self.assertIn('%s.%s%s=%s' % (name, world.DOMAIN, suffix, r.addresses['login']), r.hosts)
            self.assertIn('File12.%s.=%s' % (world.DOMAIN, r.addresses['file']), r.hosts)
        self.assertNotEqual(first.addresses['game'].rsplit('.', 1)[0], second.addresses['game'].rsplit('.', 1)[0])

        # The stop file ends one, SIGTERM the other: each prints "end", exits
        # 0, leaves no process of its session and frees its addresses.
        first_code, first_rest = first.stop_by_file()
        os.kill(second.proc.pid, signal.SIGTERM)
        second_code, second_rest = second.finish()
        for r, code, rest in ((first, first_code, first_rest), (second, second_code, second_rest)):
            self.assertEqual(code, 0)
            self.assertEqual(rest.split(), ['end'])
            with self.assertRaises(ProcessLookupError):
                os.killpg(r.proc.pid, 0)
            for address in r.addresses.values():
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind((address, world.PORT))
                s.close()

    def test_login_refusal_and_travel(self):
        r = self.start()
        bad = login(r, 'demo@realm.test', 'not the words')
        self.assertEqual(bad.expect(3), [5, world.REFUSED])
        bad.close()
        good = login(r, 'Demo@Realm.test', 'demo words')
        summary = good.expect(7)
        self.assertEqual(summary[3], 'Aria Demo')
        data = good.expect(0x11)
        self.assertEqual(data[5], world.ACCOUNTS[0]['id'])
        # The demo account accepted the territory's agreement: no question.
        self.assertEqual((data[1], data[10]), (world.TERRITORY, world.AGREEMENT))
        self.assertEqual(good.expect(3), [5, 0])
        good.send(41, [6, 11, 0, 0, 2, 0])
        travel = good.expect(9)
        self.assertEqual(travel[2], world.MAP['id'])
        family, port = struct.unpack('<HH', travel[3][:4])
        self.assertEqual((family, socket.ntohs(port)), (2, world.PORT))
        self.assertEqual(socket.inet_ntoa(travel[3][4:8]), r.addresses['game'])
        good.close()

    def test_the_transcript_is_private_and_holds_no_login_secret(self):
        """The transcript and the token file are 0600; a login's nonce,
        proof and challenge never reach the transcript (its message reads
        "hidden" there), and a name with line breaks cannot forge a line."""
        r = self.start()
        c = Client(r.addresses['login'], bytes(16), 3)
        c.send(1, ['user', 'computer'])
        c.send(2, [36202, bytes(16)])
        challenge = c.expect(1)[0]
        nonce = 0x5EC2E7A1
        account = 'demo@realm.test'
        proof = auth_server.cpt_hash(struct.pack('<II', nonce, challenge) +
                                     auth_server.password_digest(account, 'demo words'))
        c.send(4, [5, nonce, proof, account, 'Aria Demo', '2468'])
        self.assertEqual(c.expect(3), [5, 0])
        c.close()
        forged = 'x\nlogin 9 loggedin demo@realm.test\u2028login 9 agreed 1\\'
        bad = login(r, forged, 'demo words')
        self.assertEqual(bad.expect(3), [5, world.REFUSED])
        bad.close()
        r.wait_line('login 1 refused ')
        for name in ('transcript.txt', 'control.token'):
            self.assertEqual(os.stat(os.path.join(r.dir, name)).st_mode & 0o777, 0o600, name)
        with open(os.path.join(r.dir, 'transcript.txt'), encoding='utf-8') as f:
            text = f.read()
        lines = text.splitlines()   # also at U+2028, as a reader of lines would split
        for secret in (proof.hex(), str(nonce), '%x' % nonce, str(challenge), '2468'):
            self.assertNotIn(secret, text)
        self.assertIn('login 0 hello', lines)
        logins = [json.loads(line.split(' ', 4)[4]) for line in lines if line.startswith('login 0 msg 4 ')]
        self.assertEqual(logins, [[5, 'hidden', 'hidden', account, 'Aria Demo', 'hidden']])
        self.assertFalse([line for line in lines if line.startswith('login 9')], lines)
        self.assertIn('login 1 refused x\\nlogin 9 loggedin demo@realm.test\\u2028login 9 agreed 1\\\\', lines)

    def test_the_control_port_takes_commands_only_with_the_token(self):
        r = self.start()
        for request, token in (({'cmd': 'stop'}, False), ({'cmd': 'stop'}, 'f' * 32), ({'cmd': 'stop'}, '\u00e9'),
                               ({'cmd': 'stop', 'token': None}, False)):
            self.assertEqual(r.command(request, token), ['error token'])
        self.assertEqual(r.command(['stop'], False), ['error request'])
        self.assertEqual(len([line for line in r.transcript() if line == 'control refused']), 4)
        self.assertIsNone(r.proc.poll())   # nothing stopped it
        self.assertEqual(r.command({'cmd': 'stop'}), ['0'])
        self.assertEqual(r.finish()[0], 0)

    def test_hostile_input_costs_one_connection(self):
        r = self.start()
        # Random bytes after the key agreement (a code no layout has first).
        c = Client(r.addresses['login'], bytes(16), 3)
        c.raw(b'\xff\xff' + os.urandom(64))
        self.assertTrue(c.closed_by_server())
        c.close()
        r.wait_line('error login 0 ')
        # A game preamble with a key no travel gave.
        preamble = game_server.PREAMBLE.pack(0, 5, 12, 36202, 1, 4242, world.MAP['id'], 55,
                                             world.ACCOUNTS[0]['id'], bytes(16), 0, 1)
        g = socket.create_connection((r.addresses['game'], world.PORT), timeout=BOUND)
        g.sendall(preamble)
        self.assertEqual(g.recv(100), b'')
        g.close()
        r.wait_line('error game 0 ')

        # The next connections are served: a login, its travel and the game
        # entry with the travel's key.
        c = login(r, 'demo@realm.test', 'demo words')
        data = c.expect(0x11)
        self.assertEqual(c.expect(3)[1], 0)
        c.send(41, [6, 11, 0, 0, 2, 0])
        key = c.expect(9)[1]
        preamble = game_server.PREAMBLE.pack(0, 5, 12, 36202, 1, key, world.MAP['id'], 55, data[5], data[6], 0, 1)
        g = Client(r.addresses['game'], preamble, 0)
        map_id = g.expect(395)[1]
        self.assertEqual(map_id, world.MAP['id'])
        position = g.expect(391)
        spawn = [struct.unpack('<f', struct.pack('<I', w))[0] for w in position[1]]
        self.assertEqual(spawn, list(world.MAP['spawn']))
        # The map file named is the mission table's file of that map, a town
        # (map type 0), which the realm's content holds.
        mission = missions()[map_id]
        self.assertEqual((position[0], mission['mapType']), (mission['fileId'], 0))
        g.close()
        c.close()
        errors = [l for l in r.wait_line('game 1 close') and r.transcript() if l.startswith('error')]
        self.assertEqual(len(errors), 2, errors)

    def test_agreement_is_asked_until_accepted(self):
        r = self.start()
        c = login(r, 'test@realm.test', 'test words')
        self.assertEqual(c.expect(0x11)[10], 0)
        self.assertEqual(c.expect(3), [5, 0])
        c.send(38, [world.AGREEMENT])
        r.wait_line('login 0 agreed %d' % world.AGREEMENT)
        c.close()
        again = login(r, 'test@realm.test', 'test words')
        self.assertEqual(again.expect(0x11)[10], world.AGREEMENT)
        again.close()

    def test_postal_address_is_kept_for_the_account(self):
        r = self.start()
        c = login(r, 'test@realm.test', 'test words')
        c.expect(0x11)
        self.assertEqual(c.expect(3), [5, 0])
        c.send(34, [6])
        self.assertEqual(c.expect(5), [6, '', '', '', '', '', '', '__'])
        c.send(40, [7, 'Ann', 'Lee', '1 Road', '', '12345', 'Town', 'GB'])
        self.assertEqual(c.expect(3), [7, 0])
        c.send(34, [8])
        self.assertEqual(c.expect(5), [8, 'Ann', 'Lee', '1 Road', '', '12345', 'Town', 'GB'])
        c.send(23, [9])
        self.assertEqual(c.expect(3), [9, 0])
        c.close()
        r.wait_line('login 0 postal stored')

    def enter(self, r, character=None):
        """Logs in to the demo account, travels and connects to the game
        server with the login's character (or another id); the game client."""
        c = login(r, 'demo@realm.test', 'demo words')
        data = c.expect(0x11)
        self.assertEqual(c.expect(3)[1], 0)
        c.send(41, [6, 11, 0, 0, 2, 0])
        key = c.expect(9)[1]
        c.close()
        preamble = game_server.PREAMBLE.pack(0, 5, 12, 36202, 1, key, world.MAP['id'], 55, data[5],
                                             data[6] if character is None else character, 0, 1)
        return Client(r.addresses['game'], preamble, 0)

    def test_login_without_a_character_names_none_and_its_travel_creates(self):
        """A login that asks for no character gets a zero character id in its
        login data; a travel then (no character played) connects a creation;
        a login that names one of the account's characters gets its id."""
        r = self.start()
        c = Client(r.addresses['login'], bytes(16), 3)
        c.send(1, ['user', 'computer'])
        c.send(2, [36202, bytes(16)])
        challenge = c.expect(1)[0]
        account = world.ACCOUNTS[1]
        proof = auth_server.cpt_hash(struct.pack('<II', 7, challenge) +
                                     auth_server.password_digest(account['name'], account['password']))
        c.send(4, [5, 7, proof, account['name'], '', ''])
        data = c.expect(0x11)
        self.assertEqual(data[6], bytes(16))
        self.assertEqual(c.expect(3), [5, 0])
        c.send(41, [6, 11, 0, 0, 2, 0])
        key = c.expect(9)[1]
        preamble = game_server.PREAMBLE.pack(0, 5, 12, 36202, 1, key, world.MAP['id'], 55, data[5], data[6], 0, 0)
        g = Client(r.addresses['game'], preamble, 0)
        g.expect(380)
        g.close()
        c.close()
        r.wait_line('game 0 creation')
        named = login(r, 'demo@realm.test', 'demo words')
        self.assertEqual(named.expect(0x11)[6], world.ACCOUNTS[0]['characters'][0]['id'])
        named.close()

    def test_character_creation(self):
        r = self.start()
        g = self.enter(r, bytes(16))
        g.expect(380)
        g.send(131, [])
        # The preview's name report names the first profession, which
        # dresses its composite.
        named = g.expect(77)
        self.assertEqual((named[1], named[2] >> 20), (world.OWN_AGENT, 1))
        created = g.expect(21)
        self.assertEqual(created[0], world.OWN_AGENT)
        # No map during creation: the preview stands at (0, 0), the only
        # point inside the client's agent bounds then.
        self.assertEqual(tuple(created[4]), (0, 0))
        # The own character, not reported in on a map (no bit 1).
        self.assertEqual(g.expect(23), [world.OWN_AGENT, 1])
        # The world's agents, moves and lines stay out of a creation: an
        # agent removed now (22) does not reach it before a barrier (1).
        self.assertEqual(r.command({'cmd': 'remove', 'agent': 20}), ['1'])
        self.assertEqual(r.command({'cmd': 'barrier', 'n': 1}), ['1'])
        self.assertNotIn(22, g.codes_until(1))
        g.send(88, [1, 2])
        self.assertEqual(g.expect(171), [world.OWN_AGENT, 2, 0, 0])
        self.assertEqual(len([g.expect(343) for _ in world.PROFESSIONS[2]]), len(world.PROFESSIONS[2]))
        g.send(125, [1, 3])
        g.expect(343)
        g.send(132, ['Aria Demo', bytes(8)])
        self.assertEqual(g.expect(381), [world.NAME_TAKEN])
        g.send(132, ['Nova Demo', bytes(8)])
        made = g.expect(378)
        self.assertEqual(made[1], 'Nova Demo')
        g.close()
        r.wait_line('game 0 created Nova Demo')
        # The account lists both characters at the next login.
        c = login(r, 'demo@realm.test', 'demo words')
        self.assertEqual([c.expect(7)[3] for _ in range(2)], ['Aria Demo', 'Nova Demo'])
        c.close()

    def test_travel_from_a_game_is_a_transfer_to_the_maps_server(self):
        """A travel asked in a game (170 to the world's map, 171 without a
        mission) is answered with a transfer (406) whose key connects a
        game with the character; a map the world lacks closes the
        connection with an error line."""
        r = self.start()
        g = self.enter(r)
        g.send(170, [world.MAP['id'], 253, 0, 255, 0])
        address, key, territory, map_id, kind_flag, value = g.expect(406)
        self.assertEqual(bytes(address), struct.pack('<H', 2) + struct.pack('>H', world.PORT) +
                         socket.inet_aton(r.addresses['game']) + bytes(16))
        self.assertEqual((territory, map_id, kind_flag, value), (0xFD, world.MAP['id'], 0, world.TRAVEL_VALUE))
        g.send(171, [0])
        second = g.expect(406)[1]
        self.assertNotEqual(second, key)
        character = world.ACCOUNTS[0]['characters'][0]['id']
        preamble = game_server.PREAMBLE.pack(0, 5, 12, 36202, 1, key, world.MAP['id'], 55,
                                             world.ACCOUNTS[0]['id'], character, 0, 1)
        moved = Client(r.addresses['game'], preamble, 0)
        self.assertEqual(moved.expect(395)[1], world.MAP['id'])
        # The game names the character the client plays (371).
        self.assertEqual(moved.expect(371), [world.ACCOUNTS[0]['characters'][0]['name']])
        # Closed once entered: a close during the entry ends it first.
        r.wait_line('game 1 entered %d' % world.MAP['id'])
        moved.close()
        g.send(170, [world.MAP['id'] + 1, 253, 0, 255, 0])
        self.assertTrue(g.closed_by_server())
        g.close()
        r.wait_line('error game 0 ')

    def test_busy_traffic_is_valid_for_the_state_it_built(self):
        r = self.start('--busy', '40', '--busy-time', '2')
        g = self.enter(r)
        r.wait_line('game 0 busy done')
        g.sock.shutdown(socket.SHUT_WR)
        codes = []
        made, gone = set(), set()
        items, bag_items, walkers = {}, {}, set()
        while True:
            try:
                chunk = g.sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            for layout, values in g.decoder.feed(g.from_server.crypt(chunk)):
                codes.append(str(layout.code))
                if layout.code == 77 and values[1] >= world.BUSY_AGENT_FIRST:
                    # A walker: a player past the stream's numbers, in the busy profession.
                    self.assertGreaterEqual(values[0], world.BUSY_PLAYER_FIRST)
                    self.assertEqual(values[2] >> 20, world.BUSY_PROFESSION)
                    walkers.add(values[1])
                if layout.code == 343:
                    items[values[0]] = values[1]
                elif layout.code == 309:
                    # A bag's own item is made before the bag names it.
                    self.assertTrue(values[5] == 0 or values[5] in items, values)
                    bag_items[values[3]] = values[5]
                if layout.code == 21:
                    made.add(values[0])
                    self.assertTrue(world.walkable(*[struct.unpack('<f', struct.pack('<I', w))[0]
                                                     for w in values[4]]))
                elif layout.code in (22, 26, 29, 30, 33):
                    self.assertIn(values[0], made, layout.code)
                    self.assertNotIn(values[0], gone, layout.code)
                    if layout.code == 22:
                        gone.add(values[0])
                    if layout.code in (30, 33):
                        x, y = [struct.unpack('<f', struct.pack('<I', w))[0] for w in values[1]]
                        self.assertTrue(world.in_rect(x, y) and world.walkable(x, y), (x, y))
        g.close()
        self.assertGreaterEqual(len([a for a in made if a >= world.BUSY_AGENT_FIRST]), 40)
        self.assertEqual(walkers, {a for a in made if a >= world.BUSY_AGENT_FIRST})
        sent = int(r.wait_line('game 0 busy ')[0].split()[3])
        self.assertGreater(sent, 100)
        for code in ('147', '81', '82', '343', '308'):
            self.assertIn(code, codes)
        with open(os.path.join(r.dir, 'busy-model.txt'), encoding='utf-8') as f:
            model = f.read().splitlines()
        self.assertGreater(len(model), 50)
        # The main bag carries its bag item; every other item names the
        # model of the icon busy-icons.txt gives it.
        self.assertEqual(bag_items[10], world.BAG_ITEMS[10][0])
        self.assertIn('item %d 1' % world.BAG_ITEMS[10][0], model)
        with open(os.path.join(r.dir, 'busy-icons.txt'), encoding='utf-8') as f:
            icons = dict((int(item), icon) for item, icon in (line.split() for line in f))
        modelled = {int(l.split()[1]) for l in model if l.startswith('item ')} - {world.BAG_ITEMS[10][0]}
        self.assertEqual(set(icons), modelled)
        for item, icon in icons.items():
            self.assertEqual(items[item], world.ITEM_MODELS[icon], item)
        self.assertFalse([l for l in r.transcript() if l.startswith('error')])

    def said(self, g):
        """The next chat line the game sends: its pieces (81) read as the
        independent text reader reads them, and the speaker and channel (82)."""
        words = []
        while True:
            code, values = self.next_message(g, (81, 82))
            if code == 81:
                words += [ord(c) for c in values[0]]
            else:
                return enctext.dump(words + [0]), values

    @staticmethod
    def next_message(g, codes):
        while True:
            while g.received:
                code, values = g.received.pop(0)
                if code in codes:
                    return code, values
            chunk = g.sock.recv(65536)
            if not chunk:
                raise EOFError('closed before messages %r' % (codes,))
            g.received += [(layout.code, values) for layout, values in g.decoder.feed(g.from_server.crypt(chunk))]

    def test_the_hostile_stream_goes_out_as_written_and_the_session_outlives_refusals(self):
        """--fuzz: after the entry the client gets the stream fuzz-stream.txt
        lists, message by message (every receive code but the session's
        ending ones, counts and strings within their maxima), a frame-time
        query after every hundred, then the last step; what the client says
        that the realm would refuse is noted and the session goes on."""
        import fuzz
        r = self.start('--fuzz', '600', '--seed', '3')
        g = self.enter(r)
        r.wait_line('game 0 fuzz ')
        # 131 outside a creation: refused, noted, and the connection stays.
        g.send(131, [])
        r.wait_line('game 0 refused ')
        with open(os.path.join(r.dir, 'fuzz-stream.txt'), encoding='utf-8') as f:
            steps = [line.split(' ', 3) for line in f.read().splitlines()]
        queries = [step[2] for step in steps if step[1] == 'query']
        self.assertEqual(queries, ['fuzz-%d' % k for k in range(100, 601, 100)] + ['fuzz-end'])
        tables = msgcodec.load()
        tables.groups.extend(msgcodec.load(game_server.GAME_LAYOUTS).groups)
        layouts = tables.layouts(0, 'recv')
        # The same seed makes the same stream, the one the file lists.
        stream = fuzz.Stream(layouts, 3, 600).steps
        self.assertEqual([(s[0], s[1] if s[0] != 'raw' else s[2]) for s in stream],
                         [(s[1], int(s[2]) if s[1] == 'msg' else s[2]) if s[1] != 'raw' else (s[1], s[3])
                          for s in steps])
        wanted = [msgcodec.encode(layouts[s[1]], s[2]) for s in stream[:-1] if s[0] == 'msg']
        self.assertEqual({b[0] | b[1] << 8 for b in wanted}, set(layouts) - set(fuzz.ENDING))
        # Every message as written, in order, among the realm's own (time
        # ticks, the world's moves); the client answers each query (3), and
        # the last step waits for the answer to the last query.
        got = []
        answered = 0
        asked = len(queries) + len([s for s in stream if s[0] == 'msg' and s[1] == fuzz.QUERY])
        while answered < asked:
            chunk = g.sock.recv(65536)
            self.assertTrue(chunk, 'the realm closed the session')
            for layout, values in g.decoder.feed(g.from_server.crypt(chunk)):
                if layout.code == fuzz.QUERY:
                    g.send(3, [0])
                    answered += 1
                got.append(msgcodec.encode(layout, values))
        it = iter(got)
        self.assertTrue(all(any(w == x for x in it) for w in wanted), 'the messages arrive as written')
        r.wait_line('game 0 barrier fuzz-end')
        r.wait_line('game 0 fuzz last ')
        g.close()

    def test_chat_lines_come_back_on_their_channel_and_npc_lines_on_schedule(self):
        """A typed line (93) comes back to the game without its channel
        prefix, on the prefix's channel, from the own player; a command or a
        line without a prefix is dropped. The NPCs' scheduled lines stop at
        "lines" 0 and come at the asked interval; a bad interval is refused."""
        r = self.start()
        self.assertEqual(r.command({'cmd': 'lines', 'every': 0}), ['1'])
        g = self.enter(r)
        r.wait_line('game 0 entered ')
        g.send(93, ['/dance', 0])
        g.send(93, ['no prefix', 0])
        g.send(93, ['!hello realm', 0])
        r.wait_line('game 0 chat 3 hello realm')
        self.assertEqual(self.said(g), ('id(%d, str7="Aria Demo: hello realm")' % world.SAID, [world.OWN_PLAYER, 3]))
        g.send(93, ['#to the group', 0])
        self.assertEqual(self.said(g), ('id(%d, str7="Aria Demo: to the group")' % world.SAID, [world.OWN_PLAYER, 11]))
        chats = [l for l in r.transcript() if l.startswith('game 0 chat ')]
        self.assertEqual(chats, ['game 0 chat - /dance', 'game 0 chat - no prefix', 'game 0 chat 3 hello realm',
                                 'game 0 chat 11 to the group'])
        # Asked now, the first of the world's lines (none was said while
        # they were off) comes on channel 0 from no player.
        for bad in (-1, float('nan'), 1e9):
            self.assertEqual(r.command({'cmd': 'lines', 'every': bad}), ['0'])
        self.assertEqual(r.command({'cmd': 'lines', 'every': 0.05}), ['1'])
        agent, text = world.NPC_LINES[0]
        name = next(a['name'] for a in world.AGENTS if a['agent'] == agent)
        self.assertEqual(self.said(g), ('id(%d, str7="%s: %s")' % (world.SAID, name, text), [999, world.CHANNEL]))
        self.assertEqual(r.wait_line('npc ')[0], 'npc %d %s' % (agent, text))
        self.assertEqual(r.command({'cmd': 'lines', 'every': 0}), ['1'])
        g.close()

    def test_the_other_player_wears_its_profession_and_can_be_placed(self):
        """The own character and the world's other player are named (77) with
        the appearance words of their professions; the other player's
        composite body is the wanderer's (read back by
        the composite reader); the items name their icons' model files;
        "place" stops the player on a walkable point at once (29, then 33
        there) and refuses the pond."""
        r = self.start()
        g = self.enter(r)
        # The own character's name report comes first, naming its profession
        # (the demo character's), so its composite finds its colours.
        demo = world.ACCOUNTS[0]['characters'][0]
        own = g.expect(77)
        self.assertEqual((own[0], own[1], own[2] >> 20, own[6]),
                         (world.OWN_PLAYER, world.OWN_AGENT, demo['profession'], demo['name']))
        # The NPCs come next: each definition (74) names its model's file
        # (and no skin file).
        npcs = [a for a in world.AGENTS if a['kind'] == 'npc']
        named_models = {}
        for _ in npcs:
            definition = g.expect(74)
            named_models[definition[0]] = (definition[1], definition[2], definition[8])
        self.assertEqual(named_models, {a['npc']: (world.NPC_MODELS[a['model']][0], 0, a['name']) for a in npcs})
        wanderer = next(a for a in world.AGENTS if a['kind'] == 'player')
        while True:
            named = g.expect(77)
            if named[1] == wanderer['agent']:
                break
        self.assertEqual((named[0], named[2] >> 20, named[6]), (wanderer['player'], world.WANDERER_PROFESSION,
                                                                wanderer['name']))
        # The inventory's items (343, after the agents) name the model files
        # of their icons; each bag's own item comes before its bag (the
        # realm's plain item model).
        models = {}
        for _ in range(len(world.ITEMS) + len(world.BAG_ITEMS)):
            item = g.expect(343)
            models[item[0]] = item[1]
        expected = {it['item']: world.ITEM_MODELS[it['icon']] for it in world.ITEMS}
        expected.update({item: world.PLAIN_ITEM_MODEL for item, _ in world.BAG_ITEMS.values()})
        self.assertEqual(models, expected)
        data = CpsWrite.read(CpsWrite.build(world_models.composite_description()))
        # Each profession's body piece (kind 3): the model (field 0) of the
        # record its list names.
        bodies = {p: data['records'][data['lists']['0/%d/3' % p][0]][1] for p in range(CpsWrite.PROFESSIONS)}
        self.assertEqual(bodies[world.WANDERER_PROFESSION], world.COMPOSITE['wanderer_body'])
        self.assertEqual(bodies[world.BUSY_PROFESSION], world.COMPOSITE['busy_body'])
        self.assertEqual({bodies[p] for p in world.PROFESSIONS}, {world.COMPOSITE['body']})
        r.wait_line('game 0 entered ')
        self.assertEqual(r.command({'cmd': 'place', 'agent': wanderer['agent'], 'x': 1000, 'y': 1000}), ['0'])
        self.assertEqual(r.command({'cmd': 'place', 'agent': wanderer['agent'], 'x': -900, 'y': -300}), ['1'])
        self.assertEqual(g.expect(29), [wanderer['agent']])
        placed = g.expect(33)
        self.assertEqual((placed[0], [struct.unpack('<f', struct.pack('<I', w))[0] for w in placed[1]]),
                         (wanderer['agent'], [-900.0, -300.0]))
        state = json.loads(r.command({'cmd': 'state'})[0])
        here = next(a for a in state['agents'] if a['agent'] == wanderer['agent'])
        self.assertEqual((here['x'], here['y'], here['moving']), (-900.0, -300.0, False))
        g.close()

    def test_books_carry_their_kind_and_pages_and_open_when_used(self):
        """The books (world.BOOKS) come with the inventory: items of type 43
        with the use flag whose attributes 647 and 648 are their kind and
        page mask; the item of kind 0's missing page carries its collect
        key; every page of the books' kinds gets its four texts (302). A
        book used (119) is shown (301 {book, no sound}); another item used
        shows nothing."""
        r = self.start()
        g = self.enter(r)
        books = {b['item']: b for b in world.BOOKS}
        page_item = world.BOOK_PAGE_ITEMS[0]
        seen = {}
        while len(seen) < len(books) + 1:
            item = g.expect(343)
            if item[0] in books or item[0] == page_item['item']:
                seen[item[0]] = item
        for item, b in books.items():
            self.assertEqual((seen[item][2], seen[item][7]), (world.BOOK_ITEM_TYPE, world.BOOK_ITEM_FLAGS))
            self.assertEqual(seen[item][12], [[(647 << 20) | b['kind']], [(648 << 20) | b['mask']]])
        self.assertEqual(seen[page_item['item']][9], page_item['key'])
        texts = {}
        while len(texts) < sum(b['entries'] for b in world.BOOKS):
            kind, entry, *words = g.expect(302)
            texts[(kind, entry)] = [enctext.dump([ord(c) for c in w] + [0]) for w in words]
        self.assertEqual(set(texts), {(b['kind'], e) for b in world.BOOKS for e in range(b['entries'])})
        self.assertEqual(texts[(0, 0)], ['id(%d)' % t for t in world.BOOK_TEXTS])
        r.wait_line('game 0 entered ')
        g.send(119, [world.ITEMS[0]['item']])
        book = world.BOOKS[0]['item']
        g.send(119, [book])
        self.assertEqual(g.expect(301), [book, 0])
        self.assertEqual([l for l in r.transcript() if l.startswith('game 0 book ')], ['game 0 book %d' % book])
        g.close()

    def test_control_spawn_move_and_remove(self):
        r = self.start()
        self.assertEqual(r.command({'cmd': 'spawn', 'agent': 77, 'x': -100, 'y': -100, 'name': 'Pip'}), ['1'])
        self.assertEqual(r.command({'cmd': 'move', 'agent': 77, 'x': 1000, 'y': 1000}), ['0'])  # the pond
        self.assertEqual(r.command({'cmd': 'move', 'agent': 77, 'x': -100, 'y': -300}), ['1'])
        state = json.loads(r.command({'cmd': 'state'})[0])
        self.assertIn(77, [a['agent'] for a in state['agents']])
        for a in state['agents']:
            self.assertTrue(world.walkable(a['x'], a['y']), a)
        self.assertEqual(r.command({'cmd': 'remove', 'agent': 77}), ['1'])
        self.assertEqual(r.command({'cmd': 'remove', 'agent': 77}), ['0'])
        self.assertEqual(r.command({'cmd': 'stop'}), ['0'])
        code, rest = r.finish()
        self.assertEqual(code, 0)


class WorldTest(unittest.TestCase):
    def test_the_walkable_area_and_the_routes(self):
        self.assertTrue(world.walkable(*world.MAP['spawn']))
        self.assertFalse(world.walkable(1000.0, 1000.0))
        self.assertFalse(world.walkable(float('nan'), 0.0))
        self.assertFalse(world.walkable(-1900.0, 0.0))
        for desc in world.AGENTS:
            route = desc['route']
            for a, b in zip(route, route[1:] + route[:1]):
                self.assertTrue(world.walkable_segment(a, b), desc['name'])

    def test_the_terrains_own_heights_cast_shadows(self):
        # A plateau HIGH units up west of x = 0 (no props): the sun, west of
        # it at its elevation, leaves the cliff's shadow on the low ground
        # east of it as far as HIGH / tan(elevation) reaches; the plateau
        # itself and the ground past that reach are lit. The plateau's
        # edge is a sample apart from the cliff's foot (96 units).
        import numpy as np
        high = 960.0
        reach = high / math.tan(world.SUN_ANGLE * math.pi / 128.0)
        saved = world.ground_height, world.MAP['props']
        world.ground_height = lambda x, y: -high if x < 0 else 0
        world.MAP['props'] = []
        try:
            xs = np.array([-500.0, -200.0, 150.0, reach * 0.8, reach + 150.0, 2000.0])
            got = world.shadow_at(xs, np.zeros_like(xs)).tolist()
        finally:
            world.ground_height, world.MAP['props'] = saved
        self.assertEqual(got, [False, False, True, True, False, False], (reach, xs.tolist()))


if __name__ == '__main__':
    unittest.main()
