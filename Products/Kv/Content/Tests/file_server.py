"""Test file server, on loopback addresses only.

Plays the file servers' end of the file-server protocol for the client's
tests. It is written from the protocol's description on its own (its own
framing; checksums by python's zlib) and shares no code with the client.
One process runs several instances, each listening on its own ports with
its own latency, content and faults, and a control port through which the
test steers them and reads the transcript.

    python3 file_server.py STOPFILE CONFIG

STOPFILE: the server ends when this file exists (or after 300 s).
CONFIG: JSON text starting with '{', or a JSON file.
The first output line is the control port; then every event as a
transcript line, and "end" when the server stops.

Config (every key optional):
  {
    "store": "DIR/store.json",   # content store written by content_fixture.py
                                 # (its content files; the checksums are
                                 # computed here)
    "same_ports": false,         # every instance listens on the port numbers
                                 # picked for instance 0 (on its own address)
    "print": true,               # print the transcript lines (false: only
                                 # the control port's "transcript" has them;
                                 # for long runs whose reader does not drain
                                 # the output)
    "instances": [INSTANCE, ...] # default [{}]
  }
INSTANCE:
  {
    "host": "127.0.0.1",
    "ports": [0],                # 0: the system chooses
    "latency": 0.0,              # seconds from the hello to the server
                                 # information; null: only on "info"
    "info": {"root": 4102, "root12": 0, "deplist": 0, "third": 0},
    "mode": "serve",             # serve | refuse (connections refused) |
                                 # pending (connections never accepted) |
                                 # silence (accepted, never answered) |
                                 # close_before_info
    "hold_echo": false,          # keep every sequence echo until "release"
    "chunk": 32768,              # payload bytes per file-data message
    "window": 16384,             # window assumed until the client names one
    "keepalive_reply": true,     # answer a keep-alive with a type-9 message
    "raw": false,                # speak the raw protocol below instead
    "faults": {"FILEID": FAULT}  # FILEID in decimal or 0x hex
  }
FAULT: {"kind": KIND, "n": N, "times": T, "after": A}: applies to the first
T sends of the file by the instance (every send without "times"), not to
its first A sends (none without "after"), KIND one of
  drop           close the connection after n payload bytes of the file
  truncate       send only the first n payload bytes, announced as the
                 transfer size
  corrupt        flip every bit of payload byte n
  bad_crc        announce the checksum with bit 0 flipped
  rate           send at most n payload bytes a second
  silence        send nothing more once the file is requested
  bad_seq        the file's first data message carries sequence + 2
  size_32773     the file's first data message claims the size 32773
  second_header  announce the file again after n payload bytes
  unrequested    announce and send FileId n in place of the file
  content        send "hex" (the bytes) as the file's content, uncoded (the
                 transfer is the content), with its right checksum: a
                 well-formed transfer of content the client must judge
  lie_size       announce the uncompressed size n with the real transfer
  unknown_type   send a message of type n (8 bytes) in place of the file

Raw protocol (a plain-TCP peer for benchmarks): the client sends u32
count and count u32 FileIds; for each FileId in order the server answers
u32 FileId, u32 size, u32 CRC-32 of the content (zlib's), u32 length of the
zlib stream (level 6), then the stream; unknown FileIds get size 0 and no
stream. Transcript: "raw INST CONN COUNT" per request list.

Transcript lines (numbers decimal unless noted; INST, CONN: indexes):
  listen INST HOST PORT
  connect INST CONN
  preamble INST CONN HEX
  msg INST CONN SEQ TYPE SIZE HEX     every client message, whole, in hex
  advance INST CONN SEQ               the client advanced its sequence
  held INST CONN                      an echo waits for "release"
  echo INST CONN SEQ                  the echo went out
  badseq INST CONN SEQ
  info INST CONN
  request INST CONN FILEID BASE       (hex)
  unknown INST CONN FILEID BASE       (hex) not in the store: nothing sent
  file INST CONN FILEID BASE TRANSFER SIZE CRC   a file header went out (hex)
  sent INST CONN FILEID               (hex) its payload is complete
  ack INST CONN BYTES
  window INST CONN BYTES
  keepalive INST CONN
  flush INST CONN FILEID              (hex) the flush reply went out
  drop INST CONN                      a fault closed the connection
  eof INST CONN                       the client closed
  close INST CONN

Control: one JSON request a line; the reply is text lines ending with a
line ".".
  {"cmd": "ports"}              -> "HOST PORT..." for each instance
  {"cmd": "transcript"}         -> the transcript lines so far
  {"cmd": "release", "inst": I} -> N: the held echoes sent
  {"cmd": "info", "inst": I}    -> N: server information sent now on every
                                   open connection of the instance
  {"cmd": "raw", "inst": I, "hex": H}   -> N: bytes sent as they are on the
                                   instance's newest connection
  {"cmd": "message", "inst": I, "type": T, "body": H, "size": S, "seq": D}
                                -> HEX: a message with the newest connection's
                                   sequence number + D and size S (default:
                                   its real size); not sent
  {"cmd": "send", "inst": I, "file": F, "base": B} -> N: queues a file that
                                   was not requested (1, or 0 without a
                                   connection)
  {"cmd": "stop", "inst": I}    -> 0: closes its listeners and connections
  {"cmd": "open", "inst": I}    -> 0: a refusing or pending instance starts
                                   serving (a pending connection completes
                                   with the client's next SYN)
  {"cmd": "version", "store": PATH, "info": INFO, "faults": FAULTS}
                                -> 0: the next version of the content: every
                                   instance serves this store and announces
                                   this information from now on (open
                                   connections keep what they announced);
                                   FAULTS, when given, replace every
                                   instance's faults (and their send
                                   counts start again); with "after":
                                   {"file": F, "info": INFO2}, once file F
                                   has been sent whole every instance
                                   announces INFO2 from then on (a new
                                   build's program, after which the servers
                                   announce that build)
"""

