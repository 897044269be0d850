"""Test authentication server, on 127.0.0.1 only.

Plays the server's end of the authentication protocol (protocol 3) for the
client's tests: it reads the 16-byte connection preamble, answers the key
agreement, then runs a scripted scenario over the enciphered message stream,
checks the proofs of the client's login and account messages and records
every client message for the test's assertions. Messages are encoded and
decoded with the shared wire codec (Net/Msg/Tests/msgcodec.py) over the
message-table data file; the key agreement uses the shared protocol
parameters header (Base/rtl/ProtoParams.h) through msg_conn_server.py.

    python3 auth_server.py STOPFILE SCENARIO [PARAMS_HEADER [TABLES]]

STOPFILE: the server ends when this file exists (or after 30 s idle).
SCENARIO: a JSON file, or JSON text starting with '{'.
The server prints its port on the first line, then for each served
connection one JSON line (the transcript, below) followed by the same
transcript as lines ("preamble HEX", "key KIND TOTAL IN_GROUP", "msg CODE
JSON_VALUES", "proof CODE ok|bad", "error TEXT", "done"), then "end".

Scenario (every key optional):
  {
    "connections": [ CONNECTION, ... ]   # served in order; default [{}]
  }
or one CONNECTION alone. A CONNECTION:
  {
    "digest": "40 hex digits",  # the stored password digest (as the client
                                # holds it) that proofs are checked against
    "account": "...", "password": "...",
                                # instead of "digest": the digest made here
                                # from the account's password (SHA-1 of the
                                # UTF-16LE password, at most 100 characters,
                                # and the account name with A-Z folded, at
                                # most 63, in the client's word order)
    "refuse": 0x01020304,       # refuse the key agreement with this code
    "steps": [ STEP, ... ],     # run in order once keyed
    "linger": 0.3               # seconds to keep reading after the steps
  }
STEP is one of:
  {"expect": CODE}              # read until the client sends CODE
  {"send": CODE, "values": [...]}   # a server message by its layout
                                # (values as msgcodec takes them; bytes
                                # given as hex strings; the string "$txn"
                                # stands for the transaction id, the first
                                # value, of the message the last "expect"
                                # waited for)
  {"hello": CHALLENGE, "group": 0, "extended": 0, "library": 0}
                                # server hello (message 1), remembers the
                                # challenge for the proof checks
  {"motd": "hex payload", "piece": 4096}
                                # message-of-the-day transfer: the payload
                                # in pieces of message 0x17, then an empty one
  {"raw": "hex"}                # plain bytes, enciphered and sent as they are
  {"sleep": SECONDS}
  {"close": true}               # record what arrives within 0.1 s, then
                                # close the connection (ends the steps)
  {"wait_stop": true}           # record what arrives until the stop file
                                # exists or the client closes (ends the steps)

Transcript of a connection (one JSON line):
  {"preamble": "hex of the first 16 bytes",
   "key": [kind, total, public value in the group],
   "messages": [{"code": C, "values": [...]}, ...],   # bytes as hex
   "proofs": [{"code": C, "ok": true}, ...],         # messages 4, 5, 18, 25
   "error": "..."}                                   # only when one occurred
"""

import hashlib
import json
import os
import socket
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'Net', 'Msg', 'Tests'))

import msgcodec  # noqa: E402
import msg_conn_server as keying  # noqa: E402

PROTOCOL = 3
PROOF_CODES = (4, 5, 18, 25)


def cpt_hash(data):
    """SHA-1 with its five words each least significant byte first."""
    d = hashlib.sha1(data).digest()
    return b''.join(d[k:k + 4][::-1] for k in range(0, 20, 4))


def password_digest(account, password):
    """The stored digest of an account's password, as the client keeps it."""
    folded = ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in account[:63])
    return cpt_hash(password[:100].encode('utf-16-le') + folded.encode('utf-16-le'))


