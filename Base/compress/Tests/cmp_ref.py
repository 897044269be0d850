#!/usr/bin/env python3
"""Reference decoder of the compressed data format, written on its own from the
format's description (it shares no code with the C++ decoder), used by the
tests to check the C++ compressor's output.

Codes are computed as Deflate's canonical codes (RFC 1951, section 3.2.2) of
the same lengths, each complemented within its length; length and distance
tables are Deflate's, less 3 and less 1.

Commands (one per run, input on stdin):
  decode   lines "n stream dict|- expected": decodes each stream to n bytes and
           prints "ok" or "FAIL <reason>" per line.
  trace    one line "n stream dict|-": prints the blocks and symbols, one per
           line: "block k", "L byte", "M length distance-value",
           "D length position-value", then "end ok" or "end FAIL <reason>".
  codes    lines "l0,l1,... c0,c1,...": checks that the codes c are the
           complemented canonical codes of the lengths l; prints "ok" or "FAIL".
"""
import sys


class Corrupt(Exception):
    pass


# Deflate's length codes 257-285 and distance codes 0-29 (RFC 1951, 3.2.5).
DEFLATE_LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DEFLATE_LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                       35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258]
LEN_BASE = [b - 3 for b in DEFLATE_LENGTH_BASE]
LEN_EXTRA = DEFLATE_LENGTH_EXTRA

# Distance classes: Deflate's distance bases less 1, continued with the same
# pattern (two classes per extra bit) up to class 61.
CLASS_EXTRA = [0, 0] + [e for e in range(0, 30) for _ in (0, 1)]
CLASS_BASE = [0]
for _c in range(61):
    CLASS_BASE.append(CLASS_BASE[-1] + (1 << CLASS_EXTRA[_c]))
assert CLASS_BASE[29] == 24577 - 1 and CLASS_EXTRA[29] == 13

# The fixed token code: tokens of each length; the other 160 have 16 bits.
TOKEN_LENGTHS_LISTED = {
    3: [8, 9, 10],
    4: [0, 7, 11, 12],
    5: [6, 41, 42, 224],
    6: [4, 5, 32, 40, 43, 44, 64, 74],
    7: [3, 13, 37, 38, 39, 72, 73],
    8: [36, 71, 75, 76, 105, 106],
    9: [35, 70, 96, 99, 103, 104, 136, 137, 160, 232],
    10: [1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233],
    11: [14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229],
    12: [131, 134, 166, 167, 199, 202, 231],
    13: [34, 46, 140, 196, 228, 230],
    14: [78, 109, 198, 236],
    15: [15, 16, 17, 141, 171, 172, 204, 234],
}


def token_lengths():
    lengths = [16] * 256
    for length, tokens in TOKEN_LENGTHS_LISTED.items():
        for t in tokens:
            lengths[t] = length
    return lengths


def rfc1951_codes(lengths):
    """Canonical Huffman codes of RFC 1951 3.2.2 (None for length 0)."""
    max_bits = max(lengths) if lengths else 0
    bl_count = [0] * (max_bits + 1)
    for length in lengths:
        if length:
            bl_count[length] += 1
    code = 0
    next_code = [0] * (max_bits + 2)
    for bits in range(1, max_bits + 1):
        code = (code + bl_count[bits - 1]) << 1
        next_code[bits] = code
    codes = []
    for length in lengths:
        if length:
            codes.append(next_code[length])
            next_code[length] += 1
        else:
            codes.append(None)
    return codes


def format_codes(lengths):
    """The format's codes: canonical codes complemented within their length."""
    kraft = sum(1 << (31 - l) for l in lengths if l)
    if kraft > 1 << 31:
        raise Corrupt("oversubscribed code")
    canon = rfc1951_codes(lengths)
    return [None if c is None else ((1 << l) - 1) ^ c for c, l in zip(canon, lengths)]


class Bits:
    """MSB-first bits of 32-bit little-endian words; zeros past the end."""

    def __init__(self, data):
        words = len(data) // 4
        swapped = bytearray()
        for w in range(words):
            swapped += data[4 * w:4 * w + 4][::-1]
        self.total = 32 * words
        self.buf = bytes(swapped) + bytes(16)
        self.pos = 0

    def peek(self, k):
        if k == 0:
            return 0
        p = self.pos
        byte = p >> 3
        if byte + 5 > len(self.buf):
            return 0
        chunk = int.from_bytes(self.buf[byte:byte + 5], "big")
        return (chunk >> (40 - (p & 7) - k)) & ((1 << k) - 1)

    def read(self, k):
        v = self.peek(k)
        self.pos += k
        return v


