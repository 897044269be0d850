#!/usr/bin/env python3
"""A fake account service for the message-connection tests.

It listens on 127.0.0.1 only (port chosen by the system, printed first on
stdout), reads and writes "STS/1.0" text messages with its own reader and
writer (below; nothing is shared with the C++ code) and reports what it sees
as one JSON object per line on stdout.

Wire format it speaks: a start line ("P /Proto/Cmd STS/1.0" for a request,
"STS/1.0 200 OK" for a reply; HTTP/1.1 lines are read as well), header lines "name:value" (one-letter codes
such as "l" for the content length, "s" for the transaction, "n" for a
content range), a blank line, then exactly "l" bytes of body. Every head
line ends with CR LF.

Running:  fake_account_service.py SCENARIO_JSON [STOP_FILE]
The service ends when every connection of the scenario is done, when the
stop file exists, or after the scenario's "timeout" seconds (default 180,
far above the work, so that a loaded machine does not end a scenario early;
the tests end it through the stop file).

Scenario (JSON object; every key optional):
  "connections": N       connections to serve before ending (default 1)
  "expect_connect": bool the first message of a connection must be an
                         "Sts/Connect" request; its body is reported as a
                         "connect" event (default true)
  "answer_ping": bool    answer each "Sts/Ping" request with an "Sts/Ping"
                         of our own (default true)
  "steps": [...]         actions run in order once the connection is
                         established (after the Connect, when expected):
      {"send": {"line": ..., "headers": [[name, value], ...], "body": text}}
                         a message ("l" is added from the body)
      {"send_raw": text} bytes as they are (latin-1)
      {"wait": {"command": "Proto/Cmd", "count": N}}
                         wait until N messages with that path arrived on
                         this connection
      {"delay": seconds}
      {"close": true}    close the connection gracefully
      {"drop": true}     abort the connection (reset)
      {"reply": {"command": "Proto/Cmd", "nth": N, "replies": [REPLY, ...]}}
                         wait for the N-th request (default 1) of that path
                         on this connection and answer it with the replies,
                         in order. A REPLY (every key optional):
                           "status": 200            the status of the line
                           "reason": text           (default "OK", or "Error")
                           "final": true            "R" (final) or "r"
                           "index": N               the reply index (0: none)
                           "id": N                  a transaction id in place
                                                    of the request's own
                           "headers": [[n, v], ...] more header lines
                           "body": text             the body, or
                           "error": {"code", "server", "module", "line",
                                     "text"}        an Error element body
                           "echo_route": true       a "t" header with the
                                                    request's "p" (Reply-To)
                           "delay": seconds         wait before sending
  Fragment steps ("send_fragments", "reply_fragments", "wait_fragments") come
  from fake_service_frag.py; its docstring has their keys.
  "timeout": seconds     the longest run (default 180)

Events (one JSON object per line, "conn" is the connection's index):
  {"event": "connect", "conn", "line", "children": [[name, text], ...],
   "problems": [...]}                      what breaks the Connect rules (order,
                                           required and numeric children)
  {"event": "message", "conn", "line", "headers": [[name, value], ...],
   "body_length", "body" (the first 200 characters)}
  {"event": "bad", "conn", "error"}        the peer's bytes did not parse
  {"event": "closed", "conn"}              the peer closed the connection

The transaction id of a request is the number its "s" header starts with;
a reply's "s" header is "ID" followed by "R" (final) or "r" (intermediate)
and the reply index when it is not 0.

Extending: later tests add step kinds (replies to transactions, TLS) in
STEP_HANDLERS (async handler(service, conn, writer, argument) -> True to end
the connection's steps) and message handlers in REQUEST_HANDLERS
(handler(service, msg, writer), called for each received request path).
"""

import asyncio
import json
import os
import socket
import struct
import sys
import xml.etree.ElementTree as ElementTree

import fake_service_frag


class StsError(Exception):
    """Bytes that are not a well-formed message."""


class StsMessage:
    """One message: start line, headers in order, body bytes."""

    def __init__(self, line, headers, body):
        self.line = line
        self.headers = headers
        self.body = body

    def is_request(self):
        return not self.line.startswith(VERSIONS)

    def path(self):
        """"Proto/Cmd" of a request ("" for a reply)."""
        if not self.is_request():
            return ""
        parts = self.line.split(" ")
        return parts[1].lstrip("/") if len(parts) == 3 else ""

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


# Versions of the start line: the compact form and HTTP (for HTTP-mode clients).
VERSIONS = ("STS/1.0", "HTTP/1.1")


