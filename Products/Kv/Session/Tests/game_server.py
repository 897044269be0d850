"""Test game server, on a loopback address only.

Plays the server's end of the game protocol (protocol 0) for the client's
tests: it reads the 64-byte game preamble and takes it apart field by field,
answers the key agreement, then runs a scripted scenario over the enciphered
message stream and records every client message for the test's assertions.
Messages are encoded and decoded with the shared wire codec
(Net/Msg/Tests/msgcodec.py) over the message-table data file; the key
agreement uses the shared protocol parameters header (Base/rtl/ProtoParams.h)
through msg_conn_server.py; the scaffolding shared with auth_server.py is in
keyed_server.py.

    python3 game_server.py STOPFILE SCENARIO [PARAMS_HEADER [TABLES]]

STOPFILE: the server ends when this file exists (or after 30 s idle).
SCENARIO: a JSON file, or JSON text starting with '{'.
The server prints its port on the first line, then for each served
connection its transcript as lines, then "end":
  preamble ZERO SERVER SIZE BUILD ONE V1 V2 V3 ACCOUNT_HEX CHARACTER_HEX V4 V5
  key KIND TOTAL IN_GROUP
  msg CODE JSON_VALUES          (bytes as hex)
  checked CODE / barrier N      (see below)
  eof                           (the client closed the connection)
  error TEXT                    (only when one occurred)
  done

Scenario (every key optional):
  {
    "host": "127.0.0.1",        # the loopback address to listen on
    "port": 0,                  # 0: the system chooses
    "connections": [ CONNECTION, ... ]   # served in order; default [{}]
  }
A CONNECTION:
  {
    "refuse": 7,                # refuse the key agreement with this code
    "steps": [ STEP, ... ],     # run in order once keyed
    "feed": "PATH",             # then the steps the running test appends
                                # to this file, one JSON step per line,
                                # until the step {"end": true}
    "linger": 0.3               # seconds to keep reading after the steps
  }
STEP is one of:
  {"expect": CODE}              # read until the client sends CODE
  {"expect": CODE, "values": [CHECK, ...]}
                                # ... and check its values, one CHECK a
                                # field: null (any value), a plain value
                                # (equal to it; bytes as hex), a list of
                                # CHECKs for a vector's words, or
                                # {"f32": X, "tol": T} (the 32-bit word
                                # read as a float, within T of X); a
                                # mismatch ends the connection with an error
  {"send": CODE, "values": [...]}   # a server message by its layout
  {"raw": "hex"}                # plain bytes, enciphered and sent as they are
  {"barrier": N}                # the frame-time query (1), then read until
                                # its answer (3): everything sent before it
                                # was handled by the client, every step
                                # before it has passed; notes "barrier N"
  {"sleep": SECONDS}
  {"wait_eof": SECONDS}         # read until the client closes (ends the steps)
  {"close": true}               # record what arrives within 0.1 s, then
                                # close the connection (ends the steps)

Transcript lines of the steps above besides the messages:
  checked CODE                  (an expect step's values matched)
  barrier N                     (the client answered barrier N)
"""

import json
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from keyed_server import ROOT, KeyedConnection, jsonable, load_json, load_params_tables, msgcodec, \
    serve_connections  # noqa: E402

# The groups the game library registers beside the message tables (the
# agent messages and the text channel's 93 and 252).
GAME_LAYOUTS = os.path.join(ROOT, 'Products', 'Kv', 'Game', 'GameMsgLayouts.txt')

PREAMBLE = struct.Struct('<BBHIIIII16s16sII')
# The session's frame-time query and the client's answer.
FRAME_QUERY = 1
FRAME_TIME = 3