class Code:
    """Decoder of one code: a dict from (length, code) to symbol, plus a flat
    table when the longest code is short enough."""

    def __init__(self, lengths):
        n = len(lengths)
        self.single = None
        if n == 0:
            self.single = 0   # empty table: reads as symbol 0, no bits
            return
        if not any(lengths):
            self.single = n - 1
            return
        codes = format_codes(lengths)
        self.by_code = {}
        for sym, (l, c) in enumerate(zip(lengths, codes)):
            if l:
                self.by_code[(l, c)] = sym
        self.max_len = max(lengths)
        # First 8 bits covered by some code (a prefix of a longer code or the
        # start of a code of up to 8 bits); others read as symbol 0, no bits.
        self.covered = set()
        for (l, c) in self.by_code:
            if l <= 8:
                for e in range(1 << (8 - l)):
                    self.covered.add((c << (8 - l)) | e)
            else:
                self.covered.add(c >> (l - 8))
        self.flat = None
        if self.max_len <= 16:
            m = self.max_len
            flat = [None] * (1 << m)
            for (l, c), sym in self.by_code.items():
                start = c << (m - l)
                flat[start:start + (1 << (m - l))] = [(sym, l)] * (1 << (m - l))
            self.flat = flat

    def decode(self, bits):
        if self.single is not None:
            return self.single
        if bits.peek(8) not in self.covered:
            return 0
        if self.flat is not None:
            entry = self.flat[bits.peek(self.max_len)]
            if entry is None:
                raise Corrupt("code not in table")
            bits.pos += entry[1]
            return entry[0]
        code = 0
        for l in range(1, self.max_len + 1):
            code = (code << 1) | bits.read(1)
            if (l, code) in self.by_code:
                return self.by_code[(l, code)]
        raise Corrupt("code not in table")


TOKEN_CODE = Code(token_lengths())


def read_table(bits):
    n = bits.read(16)
    lengths = [0] * n
    b = n - 1
    while b >= 0:
        t = TOKEN_CODE.decode(bits)
        length, run = t & 31, (t >> 5) + 1
        if run > b + 1:
            raise Corrupt("run past symbol 0")
        for s in range(b - run + 1, b + 1):
            lengths[s] = length
        b -= run
    return Code(lengths)


def read_extra(bits, bases, extras, code):
    return bases[code] | bits.read(extras[code])


def decode(n, data, dictionary=None, trace=None):
    if len(data) == n:
        return bytes(data)
    bits = Bits(data)
    mode = bits.read(4)
    if mode not in (0, 1):
        raise Corrupt("mode %d" % mode)
    with_dict = mode == 1
    dictionary = dictionary or b""
    f1 = bits.read(4)
    f2 = bits.read(4) if with_dict else None
    out = bytearray()
    predicted = 0
    last = 0
    while len(out) < n:
        main = read_table(bits)
        dist = read_table(bits)
        pos = read_table(bits) if with_dict else None
        k = bits.read(4)
        if trace is not None:
            trace.append("block %d" % k)
        for _ in range((k + 1) * 4096):
            if len(out) >= n:
                break
            s = main.decode(bits)
            if s < 256:
                out.append(s)
                predicted += 1
                if trace is not None:
                    trace.append("L %d" % s)
            elif s < 285:
                length = read_extra(bits, LEN_BASE, LEN_EXTRA, s - 256) + f1 + 1
                dc = dist.decode(bits)
                if dc >= 30:
                    raise Corrupt("distance code %d" % dc)
                d = read_extra(bits, CLASS_BASE, CLASS_EXTRA, dc)
                if len(out) + length > n or d >= len(out):
                    raise Corrupt("match out of range")
                for _ in range(length):
                    out.append(out[-d - 1])
                predicted += length
                if trace is not None:
                    trace.append("M %d %d" % (length, d))
            elif with_dict and s < 314:
                length = read_extra(bits, LEN_BASE, LEN_EXTRA, s - 285) + f2 + 1
                pc = pos.decode(bits)
                if pc >= 124:
                    raise Corrupt("position code %d" % pc)
                magnitude = read_extra(bits, CLASS_BASE, CLASS_EXTRA, pc >> 1)
                value = -magnitude if pc & 1 else magnitude
                at = predicted + value
                if len(out) + length > n or at < 0 or at + length > len(dictionary):
                    raise Corrupt("copy out of range")
                predicted = at + length if abs(at - last) <= f2 + 256 else predicted + length
                last = at
                out += dictionary[at:at + length]
                if trace is not None:
                    trace.append("D %d %d" % (length, value))
            else:
                raise Corrupt("main symbol %d" % s)
        if bits.pos > bits.total:
            raise Corrupt("input too short")
    return bytes(out)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    command = sys.argv[1]
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        if command == "codes":
            lengths = [int(x) for x in fields[0].split(",")]
            codes = [int(x) for x in fields[1].split(",")]
            expected = format_codes(lengths)
            good = all(e is None or e == c for e, c in zip(expected, codes)) and len(codes) == len(lengths)
            print("ok" if good else "FAIL %s" % fields)
            continue
        n = int(fields[0])
        data = read_file(fields[1])
        dictionary = None if fields[2] == "-" else read_file(fields[2])
        if command == "decode":
            try:
                out = decode(n, data, dictionary)
                expected = read_file(fields[3])
                print("ok" if out == expected else "FAIL mismatch %s" % fields[1])
            except Corrupt as e:
                print("FAIL %s %s" % (e, fields[1]))
        elif command == "trace":
            trace = []
            try:
                decode(n, data, dictionary, trace)
                trace.append("end ok")
            except Corrupt as e:
                trace.append("end FAIL %s" % e)
            print("\n".join(trace))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
