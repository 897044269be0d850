#!/usr/bin/env python3
"""Reference encoder of the compressed data format.

Written on its own from the compressor's description: the lazy matching over
hash chains, the block-split rule, the Huffman code build with its tie rules
and the code-length tables. It shares nothing with the C++ compressor or
with the reference decoder (cmp_ref.py) beyond the format's constants (the
length and distance code tables, the fixed token code and the key hash's
mixing table), so the tests can pin the C++ output byte for byte.

Usage: cmp_encode_ref.py < jobs
  Each job line is "input dict|- output": the input file is compressed
  (with the dictionary file, or none for "-") and the result written to the
  output file. One line per job is printed on standard output:
  "<output> coded=<bytes of the coded stream> stored=<0|1> blocks=<k,k,...>"
  where blocks lists each block's symbol count (empty when stored before
  any block was written; the coded stream is always produced in full).
"""
import sys

MASK32 = 0xFFFFFFFF

# ---- Constants of the format -----------------------------------------------------

# Length codes 0-28: base value (length less the bias) and extra bits.
LENGTH_BASE = list(range(8)) + [8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56,
                                64, 80, 96, 112, 128, 160, 192, 224, 255]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]


def class_base(c):
    """Base of distance or position class c."""
    return c if c < 4 else (2 + (c & 1)) << ((c >> 1) - 1)


def class_extra(c):
    return max(0, (c >> 1) - 1)


# The fixed token code's lengths: tokens listed per length, the rest 16 bits.
TOKENS_BY_LENGTH = (
    (3, (8, 9, 10)),
    (4, (0, 7, 11, 12)),
    (5, (6, 41, 42, 224)),
    (6, (4, 5, 32, 40, 43, 44, 64, 74)),
    (7, (3, 13, 37, 38, 39, 72, 73)),
    (8, (36, 71, 75, 76, 105, 106)),
    (9, (35, 70, 96, 99, 103, 104, 136, 137, 160, 232)),
    (10, (1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233)),
    (11, (14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229)),
    (12, (131, 134, 166, 167, 199, 202, 231)),
    (13, (34, 46, 140, 196, 228, 230)),
    (14, (78, 109, 198, 236)),
    (15, (15, 16, 17, 141, 171, 172, 204, 234)),
)


def mixing_table():
    """The key hash's 256 mixing words: the first four fixed, the rest drawn
    by the system's splitmix rule (its top 32 bits)."""
    words = [0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30]
    m64 = (1 << 64) - 1
    state = 0x325D1EAE2EB3C21D
    while len(words) < 256:
        state = (state + 0x9E3779B97F4A7C15) & m64
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & m64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & m64
        z ^= z >> 31
        words.append(z >> 32)
    return words


MIX = mixing_table()

# ---- Code functions ---------------------------------------------------------------


def make_length_codes():
    table = []
    code = 0
    for v in range(256):
        while code + 1 < len(LENGTH_BASE) and LENGTH_BASE[code + 1] <= v:
            code += 1
        table.append(code)
    return table


LENGTH_CODE = make_length_codes()


def distance_code(v):
    if v < 32:
        c = 0
        while class_base(c + 1) <= v:
            c += 1
        return c
    b = v.bit_length() - 1
    return 2 * b + ((v >> (b - 1)) & 1)


DISTANCE_CODE = [distance_code(v) for v in range(32768)]


def position_code(v):
    return 2 * distance_code(v) if v > 0 else 2 * distance_code(-v) + 1


# ---- Canonical codes of this format ----------------------------------------------


def assign_codes(lengths):
    """Codes by length, shortest first, symbols of a length in increasing
    order: each takes the counter, which then drops by one; before each
    longer length the counter becomes 2 * counter + 1."""
    codes = [0] * len(lengths)
    counter = 0
    for length in range(1, 32):
        counter = 2 * counter + 1
        for s, l in enumerate(lengths):
            if l == length:
                codes[s] = counter
                counter -= 1
    return codes


def token_code():
    lengths = [16] * 256
    for length, tokens in TOKENS_BY_LENGTH:
        for t in tokens:
            lengths[t] = length
    return lengths, assign_codes(lengths)


TOKEN_LENGTHS, TOKEN_CODES = token_code()

# ---- Bits ---------------------------------------------------------------------------