class StsReader:
    """Reads messages from a stream of bytes."""

    MAX_HEAD = 65536

    def __init__(self, reader):
        self.reader = reader

    async def read(self):
        """The next message, or None at the end of the stream."""
        try:
            head = await self.reader.readuntil(b"\r\n\r\n")
        except asyncio.IncompleteReadError as error:
            if error.partial:
                raise StsError("stream ended inside a head")
            return None
        except asyncio.LimitOverrunError:
            raise StsError("head too long")
        lines = head[:-4].decode("latin-1").split("\r\n")
        start = lines[0]
        parts = start.split(" ")
        if len(parts) < 3 or not (parts[2] in VERSIONS or parts[0] in VERSIONS):
            raise StsError("bad start line %r" % start)
        headers = []
        for line in lines[1:]:
            name, sep, value = line.partition(":")
            if not sep or not name:
                raise StsError("bad header line %r" % line)
            headers.append((name, value.strip()))
        length = 0
        for name, value in headers:
            if name.lower() in ("l", "content-length"):
                if not value.isdigit():
                    raise StsError("bad length %r" % value)
                length = int(value)
        body = await self.reader.readexactly(length) if length else b""
        return StsMessage(start, headers, body)


def build_message(line, headers=(), body=b""):
    """The bytes of a message; the length header is added."""
    if isinstance(body, str):
        body = body.encode("utf-8")
    text = line + "\r\n"
    for name, value in headers:
        text += "%s:%s\r\n" % (name, value)
    text += "l:%d\r\n\r\n" % len(body)
    return text.encode("latin-1") + body


# The children of a Connect body in the order a client writes them; the
# required ones always appear, the others only when not 0 (or not empty).
CONNECT_ORDER = ["ConnType", "ConnProductType", "ConnAppIndex", "ConnDeployment", "ConnEpoch", "Address",
                 "ProductType", "ProductName", "AppIndex", "Deployment", "Epoch", "Program", "Build",
                 "Process", "NotifyFlags", "VersionFlags"]
CONNECT_REQUIRED = {"ConnType", "Address", "ProductType", "AppIndex", "Epoch", "Program", "Build", "Process"}
CONNECT_TEXT = {"Address", "ProductName"}


def connect_problems(children):
    """What is wrong with a Connect body's children (empty when nothing)."""
    problems = []
    names = [name for name, _ in children]
    for name in CONNECT_REQUIRED - set(names):
        problems.append("missing " + name)
    last = -1
    for name, text in children:
        if name not in CONNECT_ORDER:
            problems.append("unknown " + name)
            continue
        place = CONNECT_ORDER.index(name)
        if place <= last:
            problems.append("out of order " + name)
        last = place
        if name in CONNECT_TEXT:
            if not text:
                problems.append("empty " + name)
        elif not text.isdigit():
            problems.append("not a number " + name)
        elif name not in CONNECT_REQUIRED and int(text) == 0:
            problems.append("zero " + name)
    return sorted(problems)


def connect_children(body):
    """The children of a Connect body, in order, as [name, text]."""
    root = ElementTree.fromstring(body.decode("utf-8"))
    if root.tag != "Connect":
        raise StsError("Connect body has root %r" % root.tag)
    return [[child.tag, child.text or ""] for child in root]


class Service:
    """One run of a scenario."""

    def __init__(self, scenario):
        self.scenario = scenario
        self.counts = {}
        self.requests = {}
        self.arrived = asyncio.Condition()
        self.done = asyncio.Event()
        self.finished = 0
        self.index = 0

    def report(self, **event):
        print(json.dumps(event), flush=True)

    async def count(self, conn, path):
        async with self.arrived:
            self.counts[(conn, path)] = self.counts.get((conn, path), 0) + 1
            self.arrived.notify_all()

    async def serve(self, reader, writer):
        conn = self.index
        self.index += 1
        try:
            await self.run_connection(conn, reader, writer)
        except Exception as error:  # reported, never raised into asyncio
            self.report(event="error", conn=conn, error=repr(error))
        finally:
            writer.close()
            self.finished += 1
            if self.finished >= self.scenario.get("connections", 1):
                self.done.set()

    async def run_connection(self, conn, reader, writer):
        sts = StsReader(reader)
        if self.scenario.get("expect_connect", True):
            msg = await sts.read()
            if msg is None or msg.path() != "Sts/Connect" or not msg.is_request():
                raise StsError("first message is not Sts/Connect: %r" % (msg and msg.line))
            children = connect_children(msg.body)
            self.report(event="connect", conn=conn, line=msg.line, children=children,
                        problems=connect_problems(children))
        steps = asyncio.ensure_future(self.run_steps(conn, writer))
        try:
            while True:
                try:
                    msg = await sts.read()
                except StsError as error:
                    self.report(event="bad", conn=conn, error=str(error))
                    break
                except ConnectionError:
                    msg = None
                if msg is None:
                    self.report(event="closed", conn=conn)
                    break
                self.report(event="message", conn=conn, line=msg.line, headers=msg.headers,
                            body_length=len(msg.body), body=msg.body[:200].decode("latin-1"))
                handler = REQUEST_HANDLERS.get(msg.path())
                if handler is not None:
                    handler(self, msg, writer)
                self.requests.setdefault((conn, msg.path()), []).append(msg)
                await self.count(conn, msg.path())
        finally:
            # Steps still waiting when the peer is gone are abandoned.
            steps.cancel()
            try:
                await steps
            except asyncio.CancelledError:
                pass

    async def run_steps(self, conn, writer):
        for step in self.scenario.get("steps", []):
            for kind, argument in step.items():
                if await STEP_HANDLERS[kind](self, conn, writer, argument):
                    return

    async def main(self, stop_file):
        server = await asyncio.start_server(self.serve, "127.0.0.1", 0)
        print(server.sockets[0].getsockname()[1], flush=True)
        deadline = asyncio.get_running_loop().time() + self.scenario.get("timeout", 180)
        while not self.done.is_set():
            if stop_file and os.path.exists(stop_file):
                break
            if asyncio.get_running_loop().time() > deadline:
                self.report(event="timeout")
                break
            try:
                await asyncio.wait_for(self.done.wait(), 0.02)
            except asyncio.TimeoutError:
                pass
        server.close()


