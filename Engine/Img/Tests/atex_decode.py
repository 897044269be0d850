#!/usr/bin/python3
# Independent decoder of ATEX/ATTX texture files, used by the tests as an
# oracle. It reads one file per line of standard input (hex digits) and
# prints, per file, one line per level record: the level's block memory in
# hex ("-" for a file that is not recognised). Written from the file format's
# description alone; it shares no code with the C++ reader.
#
# The colour pass replaces parts by the solid colour block of the block
# codec, whose choice of end points is that codec's own; the caller passes
# those blocks as lines "S rrggbb three word0 word1". A colour missing from
# them is reported on a line "N rrggbb three" after the files (its blocks
# decode as 0), so a caller can ask once for the colours and run again.
import sys

FORMATS = [b"DXT1", b"DXT2", b"DXT3", b"DXT4", b"DXT5", b"DXTA", b"DXTL", b"DXTN"]
# Per format: words per block, has a first part, has a colour part.
PARTS = {
    b"DXT1": (2, False, True),
    b"DXT2": (4, True, True),
    b"DXT3": (4, True, True),
    b"DXT4": (4, True, True),
    b"DXT5": (4, True, True),
    b"DXTA": (2, True, False),
    b"DXTL": (4, True, True),
    b"DXTN": (4, True, True),
}