def jsonable(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    if isinstance(value, (list, tuple)):
        return [jsonable(v) for v in value]
    return value


def from_json(layout, values):
    """Hex strings become bytes where the layout wants bytes."""
    out = []
    for field, value in zip(layout.fields, values):
        if field.type in (msgcodec.BLOB, msgcodec.BLOB_ALT, msgcodec.ARRAY, msgcodec.ARRAY_ALT) \
                and isinstance(value, str):
            value = bytes.fromhex(value)
        out.append(value)
    return out + list(values[len(out):])


class Connection:
    def __init__(self, conn, params, tables, scenario, stop_file):
        self.conn = conn
        self.params = params
        self.scenario = scenario
        self.stop_file = stop_file
        self.send_layouts = tables.layouts(PROTOCOL, 'recv')    # server -> client
        self.decoder = msgcodec.StreamDecoder(tables.layouts(PROTOCOL, 'send'))
        self.pending = []
        self.pending_values = []
        self.last_values = []
        self.challenge = 0
        self.digest = bytes.fromhex(scenario.get('digest', '00' * 20))
        if 'password' in scenario:
            self.digest = password_digest(scenario.get('account', ''), scenario['password'])
        self.out = {'preamble': '', 'key': None, 'messages': [], 'proofs': []}
        self.closed = False

    # ---- raw input
    def recv_exact(self, n, deadline=20.0):
        data = b''
        end = time.time() + deadline
        while len(data) < n:
            if time.time() > end or os.path.exists(self.stop_file):
                raise EOFError('timed out after %d of %d bytes' % (len(data), n))
            try:
                chunk = self.conn.recv(n - len(data))
            except socket.timeout:
                continue
            if not chunk:
                raise EOFError('closed after %d of %d bytes' % (len(data), n))
            data += chunk
        return data

    def key(self):
        p = keying.big(self.params, 'PROTO_DH_PRIME_')
        y = keying.big(self.params, 'PROTO_DH_SERVER_SECRET_')
        kind, total = self.recv_exact(2)
        public = self.recv_exact(total - 2)
        x = int.from_bytes(public, 'little')
        in_group = 1 < x < p - 1 and pow(x, (p - 1) // 2, p) == 1
        self.out['key'] = [kind, total, in_group]
        if kind != 0 or not in_group:
            raise EOFError('bad key-agreement packet')
        z = pow(x, y, p)
        z_bytes = z.to_bytes(4 * ((z.bit_length() + 31) // 32), 'little')
        secret = z_bytes[:20].ljust(20, b'\0')
        if 'refuse' in self.scenario:
            self.conn.sendall(bytes([2, 6]) + struct.pack('<I', self.scenario['refuse'] & 0xFFFFFFFF))
            return False
        material = os.urandom(20)
        self.to_client = keying.Rc4(keying.mix_key(self.params, material))
        self.from_client = self.to_client.copy()
        self.conn.sendall(bytes([1, 22]) + bytes(a ^ b for a, b in zip(material, secret)))
        return True

    # ---- messages
    def read_some(self, deadline):
        """Reads what arrives before deadline; False once the client closed."""
        self.conn.settimeout(0.05)
        while time.time() < deadline and not os.path.exists(self.stop_file):
            try:
                chunk = self.conn.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                self.closed = True
                return False
            for layout, values in self.decoder.feed(self.from_client.crypt(chunk)):
                self.record(layout.code, values)
            return True
        return True

    def record(self, code, values):
        self.out['messages'].append({'code': code, 'values': jsonable(values)})
        self.pending.append(code)
        self.pending_values.append(values)
        if code in PROOF_CODES:
            nonce, proof = values[1], values[2]
            digest = self.digest
            expected = cpt_hash(struct.pack('<II', nonce, self.challenge) + digest)
            self.out['proofs'].append({'code': code, 'ok': proof == expected})

    def expect(self, code, seconds=10.0):
        deadline = time.time() + seconds
        while code not in self.pending:
            if self.closed or time.time() > deadline or os.path.exists(self.stop_file):
                raise EOFError('message %d did not arrive' % code)
            self.read_some(deadline)
        index = self.pending.index(code)
        self.last_values = self.pending_values[index]
        self.pending = self.pending[index + 1:]
        self.pending_values = self.pending_values[index + 1:]

    def send(self, code, values):
        layout = self.send_layouts[code]
        txn = self.last_values[0] if self.last_values else 0
        values = [txn if v == '$txn' else v for v in values]
        self.conn.sendall(self.to_client.crypt(msgcodec.encode(layout, from_json(layout, values))))

    def run_step(self, step):
        if 'expect' in step:
            self.expect(step['expect'])
        elif 'send' in step:
            self.send(step['send'], step.get('values', []))
        elif 'hello' in step:
            self.challenge = step['hello'] & 0xFFFFFFFF
            self.send(1, [self.challenge, step.get('group', 0), step.get('extended', 0), step.get('library', 0)])
        elif 'motd' in step:
            payload = bytes.fromhex(step['motd'])
            piece = step.get('piece', 4096)
            for k in range(0, len(payload), piece):
                self.send(0x17, [None, payload[k:k + piece]])
            self.send(0x17, [None, b''])
        elif 'raw' in step:
            self.conn.sendall(self.to_client.crypt(bytes.fromhex(step['raw'])))
        elif 'sleep' in step:
            time.sleep(step['sleep'])
        elif 'wait_stop' in step:
            while not self.closed and not os.path.exists(self.stop_file):
                self.read_some(time.time() + 0.2)
                time.sleep(0.01)
            return False
        elif 'close' in step:
            # What the client sent before the close is still recorded.
            end = time.time() + 0.1
            while not self.closed and time.time() < end:
                self.read_some(end)
            return False
        else:
            raise ValueError('unknown step %r' % step)
        return True

    def serve(self):
        self.conn.settimeout(0.05)
        self.out['preamble'] = self.recv_exact(16).hex()
        if not self.key():
            self.read_some(time.time() + self.scenario.get('linger', 0.3))
            return
        for step in self.scenario.get('steps', []):
            if not self.run_step(step):
                return
        deadline = time.time() + self.scenario.get('linger', 0.3)
        while not self.closed and time.time() < deadline:
            self.read_some(deadline)


def print_lines(out):
    """The transcript again as lines for tests without a JSON reader."""
    print('preamble', out['preamble'])
    if out['key'] is not None:
        print('key', *out['key'])
    for m in out['messages']:
        print('msg', m['code'], json.dumps(m['values'], ensure_ascii=True))
    for p in out['proofs']:
        print('proof', p['code'], 'ok' if p['ok'] else 'bad')
    if 'error' in out:
        print('error', out['error'])
    print('done', flush=True)


def load_scenario(text):
    if text.lstrip().startswith('{'):
        data = json.loads(text)
    else:
        with open(text, encoding='utf-8') as f:
            data = json.load(f)
    return data.get('connections', [data])


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    stop_file, scenario = argv[1], argv[2]
    header = argv[3] if len(argv) > 3 else os.path.join(ROOT, 'Base', 'rtl', 'ProtoParams.h')
    tables = msgcodec.load(argv[4] if len(argv) > 4 else None)
    params = keying.read_params(header)
    connections = load_scenario(scenario)
    server = socket.socket()
    server.bind(('127.0.0.1', 0))
    server.listen(len(connections))
    server.settimeout(0.1)
    print(server.getsockname()[1], flush=True)
    idle_end = time.time() + 30
    for scenario_of_connection in connections:
        conn = None
        while conn is None and time.time() < idle_end and not os.path.exists(stop_file):
            try:
                conn, _ = server.accept()
            except socket.timeout:
                pass
        if conn is None:
            break
        with conn:
            session = Connection(conn, params, tables, scenario_of_connection, stop_file)
            try:
                session.serve()
            except Exception as e:  # reported to the test in the transcript
                session.out['error'] = repr(e)
        print(json.dumps(session.out), flush=True)
        print_lines(session.out)
    print('end', flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