# ---- Steps: each returns True to end the steps of the connection ----------------------------

async def step_send(service, conn, writer, message):
    writer.write(build_message(message["line"], message.get("headers", []), message.get("body", "")))
    await writer.drain()
    return False


async def step_send_raw(service, conn, writer, text):
    writer.write(text.encode("latin-1"))
    await writer.drain()
    return False


async def step_wait(service, conn, writer, what):
    async with service.arrived:
        await service.arrived.wait_for(
            lambda: service.counts.get((conn, what["command"]), 0) >= what.get("count", 1))
    return False


async def step_delay(service, conn, writer, seconds):
    await asyncio.sleep(seconds)
    return False


async def step_close(service, conn, writer, _):
    writer.close()
    return True


async def step_drop(service, conn, writer, _):
    # Linger 0: the close resets the connection instead of ending it.
    sock = writer.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    writer.transport.abort()
    return True


def transaction_id(msg):
    """The id a request's "s" header starts with (0 without one)."""
    value = msg.header("s") or ""
    digits = ""
    for char in value:
        if not char.isdigit():
            break
        digits += char
    return int(digits) if digits else 0


def error_body(fields):
    """An Error element with the given attributes, as the body of an error reply."""
    root = ElementTree.Element("Error")
    for name in ("code", "server", "module", "line", "text"):
        if name in fields:
            root.set(name, str(fields[name]))
    return ElementTree.tostring(root, encoding="unicode") + "\n"


def build_reply(request, reply):
    """The bytes of one scripted reply to request (see the scenario's "reply" step)."""
    request_id = transaction_id(request)
    status = reply.get("status", 200)
    reason = reply.get("reason", "OK" if status < 400 else "Error")
    txn = "%d%s" % (reply.get("id", request_id), "R" if reply.get("final", True) else "r")
    if reply.get("index", 0):
        txn += str(reply["index"])
    headers = [("s", txn)] + [tuple(pair) for pair in reply.get("headers", [])]
    if reply.get("echo_route"):
        headers.append(("t", request.header("p") or ""))
    body = error_body(reply["error"]) if "error" in reply else reply.get("body", "")
    return build_message("STS/1.0 %d %s" % (status, reason), headers, body)


async def step_reply(service, conn, writer, what):
    path = what["command"]
    nth = what.get("nth", 1)
    async with service.arrived:
        await service.arrived.wait_for(lambda: len(service.requests.get((conn, path), [])) >= nth)
    request = service.requests[(conn, path)][nth - 1]
    for reply in what.get("replies", []):
        if reply.get("delay"):
            await asyncio.sleep(reply["delay"])
        writer.write(build_reply(request, reply))
        await writer.drain()
    return False


STEP_HANDLERS = {
    "reply": step_reply,
    "send": step_send,
    "send_raw": step_send_raw,
    "wait": step_wait,
    "delay": step_delay,
    "close": step_close,
    "drop": step_drop,
}
STEP_HANDLERS.update(fake_service_frag.STEP_HANDLERS)


# ---- Requests the service answers by itself ---------------------------------------------------

def answer_ping(service, msg, writer):
    if service.scenario.get("answer_ping", True):
        writer.write(build_message("P /Sts/Ping STS/1.0"))


REQUEST_HANDLERS = {
    "Sts/Ping": answer_ping,
}

import fake_service_portal  # noqa: E402  the login side, on for scenarios with "portal"
fake_service_portal.install(sys.modules[__name__])


def main(argv):
    scenario = json.loads(argv[1]) if len(argv) > 1 else {}
    stop_file = argv[2] if len(argv) > 2 else None
    asyncio.run(Service(scenario).main(stop_file))


if __name__ == "__main__":
    main(sys.argv)
