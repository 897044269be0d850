#!/usr/bin/python3
"""The account service's TLS side, for tests: the server half of TLS 1.2 with
SRP key exchange, written independently of the client.

Suites (server chooses the first one the client offers that it accepts):
  0xC020 / 0xC01D  RFC 5054 SRP-SHA with AES-256 / AES-128 in CBC mode, HMAC-SHA1
  0xFF02 / 0xFF01  the service's SHA-256 SRP (little-endian numbers), same ciphers
  0xFF04 / 0xFF03  RFC 5054 SRP-SHA whose password is the earlier login hash
                   sha1((password + ascii_lower(identity)).encode('utf-16-le'))
Records are RFC 5246 records (explicit IV, MAC then encrypt), the PRF is
P_SHA256 for every suite.

Run: /usr/bin/python3 fake_service_tls.py [--port N] [--connections N]
     [--timeout S] [--stop FILE] [SCENARIO]
SCENARIO is a JSON object (text or a file name); with --connections N a JSON
list gives one scenario per connection. The first line printed is the port;
then one JSON line per event ({"conn": i, "event": ..., ...}).
`--selftest` checks the SRP arithmetic against RFC 5054 appendix B.

Scenario keys (all optional):
  identity, password      the account (default "alice" / "password123")
  kv1_hash                hex of the earlier login hash, instead of deriving it
  lower_identity          RFC 5054 suites hash the name with A-Z lower-cased
                          (default true; false hashes it as received)
  salt                    hex salt (default 16 random bytes, first one non-zero)
  suites                  suite numbers the server accepts, in no order
  greeting                text sent as application data once the handshake ends
  echo                    echo received application data (default true)
  close_after             close after this many application-data bytes echoed
  close_notify            send a close_notify alert before closing
  Faults:
  version                 [major, minor] of the ServerHello (default [3, 3])
  send_suite              suite number written into the ServerHello
  hello_extensions        hex of the ServerHello extensions block's contents
  hello_trailing          hex of bytes after the extensions block
  certificate             send an (empty) Certificate message after ServerHello
  group                   1536: name RFC 5054's 1536-bit group instead
  bad_B                   "zero" or "N": send that B
  finished_flip           index of the verify-data byte to change
  alerts                  list of {"at": "hello"|"done"|"finished", "level", "desc"}:
                          sent before the ServerHello, after ServerHelloDone, or
                          after the server's Finished
  record_size             cut the server's handshake flight into records of this size
"""

import hashlib
import hmac
import json
import os
import secrets
import socket
import struct
import sys
import threading
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# RFC 5054 appendix A groups (generator 2 for both).
N1024 = int(
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496"
    "EA81D3383B4813D692C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8E"
    "F4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA"
    "9AFD5138FE8376435B9FC61D2FC0EB06E3", 16)
N1536 = int(
    "9DEF3CAFB939277AB1F12A8617A47BBBDBA51DF499AC4C80BEEEA9614B19CC4D5F4F5F556E"
    "27CBDE51C6A94BE4607A291558903BA0D0F84380B655BB9A22E8DCDF028A7CEC67F0D08134"
    "B1C8B97989149B609E0BE3BAB63D47548381DBC5B1FC764E3F4B53DD9DA1158BFD3E2B9C8C"
    "F56EDF019539349627DB2FD53D24B7C48665772E437D6C7F8CE442734AF7CCB7AE837C264A"
    "E3A9BEB87F8A2FE9B8B5292E5A021FFF5E91479E8CE7A28C2442C6F315180F93499A234DCF"
    "76E3FED135F9BB", 16)
G = 2

# suite -> (SRP kind, AES key bytes); kind "rfc", "sha256" or "kv1".
SUITES = {
    0xC020: ("rfc", 32), 0xC01D: ("rfc", 16),
    0xFF02: ("sha256", 32), 0xFF01: ("sha256", 16),
    0xFF04: ("kv1", 32), 0xFF03: ("kv1", 16),
}

CT_CCS, CT_ALERT, CT_HANDSHAKE, CT_APPDATA = 20, 21, 22, 23
HS_CLIENT_HELLO, HS_SERVER_HELLO, HS_CERTIFICATE = 1, 2, 11
HS_SERVER_KEY_EXCHANGE, HS_SERVER_HELLO_DONE = 12, 14
HS_CLIENT_KEY_EXCHANGE, HS_FINISHED = 16, 20
MAC_BYTES = 20
BLOCK = 16


