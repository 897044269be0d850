#!/usr/bin/python3
"""The account service's login side for the fake account service
(fake_account_service.py): the "Auth", "Auth2f", "Channel" and "Presence"
requests and pushes of the authentication library, with scripted faults.

Run it through the fake account service, with /usr/bin/python3 (it needs
python3-cryptography):
    /usr/bin/python3 fake_account_service.py SCENARIO_JSON [STOP_FILE]
A scenario that holds the key "portal" (an object, possibly empty) turns the
login side on for every connection; without it nothing here changes the
service. `fake_service_portal.py --selftest` checks the SRP arithmetic and runs
a Python client through a whole scripted login.

Layers of one connection: the bytes on the socket pass through a filter, and
the service's message reader and writer see only the plain side. The filter
starts plain; after the StartTls reply it is the TLS server of
fake_service_tls.py (SRP suites; the login's messages then travel inside
TLS); after the last SRP "KeyData" reply of the phone login it is AES-256 in
cipher-feedback mode (CFB-128, one stream per direction, key K[0..31], IV
K[32..47] of the SHA-256 SRP session key K). Steps ("send", "reply", "push")
write through the current filter, so pushes after a TLS login are enciphered.

Scenario keys (top level):
  "portal": {...}        turns the login side on (keys below)
  "port": N              listen on this port instead of one the system picks
                         (e.g. 6600 for a client that finds the service by name)
  "connections", "steps", "timeout", ...: as fake_account_service.py

"portal" keys (every key optional):
  "identity", "password"   the TLS login's account (default "alice" /
                           "password123"); a wrong password from the client
                           ends the handshake with fatal alert 20
  "tls": {...}             more keys for the TLS server (fake_service_tls.py:
                           "suites", "alerts", "salt", "kv1_hash", "bad_B",
                           "finished_flip", "group", ...), plus
                           "close_at": EVENT  close the connection when the TLS
                           server reports EVENT ("client_hello",
                           "client_key_exchange", "suite")
  "user_id": GUID text     "UserId" of the LoginFinish and LoginSrpFinish
                           replies (default "01234567-89AB-CDEF-0123-456789ABCDEF")
  "aliases": [text|null]   the ListMyGameAccounts reply: one child
                           "GameAccount" per entry with "Alias", or without
                           "Alias" for null (default ["Main"])
  "token": text            "Token" of the RequestGameToken reply (default
                           "FEDCBA98-7654-3210-FEDC-BA9876543210"); null: no
                           "Token" child
  "phone_identity", "phone_password"
                           the account of the phone (Auth2f SRP) login and of
                           Register (default: identity / password)
  "srp_salt": hex          the phone login's salt (default 8 random bytes)
  "srp_fault": one of      "extra_byte" (first KeyData one byte too long),
                           "B_zero", "B_N", "bad_M2", "short_M2" (35 bytes)
  "auth_type": N           LoginSrpFinish replies "AuthType" N (and for 2 a
                           "RequestId") instead of "UserId"
  "authz_request_id": GUID the "RequestId" sent with AuthType 2 (default
                           "11111111-2222-3333-4444-555555555555")
  "answers": {"Proto/Method": ANSWER}
                           replaces the automatic answer of that request:
                           "none" (no reply), "drop" (reset the connection),
                           "close" (close it), or a REPLY object of the
                           service's "reply" step ("status", "body", "error",
                           "delay", ...) or a list of them. "no_root" is short
                           for {"body": ""} (a reply without a body root).
                           A replaced StartTls or LoginSrpKeyData answer leaves
                           the filter as it is unless its (last) REPLY has
                           "switch": true (e.g. a StartTls success sent late:
                           {"status": 400, "reason": "Success", "error":
                           {"code": 0}, "delay": 1, "switch": true}).

Automatic answers (when not replaced):
  Auth/StartTls            400 "Success" with <Error code="0"/>, then TLS
  Auth/LoginFinish         200 <Reply><UserId>user_id</UserId></Reply>
  Auth/ListMyGameAccounts  200 <Reply><GameAccount><Alias>..</Alias></GameAccount>...</Reply>
  Auth/RequestGameToken    200 <Reply><Token>token</Token></Reply>
  Auth/LinkGameAccount, Auth/WhitelistIp, Auth2f/GrantAuthz, Auth2f/DenyAuthz
                           400 "Success" with <Error code="0"/>
  Auth2f/Register          200 <Reply/> (the "register" event tells whether the
                           verifier fits the salt and phone account)
  Auth2f/LoginSrpStart     200 <Reply><KeyData>salt and B</KeyData></Reply>
  Auth2f/LoginSrpKeyData   200 <Reply><KeyData>M2</KeyData></Reply> when the
                           client's proof is right, then the AES-256-CFB
                           filter; a wrong proof gets an Error reply code 11
  Auth2f/LoginSrpFinish    200 <Reply><UserId>..</UserId></Reply>, or with
                           "auth_type" <Reply><AuthType>N</AuthType>
                           [<RequestId>..</RequestId>]</Reply>
  Auth2f/WaitForAuthz      no reply

Step kind added:
  {"push": {"kind": K, ...}}  a message of the service's own:
    "talk":          P /Channel/Talk, "from" (header "f", left out when absent),
                     "text" (child "Text", left out when absent)
    "whisper":       P /Presence/Whisper, "text"
    "user_info":     P /Presence/UserInfo, "user_id", "status" (each left out
                     when absent)
    "authz_request": P /Auth2f/AuthzRequest, "request_id", "address",
                     "country", "region", "city" (each left out when absent)
    "set_watch":     P /Channel/SetWatch with <SetWatch/>
    "raw_body": text replaces the body of any kind

Events added (besides the service's "message" events, which show the
deciphered requests, so a LoginFinish or LoginSrpFinish "message" proves it
travelled inside TLS or AES-CFB):
  {"event": "filter", "conn", "kind": "tls"|"cfb"}
  {"event": "tls_<what>", "conn", ...}   the TLS server's events
                                        (tls_client_hello with "identity" and
                                        "suites", tls_suite, tls_alert_sent
                                        with "desc", tls_failed, tls_handshake_complete)
  {"event": "srp", "conn", "step": "start"|"proof", "identity", "ok"}
  {"event": "register", "conn", "auth_type", "verifier_ok"}
"""

