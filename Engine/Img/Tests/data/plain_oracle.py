# Independent model of the plain pixel conversions: every uncompressed
# format read into an ARGB pixel and written back out, by the published
# rules (bit replication when widening, ((v + 1) (2^m - 1) + 128) >> 8 when
# narrowing from 8 bits, weighted luminance). Reads lines
#   <destination> <source> <source pixel hex bytes> <destination pixel hex bytes>
# and checks each destination pixel against
# reduce(destination, expand(source, pixel)). "P 8" uses the palette
# entry i = (i * 0x9E3779B1) mod 2^32 and the lookup table entry k = k mod 256,
# entry 65536 = 0xEE. Prints "ok <lines>" or the first mismatches.
import math
import struct
import sys


def e4(v):
    return v * 17


def e5(v):
    return (v << 3) | (v >> 2)


def e6(v):
    return (v << 2) | (v >> 4)


def q(v, m):
    return ((v + 1) * ((1 << m) - 1) + 128) >> 8


def lum(a, r, g, b):
    return (r * 14443 + g * 46649 + b * 4701) >> 16


def palette(i):
    w = (i * 0x9E3779B1) & 0xFFFFFFFF
    return (w >> 24, (w >> 16) & 255, (w >> 8) & 255, w & 255)


def word(data):
    return int.from_bytes(data, "little")


def expand(fmt, data):
    """ARGB tuple (a, r, g, b) of one source pixel."""
    x = word(data)
    if fmt == 0:
        return (x >> 24, (x >> 16) & 255, (x >> 8) & 255, x & 255)
    if fmt == 1:
        return (255, (x >> 16) & 255, (x >> 8) & 255, x & 255)
    if fmt == 2:
        return (e4(x >> 12), e4((x >> 8) & 15), e4((x >> 4) & 15), e4(x & 15))
    if fmt == 3:
        return (255 if x & 0x8000 else 0, e5((x >> 10) & 31), e5((x >> 5) & 31), e5(x & 31))
    if fmt == 4:
        return (255, data[2], data[1], data[0])
    if fmt == 5:
        return (255, e5(x >> 11), e6((x >> 5) & 63), e5(x & 31))
    if fmt == 6:
        return (255, e5((x >> 10) & 31), e5((x >> 5) & 31), e5(x & 31))
    if fmt == 7:
        f = struct.unpack("<f", data)[0]
        p = f * 255.0
        if not math.isnan(p) and not math.isinf(p):
            p = struct.unpack("<f", struct.pack("<f", p))[0]
        if math.isnan(p) or p < 0:
            p = 0.0
        p = min(p, 4194303.0)
        n = math.floor(p) & 255
        return (255, n, n, n)
    if fmt == 8:
        return (data[1], data[0], data[0], data[0])
    if fmt == 9:
        return (e4(x >> 4), e4(x & 15), e4(x & 15), e4(x & 15))
    if fmt == 10:
        return (x, x, x, x)
    if fmt == 11:
        return (255, x, x, x)
    if fmt == 12:
        return (x, 255, 255, 255)
    if fmt == 13:
        return palette(x)
    if fmt == 14:
        u = struct.unpack("<b", data[0:1])[0]
        v = struct.unpack("<b", data[1:2])[0]
        return (255, u + 128, v + 128, 255)
    raise ValueError(fmt)


def reduce(fmt, p):
    """Bytes of one destination pixel."""
    a, r, g, b = p
    if fmt in (0, 1):
        return bytes([b, g, r, a])
    if fmt == 2:
        return (q(a, 4) << 12 | q(r, 4) << 8 | q(g, 4) << 4 | q(b, 4)).to_bytes(2, "little")
    if fmt == 3:
        return ((a >= 128) << 15 | q(r, 5) << 10 | q(g, 5) << 5 | q(b, 5)).to_bytes(2, "little")
    if fmt == 4:
        return bytes([b, g, r])
    if fmt == 5:
        return (q(r, 5) << 11 | q(g, 6) << 5 | q(b, 5)).to_bytes(2, "little")
    if fmt == 6:
        return (q(r, 5) << 10 | q(g, 5) << 5 | q(b, 5)).to_bytes(2, "little")
    if fmt == 8:
        return bytes([lum(*p), a])
    if fmt == 9:
        return bytes([q(a, 4) << 4 | q(lum(*p), 4)])
    if fmt in (10, 11):
        return bytes([lum(*p)])
    if fmt == 12:
        return bytes([a])
    if fmt == 13:
        if a < 128:
            return bytes([0xEE])
        return bytes([(q(r, 5) << 11 | q(g, 6) << 5 | q(b, 5)) & 255])
    if fmt == 14:
        return bytes([r ^ 0x80, g ^ 0x80])
    raise ValueError(fmt)


def main():
    bad = 0
    count = 0
    for line in sys.stdin:
        fields = line.split()
        if len(fields) != 4:
            continue
        dst, src = int(fields[0]), int(fields[1])
        pixel, got = bytes.fromhex(fields[2]), bytes.fromhex(fields[3])
        want = reduce(dst, expand(src, pixel))
        count += 1
        if got != want:
            bad += 1
            if bad <= 10:
                print("mismatch", dst, src, fields[2], "got", fields[3], "want", want.hex())
    if bad == 0:
        print("ok", count)


main()