# ---------------------------------------------------------------- numbers

def be_bytes(x):
    """Big-endian bytes without leading zeros (zero has none)."""
    return x.to_bytes((x.bit_length() + 7) // 8, "big")


def pad_to(x, n):
    return x.to_bytes(n, "big")


def le_words(x):
    """Little-endian bytes in whole 32-bit words (zero has none)."""
    words = (x.bit_length() + 31) // 32
    return x.to_bytes(4 * words, "little")


def digest_number(d):
    """A SHA-256 digest as the service's SRP reads it: eight little-endian
    32-bit words, the first one most significant."""
    value = 0
    for i in range(8):
        value = (value << 32) | int.from_bytes(d[4 * i:4 * i + 4], "little")
    return value


def sha1(data):
    return hashlib.sha1(data).digest()


def sha256(data):
    return hashlib.sha256(data).digest()


def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def kv1_hash(identity, password):
    """The earlier login method's password hash."""
    return sha1((password + ascii_lower(identity)).encode("utf-16-le"))


# ---------------------------------------------------------------- SRP servers

class RfcSrpServer:
    """RFC 5054 SRP-6a with SHA-1, big-endian numbers."""

    def __init__(self, identity, password_bytes, salt, n=N1024, b=None):
        self.n = n
        self.nbytes = (n.bit_length() + 7) // 8
        self.salt = salt
        inner = sha1(identity.encode("utf-8") + b":" + password_bytes)
        x = int.from_bytes(sha1(salt + inner), "big")
        self.v = pow(G, x, n)
        self.k = int.from_bytes(sha1(be_bytes(n) + pad_to(G, self.nbytes)), "big")
        self.b = b if b is not None else secrets.randbits(256)
        self.B = (self.k * self.v + pow(G, self.b, n)) % n

    def key_exchange(self, B=None):
        """The ServerKeyExchange body: N, g, s, B."""
        B = self.B if B is None else B
        return (vec16(be_bytes(self.n)) + vec16(be_bytes(G)) + vec8(self.salt) +
                vec16(be_bytes(B)))

    def premaster(self, cke):
        """Premaster secret from the ClientKeyExchange body, or None."""
        r = Reader(cke)
        A = int.from_bytes(r.vec16(), "big")
        if r.error or r.remaining() or A % self.n == 0:
            return None
        return be_bytes(self.secret(A))

    def secret(self, A):
        u = int.from_bytes(sha1(pad_to(A, self.nbytes) + pad_to(self.B, self.nbytes)), "big")
        return pow(A * pow(self.v, u, self.n), self.b, self.n)


class Sha256SrpServer:
    """The service's own SRP: SHA-256 and little-endian word numbers."""

    def __init__(self, identity, password, salt, b=None):
        self.n = N1024
        self.salt = salt
        hip = sha256(identity.encode("utf-8") + b":" + password.encode("utf-8"))
        s = int.from_bytes(salt, "little")
        x = digest_number(sha256(le_words(s) + hip))
        self.v = pow(G, x, self.n)
        self.k = digest_number(sha256(le_words(self.n) + le_words(G)))
        self.b = b if b is not None else secrets.randbits(256)
        self.B = (self.k * self.v + pow(G, self.b, self.n)) % self.n

    def key_exchange(self, B=None):
        B = self.B if B is None else B
        return vec32le(self.salt) + vec32le(le_words(B))

    def premaster(self, cke):
        if len(cke) < 4:
            return None
        size = struct.unpack("<I", cke[:4])[0]
        if len(cke) != 4 + size:
            return None
        A = int.from_bytes(cke[4:], "little")
        if A % self.n == 0:
            return None
        S = self.secret(A)
        return vec32le(le_words(S))

    def secret(self, A):
        u = digest_number(sha256(le_words(A) + le_words(self.B)))
        return pow(A * pow(self.v, u, self.n), self.b, self.n)


# ---------------------------------------------------------------- encoding

def vec8(b):
    return bytes([len(b)]) + b


def vec16(b):
    return struct.pack(">H", len(b)) + b


def vec24(b):
    return struct.pack(">I", len(b))[1:] + b


def vec32le(b):
    return struct.pack("<I", len(b)) + b


class Reader:
    def __init__(self, data):
        self.data, self.pos, self.error = data, 0, False

    def remaining(self):
        return len(self.data) - self.pos

    def take(self, n):
        if self.error or self.remaining() < n:
            self.error = True
            return b""
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        b = self.take(1)
        return b[0] if b else 0

    def u16(self):
        b = self.take(2)
        return struct.unpack(">H", b)[0] if b else 0

    def vec8(self):
        return self.take(self.u8())

    def vec16(self):
        return self.take(self.u16())


def prf(secret, label, seed, n):
    """RFC 5246 PRF with P_SHA256."""
    seed = label + seed
    out, a = b"", seed
    while len(out) < n:
        a = hmac.new(secret, a, hashlib.sha256).digest()
        out += hmac.new(secret, a + seed, hashlib.sha256).digest()
    return out[:n]


# ---------------------------------------------------------------- records

class Protection:
    """One direction's keys: AES-CBC with an explicit IV and HMAC-SHA1."""

    def __init__(self, mac_key, key):
        self.mac_key, self.key, self.seq = mac_key, key, 0

    def mac(self, ctype, version, content):
        header = struct.pack(">QBBBH", self.seq, ctype, version[0], version[1], len(content))
        self.seq += 1
        return hmac.new(self.mac_key, header + content, hashlib.sha1).digest()

    def seal(self, ctype, version, content):
        body = content + self.mac(ctype, version, content)
        p = BLOCK - (len(body) + 1) % BLOCK
        if p == BLOCK:
            p = 0
        body += bytes([p]) * (p + 1)
        iv = os.urandom(BLOCK)
        enc = Cipher(algorithms.AES(self.key), modes.CBC(iv)).encryptor()
        return iv + enc.update(body) + enc.finalize()

    def open(self, ctype, version, body):
        """The content, or None when the record is bad (bad_record_mac)."""
        if len(body) < 2 * BLOCK or len(body) % BLOCK:
            return None
        dec = Cipher(algorithms.AES(self.key), modes.CBC(body[:BLOCK])).decryptor()
        plain = dec.update(body[BLOCK:]) + dec.finalize()
        p = plain[-1]
        if p + 1 + MAC_BYTES > len(plain) or plain[-1 - p:] != bytes([p]) * (p + 1):
            return None
        content = plain[:-1 - p - MAC_BYTES]
        tag = plain[len(content):len(content) + MAC_BYTES]
        if not hmac.compare_digest(tag, self.mac(ctype, version, content)):
            return None
        return content


class PeerAlert(Exception):
    pass


class Closed(Exception):
    pass


class Fatal(Exception):
    """This side fails the handshake with an alert description."""

    def __init__(self, desc, why):
        super().__init__(why)
        self.desc = desc


class TlsServerConnection:
    """One TLS server connection over a connected socket. `events` is called
    with a dict for each thing worth reporting. `initial` holds bytes already
    read from the socket (the plain service hands over after "StartTls")."""

    def __init__(self, sock, scenario, events, initial=b""):
        self.sock = sock
        self.sc = scenario
        self.events = events
        self.inbuf = bytearray(initial)
        self.hsbuf = bytearray()
        self.transcript = bytearray()
        self.read_prot = None
        self.write_prot = None
        self.pending_read = None
        self.version = (3, 3)
        self.appdata = bytearray()

    # -- raw records
    def recv_exact(self, n):
        while len(self.inbuf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Closed()
            self.inbuf += chunk
        out = bytes(self.inbuf[:n])
        del self.inbuf[:n]
        return out

    def read_record(self):
        ctype, major, minor, size = struct.unpack(">BBBH", self.recv_exact(5))
        if size > 18432:
            raise Fatal(22, "record of %d bytes" % size)
        body = self.recv_exact(size)
        if self.read_prot is not None:
            body = self.read_prot.open(ctype, (major, minor), body)
            if body is None:
                raise Fatal(20, "record failed to open")
        return ctype, body

    def write_record(self, ctype, content):
        if self.write_prot is not None:
            content = self.write_prot.seal(ctype, self.version, content)
        self.sock.sendall(struct.pack(">BBBH", ctype, 3, 3, len(content)) + content)

    def send_alert(self, level, desc):
        self.write_record(CT_ALERT, bytes([level, desc]))
        self.events({"event": "alert_sent", "level": level, "desc": desc})

    # -- messages
    def next_record(self):
        """Next record that is not an alert; alerts are reported, a fatal one ends."""
        while True:
            ctype, body = self.read_record()
            if ctype != CT_ALERT:
                return ctype, body
            for i in range(0, len(body) - 1, 2):
                self.events({"event": "alert", "level": body[i], "desc": body[i + 1]})
                if body[i] == 2:
                    raise PeerAlert()

    def read_handshake(self, expected):
        while True:
            if len(self.hsbuf) >= 4:
                size = int.from_bytes(self.hsbuf[1:4], "big")
                if len(self.hsbuf) >= 4 + size:
                    msg = bytes(self.hsbuf[:4 + size])
                    del self.hsbuf[:4 + size]
                    if msg[0] != expected:
                        raise Fatal(10, "handshake type %d, expected %d" % (msg[0], expected))
                    if msg[0] != HS_FINISHED:
                        self.transcript += msg
                    return msg, msg[4:]
            ctype, body = self.next_record()
            if ctype != CT_HANDSHAKE:
                raise Fatal(10, "record type %d in the handshake" % ctype)
            self.hsbuf += body

    def handshake_message(self, mtype, body):
        msg = bytes([mtype]) + vec24(body)
        self.transcript += msg
        return msg

    def send_flight(self, data):
        size = self.sc.get("record_size") or 16384
        for i in range(0, len(data), size):
            self.write_record(CT_HANDSHAKE, data[i:i + size])

    def scripted_alerts(self, at):
        for a in self.sc.get("alerts", []):
            if a.get("at") == at:
                self.send_alert(a.get("level", 1), a.get("desc", 0))

    # -- the handshake
    def parse_client_hello(self, body):
        r = Reader(body)
        version = (r.u8(), r.u8())
        client_random = r.take(32)
        session = r.vec8()
        suites_bytes = r.vec16()
        compression = list(r.vec8())
        extensions = []
        if r.remaining():
            ext = Reader(r.vec16())
            while ext.remaining() and not ext.error:
                etype = ext.u16()
                extensions.append((etype, ext.vec16()))
            if ext.error:
                raise Fatal(50, "bad ClientHello extensions")
        if r.error or r.remaining() or len(suites_bytes) % 2:
            raise Fatal(50, "bad ClientHello")
        suites = [struct.unpack(">H", suites_bytes[i:i + 2])[0] for i in range(0, len(suites_bytes), 2)]
        identity = None
        for etype, data in extensions:
            if etype == 12:
                er = Reader(data)
                name = er.vec8()
                if er.error or er.remaining():
                    raise Fatal(50, "bad SRP extension")
                identity = name.decode("utf-8", "replace")
        self.events({
            "event": "client_hello", "version": list(version),
            "random": client_random.hex(), "session_id": session.hex(),
            "suites": suites, "compression": compression,
            "extensions": [[t, d.hex()] for t, d in extensions],
            "identity": identity, "time": time.time(),
        })
        return client_random, suites, identity

    def choose_suite(self, offered):
        accepted = set(self.sc.get("suites", SUITES.keys()))
        for s in offered:
            if s in accepted and s in SUITES:
                return s
        return None

    def make_srp(self, kind, identity):
        want = self.sc.get("identity", "alice")
        password = self.sc.get("password", "password123")
        salt = bytes.fromhex(self.sc["salt"]) if "salt" in self.sc else b"\x5a" + os.urandom(15)
        same = identity == want if kind == "sha256" else ascii_lower(identity) == ascii_lower(want)
        if not same:
            raise Fatal(115, "unknown identity %r" % identity)
        if kind == "sha256":
            return Sha256SrpServer(identity, password, salt)
        # RFC 5054 clients here hash the identity with A-Z lower-cased.
        ident = ascii_lower(identity) if self.sc.get("lower_identity", True) else identity
        if kind == "kv1":
            pw = bytes.fromhex(self.sc["kv1_hash"]) if "kv1_hash" in self.sc else kv1_hash(want, password)
        else:
            pw = password.encode("utf-8")
        n = N1536 if self.sc.get("group") == 1536 else N1024
        return RfcSrpServer(ident, pw, salt, n)

    def handshake(self):
        """Runs the server side of a full handshake; True when it completed."""
        self.scripted_alerts("hello")
        _, body = self.read_handshake(HS_CLIENT_HELLO)
        client_random, offered, identity = self.parse_client_hello(body)
        suite = self.choose_suite(offered)
        if suite is None:
            raise Fatal(40, "no acceptable suite")
        if identity is None:
            raise Fatal(40, "no SRP extension")  # RFC 5054 asks for unknown_psk_identity or this
        kind, key_bytes = SUITES[suite]
        srp = self.make_srp(kind, identity)
        self.events({"event": "suite", "suite": suite})

        server_random = struct.pack(">I", int(time.time())) + os.urandom(28)
        version = self.sc.get("version", [3, 3])
        hello = bytes(version) + server_random + vec8(b"") + struct.pack(">H", self.sc.get("send_suite", suite)) + b"\x00"
        if "hello_extensions" in self.sc:
            hello += vec16(bytes.fromhex(self.sc["hello_extensions"]))
        hello += bytes.fromhex(self.sc.get("hello_trailing", ""))
        flight = self.handshake_message(HS_SERVER_HELLO, hello)
        if self.sc.get("certificate"):
            flight += self.handshake_message(HS_CERTIFICATE, vec24(b""))
        bad = self.sc.get("bad_B")
        ske = srp.key_exchange({"zero": 0, "N": srp.n}.get(bad)) if bad else srp.key_exchange()
        flight += self.handshake_message(HS_SERVER_KEY_EXCHANGE, ske)
        flight += self.handshake_message(HS_SERVER_HELLO_DONE, b"")
        self.send_flight(flight)
        self.scripted_alerts("done")

        _, cke = self.read_handshake(HS_CLIENT_KEY_EXCHANGE)
        premaster = srp.premaster(cke)
        if premaster is None:
            raise Fatal(47, "bad ClientKeyExchange")
        self.events({"event": "client_key_exchange", "body": cke.hex()})
        master = prf(premaster, b"master secret", client_random + server_random, 48)
        block = prf(master, b"key expansion", server_random + client_random, 2 * MAC_BYTES + 2 * key_bytes)
        cmac, smac = block[:MAC_BYTES], block[MAC_BYTES:2 * MAC_BYTES]
        ckey = block[2 * MAC_BYTES:2 * MAC_BYTES + key_bytes]
        skey = block[2 * MAC_BYTES + key_bytes:]

        ctype, body = self.next_record()
        if ctype != CT_CCS or body != b"\x01":
            raise Fatal(10, "expected ChangeCipherSpec")
        self.read_prot = Protection(cmac, ckey)
        expected = prf(master, b"client finished", sha256(bytes(self.transcript)), 12)
        msg, verify = self.read_handshake(HS_FINISHED)
        if not hmac.compare_digest(verify, expected):
            raise Fatal(51, "client Finished differs")  # decrypt_error, RFC 5246 7.4.9
        self.transcript += msg

        self.write_record(CT_CCS, b"\x01")
        self.write_prot = Protection(smac, skey)
        mine = bytearray(prf(master, b"server finished", sha256(bytes(self.transcript)), 12))
        flip = self.sc.get("finished_flip")
        if flip is not None:
            mine[flip] ^= 0x01
        self.write_record(CT_HANDSHAKE, self.handshake_message(HS_FINISHED, bytes(mine)))
        self.events({"event": "handshake_complete", "suite": suite})
        self.scripted_alerts("finished")
        return True

    # -- after the handshake, for a service that speaks its own protocol inside
    def send_data(self, data):
        """Sends application data (in records of at most 16384 bytes)."""
        for i in range(0, len(data), 16384):
            self.write_record(CT_APPDATA, data[i:i + 16384])

    def recv_data(self):
        """The next application-data record's bytes; raises Closed, PeerAlert or Fatal."""
        ctype, body = self.next_record()
        if ctype != CT_APPDATA:
            raise Fatal(10, "record type %d after the handshake" % ctype)
        return body

    def serve_data(self):
        """After the handshake: greeting, then echo until the peer closes."""
        greeting = self.sc.get("greeting")
        if greeting:
            self.write_record(CT_APPDATA, greeting.encode("utf-8"))
        echoed, limit = 0, self.sc.get("close_after")
        while limit is None or echoed < limit:
            body = self.recv_data()
            self.events({"event": "data", "text": body.decode("utf-8", "replace"), "hex": body.hex()})
            if self.sc.get("echo", True):
                self.send_data(body)
            echoed += len(body)
        if self.sc.get("close_notify"):
            self.send_alert(1, 0)

    def run(self):
        """Handshake, then data; every ending is reported as an event."""
        try:
            self.handshake()
            self.serve_data()
            self.events({"event": "end", "why": "done"})
        except Fatal as f:
            self.events({"event": "failed", "why": str(f)})
            try:
                self.send_alert(2, f.desc)
            except OSError:
                pass
        except PeerAlert:
            self.events({"event": "end", "why": "peer alert"})
        except (Closed, OSError) as e:
            self.events({"event": "end", "why": "closed" if isinstance(e, (Closed, ConnectionError)) else repr(e)})


# ---------------------------------------------------------------- program

def selftest():
    """RFC 5054 appendix B: the SHA-1 SRP of the server against the vectors."""
    s = bytes.fromhex("BEB25379D1A8581EB5A727673A2441EE")
    b = int("E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20", 16)
    a = int("60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393", 16)
    srv = RfcSrpServer("alice", b"password123", s, N1024, b)
    want = {
        "k": "7556AA045AEF2CDD07ABAF0F665C3E818913186F",
        "v": "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729FDC59F1"
             "05B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2B9DA6E04E058"
             "AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB",
        "B": "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F99D9B6"
             "81CBF87837EC996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F388838E7A0003"
             "0B331EB76840910440B1B27AAEAEEB4012B7D7665238A8E3FB004B117B58",
        "S": "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F67809F08"
             "76E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210DCC1F10EB33943CD6"
             "7FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A",
    }
    A = pow(G, a, N1024)
    got = {"k": srv.k, "v": srv.v, "B": srv.B, "S": srv.secret(A)}
    bad = [name for name in want if got[name] != int(want[name], 16)]
    # The 1536-bit group must be a safe prime, as the appendix's groups are.
    for n in (N1024, N1536):
        if pow(2, n - 1, n) != 1 or pow(2, (n - 1) // 2 - 1, (n - 1) // 2) != 1:
            bad.append("group %d" % n.bit_length())
    print("ok" if not bad else "bad " + " ".join(bad))
    return 0 if not bad else 1


def load_scenarios(text):
    if not text:
        return {}
    if os.path.exists(text):
        with open(text, encoding="utf-8") as f:
            text = f.read()
    return json.loads(text)


def main(argv):
    args, positional = {}, []
    it = iter(argv[1:])
    for arg in it:
        if arg == "--selftest":
            return selftest()
        if arg.startswith("--"):
            args[arg[2:]] = next(it, "")
        else:
            positional.append(arg)
    scenarios = load_scenarios(positional[0] if positional else "")
    connections = int(args.get("connections", "1"))
    timeout = float(args.get("timeout", "20"))
    stop = args.get("stop")

    lock = threading.Lock()

    def report(index):
        def emit(event):
            with lock:
                print(json.dumps(dict({"conn": index}, **event)), flush=True)
        return emit

    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", int(args.get("port", "0"))))
    srv.listen(8)
    srv.settimeout(0.05)
    print(srv.getsockname()[1], flush=True)

    threads, end = [], time.time() + timeout
    while len(threads) < connections and time.time() < end:
        if stop and os.path.exists(stop):
            break
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            continue
        conn.settimeout(max(0.1, end - time.time()))
        # Records go out as written: no waiting for the peer's delayed ACK.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        index = len(threads)
        sc = scenarios[index] if isinstance(scenarios, list) else scenarios

        def serve(c=conn, s=sc, i=index):
            with c:
                TlsServerConnection(c, s, report(i)).run()

        t = threading.Thread(target=serve, daemon=True)
        t.start()
        threads.append(t)
    for t in threads:
        while t.is_alive() and time.time() < end and not (stop and os.path.exists(stop)):
            t.join(0.05)
    srv.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