import asyncio
import base64
import concurrent.futures
import hashlib
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import xml.etree.ElementTree as ElementTree



def _tls():
    """The TLS server half, loaded on first use: it needs python3-cryptography,
    which the plain service does not."""
    import fake_service_tls
    return fake_service_tls


DEFAULT_USER_ID = "01234567-89AB-CDEF-0123-456789ABCDEF"
DEFAULT_TOKEN = "FEDCBA98-7654-3210-FEDC-BA9876543210"
DEFAULT_REQUEST_ID = "11111111-2222-3333-4444-555555555555"
# RFC 5054 appendix A, the 1024-bit group.
N = int(
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496"
    "EA81D3383B4813D692C6E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8E"
    "F4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA"
    "9AFD5138FE8376435B9FC61D2FC0EB06E3", 16)
G = 2


# ---------------------------------------------------------------- SRP arithmetic
# The group maths is shared by both variants; the variants differ only in how
# numbers become bytes and digests become numbers.

def srp_verifier(x):
    return pow(G, x, N)


def srp_server_public(k, v, b):
    return (k * v + pow(G, b, N)) % N


def srp_server_secret(A, v, u, b):
    return pow(A * pow(v, u, N) % N, b, N)


def srp_client_secret(B, k, x, a, u):
    return pow((B - k * pow(G, x, N)) % N, a + u * x, N)


