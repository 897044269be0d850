"""Test oracle for the glyph run-length code, written from the format's
description on its own (it shares nothing with the C++ decoder or with the
font generator).

Commands (argument on the first line of standard input, data after it):
  decode            next line: range data as hex. Prints one line per glyph:
                    "top width height mode length pixels-hex", then
                    "rest N" with the bytes left over (a glyph that does not
                    decode ends the list).
  encode SEED N     prints N random glyphs, one per line:
                    "top width height hex-of-encoding pixels-hex".
  hist              next line: range data as hex. Prints the 256 counts of
                    coverage values over every glyph.
"""

import random
import sys

LEVELS = (0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255)


class BadGlyph(Exception):
    pass


def nibbles_of(data, start):
    """Yields the 4-bit units from byte start on, low half first, with the
    number of bytes touched so far."""
    pos = start
    while pos < len(data):
        yield data[pos] & 0x0F, pos - start + 1
        yield data[pos] >> 4, pos - start + 1
        pos += 1


def decode_one(data, start):
    """(top, width, height, mode, length, pixels) of the glyph at start."""
    units = nibbles_of(data, start)
    used = [0]

    def take():
        try:
            n, used[0] = next(units)
        except StopIteration:
            raise BadGlyph("data ends")
        return n

    def small():
        first = take()
        return first if first < 8 else (first - 8) + 8 * take()

    def run():
        total = 0
        while True:
            n = take()
            total += n
            if n != 15:
                return total + 1

    top, width, height = small(), small() + 1, small() + 1
    mode = take()
    count = width * height
    pixels = []
    if mode in (0, 15):
        value = 0 if mode == 0 else 255
        while len(pixels) < count:
            pixels += [value] * run()
            value = 255 - value
    elif mode == 1:
        while len(pixels) < count:
            level = take()
            pixels += [LEVELS[level]] * (run() if level in (0, 15) else 1)
    else:
        raise BadGlyph("mode %d" % mode)
    if len(pixels) != count:
        raise BadGlyph("run past the last pixel")
    return top, width, height, mode, used[0], pixels


def decode_all(data):
    glyphs, pos = [], 0
    while pos < len(data):
        try:
            glyph = decode_one(data, pos)
        except BadGlyph:
            break
        glyphs.append(glyph)
        pos += glyph[4]
    return glyphs, len(data) - pos


def encode_one(top, width, height, pixels, mode):
    out = []

    def small(v):
        out.extend([v] if v < 8 else [8 + v % 8, v // 8])

    def run(length):
        length -= 1
        while length >= 15:
            out.append(15)
            length -= 15
        out.append(length)
        # A length of exactly 15 + 15k ends with the 0 added after 15s.

    small(top)
    small(width - 1)
    small(height - 1)
    out.append(mode)
    groups = []
    for v in pixels:
        if groups and groups[-1][0] == v:
            groups[-1][1] += 1
        else:
            groups.append([v, 1])
    if mode in (0, 15):
        expect = 0 if mode == 0 else 255
        if groups[0][0] != expect:
            raise ValueError("first run must be %d" % expect)
        for _, n in groups:
            run(n)
    else:
        for v, n in groups:
            level = LEVELS.index(v)
            if level in (0, 15):
                out.append(level)
                run(n)
            else:
                out.extend([level] * n)
    if len(out) % 2:
        out.append(0)
    return bytes(out[i] + 16 * out[i + 1] for i in range(0, len(out), 2))


def random_glyph(rng):
    width = rng.choice([1, 2, 3, 7, 8, 9, 16, 17, 31, 64, 100, 128, rng.randint(1, 128)])
    height = rng.choice([1, 2, 5, 8, 15, 21, 64, 128, rng.randint(1, 128)])
    top = rng.choice([0, 1, 7, 8, 15, 64, 127, rng.randint(0, 127)])
    count = width * height
    mode = rng.choice([0, 1, 15])
    pixels = []
    if mode == 1:
        while len(pixels) < count:
            v = rng.choice(LEVELS)
            pixels += [v] * rng.choice([1, 1, 2, 15, 16, 17, 31, 46, 200])
    else:
        v = 0 if mode == 0 else 255
        while len(pixels) < count:
            pixels += [v] * rng.choice([1, 2, 14, 15, 16, 17, 30, 31, 32, 47, 48, 300])
            v = 255 - v
    pixels = pixels[:count]
    return top, width, height, pixels, encode_one(top, width, height, pixels, mode)


def main():
    args = sys.stdin.readline().split()
    if args[0] == "decode":
        data = bytes.fromhex(sys.stdin.readline().strip())
        glyphs, rest = decode_all(data)
        for top, width, height, mode, length, pixels in glyphs:
            print(top, width, height, mode, length, bytes(pixels).hex())
        print("rest", rest)
    elif args[0] == "encode":
        rng = random.Random(int(args[1]))
        for _ in range(int(args[2])):
            top, width, height, pixels, code = random_glyph(rng)
            print(top, width, height, code.hex(), bytes(pixels).hex())
    elif args[0] == "hist":
        data = bytes.fromhex(sys.stdin.readline().strip())
        counts = [0] * 256
        for glyph in decode_all(data)[0]:
            for v in glyph[5]:
                counts[v] += 1
        print(" ".join(map(str, counts)))


if __name__ == "__main__":
    main()
