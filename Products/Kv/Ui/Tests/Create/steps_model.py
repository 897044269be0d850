#!/usr/bin/env python3
"""A model of the creation steps' rules, written from their descriptions:

keys      the appearance picker's arrow keys: with l the option index and d
          the count, 28 (down) l + 4, or l AND 3 when that is >= d; 29
          (left) l - 1, or d - 1 below 0; 30 (right) l + 1, or 0 at d; 31
          (up) l - 4, plus ((d + 3) AND NOT 3) when below 0, then minus 4
          when >= d. A count of 0 and other keys: no move (-1).
grid      option i's selection frame: column i AND 3, row i // 4 + 1, cell
          corner (column * 73 + 8, h - row * 73 - 23), frame at (x - 8.1,
          y - 7.1) of side 85.1; the picker measures (308, ceil(n/4) * 73 + 27).
spring    a critically damped spring of smoothing time 0.075 s, stepped in
          double precision.
fade      opacity start + (end - start) * elapsed / duration; a new fade
          rescales the elapsed time so the opacity is continuous.
strip     the height track's columns x0, x1 - 87, x1 with u 0.5 / L,
          0.830078125, 1 - 0.5 / L (L = x1 - x0), v 1/64 and 0.984375.
scroll    the marching border's offset: the fractional part of offset +
          t * speed, stepped every 1/60 s.

Input: one command a line ("keys", "grid H", "spring FRAMES DT TARGET_SIZE
TARGET_OFFSET", "fade", "strip X0 Y0 X1 Y1", "scroll SECONDS SPEED").
Output: the results, one value a line, in the order asked.
"""
import math
import sys


def key_move(key, l, d):
    if d == 0:
        return -1
    if key == 28:
        return (l & 3) if l + 4 >= d else l + 4
    if key == 29:
        return d - 1 if l - 1 < 0 else l - 1
    if key == 30:
        return 0 if l + 1 >= d else l + 1
    if key == 31:
        n = l - 4
        if n < 0:
            n += (d + 3) & ~3
        if n >= d:
            n -= 4
        return n
    return -1


def spring_step(s, smoothing, t):
    omega = 2.0 / smoothing
    x = omega * t
    k = 1.0 / (1.0 + x + x * x / 2.0 + x * x * x / 6.0)
    change = s[0] - s[1]
    temp = t * (omega * change + s[2])
    s[0] = s[1] + k * (change + temp)
    s[2] = k * (s[2] - omega * temp)


def main():
    out = []
    for line in sys.stdin.read().split("\n"):
        words = line.split()
        if not words:
            continue
        cmd = words[0]
        if cmd == "keys":
            for d in range(0, 17):
                for l in range(0, max(d, 1)):
                    for key in range(27, 33):
                        r = key_move(key, l, d)
                        assert r == -1 or 0 <= r < d
                        out.append("%d %d %d %d" % (d, l, key, r))
        elif cmd == "grid":
            h = float(words[1])
            for i in range(16):
                col, row = i & 3, i // 4 + 1
                x, y = col * 73 + 8, h - row * 73 - 23
                out.append("%d %.4f %.4f %.4f" % (i, x - 8.1, y - 7.1, 85.1))
            for n in range(17):
                out.append("%d %.4f %.4f" % (n, 308, math.ceil(n / 4) * 73 + 27))
        elif cmd == "spring":
            frames, dt = int(words[1]), float(words[2])
            size = [68.0, float(words[3]), 0.0]
            offset = [0.0, float(words[4]), 0.0]
            for _ in range(frames):
                spring_step(size, 0.075, dt)
                spring_step(offset, 0.075, dt)
                out.append("%.6f %.6f" % (size[0], offset[0]))
        elif cmd == "fade":
            # 0 -> 1 over 0.5 s for 15 ticks of 1/60, then reversed 1 -> 0
            # over 0.5 s for 40 ticks: the opacity after every tick.
            start, end, duration, elapsed = 0.0, 1.0, 0.5, 0.0
            for i in range(55):
                if i == 15:
                    current = start + (end - start) * elapsed / duration
                    start, end = 1.0, 0.0
                    elapsed = duration * (current - start) / (end - start)
                elapsed = min(elapsed + 1.0 / 60, duration)
                out.append("%.6f" % (start + (end - start) * elapsed / duration))
        elif cmd == "strip":
            x0, y0, x1, y1 = map(float, words[1:5])
            length = x1 - x0
            for x, u in ((x0, 0.5 / length), (x1 - 87, 0.830078125), (x1, 1 - 0.5 / length)):
                out.append("%.5f %.5f %.6f %.6f" % (x, y0, u, 1 / 64))
                out.append("%.5f %.5f %.6f %.6f" % (x, y1, u, 0.984375))
        elif cmd == "scroll":
            seconds, speed = float(words[1]), float(words[2])
            offset = 0.0
            for _ in range(int(round(seconds * 60))):
                offset = math.modf(offset + speed / 60)[0]
            out.append("%.6f" % offset)
    print("\n".join(out))


main()