import asyncio
import collections
import json
import os
import socket
import struct
import sys
import zlib

HEADER = struct.Struct('<BBH')
FIRST_SEQ = 0xF1
MAX_MESSAGE = 32772

# Message types.
HELLO, REQUEST, ACK, KEEPALIVE, FLUSH, WINDOW = 0, 3, 7, 8, 15, 16
SERVER_INFO, FILE_HEADER, FILE_DATA, PING, FLUSH_REPLY = 2, 5, 6, 9, 15


def load_json(text):
    if text.lstrip().startswith('{'):
        return json.loads(text)
    with open(text) as f:
        return json.load(f)


def number(text):
    return int(text, 0) if isinstance(text, str) else int(text)


class Store:
    """FileId -> uncompressed size, checksum, whole transfer and delta
    transfers by base FileId."""

    def __init__(self, path, deflate=False):
        self.files = {}
        if not path:
            return
        root = os.path.dirname(os.path.abspath(path))
        with open(path) as f:
            index = json.load(f)

        def read(name):
            with open(os.path.join(root, name), 'rb') as g:
                return g.read()

        for key, entry in index['files'].items():
            file_id = number(key)
            content = read(entry['content'])
            self.files[file_id] = {
                'size': len(content),
                # The checksum: CRC-32 of the content, continued over the FileId's 4 bytes.
                'crc': zlib.crc32(struct.pack('<I', file_id), zlib.crc32(content)),
                'full': read(entry['full']),
                'deltas': {number(b): read(p) for b, p in entry.get('deltas', {}).items()},
            }
            if deflate:
                self.files[file_id]['plain_crc'] = zlib.crc32(content)
                self.files[file_id]['deflated'] = zlib.compress(content, 6)