class Connection(KeyedConnection):
    PROTOCOL = 0
    RESET_IS_CLOSE = True

    def __init__(self, conn, params, tables, scenario, stop_file):
        super().__init__(conn, params, tables, scenario, stop_file)
        self.lines = []

    def read_preamble(self):
        fields = PREAMBLE.unpack(self.recv_exact(PREAMBLE.size))
        words = [str(v) for v in fields[:8]]
        self.lines.append(' '.join(['preamble'] + words + [fields[8].hex(), fields[9].hex(),
                                                              str(fields[10]), str(fields[11])]))

    def note_key(self, kind, total, in_group):
        self.lines.append('key %d %d %s' % (kind, total, in_group))

    def note_message(self, code, values):
        self.lines.append('msg %d %s' % (code, json.dumps(jsonable(values))))

    def note_eof(self):
        self.lines.append('eof')

    def note_error(self, error):
        self.lines.append('error %r' % error)

    def run_step(self, step):
        if 'expect' in step and 'values' in step:
            self.expect(step['expect'])
            check_values(step['expect'], step['values'], jsonable(self.last_values))
            self.lines.append('checked %d' % step['expect'])
            return True
        return super().run_step(step)

    def extra_step(self, step):
        if 'wait_eof' in step:
            # The test's stop does not end this wait: a client that has
            # closed may still have its close on the way.
            end = time.time() + step['wait_eof']
            while not self.closed and time.time() < end:
                self.read_some(end, until_stop=False)
            if not self.closed:
                raise EOFError('the client did not close')
            return False
        if 'barrier' in step:
            # The client answers the query after handling everything sent
            # before it, on the one ordered stream.
            self.send(FRAME_QUERY, [])
            self.expect(FRAME_TIME)
            self.lines.append('barrier %s' % step['barrier'])
            return True
        return None

    def serve(self):
        # The scenario's own steps, then the fed ones (the base class runs
        # the linger after the steps, so the feed is folded into them).
        if 'feed' in self.scenario:
            self.scenario = dict(self.scenario)
            self.scenario['steps'] = FedSteps(self, self.scenario.get('steps', []), self.scenario['feed'])
        super().serve()


def check_values(code, checks, values):
    """Raises ValueError naming the first field of values (a decoded message
    of code, bytes as hex) that does not pass its check."""
    if len(checks) > len(values):
        raise ValueError('message %d: %d checks for %d values' % (code, len(checks), len(values)))
    for index, (check, value) in enumerate(zip(checks, values)):
        if check is None:
            continue
        if isinstance(check, list) and isinstance(value, (list, tuple)):
            # A vector field: one check a word.
            try:
                check_values(code, check, list(value))
            except ValueError as error:
                raise ValueError('message %d value %d: %s' % (code, index, error)) from None
            continue
        if isinstance(check, dict) and 'f32' in check:
            got = struct.unpack('<f', struct.pack('<I', value & 0xFFFFFFFF))[0]
            ok = abs(got - check['f32']) <= check.get('tol', 0.0)
        else:
            got = value
            ok = value == check
        if not ok:
            raise ValueError('message %d value %d: expected %r, got %r' % (code, index, check, got))


class FedSteps:
    """The scenario's steps followed by the steps the running test appends
    to the feed file (one JSON object a line, a partial last line waits for
    the rest) until {"end": true} or the stop file. While waiting it keeps
    reading the client, so its messages are recorded as they come."""

    def __init__(self, session, first, path):
        self.session = session
        self.first = list(first)
        self.path = path

    def __iter__(self):
        yield from self.first
        done = 0
        pending = b''
        while not os.path.exists(self.session.stop_file):
            try:
                with open(self.path, 'rb') as f:
                    f.seek(done)
                    chunk = f.read()
            except FileNotFoundError:
                chunk = b''
            done += len(chunk)
            *lines, pending = (pending + chunk).split(b'\n')
            for line in lines:
                if not line.strip():
                    continue
                step = json.loads(line.decode('utf-8'))
                if step.get('end'):
                    return
                yield step
            if lines:
                continue
            if self.session.closed:
                time.sleep(0.02)
            else:
                self.session.read_some(time.time() + 0.02)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    stop_file, scenario = argv[1], load_json(argv[2])
    params, tables = load_params_tables(argv)
    if len(argv) <= 4:
        tables.groups.extend(msgcodec.load(GAME_LAYOUTS).groups)
    host = scenario.get('host', '127.0.0.1')
    if not host.startswith('127.'):
        print('error the server listens on loopback only', flush=True)
        return 2
    connections = scenario.get('connections', [scenario])
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        server.bind((host, scenario.get('port', 0)))
    except OSError as e:
        print('0', flush=True)
        print('error bind %r' % e, flush=True)
        return 1

    def report(session):
        for line in session.lines + ['done']:
            print(line, flush=True)

    serve_connections(server, connections, stop_file,
                      lambda conn, of_connection: Connection(conn, params, tables, of_connection, stop_file), report)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
