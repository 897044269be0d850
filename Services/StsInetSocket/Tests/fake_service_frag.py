"""Fragmented messages for the fake account service (fake_account_service.py).

A body is cut into pieces, each sent as a whole "STS/1.0" message with the
same start line and headers plus an "n" (content range) header
"bytes FIRST-LAST/TOTAL". Pieces can go in order, reversed or in any given
order, some sent twice, some followed by a copy announcing a wrong total,
some with a body one byte longer than their range.

Step kinds (add STEP_HANDLERS below to the service's step table):

  {"send_fragments": {"line": "P /Proto/Cmd STS/1.0", "headers": [[n, v], ...],
                      BODY, PIECES}}
      a request (or any message) of our own, sent as fragments
  {"reply_fragments": {"command": "Proto/Cmd", "nth": N, "status": 200,
                       "reason": text, "final": true, "index": N, "id": N,
                       "headers": [[n, v], ...], BODY, PIECES}}
      waits for the N-th request (default 1) of that path on this connection
      and answers it with one reply sent as fragments (the "s" header as in
      the service's "reply" step)
  {"fragment_flood": {"line": "P /Proto/Cmd STS/1.0", "records": N, "pieces": K,
                      "total": T}}
      N messages of T bytes announced (X-Sequence 1..N), each sent as K
      one-byte pieces spread evenly over its total, and nothing more; the
      peer closing meanwhile ends the step
  {"wait_fragments": {"command": "Proto/Cmd", "count": N, "fill": text}}
      waits for N messages of that path carrying a content range, puts their
      bodies together by range and reports a "joined" event

BODY (one of): "body": text | "xml_size": N (the element <Data>, filled with
"x", exactly N bytes with its final line feed) | "body_size": N with "fill":
text (repeated, default "0123456789").
PIECES (every key optional):
  "piece": N             bytes per piece (default 65536)
  "order": "in_order" | "reversed" | [i, ...]   the pieces sent, by index
  "duplicate": [i, ...]  these pieces are sent a second time, right after
  "wrong_total": [i, ...] after these pieces, a copy announcing total + 1
  "bad_length": [i, ...] these pieces carry one byte more than their range
  "sequence": N          an "X-Sequence" header with N (replies and requests)
  "no_id": true          leave out the "s" header

Events:
  {"event": "fragments", "conn", "sent": [[first, last, total], ...]}
  {"event": "joined", "conn", "command", "total", "complete", "ranges":
   [[first, last, total], ...], "matches_fill"}
"""

import asyncio
import re


def _message(line, headers, body):
    """The bytes of a message; the length header is added."""
    text = line + "\r\n"
    for name, value in headers:
        text += "%s:%s\r\n" % (name, value)
    text += "l:%d\r\n\r\n" % len(body)
    return text.encode("latin-1") + body


