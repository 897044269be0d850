"""Reference model of fragment reassembly, for the randomised test.

Keeps, per message id, the body being rebuilt and a flag per byte telling
whether it is still missing: a fragment is taken only when every byte it
carries is still missing. Reads operations from stdin, one per line:

    op <index> <id> <first> <last> <total> <length>

(<length> is the number of body bytes carried; byte j of operation i is
(i * 131 + j * 7 + 3) & 0xFF), then "end". Prints per operation
"<index> invalid|refused|waiting|complete[ <body hex>]", then for each
message still waiting, in id order, "left <id> <sized 0|1> <start>-<end> ..."
with its missing ranges (end exclusive).
"""

import sys

LIMIT = 10 * 1024 * 1024


class Message:
    def __init__(self):
        self.total = None          # unknown until a usable fragment names it
        self.body = bytearray()
        self.missing = []          # one bool per byte

    def ranges(self):
        out = []
        start = None
        for at, gap in enumerate(self.missing + [False]):
            if gap and start is None:
                start = at
            elif not gap and start is not None:
                out.append((start, at))
                start = None
        return out


def piece_bytes(index, length):
    return bytes((index * 131 + j * 7 + 3) & 0xFF for j in range(length))


def apply(messages, index, ident, first, last, total, length):
    if last < first or last - first + 1 != length:
        return "invalid"
    if ident == 0:
        return "invalid"
    msg = messages.setdefault(ident, Message())
    if total > LIMIT:
        return "refused"
    if msg.total is None:
        if total == 0:
            return "refused"
        msg.total = total
        msg.body = bytearray(total)
        msg.missing = [True] * total
    elif msg.total != total:
        return "refused"
    if last >= msg.total or not all(msg.missing[first:last + 1]):
        return "refused"
    msg.body[first:last + 1] = piece_bytes(index, length)
    for at in range(first, last + 1):
        msg.missing[at] = False
    if any(msg.missing):
        return "waiting"
    del messages[ident]
    return "complete " + msg.body.hex()


def main():
    messages = {}
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "end":
            break
        index, ident, first, last, total, length = (int(w) for w in words[1:7])
        out.append("%d %s" % (index, apply(messages, index, ident, first, last, total, length)))
    for ident in sorted(messages):
        msg = messages[ident]
        holes = " ".join("%d-%d" % r for r in msg.ranges())
        out.append(("left %d %d %s" % (ident, 0 if msg.total is None else 1, holes)).rstrip())
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