class Conn:
    def __init__(self, server, inst, index, reader, writer):
        self.server = server
        self.inst = inst
        self.index = index
        self.reader = reader
        self.writer = writer
        self.send_seq = FIRST_SEQ
        self.client_seq = FIRST_SEQ
        self.window = inst.cfg.get('window', 16384)
        self.unacked = 0
        self.queue = collections.deque()
        self.work = asyncio.Event()
        self.progress = asyncio.Event()
        self.held = 0
        self.last_sent = 0
        self.silent = False
        self.flush_pending = False
        self.closed = False

    def note(self, *words):
        self.server.note(*((words[0], self.inst.index, self.index) + words[1:]))

    def message(self, kind, body=b'', seq_delta=0, size=None):
        size = 4 + len(body) if size is None else size
        return HEADER.pack((self.send_seq + seq_delta) & 0xFF, kind, size & 0xFFFF) + body

    def write(self, data):
        if not self.closed:
            self.writer.write(data)

    def close(self, why='close'):
        if self.closed:
            return
        self.closed = True
        self.note(why)
        self.writer.close()
        self.work.set()
        self.progress.set()

    def send_echo(self):
        self.send_seq = (self.send_seq + 1) & 0xFF
        self.write(self.message(PING))
        self.note('echo', self.send_seq)

    def release(self):
        n = self.held
        while self.held:
            self.held -= 1
            self.send_echo()
        return n

    def send_info(self):
        info = self.inst.cfg.get('info', {})
        # 32 bytes: third value (4), dependency-list FileId (8), root FileId
        # of old (12), 12 unread bytes, root FileId (28).
        body = struct.pack('<III12xI', info.get('third', 0), info.get('deplist', 0), info.get('root12', 0),
                           info.get('root', 4102))
        self.write(self.message(SERVER_INFO, body))
        self.note('info')

    async def info_later(self, delay):
        await asyncio.sleep(delay)
        if not self.closed:
            self.send_info()

    async def run(self):
        sender = asyncio.create_task(self.sender())
        try:
            await self.receive()
        except (asyncio.IncompleteReadError, ConnectionError):
            if not self.closed:
                self.note('eof')
        except asyncio.CancelledError:
            pass
        finally:
            self.close()
            sender.cancel()

    async def receive_raw(self):
        while not self.closed:
            count = struct.unpack('<I', await self.reader.readexactly(4))[0]
            ids = struct.unpack('<%dI' % count, await self.reader.readexactly(4 * count))
            self.note('raw', count)
            for file_id in ids:
                entry = self.server.store.files.get(file_id)
                if entry is None:
                    self.write(struct.pack('<IIII', file_id, 0, 0, 0))
                    continue
                self.write(struct.pack('<IIII', file_id, entry['size'], entry['plain_crc'], len(entry['deflated'])))
                self.write(entry['deflated'])
                await self.writer.drain()

    async def receive(self):
        if self.inst.cfg.get('raw'):
            await self.receive_raw()
            return
        preamble = await self.reader.readexactly(5)
        self.note('preamble', preamble.hex())
        mode = self.inst.cfg.get('mode', 'serve')
        while not self.closed:
            header = await self.reader.readexactly(4)
            seq, kind, size = HEADER.unpack(header)
            body = await self.reader.readexactly(size - 4) if size > 4 else b''
            self.note('msg', seq, kind, size, (header + body).hex())
            if seq == (self.client_seq + 1) & 0xFF:
                self.client_seq = seq
                self.note('advance', seq)
                if mode != 'silence' and not self.silent:
                    if self.inst.cfg.get('hold_echo'):
                        self.held += 1
                        self.note('held')
                    else:
                        self.send_echo()
            elif seq != self.client_seq:
                self.note('badseq', seq)
            if mode == 'silence':
                continue
            if kind == HELLO:
                if mode == 'close_before_info':
                    self.close()
                    return
                latency = self.inst.cfg.get('latency', 0.0)
                if latency is not None:
                    asyncio.create_task(self.info_later(latency))
            elif kind == REQUEST:
                for i in range(0, len(body) - 7, 8):
                    file_id, base = struct.unpack_from('<II', body, i)
                    self.note('request', '%#x' % file_id, '%#x' % base)
                    fault = self.inst.fault(file_id)
                    if fault and fault['kind'] == 'silence':
                        self.silent = True
                    self.queue.append((file_id, base))
                self.work.set()
            elif kind == ACK and len(body) >= 4:
                n = struct.unpack_from('<I', body)[0]
                self.unacked = max(0, self.unacked - n)
                self.note('ack', n)
                self.progress.set()
            elif kind == WINDOW and len(body) >= 8:
                self.window = struct.unpack_from('<I', body, 4)[0]
                self.note('window', self.window)
                self.progress.set()
            elif kind == KEEPALIVE:
                self.note('keepalive')
                if not self.silent and self.inst.cfg.get('keepalive_reply', True):
                    self.write(self.message(PING))
            elif kind == FLUSH:
                self.queue.clear()
                self.flush_pending = True
                self.work.set()

    async def sender(self):
        while not self.closed:
            await self.work.wait()
            self.work.clear()
            while self.queue and not self.silent and not self.closed:
                file_id, base = self.queue.popleft()
                await self.send_file(file_id, base)
            if self.flush_pending and not self.closed and not self.silent:
                self.flush_pending = False
                self.write(self.message(FLUSH_REPLY, struct.pack('<I', self.last_sent)))
                self.note('flush', '%#x' % self.last_sent)

    async def wait_window(self):
        while self.unacked >= self.window and not self.closed:
            self.progress.clear()
            await self.progress.wait()

    async def send_file(self, file_id, base):
        store = self.server.store.files
        entry = store.get(file_id)
        fault = self.inst.fault(file_id, count=True) or {'kind': None, 'n': 0}
        kind, n = fault['kind'], fault.get('n', 0)
        if kind == 'unrequested':
            file_id = n
            entry = store.get(n, entry)
        if entry is None:
            self.note('unknown', '%#x' % file_id, '%#x' % base)
            return
        if kind == 'unknown_type':
            self.write(self.message(n, struct.pack('<I', file_id)))
            self.note('unknown_type', n)
            return
        payload = bytearray(entry['deltas'].get(base, entry['full']) if base else entry['full'])
        if base not in entry['deltas']:
            base = 0
        crc = entry['crc']
        entry = replaced_content(entry, fault, file_id)
        if kind == 'content':
            payload, base, crc = bytearray(entry['full']), 0, entry['crc']
        if kind == 'truncate':
            del payload[n:]
        elif kind == 'corrupt':
            payload[n] ^= 0xFF
        elif kind == 'bad_crc':
            crc ^= 1
        size = n if kind == 'lie_size' else entry['size']
        header = self.message(FILE_HEADER, struct.pack('<IIII', file_id, size, len(payload), crc))
        self.write(header)
        self.note('file', '%#x' % file_id, '%#x' % base, len(payload), entry['size'], '%#x' % crc)
        chunk = self.inst.cfg.get('chunk', 32768)
        at = 0
        first = True
        announced_again = False
        while at < len(payload):
            if kind == 'drop' and at >= n:
                self.close('drop')
                return
            if kind == 'second_header' and at >= n and not announced_again:
                announced_again = True
                self.write(self.message(FILE_HEADER, struct.pack('<IIII', file_id, entry['size'], len(payload), crc)))
                self.note('file', '%#x' % file_id, '%#x' % base, len(payload), entry['size'], '%#x' % crc)
            await self.wait_window()
            if self.closed:
                return
            size = min(chunk, len(payload) - at)
            if kind in ('drop', 'second_header') and at < n:
                size = min(size, n - at)
            if kind == 'rate':
                size = min(size, n)
            data = self.message(FILE_DATA, bytes(payload[at:at + size]))
            if first and kind == 'bad_seq':
                data = self.message(FILE_DATA, bytes(payload[at:at + size]), seq_delta=2)
            if first and kind == 'size_32773':
                data = self.message(FILE_DATA, bytes(payload[at:at + size]), size=32773)
            first = False
            self.write(data)
            self.unacked += size
            at += size
            await self.writer.drain()
            if kind == 'rate':
                await asyncio.sleep(1.0)
        if kind == 'drop' and at >= n:
            self.close('drop')
            return
        self.last_sent = file_id
        self.note('sent', '%#x' % file_id)
        after = self.server.after
        if after is not None and number(after['file']) == file_id:
            self.server.after = None
            for i in self.server.instances:
                i.cfg['info'] = after['info']