def make_body(step):
    """The body bytes a step describes (see BODY)."""
    if "body" in step:
        return step["body"].encode("utf-8")
    if "xml_size" in step:
        size = step["xml_size"]
        frame = b"<Data></Data>\n"
        if size < len(frame):
            raise ValueError("xml_size below %d" % len(frame))
        return b"<Data>" + b"x" * (size - len(frame)) + b"</Data>\n"
    fill = step.get("fill", "0123456789").encode("latin-1")
    size = step.get("body_size", 0)
    return (fill * (size // len(fill) + 1))[:size]


def piece_ranges(total, piece):
    """(first, last) of every piece of a body of total bytes."""
    return [(first, min(first + piece, total) - 1) for first in range(0, total, piece)]


def send_order(count, step):
    order = step.get("order", "in_order")
    if order == "in_order":
        return list(range(count))
    if order == "reversed":
        return list(reversed(range(count)))
    return list(order)


def fragment_messages(line, headers, body, step):
    """The fragment messages of a body, in sending order, with their ranges."""
    total = len(body)
    ranges = piece_ranges(total, step.get("piece", 65536))
    headers = list(headers)
    if "sequence" in step:
        headers.append(("X-Sequence", str(step["sequence"])))
    out = []

    def add(index, announced, extra):
        first, last = ranges[index]
        data = body[first:last + 1] + (b"#" if extra else b"")
        value = "bytes %d-%d/%d" % (first, last, announced)
        out.append((_message(line, headers + [("n", value)], data), [first, last, announced]))

    duplicate = set(step.get("duplicate", []))
    wrong = set(step.get("wrong_total", []))
    bad = set(step.get("bad_length", []))
    for index in send_order(len(ranges), step):
        add(index, total, index in bad)
        if index in duplicate:
            add(index, total, False)
        if index in wrong:
            add(index, total + 1, False)
    return out


async def _send_all(service, conn, writer, messages):
    for data, _ in messages:
        writer.write(data)
    await writer.drain()
    service.report(event="fragments", conn=conn, sent=[sent for _, sent in messages])


async def step_send_fragments(service, conn, writer, step):
    headers = [tuple(pair) for pair in step.get("headers", [])]
    messages = fragment_messages(step["line"], headers, make_body(step), step)
    await _send_all(service, conn, writer, messages)
    return False


async def step_fragment_flood(service, conn, writer, step):
    total = step["total"]
    pieces = step["pieces"]
    sent = 0
    try:
        for record in range(1, step["records"] + 1):
            for piece in range(pieces):
                first = piece * (total // pieces)
                headers = [("X-Sequence", str(record)), ("n", "bytes %d-%d/%d" % (first, first, total))]
                writer.write(_message(step["line"], headers, b"f"))
                sent += 1
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    service.report(event="flood", conn=conn, sent=sent)
    return False


def _request_id(msg):
    match = re.match(r"\d+", msg.header("s") or "")
    return int(match.group(0)) if match else 0


async def step_reply_fragments(service, conn, writer, step):
    path = step["command"]
    nth = step.get("nth", 1)
    async with service.arrived:
        await service.arrived.wait_for(lambda: len(service.requests.get((conn, path), [])) >= nth)
    request_id = _request_id(service.requests[(conn, path)][nth - 1])
    status = step.get("status", 200)
    reason = step.get("reason", "OK" if status < 400 else "Error")
    headers = []
    if not step.get("no_id"):
        txn = "%d%s" % (step.get("id", request_id), "R" if step.get("final", True) else "r")
        if step.get("index", 0):
            txn += str(step["index"])
        headers.append(("s", txn))
    headers += [tuple(pair) for pair in step.get("headers", [])]
    messages = fragment_messages("STS/1.0 %d %s" % (status, reason), headers, make_body(step), step)
    await _send_all(service, conn, writer, messages)
    return False


async def step_wait_fragments(service, conn, writer, step):
    path = step["command"]
    count = step.get("count", 1)

    def fragments():
        return [m for m in service.requests.get((conn, path), []) if m.header("n") is not None]

    async with service.arrived:
        await service.arrived.wait_for(lambda: len(fragments()) >= count)
    ranges = []
    body = None
    complete = True
    for msg in fragments()[:count]:
        match = re.fullmatch(r"bytes (\d+)-(\d+)/(\d+)", msg.header("n"))
        if match is None:
            complete = False
            continue
        first, last, total = (int(v) for v in match.groups())
        ranges.append([first, last, total])
        if body is None:
            body = bytearray(total)
            have = [False] * total
        if total != len(body) or last - first + 1 != len(msg.body) or last >= total:
            complete = False
            continue
        body[first:last + 1] = msg.body
        for at in range(first, last + 1):
            have[at] = True
    complete = complete and body is not None and all(have)
    fill = step.get("fill", "0123456789").encode("latin-1")
    expected = (fill * (len(body or b"") // len(fill) + 1))[:len(body or b"")]
    service.report(event="joined", conn=conn, command=path, total=len(body or b""), complete=complete,
                   ranges=ranges, matches_fill=complete and bytes(body) == expected)
    return False


STEP_HANDLERS = {
    "send_fragments": step_send_fragments,
    "reply_fragments": step_reply_fragments,
    "wait_fragments": step_wait_fragments,
    "fragment_flood": step_fragment_flood,
}
