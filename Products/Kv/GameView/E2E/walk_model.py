"""A model of the walking's key rule, checked against what the game server
received.

Reads one JSON object from stdin:
  {"heading": [hx, hy], "script": [EVENT, ...], "messages": [[code, values], ...]}
EVENT is ["down", action], ["up", action], ["step"] or ["click", x, y, plane];
messages are the game server's transcript of 54 and 55 in arrival order
(vectors as raw 32-bit words).

The model keeps the key states of the movement actions (145/146 strafe,
172 backward, 173 forward, 183 autorun toggle; double-tap off). At each step
f = (autorun or forward) - backward and s = strafe 146 - strafe 145; when
(f, s) changed and is not (0, 0) the client must send one 54 carrying the
move kind of the signs and the direction 768 x unit(d), where with the
heading h, F = f h and S = s (h.y, -h.x): d = 2F + S forward with strafe,
F + S backward with strafe, else F or S. A click must arrive as 55 with the
clicked point. Prints one line per mismatch and "ok" when there is none.
"""
import json
import math
import struct
import sys

KINDS = {1: {-1: 2, 0: 1, 1: 3}, 0: {-1: 7, 0: 1, 1: 8}, -1: {-1: 5, 0: 4, 1: 6}}


def f32(word):
    return struct.unpack('<f', struct.pack('<I', word & 0xFFFFFFFF))[0]


def expected(request):
    hx, hy = request['heading']
    keys = {145: 0, 146: 0, 172: 0, 173: 0}
    autorun = 0
    held = set()
    prev = (0, 0)
    out = []
    for event in request['script']:
        kind = event[0]
        if kind == 'down':
            action = event[1]
            held.add(action)
            if action in (145, 146):
                keys[action], keys[291 - action] = 1, 0
            elif action == 173:
                keys[173], keys[172], autorun = 1, 0, 0
            elif action == 172:
                keys[172], keys[173], autorun = 1, 0, 0
            elif action == 183:
                autorun, keys[173], keys[172] = 1 - autorun, 0, 0
        elif kind == 'up':
            action = event[1]
            held.discard(action)
            if action in (145, 146):
                keys[action] = 0
                keys[291 - action] = 1 if (291 - action) in held else 0
            elif action in (172, 173):
                keys[action] = 0
                keys[345 - action] = 1 if (345 - action) in held else 0
        elif kind == 'step':
            f = (1 if autorun or keys[173] else 0) - keys[172]
            s = keys[146] - keys[145]
            if (f, s) != prev and (f, s) != (0, 0):
                fx, fy = f * hx, f * hy
                sx, sy = s * hy, -s * hx
                if f and s:
                    w = 1 if f < 0 else 2
                    dx, dy = w * fx + sx, w * fy + sy
                else:
                    dx, dy = (fx, fy) if f else (sx, sy)
                length = math.hypot(dx, dy)
                out.append((54, KINDS[f][s], (768 * dx / length, 768 * dy / length)))
            prev = (f, s)
        elif kind == 'click':
            out.append((55, event[3], (event[1], event[2])))
    return out


def main():
    request = json.load(sys.stdin)
    want = expected(request)
    got = request['messages']
    bad = []
    if len(want) != len(got):
        bad.append('count: expected %d messages, got %d' % (len(want), len(got)))
    for i, (w, g) in enumerate(zip(want, got)):
        code, values = g
        if code != w[0]:
            bad.append('message %d: expected code %d, got %d' % (i, w[0], code))
            continue
        if code == 54:
            vector = [f32(v) for v in values[2]]
            kind = values[3]
        else:
            vector = [f32(v) for v in values[0]]
            kind = values[1]
        if kind != w[1]:
            bad.append('message %d (%d): expected kind/plane %d, got %d' % (i, code, w[1], kind))
        if any(abs(a - b) > 1e-3 for a, b in zip(vector, w[2])):
            bad.append('message %d (%d): expected %r, got %r' % (i, code, w[2], vector))
    for line in bad:
        print(line)
    if not bad:
        print('ok')


if __name__ == '__main__':
    main()
