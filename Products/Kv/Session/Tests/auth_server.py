"""Test authentication server, on 127.0.0.1 only.

Plays the server's end of the authentication protocol (protocol 3) for the
client's tests: it reads the 16-byte connection preamble, answers the key
agreement, then runs a scripted scenario over the enciphered message stream,
checks the proofs of the client's login and account messages and records
every client message for the test's assertions. Messages are encoded and
decoded with the shared wire codec (Net/Msg/Tests/msgcodec.py) over the
message-table data file; the key agreement uses the shared protocol
parameters header (Base/rtl/ProtoParams.h) through msg_conn_server.py. The
scaffolding shared with game_server.py is in keyed_server.py.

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
                                # (at most "seconds", default 10)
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from keyed_server import KeyedConnection, jsonable, load_json, load_params_tables, msgcodec, \
    serve_connections  # noqa: E402

PROOF_CODES = (4, 5, 18, 25)


def cpt_hash(data):
    """SHA-1 with its five words each least significant byte first."""
    d = hashlib.sha1(data).digest()
    return b''.join(d[k:k + 4][::-1] for k in range(0, 20, 4))


def password_digest(account, password):
    """The stored digest of an account's password, as the client keeps it."""
    folded = ''.join(chr(ord(c) + 32) if 'A' <= c <= 'Z' else c for c in account[:63])
    return cpt_hash(password[:100].encode('utf-16-le') + folded.encode('utf-16-le'))


def from_json(layout, values):
    """Hex strings become bytes where the layout wants bytes."""
    out = []
    for field, value in zip(layout.fields, values):
        if field.type in (msgcodec.BLOB, msgcodec.BLOB_ALT, msgcodec.ARRAY, msgcodec.ARRAY_ALT) \
                and isinstance(value, str):
            value = bytes.fromhex(value)
        out.append(value)
    return out + list(values[len(out):])


class Connection(KeyedConnection):
    PROTOCOL = 3

    def __init__(self, conn, params, tables, scenario, stop_file):
        super().__init__(conn, params, tables, scenario, stop_file)
        self.challenge = 0
        self.digest = bytes.fromhex(scenario.get('digest', '00' * 20))
        if 'password' in scenario:
            self.digest = password_digest(scenario.get('account', ''), scenario['password'])
        self.out = {'preamble': '', 'key': None, 'messages': [], 'proofs': []}

    def read_preamble(self):
        self.out['preamble'] = self.recv_exact(16).hex()

    def note_key(self, kind, total, in_group):
        self.out['key'] = [kind, total, in_group]

    def note_message(self, code, values):
        self.out['messages'].append({'code': code, 'values': jsonable(values)})
        if code in PROOF_CODES:
            nonce, proof = values[1], values[2]
            expected = cpt_hash(struct.pack('<II', nonce, self.challenge) + self.digest)
            self.out['proofs'].append({'code': code, 'ok': proof == expected})

    def note_error(self, error):
        self.out['error'] = repr(error)

    def send(self, code, values):
        layout = self.send_layouts[code]
        txn = self.last_values[0] if self.last_values else 0
        values = [txn if v == '$txn' else v for v in values]
        super().send(code, from_json(layout, values))

    def extra_step(self, step):
        if 'hello' in step:
            self.challenge = step['hello'] & 0xFFFFFFFF
            self.send(1, [self.challenge, step.get('group', 0), step.get('extended', 0), step.get('library', 0)])
        elif 'motd' in step:
            payload = bytes.fromhex(step['motd'])
            piece = step.get('piece', 4096)
            for k in range(0, len(payload), piece):
                self.send(0x17, [None, payload[k:k + piece]])
            self.send(0x17, [None, b''])
        elif 'wait_stop' in step:
            while not self.closed and not os.path.exists(self.stop_file):
                self.read_some(time.time() + 0.2)
                time.sleep(0.01)
            return False
        else:
            return None
        return True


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


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    stop_file, scenario = argv[1], load_json(argv[2])
    params, tables = load_params_tables(argv)
    connections = scenario.get('connections', [scenario])
    server = socket.socket()
    server.bind(('127.0.0.1', 0))

    def report(session):
        print(json.dumps(session.out), flush=True)
        print_lines(session.out)

    serve_connections(server, connections, stop_file,
                      lambda conn, of_connection: Connection(conn, params, tables, of_connection, stop_file), report)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