class Writer:
    """Fields most significant bit first into 32-bit little-endian words."""

    def __init__(self):
        self.words = []
        self.word = 0
        self.free = 32

    def put(self, value, k):
        if k == 0:
            return
        assert 0 <= value < (1 << k) and k <= 31
        if k < self.free:
            self.free -= k
            self.word |= value << self.free
            return
        rest = k - self.free
        self.words.append(self.word | (value >> rest))
        self.free = 32 - rest
        self.word = (value & ((1 << rest) - 1)) << self.free if rest else 0

    def data(self):
        words = self.words + ([self.word] if self.free < 32 else [])
        return b"".join(w.to_bytes(4, "little") for w in words)


# ---- Huffman codes of a block --------------------------------------------------------


def code_lengths(freqs):
    """(N, lengths) of an alphabet with these frequencies."""
    n = len(freqs)
    while n > 0 and freqs[n - 1] == 0:
        n -= 1
    ranked = sorted((s for s in range(n) if freqs[s] > 0), key=lambda s: (-freqs[s], s))
    lengths = [0] * n
    used = len(ranked)
    if used <= 1:
        return n, lengths
    # The tree in one array: leaves in increasing frequency, each new node
    # either the next leaf or the join of the two oldest unjoined nodes.
    leaves = ranked[::-1]
    weight = []
    children = []
    next_leaf = 0
    oldest = 0
    while len(weight) < 2 * used - 1:
        unjoined = len(weight) - oldest
        take_leaf = unjoined < 2 or (next_leaf < used and
                                     freqs[leaves[next_leaf]] <= weight[oldest] + weight[oldest + 1])
        if take_leaf:
            weight.append(freqs[leaves[next_leaf]])
            children.append(None)
            next_leaf += 1
        else:
            weight.append(weight[oldest] + weight[oldest + 1])
            children.append((oldest, oldest + 1))
            oldest += 2
    depth = [0] * len(weight)
    per_depth = [0] * 48
    for node in range(len(weight) - 1, -1, -1):
        if children[node] is None:
            per_depth[depth[node]] += 1
        else:
            for child in children[node]:
                depth[child] = depth[node] + 1
    # No code longer than 31 bits.
    for deep in range(47, 31, -1):
        while per_depth[deep] > 0:
            j = deep - 2
            while per_depth[j] == 0:
                j -= 1
            per_depth[deep] -= 2
            per_depth[deep - 1] += 1
            per_depth[j + 1] += 2
            per_depth[j] -= 1
    at = 0
    for length in range(1, 32):
        for _ in range(per_depth[length]):
            lengths[ranked[at]] = length
            at += 1
    return n, lengths


def write_table(writer, n, lengths):
    writer.put(n, 16)
    b = n - 1
    while b >= 0:
        run = 1
        while run < 8 and b - run >= 0 and lengths[b - run] == lengths[b]:
            run += 1
        token = lengths[b] | (run - 1) << 5
        writer.put(TOKEN_CODES[token], TOKEN_LENGTHS[token])
        b -= run


class Code:
    def __init__(self, writer, freqs):
        n, self.lengths = code_lengths(freqs)
        write_table(writer, n, self.lengths)
        self.codes = assign_codes(self.lengths)

    def put(self, writer, symbol):
        writer.put(self.codes[symbol], self.lengths[symbol])


# ---- The encoder ----------------------------------------------------------------------

WINDOW = 32768
LOCAL_MASK = WINDOW - 1
DICT_MASK = (1 << 18) - 1


def common_length(a, a_at, b, b_at, start, limit):
    """The largest L in [start, limit] with a[a_at:a_at+L] == b[b_at:b_at+L],
    given that the first start bytes are equal."""
    if a[a_at:a_at + limit] == b[b_at:b_at + limit]:
        return limit
    low, high = start, limit - 1   # equal up to low, unequal at limit
    while low < high:
        mid = (low + high + 1) // 2
        if a[a_at + low:a_at + mid] == b[b_at + low:b_at + mid]:
            low = mid
        else:
            high = mid - 1
    return low