def replaced_content(entry, fault, file_id):
    """The store entry of a file whose content a "content" fault replaces
    (sent uncoded, with the checksum of the new content); else entry."""
    if not fault or fault.get('kind') != 'content':
        return entry
    content = bytes.fromhex(fault.get('hex', ''))
    return {'size': len(content), 'crc': zlib.crc32(struct.pack('<I', file_id), zlib.crc32(content)),
            'full': content, 'deltas': {}}


class Instance:
    def __init__(self, server, index, cfg):
        self.server = server
        self.index = index
        self.cfg = cfg
        self.host = cfg.get('host', '127.0.0.1')
        self.sockets = []
        self.listeners = []
        self.conns = []
        self.fillers = []
        self.faults = {number(k): v for k, v in cfg.get('faults', {}).items()}
        self.sends = collections.Counter()

    def fault(self, file_id, count=False):
        """The fault of a file; count: for a send of the file (the first
        "times" sends carry it)."""
        fault = self.faults.get(file_id)
        if fault is None:
            return None
        sent = self.sends[file_id]
        if count:
            self.sends[file_id] += 1
        if 'times' in fault and sent >= fault['times']:
            return None
        if sent < fault.get('after', 0):
            return None
        return fault

    def bind(self, ports):
        mode = self.cfg.get('mode', 'serve')
        bound = []
        try:
            for port in ports:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind((self.host, port))
                bound.append(s)
        except OSError:
            for s in bound:
                s.close()
            raise
        self.sockets = bound
        if mode == 'pending':
            # A full accept queue: later connections stay pending.
            for s in bound:
                s.listen(0)
                for _ in range(3):
                    c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                    c.setblocking(False)
                    c.connect_ex(s.getsockname())
                    self.fillers.append(c)
        elif mode != 'refuse':
            for s in bound:
                s.listen(16)
                s.setblocking(False)
        return [s.getsockname()[1] for s in bound]

    async def start(self):
        mode = self.cfg.get('mode', 'serve')
        for s in self.sockets:
            self.server.note('listen', self.index, self.host, s.getsockname()[1])
            if mode in ('refuse', 'pending'):
                continue
            listener = await asyncio.start_server(self.accept, sock=s)
            self.listeners.append(listener)

    async def accept(self, reader, writer):
        sock = writer.get_extra_info('socket')
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn = Conn(self.server, self, len(self.conns), reader, writer)
        self.conns.append(conn)
        conn.note('connect')
        await conn.run()

    async def open(self):
        mode = self.cfg.get('mode', 'serve')
        if mode not in ('refuse', 'pending'):
            return
        self.cfg['mode'] = 'serve'
        for s in self.sockets:
            s.listen(16)
            s.setblocking(False)
            if mode == 'pending':
                # End the connections that filled the queue, so they are not served.
                for c in self.fillers:
                    c.close()
                self.fillers = []
                while True:
                    try:
                        c, _ = s.accept()
                    except BlockingIOError:
                        break
                    c.close()
            self.listeners.append(await asyncio.start_server(self.accept, sock=s))
        self.server.note('open', self.index)

    def newest(self):
        live = [c for c in self.conns if not c.closed]
        return live[-1] if live else None

    def stop(self):
        for listener in self.listeners:
            listener.close()
        self.listeners = []
        for s in self.sockets:
            s.close()
        for c in self.fillers:
            c.close()
        self.fillers = []
        for c in self.conns:
            c.close()