def le(x):
    """Little-endian bytes in whole 32-bit words (zero has none)."""
    return x.to_bytes(4 * ((x.bit_length() + 31) // 32), "little")


def hn(data):
    """SHA-256 of data as the SHA-256 SRP reads it: eight little-endian
    words, the first most significant, i.e. each 4-byte group reversed."""
    d = hashlib.sha256(data).digest()
    return int.from_bytes(b"".join(d[i:i + 4][::-1] for i in range(0, 32, 4)), "big")


def sha256(data):
    return hashlib.sha256(data).digest()


def interleave(data):
    """The 64-byte session key from the LE bytes of S."""
    while len(data) > 4 and data[0] == 0:
        data = data[1:]
    n = len(data)
    half = n // 2
    e = sha256(bytes(data[n - 1 - 2 * i] for i in range(half)))
    f = sha256(bytes(data[n - 2 - 2 * i] for i in range(half)))
    return bytes(byte for pair in zip(e, f) for byte in pair)


K256 = hn(le(N) + le(G))
HN_XOR_HG = bytes(p ^ q for p, q in zip(sha256(le(N)), sha256(le(G))))


def sha256_x(salt, identity, password):
    return hn(le(int.from_bytes(salt, "little")) + sha256(identity + b":" + password))


def u32(value):
    return struct.pack("<I", value)


def field32(data):
    return u32(len(data)) + data


def read_fields(data, count):
    """count length-prefixed fields that fill data exactly, or None."""
    out, pos = [], 0
    for _ in range(count):
        if len(data) - pos < 4:
            return None
        size = struct.unpack("<I", data[pos:pos + 4])[0]
        pos += 4
        if len(data) - pos < size:
            return None
        out.append(data[pos:pos + size])
        pos += size
    return out, data[pos:]


class PhoneSrpServer:
    """Server side of the SHA-256 SRP login carried in "KeyData" elements."""

    def __init__(self, identity, password, salt, b=None):
        self.identity = identity
        self.salt = salt
        self.v = srp_verifier(sha256_x(salt, identity, password))
        self.b = b if b is not None else int.from_bytes(os.urandom(32), "little")
        self.B = srp_server_public(K256, self.v, self.b)
        self.key = None
        self.m2 = None

    def first_key_data(self, fault=None):
        B = {"B_zero": 0, "B_N": N}.get(fault, self.B)
        data = field32(self.salt) + field32(le(B))
        return data + b"\x00" if fault == "extra_byte" else data

    def check_proof(self, data):
        """The client's {A}{M1}{1}; True when M1 is right (then key and M2 are set)."""
        got = read_fields(data, 2)
        if got is None:
            return False
        (a_bytes, m1), rest = got
        if rest != u32(1) or len(m1) != 32:
            return False
        A = int.from_bytes(a_bytes, "little")
        if A % N == 0:
            return False
        u = hn(le(A) + le(self.B))
        key = interleave(le(srp_server_secret(A, self.v, u, self.b)))
        s = le(int.from_bytes(self.salt, "little"))
        want = sha256(HN_XOR_HG + sha256(self.identity) + s + le(A) + le(self.B) + key)
        if m1 != want:
            return False
        self.key = key
        self.m2 = sha256(le(A) + m1 + key)
        return True


def verifier_fits(salt, verifier, identity, password):
    return int.from_bytes(verifier, "little") == srp_verifier(sha256_x(salt, identity, password))


# ---------------------------------------------------------------- connection layers

class CfbFilter:
    """AES-256 CFB-128 both ways, from one key and one vector."""

    def __init__(self, key):
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
        try:  # newer releases keep CFB apart from the recommended modes
            from cryptography.hazmat.decrepit.ciphers.modes import CFB
        except ImportError:
            from cryptography.hazmat.primitives.ciphers.modes import CFB
        self.enc = Cipher(algorithms.AES(key[:32]), CFB(key[32:48])).encryptor()
        self.dec = Cipher(algorithms.AES(key[:32]), CFB(key[32:48])).decryptor()


class Link:
    """The filter between the socket and the service's message layer."""

    def __init__(self, service, conn, reader, writer):
        self.service = service
        self.conn = conn
        self.raw_reader = reader
        self.raw_writer = writer
        self.reader = asyncio.StreamReader(limit=1 << 20)
        self.writer = LinkWriter(self)
        self.mode = "plain"
        self.cfb = None
        self.tls = None
        self.pair = None
        self.pool = None
        self.last_send = None
        self.loop = asyncio.get_running_loop()
        self.tasks = []
        self.srp = None

    def start(self):
        self.tasks.append(asyncio.ensure_future(self.pump_in()))

    async def pump_in(self):
        while True:
            try:
                data = await self.raw_reader.read(65536)
            except (ConnectionError, OSError):
                data = b""
            if not data:
                break
            if self.mode == "tls":
                try:
                    await self.loop.sock_sendall(self.pair[1], data)
                except OSError:
                    break
            elif self.mode == "cfb":
                self.reader.feed_data(self.cfb.dec.update(data))
            else:
                self.reader.feed_data(data)
        if self.mode == "tls":
            try:
                self.pair[1].shutdown(socket.SHUT_WR)
            except OSError:
                pass
        else:
            self.reader.feed_eof()

    def send(self, data):
        if self.mode == "tls":
            self.last_send = self.pool.submit(self.tls_send, data)
        elif self.mode == "cfb":
            self.raw_writer.write(self.cfb.enc.update(data))
        else:
            self.raw_writer.write(data)

    def tls_send(self, data):
        try:
            self.tls.send_data(data)
        except OSError:
            pass

    def report(self, **event):
        self.service.report(conn=self.conn, **event)

    # -- switching filters (called right after the reply that announces it)
    def start_cfb(self, key):
        self.cfb = CfbFilter(key)
        self.mode = "cfb"
        self.report(event="filter", kind="cfb")

    def start_tls(self, scenario):
        self.pair = socket.socketpair()
        self.pair[1].setblocking(False)
        self.pool = concurrent.futures.ThreadPoolExecutor(1)
        close_at = scenario.get("close_at")

        def events(event):
            self.loop.call_soon_threadsafe(
                lambda: self.report(**dict(event, event="tls_" + event["event"])))
            if event["event"] == close_at:
                raise _tls().Closed()

        self.tls = _tls().TlsServerConnection(self.pair[0], scenario, events)
        self.mode = "tls"
        self.report(event="filter", kind="tls")
        threading.Thread(target=self.tls_main, daemon=True).start()
        self.tasks.append(asyncio.ensure_future(self.relay_out()))

    def tls_main(self):
        tls = self.tls
        try:
            tls.handshake()
            while True:
                data = tls.recv_data()
                self.loop.call_soon_threadsafe(self.reader.feed_data, data)
        except _tls().Fatal as fatal:
            tls.events({"event": "failed", "why": str(fatal)})
            try:
                tls.send_alert(2, fatal.desc)
            except OSError:
                pass
        except _tls().PeerAlert:
            pass
        except (_tls().Closed, OSError):
            pass
        finally:
            try:
                self.pair[0].shutdown(socket.SHUT_WR)
            except OSError:
                pass
            self.loop.call_soon_threadsafe(self.reader.feed_eof)

    async def relay_out(self):
        while True:
            try:
                data = await self.loop.sock_recv(self.pair[1], 65536)
            except OSError:
                data = b""
            if not data:
                break
            self.raw_writer.write(data)
        self.raw_writer.close()

    async def stop(self):
        # What the TLS server still wrote (a closing alert) reaches the client
        # before the connection goes: its relay ends by itself at the pair's end.
        if self.pair is not None:
            try:
                await asyncio.wait_for(asyncio.shield(self.tasks[-1]), 2)
            except (asyncio.TimeoutError, Exception):
                pass
        for task in self.tasks:
            task.cancel()
        for task in self.tasks:
            try:
                await task
            except (asyncio.CancelledError, Exception):
                pass
        if self.pool:
            self.pool.shutdown(wait=False)
        if self.pair:
            for sock in self.pair:
                sock.close()


class LinkWriter:
    """What the service's steps and handlers write to: the plain side."""

    def __init__(self, link):
        self.link = link
        self.transport = link.raw_writer.transport

    def write(self, data):
        self.link.send(data)

    async def drain(self):
        if self.link.mode == "tls" and self.link.last_send is not None:
            await asyncio.wrap_future(self.link.last_send)
        else:
            await self.link.raw_writer.drain()

    def close(self):
        link = self.link
        if link.mode == "tls":
            def shut():
                try:
                    link.pair[0].shutdown(socket.SHUT_WR)
                except OSError:
                    pass
            link.pool.submit(shut)
        else:
            link.raw_writer.close()

    def get_extra_info(self, name, default=None):
        return self.link.raw_writer.get_extra_info(name, default)


# ---------------------------------------------------------------- answers

SUCCESS = {"status": 400, "reason": "Success", "error": {"code": 0}}


def portal(service):
    return service.scenario.get("portal")


def xml_text(value):
    element = ElementTree.Element("x")
    element.text = value
    return ElementTree.tostring(element, encoding="unicode")[3:-4]


def reply_body(children):
    """<Reply> with one child per (name, text) pair; raw XML for text None."""
    inner = "".join(("<%s>%s</%s>" % (name, xml_text(text), name)) if text is not None else name
                    for name, text in children)
    return "<Reply>%s</Reply>\n" % inner


def request_child(msg, name):
    """The text of a child of the request body's root, or None."""
    try:
        root = ElementTree.fromstring(msg.body.decode("utf-8"))
    except (ElementTree.ParseError, UnicodeDecodeError):
        return None
    child = root.find(name)
    return None if child is None else (child.text or "")


def answer(module, service, msg, writer, automatic, after=None):
    """Sends the scripted or automatic answer to msg, then runs after()."""
    path = msg.path()
    chosen = portal(service).get("answers", {}).get(path, automatic)
    if chosen == "none":
        return
    if chosen in ("drop", "close"):
        asyncio.ensure_future(module.STEP_HANDLERS[chosen](service, writer.link.conn, writer, True))
        return
    if chosen == "no_root":
        chosen = {"body": ""}
    replies = chosen if isinstance(chosen, list) else [chosen]
    # A replaced answer keeps the filter as it is unless its last reply says "switch".
    switches = chosen is automatic or bool(replies and replies[-1].get("switch"))
    if any(reply.get("delay") for reply in replies):
        async def later():
            for reply in replies:
                await asyncio.sleep(reply.get("delay", 0))
                writer.write(module.build_reply(msg, reply))
            if after and switches:
                after()
        asyncio.ensure_future(later())
        return
    for reply in replies:
        writer.write(module.build_reply(msg, reply))
    if after and switches:
        after()


def make_handlers(module):
    def handler(fn):
        def run(service, msg, writer):
            if portal(service) is not None and isinstance(writer, LinkWriter):
                fn(service, msg, writer)
        return run

    def start_tls(service, msg, writer):
        p = portal(service)
        tls = dict(p.get("tls", {}))
        tls.setdefault("identity", p.get("identity", "alice"))
        tls.setdefault("password", p.get("password", "password123"))
        answer(module, service, msg, writer, dict(SUCCESS), lambda: writer.link.start_tls(tls))

    def login_finish(service, msg, writer):
        body = reply_body([("UserId", portal(service).get("user_id", DEFAULT_USER_ID))])
        answer(module, service, msg, writer, {"body": body})

    def list_accounts(service, msg, writer):
        children = []
        for alias in portal(service).get("aliases", ["Main"]):
            if alias is None:
                children.append(("<GameAccount><Name>x</Name></GameAccount>", None))
            else:
                children.append(("<GameAccount><Alias>%s</Alias></GameAccount>" % xml_text(alias), None))
        answer(module, service, msg, writer, {"body": reply_body(children)})

    def game_token(service, msg, writer):
        token = portal(service).get("token", DEFAULT_TOKEN)
        answer(module, service, msg, writer,
               {"body": reply_body([("Token", token)] if token is not None else [])})

    def success(service, msg, writer):
        answer(module, service, msg, writer, dict(SUCCESS))

    def phone_account(service):
        p = portal(service)
        return (p.get("phone_identity", p.get("identity", "alice")).encode("utf-8"),
                p.get("phone_password", p.get("password", "password123")).encode("utf-8"))

    def register(service, msg, writer):
        identity, password = phone_account(service)
        try:
            salt = base64.b64decode(request_child(msg, "Salt") or "")
            verifier = base64.b64decode(request_child(msg, "Verifier") or "")
            fits = verifier_fits(salt, verifier, identity, password)
        except ValueError:
            fits = False
        writer.link.report(event="register", auth_type=request_child(msg, "AuthType"), verifier_ok=fits)
        answer(module, service, msg, writer, {"body": "<Reply/>\n"})

    def srp_start(service, msg, writer):
        p = portal(service)
        identity, password = phone_account(service)
        got = (request_child(msg, "UserId") or "").encode("utf-8")
        salt = bytes.fromhex(p["srp_salt"]) if "srp_salt" in p else os.urandom(8)
        writer.link.srp = PhoneSrpServer(identity, password, salt)
        writer.link.report(event="srp", step="start", identity=got.decode("utf-8", "replace"),
                           ok=got == identity)
        data = writer.link.srp.first_key_data(p.get("srp_fault"))
        answer(module, service, msg, writer, {"body": reply_body([("KeyData", base64.b64encode(data).decode())])})

    def srp_key_data(service, msg, writer):
        p = portal(service)
        srp = writer.link.srp
        try:
            data = base64.b64decode(request_child(msg, "KeyData") or "")
        except ValueError:
            data = b""
        ok = srp is not None and srp.check_proof(data)
        writer.link.report(event="srp", step="proof", identity=srp.identity.decode() if srp else "", ok=ok)
        if not ok:
            answer(module, service, msg, writer, {"status": 400, "error": {"code": 11, "text": "bad proof"}})
            return
        m2 = srp.m2
        fault = p.get("srp_fault")
        if fault == "bad_M2":
            m2 = bytes([m2[0] ^ 1]) + m2[1:]
        data = field32(m2)[:-1] if fault == "short_M2" else field32(m2)
        key = srp.key
        answer(module, service, msg, writer, {"body": reply_body([("KeyData", base64.b64encode(data).decode())])},
               lambda: writer.link.start_cfb(key))

    def srp_finish(service, msg, writer):
        p = portal(service)
        if "auth_type" in p:
            children = [("AuthType", str(p["auth_type"]))]
            if p["auth_type"] == 2:
                children.append(("RequestId", p.get("authz_request_id", DEFAULT_REQUEST_ID)))
        else:
            children = [("UserId", p.get("user_id", DEFAULT_USER_ID))]
        answer(module, service, msg, writer, {"body": reply_body(children)})

    def no_reply(service, msg, writer):
        answer(module, service, msg, writer, "none")

    table = {
        "Auth/StartTls": start_tls,
        "Auth/LoginFinish": login_finish,
        "Auth/ListMyGameAccounts": list_accounts,
        "Auth/RequestGameToken": game_token,
        "Auth/LinkGameAccount": success,
        "Auth/WhitelistIp": success,
        "Auth2f/GrantAuthz": success,
        "Auth2f/DenyAuthz": success,
        "Auth2f/Register": register,
        "Auth2f/LoginSrpStart": srp_start,
        "Auth2f/LoginSrpKeyData": srp_key_data,
        "Auth2f/LoginSrpFinish": srp_finish,
        "Auth2f/WaitForAuthz": no_reply,
    }
    return {path: handler(fn) for path, fn in table.items()}


# ---------------------------------------------------------------- pushes

def push_message(push):
    """(start line, headers, body) of a "push" step."""
    kind = push["kind"]

    def elements(root, pairs):
        inner = "".join("<%s>%s</%s>" % (name, xml_text(push[key]), name) for key, name in pairs if key in push)
        return "<%s>%s</%s>\n" % (root, inner, root)

    headers = []
    if kind == "talk":
        line, body = "P /Channel/Talk STS/1.0", elements("Talk", [("text", "Text")])
        if "from" in push:
            headers.append(["f", push["from"]])
    elif kind == "whisper":
        line, body = "P /Presence/Whisper STS/1.0", elements("Whisper", [("text", "Text")])
    elif kind == "user_info":
        line, body = "P /Presence/UserInfo STS/1.0", elements("UserInfo", [("user_id", "UserId"),
                                                                           ("status", "Status")])
    elif kind == "authz_request":
        line, body = "P /Auth2f/AuthzRequest STS/1.0", elements(
            "AuthzRequest", [("request_id", "RequestId"), ("address", "NetAddress"), ("country", "Country"),
                             ("region", "Region"), ("city", "City")])
    elif kind == "set_watch":
        line, body = "P /Channel/SetWatch STS/1.0", "<SetWatch/>\n"
    else:
        raise ValueError("unknown push kind %r" % kind)
    return line, headers, push.get("raw_body", body)


def make_steps(module):
    async def step_push(service, conn, writer, push):
        line, headers, body = push_message(push)
        writer.write(module.build_message(line, headers, body))
        await writer.drain()
        return False
    return {"push": step_push}


# ---------------------------------------------------------------- installing

def install(module):
    """Adds the login side to the fake account service module (idempotent)."""
    if getattr(module, "_portal_installed", False):
        return
    module._portal_installed = True
    original_serve = module.Service.serve

    async def serve(self, reader, writer):
        if "portal" not in self.scenario:
            return await original_serve(self, reader, writer)
        link = Link(self, self.index, reader, writer)
        link.start()
        try:
            await original_serve(self, link.reader, link.writer)
        finally:
            await link.stop()
            writer.close()

    original_main = module.Service.main

    async def main(self, stop_file):
        port = self.scenario.get("port")
        if not port:
            return await original_main(self, stop_file)
        real_start = asyncio.start_server

        async def start_server(callback, host, _port, **kw):
            return await real_start(callback, host, port, reuse_address=True, **kw)
        asyncio.start_server = start_server
        try:
            return await original_main(self, stop_file)
        finally:
            asyncio.start_server = real_start

    module.Service.serve = serve
    module.Service.main = main
    module.REQUEST_HANDLERS.update(make_handlers(module))
    module.STEP_HANDLERS.update(make_steps(module))


# ---------------------------------------------------------------- self-test

def check(name, got, want, bad):
    if got != want:
        bad.append(name)


def selftest_srp(bad):
    """The shared group maths against RFC 5054 appendix B (SHA-1, big-endian),
    then the SHA-256 variant's client and server against each other."""
    def h1(data):
        return int.from_bytes(hashlib.sha1(data).digest(), "big")

    def be(x):
        return x.to_bytes((x.bit_length() + 7) // 8, "big")

    def pad(x):
        return x.to_bytes(128, "big")

    salt = bytes.fromhex("BEB25379D1A8581EB5A727673A2441EE")
    a = int("60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393", 16)
    b = int("E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20", 16)
    k = h1(be(N) + pad(G))
    x = h1(salt + hashlib.sha1(b"alice:password123").digest())
    v = srp_verifier(x)
    A, B = pow(G, a, N), srp_server_public(k, v, b)
    u = h1(pad(A) + pad(B))
    rfc = {
        "k": "7556AA045AEF2CDD07ABAF0F665C3E818913186F",
        "x": "94B7555AABE9127CC58CCF4993DB6CF84D16C124",
        "v": "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729FDC59F1"
             "05B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2B9DA6E04E058"
             "AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB",
        "B": "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F99D9B6"
             "81CBF87837EC996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F388838E7A0003"
             "0B331EB76840910440B1B27AAEAEEB4012B7D7665238A8E3FB004B117B58",
        "u": "CE38B9593487DA98554ED47D70A7AE5F462EF019",
        "S": "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F67809F08"
             "76E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210DCC1F10EB33943CD6"
             "7FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A",
    }
    got = {"k": k, "x": x, "v": v, "A": A, "B": B, "u": u,
           "S": srp_client_secret(B, k, x, a, u), "S(server)": srp_server_secret(A, v, u, b)}
    for name, value in rfc.items():
        check("rfc " + name, got[name], int(value, 16), bad)
    check("rfc S(server)", got["S(server)"], int(rfc["S"], 16), bad)

    # SHA-256 variant: a digest read as words "d3 d2 d1 d0 d7 ..." big-endian.
    d = hashlib.sha256(b"abc").digest()
    words = struct.unpack("<8I", d)
    check("hn", hn(b"abc"), sum(w << (32 * (7 - i)) for i, w in enumerate(words)), bad)
    check("le words", le(0x0102030405), bytes([5, 4, 3, 2, 1, 0, 0, 0]), bad)
    check("le salt 6", le(int.from_bytes(bytes([1, 2, 3, 4, 5, 6]), "little")), bytes([1, 2, 3, 4, 5, 6, 0, 0]), bad)
    check("le salt 8", le(int.from_bytes(bytes([1, 2, 3, 4, 0, 0, 0, 0]), "little")), bytes([1, 2, 3, 4]), bad)
    # Interleave: two leading zero bytes go before the split.
    check("interleave zeros", interleave(b"\x00\x00" + bytes(range(1, 9))), interleave(bytes(range(1, 9))), bad)
    e, f = sha256(bytes([8, 6, 4, 2])), sha256(bytes([7, 5, 3, 1]))
    check("interleave", interleave(bytes(range(1, 9))), bytes(sum(zip(e, f), ())), bad)

    # The connection cipher: NIST SP 800-38A F.3.17 (CFB128-AES256), the
    # bytes split unevenly between calls, and deciphered back.
    nist_key = bytes.fromhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
    nist = CfbFilter(nist_key + bytes(range(16)))
    plain = bytes.fromhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51")
    cipher = nist.enc.update(plain[:5]) + nist.enc.update(plain[5:])
    check("cfb nist", cipher.hex(), "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b", bad)
    check("cfb back", nist.dec.update(cipher[:20]) + nist.dec.update(cipher[20:]), plain, bad)

    # Our server against the TLS half's independent SHA-256 SRP server.
    other = _tls().Sha256SrpServer("alice", "password123", salt, b)
    mine = PhoneSrpServer(b"alice", b"password123", salt, b)
    check("v vs tls server", mine.v, other.v, bad)
    check("B vs tls server", mine.B, other.B, bad)
    # A client written from the description: its proof passes, its key matches.
    msg, key = phone_client_proof(b"alice", b"password123", mine.first_key_data(), a)
    check("proof accepted", mine.check_proof(msg), True, bad)
    check("client key", key, mine.key, bad)
    wrong, _ = phone_client_proof(b"alice", b"password124", mine.first_key_data(), a)
    check("wrong password refused", PhoneSrpServer(b"alice", b"password123", salt, b).check_proof(wrong), False, bad)


def phone_client_proof(identity, password, key_data, a):
    """The client's answer to the server's first KeyData and its session key."""
    (salt, b_bytes), _ = read_fields(key_data, 2)
    s = int.from_bytes(salt, "little")
    B = int.from_bytes(b_bytes, "little")
    A = pow(G, a, N)
    u = hn(le(A) + le(B))
    x = hn(le(s) + sha256(identity + b":" + password))
    S = srp_client_secret(B, K256, x, a, u)
    key = interleave(le(S))
    m1 = sha256(HN_XOR_HG + sha256(identity) + le(s) + le(A) + le(B) + key)
    return field32(le(A)) + field32(m1) + u32(1), key


class ClientStream:
    """A blocking client connection whose bytes may pass through TLS or CFB."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buf = b""
        self.tls = None
        self.cfb = None

    def send(self, data):
        if self.tls:
            self.tls.send_app(data)
        elif self.cfb:
            self.sock.sendall(self.cfb.enc.update(data))
        else:
            self.sock.sendall(data)

    def fill(self):
        if self.tls:
            data = self.tls.recv_app()
        else:
            data = self.sock.recv(65536)
            if self.cfb:
                data = self.cfb.dec.update(data)
        if not data:
            raise EOFError("closed")
        self.buf += data

    def message(self):
        """(start line, headers dict, body) of the next message."""
        while b"\r\n\r\n" not in self.buf:
            self.fill()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = dict(line.split(":", 1) for line in lines[1:])
        size = int(headers.get("l", "0"))
        while len(self.buf) < size:
            self.fill()
        body, self.buf = self.buf[:size], self.buf[size:]
        return lines[0], headers, body

    def request(self, path, txn, body=""):
        data = body.encode("utf-8")
        self.send(("P /%s STS/1.0\r\ns:%d\r\nl:%d\r\n\r\n" % (path, txn, len(data))).encode() + data)
        return self.message()


class TlsClient:
    """The client half of TLS 1.2 with the SHA-256 SRP suite 0xFF02."""

    def __init__(self, sock, identity, password):
        self.sock, self.identity, self.password = sock, identity, password
        self.inbuf = b""
        self.read_prot = self.write_prot = None
        self.transcript = b""

    def record(self):
        t = _tls()
        while len(self.inbuf) < 5 or len(self.inbuf) < 5 + struct.unpack(">H", self.inbuf[3:5])[0]:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("closed")
            self.inbuf += chunk
        size = struct.unpack(">H", self.inbuf[3:5])[0]
        ctype, body = self.inbuf[0], self.inbuf[5:5 + size]
        self.inbuf = self.inbuf[5 + size:]
        if self.read_prot:
            body = self.read_prot.open(ctype, (3, 3), body)
        if ctype == t.CT_ALERT:
            raise AlertError(body[1])
        return ctype, body

    def write(self, ctype, content):
        if self.write_prot:
            content = self.write_prot.seal(ctype, (3, 3), content)
        self.sock.sendall(struct.pack(">BBBH", ctype, 3, 3, len(content)) + content)

    def handshake(self):
        t = _tls()
        client_random = os.urandom(32)
        ext = struct.pack(">H", 12) + t.vec16(t.vec8(self.identity))
        hello = b"\x03\x03" + client_random + b"\x00" + t.vec16(struct.pack(">H", 0xFF02)) + b"\x01\x00" + \
            t.vec16(ext)
        msg = bytes([t.HS_CLIENT_HELLO]) + t.vec24(hello)
        self.transcript += msg
        self.write(t.CT_HANDSHAKE, msg)
        hs, found = b"", {}
        while t.HS_SERVER_HELLO_DONE not in found:
            _, body = self.record()
            hs += body
            while len(hs) >= 4 and len(hs) >= 4 + int.from_bytes(hs[1:4], "big"):
                size = int.from_bytes(hs[1:4], "big")
                found[hs[0]] = hs[4:4 + size]
                self.transcript += hs[:4 + size]
                hs = hs[4 + size:]
        server_random = found[t.HS_SERVER_HELLO][2:34]
        (salt, b_bytes), _ = read_fields(found[t.HS_SERVER_KEY_EXCHANGE], 2)
        a = int.from_bytes(os.urandom(32), "little")
        A, B = pow(G, a, N), int.from_bytes(b_bytes, "little")
        x = hn(le(int.from_bytes(salt, "little")) + sha256(self.identity + b":" + self.password))
        S = srp_client_secret(B, K256, x, a, hn(le(A) + le(B)))
        cke = bytes([t.HS_CLIENT_KEY_EXCHANGE]) + t.vec24(field32(le(A)))
        self.transcript += cke
        self.write(t.CT_HANDSHAKE, cke)
        master = t.prf(field32(le(S)), b"master secret", client_random + server_random, 48)
        block = t.prf(master, b"key expansion", server_random + client_random, 2 * 20 + 64)
        self.write(t.CT_CCS, b"\x01")
        self.write_prot = t.Protection(block[:20], block[40:72])
        verify = t.prf(master, b"client finished", sha256(self.transcript), 12)
        fin = bytes([t.HS_FINISHED]) + t.vec24(verify)
        self.transcript += fin
        self.write(t.CT_HANDSHAKE, fin)
        ctype, _ = self.record()
        self.read_prot = t.Protection(block[20:40], block[72:104])
        _, body = self.record()
        want = t.prf(master, b"server finished", sha256(self.transcript), 12)
        return body[4:] == want

    def send_app(self, data):
        t = _tls()
        self.write(t.CT_APPDATA, data)

    def recv_app(self):
        t = _tls()
        ctype, body = self.record()
        return body if ctype == t.CT_APPDATA else b""


class AlertError(Exception):
    def __init__(self, desc):
        super().__init__("alert %d" % desc)
        self.desc = desc


CONNECT = ("<Connect><ConnType>400</ConnType><Address>127.0.0.1</Address><ProductType>0</ProductType>"
           "<AppIndex>0</AppIndex><Epoch>0</Epoch><Program>1</Program><Build>1002</Build>"
           "<Process>1</Process></Connect>")


def run_service(scenario):
    here = os.path.dirname(os.path.abspath(__file__))
    proc = subprocess.Popen([sys.executable, os.path.join(here, "fake_account_service.py"), json.dumps(scenario)],
                            stdout=subprocess.PIPE, text=True)
    return proc, int(proc.stdout.readline())


def events_of(proc):
    out, _ = proc.communicate(timeout=20)
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def connect(port):
    client = ClientStream(port)
    data = CONNECT.encode()
    client.send(("P /Sts/Connect STS/1.0\r\nl:%d\r\n\r\n" % len(data)).encode() + data)
    return client


def selftest_tls_login(bad):
    scenario = {"portal": {"identity": "alice", "password": "pw", "aliases": ["One", None],
                           "user_id": DEFAULT_USER_ID},
                "steps": [{"wait": {"command": "Auth/RequestGameToken"}},
                          {"push": {"kind": "talk", "from": "a;b;c", "text": "hi"}}],
                "timeout": 10}
    proc, port = run_service(scenario)
    client = connect(port)
    line, _, body = client.request("Auth/StartTls", 1)
    check("starttls reply", (line, b'code="0"' in body or b"code='0'" in body), ("STS/1.0 400 Success", True), bad)
    client.tls = TlsClient(client.sock, b"alice", b"pw")
    check("tls handshake", client.tls.handshake(), True, bad)
    line, _, body = client.request("Auth/LoginFinish", 2, "<Request><Language>en</Language></Request>")
    check("login finish", ElementTree.fromstring(body).findtext("UserId"), DEFAULT_USER_ID, bad)
    _, _, body = client.request("Auth/ListMyGameAccounts", 3, "<Request><GameCode>kv1</GameCode></Request>")
    check("aliases", [child.findtext("Alias") for child in ElementTree.fromstring(body)], ["One", None], bad)
    _, _, body = client.request("Auth/RequestGameToken", 4, "<Request/>")
    check("token", ElementTree.fromstring(body).findtext("Token"), DEFAULT_TOKEN, bad)
    line, headers, body = client.message()
    check("push", (line, headers.get("f"), body.rstrip(b"\n")), ("P /Channel/Talk STS/1.0", "a;b;c", b"<Talk><Text>hi</Text></Talk>"),
          bad)
    client.sock.close()
    events = events_of(proc)
    seen = [e.get("line") for e in events if e["event"] == "message"]
    check("requests seen", [s.split(" ")[1] for s in seen],
          ["/Auth/StartTls", "/Auth/LoginFinish", "/Auth/ListMyGameAccounts", "/Auth/RequestGameToken"], bad)

    # The wrong password: the client's Finished fails to open, fatal alert 20.
    proc, port = run_service({"portal": {"password": "pw"}, "timeout": 10})
    client = connect(port)
    client.request("Auth/StartTls", 1)
    try:
        TlsClient(client.sock, b"alice", b"wrong").handshake()
        bad.append("wrong password accepted")
    except AlertError as alert:
        check("alert 20", alert.desc, 20, bad)
    client.sock.close()
    events_of(proc)


def selftest_phone_login(bad, auth_type, fault=None):
    portal_keys = {"phone_identity": "bob", "phone_password": "secret"}
    if fault:
        portal_keys["srp_fault"] = fault
    if auth_type is not None:
        portal_keys["auth_type"] = auth_type
    proc, port = run_service({"portal": portal_keys, "timeout": 10})
    client = connect(port)
    _, _, body = client.request("Auth2f/LoginSrpStart", 1, "<Request><UserId>bob</UserId></Request>")
    first = base64.b64decode(ElementTree.fromstring(body).findtext("KeyData"))
    proof, key = phone_client_proof(b"bob", b"secret", first, int.from_bytes(os.urandom(32), "little"))
    body = "<Request><KeyData>%s</KeyData></Request>" % base64.b64encode(proof).decode()
    _, _, body = client.request("Auth2f/LoginSrpKeyData", 2, body)
    m2 = base64.b64decode(ElementTree.fromstring(body).findtext("KeyData"))
    (a_bytes, _), _ = read_fields(proof, 2)
    m2_ok = m2 == field32(sha256(a_bytes + proof[4 + len(a_bytes) + 4:][:32] + key))
    check("M2 %s" % fault, m2_ok, fault is None, bad)
    if fault:
        client.sock.close()
        events_of(proc)
        return
    client.cfb = CfbFilter(key)
    _, _, body = client.request("Auth2f/LoginSrpFinish", 3, "<Request/>")
    root = ElementTree.fromstring(body)
    if auth_type is None:
        check("phone user id", root.findtext("UserId"), DEFAULT_USER_ID, bad)
    else:
        check("auth type", root.findtext("AuthType"), str(auth_type), bad)
        check("request id", root.findtext("RequestId"), DEFAULT_REQUEST_ID if auth_type == 2 else None, bad)
    client.sock.close()
    events = events_of(proc)
    check("srp events", [e["ok"] for e in events if e["event"] == "srp"], [True, True], bad)


def selftest_register(bad):
    proc, port = run_service({"portal": {"phone_identity": "bob", "phone_password": "secret"}, "timeout": 10})
    client = connect(port)
    salt = os.urandom(8)
    for password in (b"secret", b"other"):
        v = le(srp_verifier(hn(le(int.from_bytes(salt, "little")) + sha256(b"bob:" + password))))
        body = "<Request><AuthType>2</AuthType><Salt>%s</Salt><Verifier>%s</Verifier></Request>" % (
            base64.b64encode(salt).decode(), base64.b64encode(v).decode())
        client.request("Auth2f/Register", 1, body)
    client.sock.close()
    events = events_of(proc)
    check("register", [e["verifier_ok"] for e in events if e["event"] == "register"], [True, False], bad)


def tls_outcome(portal_keys, password=b"password123"):
    """What a client sees of a TLS login: "alert N", "closed",
    "no reply" (StartTls unanswered) or the LoginFinish reply's body."""
    proc, port = run_service({"portal": portal_keys, "timeout": 5})
    client = connect(port)
    client.sock.settimeout(1.0)
    try:
        line, _, _ = client.request("Auth/StartTls", 1)
        client.sock.settimeout(10)
        client.tls = TlsClient(client.sock, b"alice", password)
        client.tls.handshake()
        _, _, body = client.request("Auth/LoginFinish", 2, "<Request/>")
        outcome = body.decode()
    except AlertError as alert:
        outcome = "alert %d" % alert.desc
    except (EOFError, ConnectionError):
        # A close that finds client bytes unread resets: both count as closed.
        outcome = "closed"
    except socket.timeout:
        outcome = "no reply"
    client.sock.close()
    proc.kill()
    events_of(proc)
    return outcome


def selftest_faults(bad):
    table = [
        ({}, b"password123", "<Reply><UserId>%s</UserId></Reply>\n" % DEFAULT_USER_ID),
        ({}, b"wrong", "alert 20"),
        ({"tls": {"alerts": [{"at": "hello", "level": 2, "desc": 40}]}}, b"password123", "alert 40"),
        ({"tls": {"close_at": "client_hello"}}, b"password123", "closed"),
        ({"tls": {"close_at": "client_key_exchange"}}, b"password123", "closed"),
        ({"answers": {"Auth/StartTls": "none"}}, b"password123", "no reply"),
        ({"answers": {"Auth/StartTls": "drop"}}, b"password123", "closed"),
        ({"answers": {"Auth/LoginFinish": "no_root"}}, b"password123", ""),
        ({"answers": {"Auth/StartTls": dict(SUCCESS, delay=0.2, switch=True)}}, b"password123",
         "<Reply><UserId>%s</UserId></Reply>\n" % DEFAULT_USER_ID),
        ({"answers": {"Auth/LoginFinish": {"status": 400, "error": {"code": 9, "server": 3, "module": 5}}}},
         b"password123", '<Error code="9" server="3" module="5" />\n'),
    ]
    for keys, password, want in table:
        check("fault %s" % json.dumps(keys), tls_outcome(keys, password), want, bad)

    # Pushes after the login, inside TLS, on a fixed port.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        fixed = probe.getsockname()[1]
    pushes = [{"kind": "talk", "text": "t"}, {"kind": "whisper", "text": "w"},
              {"kind": "user_info", "user_id": DEFAULT_USER_ID},
              {"kind": "authz_request", "request_id": DEFAULT_REQUEST_ID, "address": "10.1.2.3"},
              {"kind": "set_watch"}]
    proc, port = run_service({"port": fixed, "portal": {},
                              "steps": [{"wait": {"command": "Auth/LoginFinish"}}] +
                                       [{"push": push} for push in pushes], "timeout": 5})
    check("fixed port", port, fixed, bad)
    client = connect(port)
    client.request("Auth/StartTls", 1)
    client.tls = TlsClient(client.sock, b"alice", b"password123")
    client.tls.handshake()
    client.request("Auth/LoginFinish", 2, "<Request/>")
    got = [client.message() for _ in pushes]
    check("pushes", [(line, headers.get("f"), body.decode().rstrip("\n")) for line, headers, body in got], [
        ("P /Channel/Talk STS/1.0", None, "<Talk><Text>t</Text></Talk>"),
        ("P /Presence/Whisper STS/1.0", None, "<Whisper><Text>w</Text></Whisper>"),
        ("P /Presence/UserInfo STS/1.0", None, "<UserInfo><UserId>%s</UserId></UserInfo>" % DEFAULT_USER_ID),
        ("P /Auth2f/AuthzRequest STS/1.0", None, "<AuthzRequest><RequestId>%s</RequestId>"
         "<NetAddress>10.1.2.3</NetAddress></AuthzRequest>" % DEFAULT_REQUEST_ID),
        ("P /Channel/SetWatch STS/1.0", None, "<SetWatch/>")], bad)
    client.sock.close()
    events_of(proc)


def selftest():
    bad = []
    selftest_srp(bad)
    selftest_tls_login(bad)
    selftest_faults(bad)
    for auth_type in (None, 1, 2):
        selftest_phone_login(bad, auth_type)
    for fault in ("bad_M2", "short_M2"):
        selftest_phone_login(bad, None, fault)
    selftest_register(bad)
    print("ok" if not bad else "bad " + ", ".join(bad))
    return 0 if not bad else 1


if __name__ == "__main__":
    if sys.argv[1:] == ["--selftest"]:
        sys.exit(selftest())
    print(__doc__)
