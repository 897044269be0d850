"""Test game server, on a loopback address only.

Plays the server's end of the game protocol (protocol 0) for the client's
tests: it reads the 64-byte game preamble and takes it apart field by field,
answers the key agreement, then runs a scripted scenario over the enciphered
message stream and records every client message for the test's assertions.
Messages are encoded and decoded with the shared wire codec
(Net/Msg/Tests/msgcodec.py) over the message-table data file; the key
agreement uses the shared protocol parameters header (Base/rtl/ProtoParams.h)
through msg_conn_server.py.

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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'Net', 'Msg', 'Tests'))

import msgcodec  # noqa: E402
import msg_conn_server as keying  # noqa: E402

PROTOCOL = 0
PREAMBLE = struct.Struct('<BBHIIIII16s16sII')


def jsonable(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    if isinstance(value, (list, tuple)):
        return [jsonable(v) for v in value]
    return value


class Connection:
    def __init__(self, conn, params, tables, scenario, stop_file):
        self.conn = conn
        self.params = params
        self.scenario = scenario
        self.stop_file = stop_file
        self.send_layouts = tables.layouts(PROTOCOL, 'recv')    # server -> client
        self.decoder = msgcodec.StreamDecoder(tables.layouts(PROTOCOL, 'send'))
        self.pending = []
        self.lines = []
        self.closed = False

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
                self.closed = True
                raise EOFError('closed after %d of %d bytes' % (len(data), n))
            data += chunk
        return data

    def preamble(self):
        fields = PREAMBLE.unpack(self.recv_exact(PREAMBLE.size))
        words = [str(v) for v in fields[:8]]
        self.lines.append(' '.join(['preamble'] + words + [fields[8].hex(), fields[9].hex(),
                                                              str(fields[10]), str(fields[11])]))

    def key(self):
        p = keying.big(self.params, 'PROTO_DH_PRIME_')
        y = keying.big(self.params, 'PROTO_DH_SERVER_SECRET_')
        kind, total = self.recv_exact(2)
        public = self.recv_exact(total - 2)
        x = int.from_bytes(public, 'little')
        in_group = 1 < x < p - 1 and pow(x, (p - 1) // 2, p) == 1
        self.lines.append('key %d %d %s' % (kind, total, in_group))
        if kind != 0 or not in_group:
            raise EOFError('bad key-agreement packet')
        if 'refuse' in self.scenario:
            self.conn.sendall(bytes([2, 6]) + struct.pack('<I', self.scenario['refuse'] & 0xFFFFFFFF))
            return False
        z = pow(x, y, p)
        z_bytes = z.to_bytes(4 * ((z.bit_length() + 31) // 32), 'little')
        secret = z_bytes[:20].ljust(20, b'\0')
        material = os.urandom(20)
        self.to_client = keying.Rc4(keying.mix_key(self.params, material))
        self.from_client = self.to_client.copy()
        self.conn.sendall(bytes([1, 22]) + bytes(a ^ b for a, b in zip(material, secret)))
        return True

    def read_some(self, deadline):
        """Reads what arrives before deadline; False once the client closed."""
        self.conn.settimeout(0.05)
        while time.time() < deadline and not os.path.exists(self.stop_file):
            try:
                chunk = self.conn.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                chunk = b''
            if not chunk:
                if not self.closed:
                    self.lines.append('eof')
                self.closed = True
                return False
            for layout, values in self.decoder.feed(self.from_client.crypt(chunk)):
                self.lines.append('msg %d %s' % (layout.code, json.dumps(jsonable(values))))
                self.pending.append(layout.code)
            return True
        return True

    def expect(self, code, seconds=10.0):
        deadline = time.time() + seconds
        while code not in self.pending:
            if self.closed or time.time() > deadline or os.path.exists(self.stop_file):
                raise EOFError('message %d did not arrive' % code)
            self.read_some(deadline)
        self.pending = self.pending[self.pending.index(code) + 1:]

    def send(self, code, values):
        layout = self.send_layouts[code]
        self.conn.sendall(self.to_client.crypt(msgcodec.encode(layout, values)))

    def run_step(self, step):
        if 'expect' in step:
            self.expect(step['expect'])
        elif 'send' in step:
            self.send(step['send'], step.get('values', []))
        elif 'raw' in step:
            self.conn.sendall(self.to_client.crypt(bytes.fromhex(step['raw'])))
        elif 'sleep' in step:
            time.sleep(step['sleep'])
        elif 'wait_eof' in step:
            end = time.time() + step['wait_eof']
            while not self.closed and time.time() < end and not os.path.exists(self.stop_file):
                self.read_some(end)
            if not self.closed:
                raise EOFError('the client did not close')
            return False
        elif 'close' in step:
            end = time.time() + 0.1
            while not self.closed and time.time() < end:
                self.read_some(end)
            return False
        else:
            raise ValueError('unknown step %r' % step)
        return True

    def serve(self):
        self.conn.settimeout(0.05)
        self.preamble()
        if not self.key():
            self.read_some(time.time() + self.scenario.get('linger', 0.3))
            return
        for step in self.scenario.get('steps', []):
            if not self.run_step(step):
                return
        deadline = time.time() + self.scenario.get('linger', 0.3)
        while not self.closed and time.time() < deadline:
            self.read_some(deadline)


def load_scenario(text):
    if text.lstrip().startswith('{'):
        return json.loads(text)
    with open(text, encoding='utf-8') as f:
        return json.load(f)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    stop_file, scenario = argv[1], load_scenario(argv[2])
    header = argv[3] if len(argv) > 3 else os.path.join(ROOT, 'Base', 'rtl', 'ProtoParams.h')
    tables = msgcodec.load(argv[4] if len(argv) > 4 else None)
    params = keying.read_params(header)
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
    server.listen(len(connections))
    server.settimeout(0.1)
    print(server.getsockname()[1], flush=True)
    idle_end = time.time() + 30
    for of_connection in connections:
        conn = None
        while conn is None and time.time() < idle_end and not os.path.exists(stop_file):
            try:
                conn, _ = server.accept()
            except socket.timeout:
                pass
        if conn is None:
            break
        with conn:
            session = Connection(conn, params, tables, of_connection, stop_file)
            try:
                session.serve()
            except Exception as e:  # reported to the test in the transcript
                session.lines.append('error %r' % e)
        for line in session.lines + ['done']:
            print(line, flush=True)
    print('end', flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
