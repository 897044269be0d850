"""The scaffolding of the scripted loopback test servers (game_server.py,
auth_server.py): the key agreement over the shared protocol parameters
(Base/rtl/ProtoParams.h through msg_conn_server.py), reading and recording
the client's enciphered messages with the shared wire codec
(Net/Msg/Tests/msgcodec.py), the scenario steps both servers know, and the
accept loop that serves a scenario's connections in order.

A server subclasses KeyedConnection: it reads its preamble (read_preamble),
keeps the transcript (note_key, note_message, note_eof, note_error) and may
add steps (extra_step) or change how a server message is sent (send).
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


def jsonable(value):
    """Bytes as hex, recursively, for a JSON transcript."""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    if isinstance(value, (list, tuple)):
        return [jsonable(v) for v in value]
    return value


def load_json(text):
    """A scenario: JSON text starting with '{', or the name of a JSON file."""
    if text.lstrip().startswith('{'):
        return json.loads(text)
    with open(text, encoding='utf-8') as f:
        return json.load(f)


def load_params_tables(argv):
    """The protocol parameters (argv[3], or the source tree's header) and the
    message tables (argv[4], or the default data file)."""
    header = argv[3] if len(argv) > 3 else os.path.join(ROOT, 'Base', 'rtl', 'ProtoParams.h')
    tables = msgcodec.load(argv[4] if len(argv) > 4 else None)
    return keying.read_params(header), tables


class KeyedConnection:
    """The server's end of one connection of protocol PROTOCOL."""

    PROTOCOL = None
    # Whether a connection reset counts as the client's close (otherwise it
    # ends the connection with an error in the transcript).
    RESET_IS_CLOSE = False

    def __init__(self, conn, params, tables, scenario, stop_file):
        self.conn = conn
        self.params = params
        self.scenario = scenario
        self.stop_file = stop_file
        self.send_layouts = tables.layouts(self.PROTOCOL, 'recv')    # server -> client
        self.decoder = msgcodec.StreamDecoder(tables.layouts(self.PROTOCOL, 'send'))
        self.pending = []
        self.pending_values = []
        self.last_values = []
        self.closed = False

    # ---- transcript hooks
    def read_preamble(self):
        raise NotImplementedError

    def note_key(self, kind, total, in_group):
        raise NotImplementedError

    def note_message(self, code, values):
        raise NotImplementedError

    def note_eof(self):
        pass

    def note_error(self, error):
        raise NotImplementedError

    def extra_step(self, step):
        """Runs a step only this server knows: True to go on, False to end
        the steps, None when the step is not one of them."""
        return None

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
                self.closed = True
                raise EOFError('closed after %d of %d bytes' % (len(data), n))
            data += chunk
        return data

    def key(self):
        """The key agreement; False when the scenario refuses it."""
        p = keying.big(self.params, 'PROTO_DH_PRIME_')
        y = keying.big(self.params, 'PROTO_DH_SERVER_SECRET_')
        kind, total = self.recv_exact(2)
        public = self.recv_exact(total - 2)
        x = int.from_bytes(public, 'little')
        in_group = 1 < x < p - 1 and pow(x, (p - 1) // 2, p) == 1
        self.note_key(kind, total, in_group)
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

    # ---- messages
    def read_some(self, deadline, until_stop=True):
        """Reads what arrives before deadline (and, with until_stop, before
        the stop file exists); False once the client closed."""
        self.conn.settimeout(0.05)
        while time.time() < deadline and not (until_stop and os.path.exists(self.stop_file)):
            try:
                chunk = self.conn.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                if not self.RESET_IS_CLOSE:
                    raise
                chunk = b''
            if not chunk:
                if not self.closed:
                    self.note_eof()
                self.closed = True
                return False
            for layout, values in self.decoder.feed(self.from_client.crypt(chunk)):
                self.note_message(layout.code, values)
                self.pending.append(layout.code)
                self.pending_values.append(values)
            return True
        return True

    # How long an expected message may take: a bound only a fault reaches (a
    # sanitized client on a loaded machine takes seconds between frames, and
    # the test's side waits up to three minutes).
    EXPECT_SECONDS = 120.0

    def expect(self, code, seconds=EXPECT_SECONDS):
        """Reads until the client sends code; its values become last_values.
        The test's stop does not end this wait: what the client sent before
        it may still be on the way."""
        deadline = time.time() + seconds
        while code not in self.pending:
            if self.closed or time.time() > deadline:
                raise EOFError('message %d did not arrive' % code)
            self.read_some(deadline, until_stop=False)
        index = self.pending.index(code)
        self.last_values = self.pending_values[index]
        self.pending = self.pending[index + 1:]
        self.pending_values = self.pending_values[index + 1:]

    def send(self, code, values):
        layout = self.send_layouts[code]
        self.conn.sendall(self.to_client.crypt(msgcodec.encode(layout, values)))

    def run_step(self, step):
        """Runs one step: True to go on, False when it ends the steps."""
        if 'expect' in step:
            self.expect(step['expect'], step.get('seconds', self.EXPECT_SECONDS))
            return True
        if 'send' in step:
            self.send(step['send'], step.get('values', []))
            return True
        done = self.extra_step(step)
        if done is not None:
            return done
        if 'raw' in step:
            self.conn.sendall(self.to_client.crypt(bytes.fromhex(step['raw'])))
        elif 'sleep' in step:
            time.sleep(step['sleep'])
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
        self.read_preamble()
        if not self.key():
            self.read_some(time.time() + self.scenario.get('linger', 0.3))
            return
        for step in self.scenario.get('steps', []):
            if not self.run_step(step):
                return
        deadline = time.time() + self.scenario.get('linger', 0.3)
        while not self.closed and time.time() < deadline:
            self.read_some(deadline)


def serve_connections(server, connections, stop_file, make_session, report):
    """Listens on the bound socket server and prints its port, then accepts
    the scenario's connections in order (until the stop file exists or 30 s
    pass without one): each is served by make_session(conn, scenario) (an
    exception ends it, noted in its transcript) and then report(session)
    prints the transcript; last prints "end"."""
    server.listen(len(connections))
    print(server.getsockname()[1], flush=True)
    server.settimeout(0.1)
    idle_end = time.time() + 30
    for scenario in connections:
        conn = None
        while conn is None and time.time() < idle_end and not os.path.exists(stop_file):
            try:
                conn, _ = server.accept()
            except socket.timeout:
                pass
        if conn is None:
            break
        with conn:
            session = make_session(conn, scenario)
            try:
                session.serve()
            except Exception as e:  # reported to the test in the transcript
                session.note_error(e)
        report(session)
    print('end', flush=True)
