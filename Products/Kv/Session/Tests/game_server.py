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
    "linger": 0.3               # seconds to keep reading after the steps
  }
STEP is one of:
  {"expect": CODE}              # read until the client sends CODE
  {"send": CODE, "values": [...]}   # a server message by its layout
  {"raw": "hex"}                # plain bytes, enciphered and sent as they are
  {"sleep": SECONDS}
  {"wait_eof": SECONDS}         # read until the client closes (ends the steps)
  {"close": true}               # record what arrives within 0.1 s, then
                                # close the connection (ends the steps)
"""

import json
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from keyed_server import KeyedConnection, jsonable, load_json, load_params_tables, serve_connections  # noqa: E402

PREAMBLE = struct.Struct('<BBHIIIII16s16sII')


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
        return None


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    stop_file, scenario = argv[1], load_json(argv[2])
    params, tables = load_params_tables(argv)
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
