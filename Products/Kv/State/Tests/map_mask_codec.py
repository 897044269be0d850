#!/usr/bin/python3
"""Reference codec of the map-mask blob, written from its description alone.

The mask is width x height bits, row-major (bit number x + y * width),
packed from the least significant bit of each 32-bit word. The blob holds one
band per 16 rows: a little-endian u16 byte length, then that many bytes of
runs. Runs alternate between 0 and 1, starting with 0; a run length is the
sum of bytes up to and including the first byte that is not 255, and every
run after the first of a band adds 1. A band's bits start at word
width * band / 2; bits past the band and a final partial word are dropped.

  map_mask_codec.py fixtures SEED COUNT
prints COUNT lines "width height blob-hex mask-hex" (mask words as
little-endian bytes): random masks encoded here, then some damaged blobs,
each with the mask this decoder makes of it.
"""
import random
import struct
import sys


def band_bits(words, width, band):
    start = width * 16 * band
    return [(words[(start + i) // 32] >> ((start + i) % 32)) & 1 for i in range(width * 16)]


def encode_number(n):
    return bytes([255] * (n // 255) + [n % 255])


def encode(width, height, words):
    out = bytearray()
    for band in range(height // 16):
        bits = band_bits(words, width, band)
        runs, value, length = [], 0, 0
        for bit in bits:
            if bit == value:
                length += 1
            else:
                runs.append(length)
                value, length = bit, 1
        runs.append(length)
        data = bytearray(encode_number(runs[0]))
        for r in runs[1:]:
            data += encode_number(r - 1)
        if len(data) > 0xFFFF:
            raise ValueError('band too long for its length field')
        out += struct.pack('<H', len(data)) + data
    return bytes(out)


def decode(width, height, blob):
    words = [0] * (width * height // 32)
    if len(blob) <= 1:
        return words
    at = 0
    for band in range(height // 16):
        if len(blob) - at < 2:
            break
        (length,) = struct.unpack_from('<H', blob, at)
        at += 2
        data = blob[at:at + length]
        at += len(data)
        out_first, out_count = width * band // 2, width // 2
        bits = []
        value, first, i = 0, True, 0
        while i < len(data):
            run = 0 if first else 1
            while i < len(data):
                b = data[i]
                i += 1
                run += b
                if b != 255:
                    break
            bits.extend([value] * min(run, out_count * 32 - len(bits) + 1))
            value ^= 1
            first = False
        bits = bits[:out_count * 32]
        for w in range(len(bits) // 32):  # a final partial word is dropped
            word = 0
            for k in range(32):
                word |= bits[w * 32 + k] << k
            words[out_first + w] = word
    return words


def random_mask(rng, width, height):
    n = width * height
    style = rng.randrange(4)
    bits = []
    if style == 0:
        bits = [rng.randrange(2) for _ in range(n)]
    elif style == 1:
        value = rng.randrange(2)
        while len(bits) < n:
            bits.extend([value] * rng.choice([1, 2, 254, 255, 256, 510, 600, rng.randrange(1, 2000)]))
            value ^= 1
        bits = bits[:n]
    elif style == 2:
        bits = [0] * n
    else:
        bits = [1] * n
    words = [0] * (n // 32)
    for i, b in enumerate(bits):
        words[i // 32] |= b << (i % 32)
    return words


def line(width, height, blob, words):
    mask = b''.join(struct.pack('<I', w) for w in words)
    return '%d %d %s %s' % (width, height, blob.hex() or '-', mask.hex() or '-')


def fixtures(seed, count):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        width = 32 * rng.randrange(1, 9)
        height = rng.choice([16, 32, 48, 64, 17, 40, rng.randrange(1, 100)])
        words = random_mask(rng, width, height)
        blob = encode(width, height, words)
        decoded = decode(width, height, blob)
        # Rows below the last whole band are not in the blob: zero.
        whole = width * (height // 16) * 16 // 32
        assert decoded[:whole] == words[:whole] and not any(decoded[whole:]), 'round trip'
        out.append(line(width, height, blob, decoded))
    # Damaged blobs: cut short, bands running over, lengths past the end.
    for _ in range(count // 4):
        width = 32 * rng.randrange(1, 5)
        height = 16 * rng.randrange(1, 4)
        blob = bytearray(encode(width, height, random_mask(rng, width, height)))
        kind = rng.randrange(3)
        if kind == 0 and len(blob) > 2:
            blob = blob[:rng.randrange(1, len(blob))]
        elif kind == 1:
            blob = bytearray(struct.pack('<H', 40) + bytes(rng.randrange(256) for _ in range(40))) * (height // 16)
        else:
            blob = bytearray(struct.pack('<H', 1000)) + bytes(rng.randrange(256) for _ in range(rng.randrange(60)))
        out.append(line(width, height, bytes(blob), decode(width, height, bytes(blob))))
    return out


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'fixtures':
        print('\n'.join(fixtures(int(sys.argv[2]), int(sys.argv[3]))))
    else:
        sys.exit(__doc__)