class Bits:
    """MSB-first bits out of little-endian 32-bit words; zeros past the end."""

    def __init__(self, data, start, end):
        self.data, self.start, self.end, self.pos = data, start, end, 0

    def bit(self):
        word_at = self.start + 4 * (self.pos // 32)
        if word_at + 4 <= self.end:
            word = int.from_bytes(self.data[word_at:word_at + 4], "little")
            b = (word >> (31 - self.pos % 32)) & 1
        else:
            b = 0
        self.pos += 1
        return b

    def take(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | self.bit()
        return v

    def run(self):
        if self.bit():
            return 1
        if self.bit():
            return 18
        return 17 - self.take(4)


def expand(c):
    r, g, b = (c >> 11) & 31, (c >> 5) & 63, c & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def mirror_h_alpha(w):
    out = 0
    for half in (0, 16):
        for i in range(4):
            out |= ((w >> (half + 4 * i)) & 15) << (half + 4 * (3 - i))
    return out


def mirror_h_index(w):
    out = 0
    for byte in range(0, 32, 8):
        for i in range(4):
            out |= ((w >> (byte + 2 * i)) & 3) << (byte + 2 * (3 - i))
    return out


def swap_halves(w):
    return ((w << 16) | (w >> 16)) & 0xFFFFFFFF


def is_border(v):
    return v % 32 in (0, 1, 30, 31)


def decode(data, solid):
    if len(data) < 20 or data[0:4] not in (b"ATEX", b"ATTX") or data[4:8] not in PARTS:
        return None
    fmt = data[4:8]
    width = int.from_bytes(data[8:10], "little")
    height = int.from_bytes(data[10:12], "little")
    words_per_block, has_first, has_color = PARTS[fmt]
    color_at = 2 if has_first else 0
    levels = []
    pos = 12
    n = 0
    while pos != len(data) and ((width >> n) | (height >> n)) != 0:
        if len(data) - pos < 8:
            return None
        size = int.from_bytes(data[pos:pos + 4], "little")
        flags = int.from_bytes(data[pos + 4:pos + 8], "little")
        if size <= 8 or pos + size > len(data) or flags >= 32:
            return None
        w, h = max(1, width >> n), max(1, height >> n)
        bw, bh = (w + 3) // 4, (h + 3) // 4
        count = bw * bh
        blocks = [[0] * words_per_block for _ in range(count)]
        done_first = [False] * count
        done_color = [False] * count
        end = pos + size
        bits = Bits(data, pos + 8, end)
        border = flags & 0x10 and w == 256 and h == 256 and fmt in (b"DXT2", b"DXT3")
        if border:
            for i in range(count):
                if is_border(i % bw) or is_border(i // bw):
                    done_first[i] = done_color[i] = True

        def walk(done, two_level_symbol, apply):
            i = 0
            while i < count:
                run = bits.run()
                if two_level_symbol:
                    sym = 0 if bits.bit() == 0 else 1 + bits.bit()
                else:
                    sym = bits.bit()
                counted = 0
                while counted < run and i < count:
                    if not done[i]:
                        counted += 1
                        if sym:
                            apply(i, sym)
                    i += 1
                while i < count and done[i]:
                    i += 1

        if flags & 0x01 and fmt == b"DXT1":
            def tr(i, sym):
                blocks[i][0], blocks[i][1] = 0xFFFFFFFE, 0xFFFFFFFF
                done_first[i] = done_color[i] = True
            walk(done_color, False, tr)
        if flags & 0x02 and fmt in (b"DXT2", b"DXT3"):
            v = bits.take(4)
            def ex(i, sym):
                val = 0 if sym == 1 else v * 0x11111111
                blocks[i][0] = blocks[i][1] = val
                done_first[i] = True
            walk(done_first, True, ex)
        if flags & 0x04 and fmt in (b"DXT4", b"DXT5", b"DXTA", b"DXTL"):
            v = bits.take(8)
            def it(i, sym):
                blocks[i][0] = 0 if sym == 1 else v | (v << 8)
                blocks[i][1] = 0
                done_first[i] = True
            walk(done_first, True, it)
        if flags & 0x08 and has_color:
            c = bits.take(24)
            part = solid(c, fmt == b"DXT1")
            def co(i, sym):
                blocks[i][color_at], blocks[i][color_at + 1] = part
                done_color[i] = True
            walk(done_color, False, co)

        raw_at = pos + 8 + 4 * ((bits.pos + 31) // 32) if flags else pos + 8

        def raw():
            nonlocal raw_at
            v = int.from_bytes(data[raw_at:raw_at + 4], "little") if raw_at + 4 <= end else 0
            raw_at += 4
            return v

        if has_first:
            for i in range(count):
                if not done_first[i]:
                    blocks[i][0] = raw()
                    blocks[i][1] = raw()
        if has_color:
            for i in range(count):
                if not done_color[i]:
                    blocks[i][color_at] = raw()
            for i in range(count):
                if not done_color[i]:
                    blocks[i][color_at + 1] = raw()
        if border:
            for i in range(count):
                x, y = i % bw, i // bw
                hx, vy = is_border(x), is_border(y)
                if not (hx or vy):
                    continue
                src = blocks[(y ^ 3 if vy else y) * bw + (x ^ 3 if hx else x)]
                a0, a1, e, ix = src
                if hx:
                    a0, a1, ix = mirror_h_alpha(a0), mirror_h_alpha(a1), mirror_h_index(ix)
                if vy:
                    a0, a1 = swap_halves(a1), swap_halves(a0)
                    ix = int.from_bytes(ix.to_bytes(4, "little")[::-1], "little")
                blocks[i] = [a0, a1, e, ix]
        levels.append(b"".join(wd.to_bytes(4, "little") for blk in blocks for wd in blk))
        pos = end
        n += 1
    return levels


def main():
    solids = {}
    missing = set()
    out = []
    for line in sys.stdin.read().split("\n"):
        line = line.strip()
        if not line:
            continue
        if line.startswith("S "):
            _, c, three, w0, w1 = line.split()
            solids[(int(c, 16), three == "1")] = (int(w0, 16), int(w1, 16))
            continue

        def solid(c, three):
            if (c, three) not in solids:
                missing.add((c, three))
                return (0, 0)
            return solids[(c, three)]

        levels = decode(bytes.fromhex(line), solid)
        out.append("-" if levels is None else " ".join(l.hex() for l in levels))
    for c, three in sorted(missing):
        out.append("N %06x %d" % (c, 1 if three else 0))
    sys.stdout.write("\n".join(out) + "\n")


main()