class Encoder:
    def __init__(self, data, dictionary):
        self.data = data
        self.n = len(data)
        self.dictionary = dictionary
        self.writer = Writer()
        self.sums = self.prefix_sums(data)
        self.heads = [-WINDOW - 1] * WINDOW
        self.chain = [0] * WINDOW
        self.symbols = []
        self.extras = []   # distance value or position value of each copy, in order
        self.main = [0] * (314 if dictionary is not None else 285)
        self.dist = [0] * 32
        self.pos = [0] * 124
        self.copies = 0
        self.saved = 0
        self.blocks = []

    @staticmethod
    def prefix_sums(data):
        sums = [0] * (len(data) + 1)
        total = 0
        for k, byte in enumerate(data):
            total = (total + MIX[byte]) & MASK32
            sums[k + 1] = total
        return sums

    # Index and search.

    def insert(self, i):
        if i >= self.n - 3:
            return
        h = (self.sums[i + 3] - self.sums[i]) & LOCAL_MASK
        self.chain[i & LOCAL_MASK] = self.heads[h]
        self.heads[h] = i

    def search_local(self, i):
        data, n = self.data, self.n
        best = 2
        where = 0
        if i + best >= n:
            return 0, 0
        candidate = self.heads[(self.sums[i + 3] - self.sums[i]) & LOCAL_MASK]
        count = 0
        head = data[i:i + 3]
        while True:
            if ((i - candidate) & MASK32) > WINDOW:
                break
            count += 1
            if count % 64 == 0 and (best > 9 or count == 256):
                break
            if i + best >= n:
                break
            c = candidate
            if c + best < n and data[c + best] == data[i + best] and data[c:c + 3] == head:
                limit = min(258, n - i)
                length = 3 if limit == 3 else common_length(data, c, data, i, 3, limit)
                if length > best:
                    best = length
                    where = i - c - 1
                    if length == 258:
                        break
            candidate = self.chain[c & LOCAL_MASK]
        return (best if best >= 3 else 0), where

    def index_dictionary(self):
        d = self.dictionary
        sums = self.prefix_sums(d)
        self.dict_sums = sums
        self.dict_heads = [-1] * (DICT_MASK + 1)
        self.dict_chain = [-1] * len(d)
        for p in range(len(d) - 6):
            h = (sums[p + 6] - sums[p]) & DICT_MASK
            self.dict_chain[p] = self.dict_heads[h]
            self.dict_heads[h] = p

    def search_dict(self, i):
        data, n, d = self.data, self.n, self.dictionary
        best = 5
        where = 0
        if i + best >= n:
            return 0, 0
        end = min(len(d), n)
        candidate = self.dict_heads[(self.sums[i + 6] - self.sums[i]) & DICT_MASK]
        count = 0
        head = data[i:i + 6]
        while True:
            if candidate == -1:
                break
            count += 1
            if count % 64 == 0 and (best > 12 or count == 256):
                break
            if i + best >= n:
                break
            c = candidate
            if c + best < end and d[c + best] == data[i + best] and d[c:c + 6] == head:
                limit = min(len(d) - c, n - i, 261)
                length = 6 if limit == 6 else common_length(d, c, data, i, 6, limit)
                if length > best:
                    best = length
                    where = c
                    if length == 261:
                        break
            candidate = self.dict_chain[c]
        return (best if best >= 6 else 0), where

    # Symbols and blocks.

    def literal(self, byte):
        self.symbols.append(byte)
        self.main[byte] += 1
        self.after_symbol()

    def match(self, length, distance_value):
        self.symbols.append(256 + length - 3)
        self.extras.append(distance_value)
        self.main[256 + LENGTH_CODE[length - 3]] += 1
        self.dist[DISTANCE_CODE[distance_value]] += 1
        self.copies += 1
        self.after_symbol()

    def copy(self, length, position_value):
        self.symbols.append(512 + length - 6)
        self.extras.append(position_value)
        self.main[285 + LENGTH_CODE[length - 6]] += 1
        self.pos[position_code(position_value)] += 1
        self.copies += 1
        self.after_symbol()

    def after_symbol(self):
        count = len(self.symbols)
        if count % 4096 != 0:
            return
        if count == 65536 or ((2 * self.copies - self.saved) & MASK32) >= 5120:
            self.flush()
        else:
            self.saved = self.copies

    def flush(self):
        count = len(self.symbols)
        if count == 0:
            return
        w = self.writer
        main = Code(w, self.main)
        dist = Code(w, self.dist)
        pos = Code(w, self.pos) if self.dictionary is not None else None
        w.put(((count + 4095) >> 12) - 1, 4)
        extras = iter(self.extras)
        for s in self.symbols:
            if s < 256:
                main.put(w, s)
                continue
            kind, v = (256, s - 256) if s < 512 else (285, s - 512)
            lc = LENGTH_CODE[v]
            main.put(w, kind + lc)
            w.put(v - LENGTH_BASE[lc], LENGTH_EXTRA[lc])
            value = next(extras)
            if kind == 256:
                dc = DISTANCE_CODE[value]
                dist.put(w, dc)
                w.put(value & ((1 << class_extra(dc)) - 1), class_extra(dc))
            else:
                pc = position_code(value)
                pos.put(w, pc)
                bits = class_extra(pc >> 1)
                w.put(abs(value) & ((1 << bits) - 1), bits)
        self.blocks.append(count)
        self.symbols = []
        self.extras = []
        self.main = [0] * len(self.main)
        self.dist = [0] * 32
        self.pos = [0] * 124
        self.copies = 0
        self.saved = 0

    # The two modes.

    def plain(self):
        data, n = self.data, self.n
        self.writer.put(2, 4)
        pending = 0
        pending_distance = 0
        i = 0
        while i < n:
            length, distance_value = self.search_local(i)
            if pending > 0 and pending >= length:
                self.match(pending, pending_distance)
                for p in range(i, i + pending - 1):
                    self.insert(p)
                i += pending - 1
                pending = 0
                continue
            if pending > 0:
                self.literal(data[i - 1])
            elif length == 0:
                self.literal(data[i])
            self.insert(i)
            pending, pending_distance = length, distance_value
            i += 1
        self.flush()

    def with_dictionary(self):
        data, n = self.data, self.n
        self.writer.put(2, 4)
        self.writer.put(5, 4)
        self.index_dictionary()
        predicted = 0      # P: where the decoder expects the dictionary to continue
        last_copy = 0      # L: position of the last copy emitted
        pending = 0
        pending_local = True
        pending_value = 0
        pending_at = 0
        predicted_after = 0
        i = 0
        while i < n:
            dlen, dpos = self.search_dict(i)
            llen, distance_value = self.search_local(i)
            if pending > 0 and pending >= max(llen, dlen):
                if pending_local:
                    self.match(pending, pending_value)
                else:
                    self.copy(pending, pending_value)
                    last_copy = pending_at
                for p in range(i, i + pending - 1):
                    self.insert(p)
                predicted = predicted_after
                i += pending - 1
                pending = 0
                continue
            if pending > 0:
                self.literal(data[i - 1])
            elif llen == 0 and dlen == 0:
                self.literal(data[i])
            self.insert(i)
            if llen >= dlen:
                pending, pending_local, pending_value = llen, True, distance_value
                predicted_after = predicted + llen
            else:
                pending, pending_local, pending_value, pending_at = dlen, False, dpos - predicted, dpos
                near = ((dpos - last_copy) & MASK32) <= 261 or ((last_copy - dpos) & MASK32) <= 261
                predicted_after = dpos + dlen if near else predicted + dlen
            predicted += 1
            i += 1
        self.flush()


def compress(data, dictionary):
    """(output, coded stream, blocks): the output is the coded stream, or
    the input itself when the stream does not save 4 bytes."""
    n = len(data)
    use_dict = dictionary is not None and 2 * len(dictionary) >= n and 2 * n >= len(dictionary)
    encoder = Encoder(data, dictionary if use_dict else None)
    encoder.writer.put(1 if use_dict else 0, 4)
    if use_dict:
        encoder.with_dictionary()
    else:
        encoder.plain()
    coded = encoder.writer.data()
    output = data if len(coded) + 4 > n else coded
    return output, coded, encoder.blocks


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        data = read_file(fields[0])
        dictionary = None if fields[1] == "-" else read_file(fields[1])
        output, coded, blocks = compress(data, dictionary)
        with open(fields[2], "wb") as f:
            f.write(output)
        print("%s coded=%d stored=%d blocks=%s" % (fields[2], len(coded), int(output is data),
                                                     ",".join(str(b) for b in blocks)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