class Server:
    def __init__(self, config):
        cfgs = config.get('instances') or [{}]
        self.store = Store(config.get('store'), any(c.get('raw') for c in cfgs))
        self.lines = []
        cfgs = config.get('instances') or [{}]
        self.instances = [Instance(self, i, cfg) for i, cfg in enumerate(cfgs)]
        self.same_ports = config.get('same_ports', False)
        self.print = config.get('print', True)
        self.after = None   # the "version" command's "after"

    def note(self, *words):
        line = ' '.join(str(w) for w in words)
        self.lines.append(line)
        if self.print:
            print(line, flush=True)

    def bind_all(self):
        if not self.same_ports:
            for inst in self.instances:
                inst.bind(inst.cfg.get('ports', [0]))
            return
        wanted = self.instances[0].cfg.get('ports', [0])
        for _ in range(50):
            ports = self.instances[0].bind(wanted)
            try:
                for inst in self.instances[1:]:
                    inst.bind(ports)
                return
            except OSError:
                for inst in self.instances:
                    for s in inst.sockets + inst.fillers:
                        s.close()
                    inst.sockets = []
                    inst.fillers = []
        raise RuntimeError('no free ports shared by every instance')

    async def control(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                reply = self.command(json.loads(line))
                writer.write(''.join(line + '\n' for line in reply + ['.']).encode())
                await writer.drain()
        except (ConnectionError, asyncio.IncompleteReadError, asyncio.CancelledError):
            pass
        finally:
            writer.close()

    def command(self, r):
        """The reply lines of a control request."""
        cmd = r.get('cmd')
        inst = self.instances[r['inst']] if 'inst' in r else None
        if cmd == 'ports':
            return [' '.join([i.host] + [str(s.getsockname()[1]) for s in i.sockets]) for i in self.instances]
        if cmd == 'transcript':
            return list(self.lines)
        if cmd == 'release':
            return [str(sum(c.release() for c in inst.conns if not c.closed))]
        if cmd == 'info':
            live = [c for c in inst.conns if not c.closed]
            for c in live:
                c.send_info()
            return [str(len(live))]
        conn = inst.newest() if inst is not None else None
        if cmd == 'raw':
            data = bytes.fromhex(r['hex'])
            if conn is not None:
                conn.write(data)
            return [str(len(data) if conn is not None else 0)]
        if cmd == 'message':
            if conn is None:
                return ['']
            return [conn.message(r['type'], bytes.fromhex(r.get('body', '')), r.get('seq', 0), r.get('size')).hex()]
        if cmd == 'send':
            if conn is not None:
                conn.queue.append((number(r['file']), number(r.get('base', 0))))
                conn.work.set()
            return ['1' if conn is not None else '0']
        if cmd == 'stop':
            inst.stop()
            return ['0']
        if cmd == 'open':
            asyncio.get_running_loop().create_task(inst.open())
            return ['0']
        if cmd == 'version':
            self.store = Store(r.get('store'), any(i.cfg.get('raw') for i in self.instances))
            for i in self.instances:
                if 'info' in r:
                    i.cfg['info'] = r['info']
                if 'faults' in r:
                    i.faults = {number(k): v for k, v in r['faults'].items()}
                    i.sends = collections.Counter()
            self.after = r.get('after')
            return ['0']
        return ['error unknown command']

    async def main(self, stop_file):
        self.bind_all()
        control = await asyncio.start_server(self.control, '127.0.0.1', 0)
        print(control.sockets[0].getsockname()[1], flush=True)
        for inst in self.instances:
            await inst.start()
        loop = asyncio.get_running_loop()
        end = loop.time() + 300
        while not os.path.exists(stop_file) and loop.time() < end:
            await asyncio.sleep(0.02)
        control.close()
        for inst in self.instances:
            inst.stop()
        await asyncio.sleep(0)
        print('end', flush=True)


def main():
    stop_file = sys.argv[1]
    config = load_json(sys.argv[2]) if len(sys.argv) > 2 else {}
    asyncio.run(Server(config).main(stop_file))


if __name__ == '__main__':
    main()
