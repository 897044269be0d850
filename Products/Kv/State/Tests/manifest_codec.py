#!/usr/bin/env python3
"""Reference codec of the download manifests' delta format, and checks of the
manifest cache file, written from the format's description alone.

A manifest phase (little-endian): u16 count (0: no ids; otherwise it only
sizes the list); u32 first id; then one code per further id: a byte b below
254 adds b + 1 to the previous id, 254 and a u16 v adds v + 255, 255 and a
u32 v adds v (modulo 2**32). An empty buffer holds no ids; a buffer of one
byte, a count with fewer than 6 bytes, or a 254/255 without its bytes is cut
short.

Commands (output one case a line):
  cases N SEED   N random id lists: "<hex of the encoding> <ids...>", then
                 for each a random cut of it: "<hex> <ids...>" or "<hex> cut"
  cache          reads a cache file image (hex) on stdin and checks it
  write KIND AGE_HOURS NOW_FILETIME   writes a cache image (hex) to stdout:
                 map m has manifest id 1000 + m and its bit set for the maps
                 below 100; AGE_HOURS before NOW_FILETIME; KIND 'good',
                 'kind3', 'shortbits', 'maps876', 'nochunk2' or 'cut'
"""
import random
import struct
import sys


def encode(ids):
    if not ids:
        return b""
    out = bytearray(struct.pack("<HI", min(len(ids), 0xFFFF), ids[0]))
    for prev, cur in zip(ids, ids[1:]):
        d = (cur - prev) % 2**32
        if 1 <= d <= 254:
            out.append(d - 1)
        elif 255 <= d <= 255 + 0xFFFF:
            out += struct.pack("<BH", 254, d - 255)
        else:
            out += struct.pack("<BI", 255, d)
    return bytes(out)


def decode(data):
    """The ids, or None for a buffer cut short."""
    if len(data) == 0:
        return []
    if len(data) < 2:
        return None
    (count,) = struct.unpack_from("<H", data, 0)
    if count == 0:
        return []
    if len(data) < 6:
        return None
    (cur,) = struct.unpack_from("<I", data, 2)
    ids = [cur]
    at = 6
    while at < len(data):
        b = data[at]
        at += 1
        if b < 254:
            cur = (cur + b + 1) % 2**32
        elif b == 254:
            if len(data) - at < 2:
                return None
            cur = (cur + struct.unpack_from("<H", data, at)[0] + 255) % 2**32
            at += 2
        else:
            if len(data) - at < 4:
                return None
            cur = (cur + struct.unpack_from("<I", data, at)[0]) % 2**32
            at += 4
        ids.append(cur)
    return ids


def random_ids(rng):
    n = rng.choice([1, 1, 2, 3, rng.randrange(1, 40), rng.randrange(1, 600)])
    ids = [rng.randrange(2**32)]
    for _ in range(n - 1):
        kind = rng.randrange(5)
        if kind == 0:
            d = rng.randrange(1, 255)          # one byte
        elif kind == 1:
            d = rng.choice([254, 255, 256, 255 + 0xFFFF, 256 + 0xFFFF])   # the edges
        elif kind == 2:
            d = rng.randrange(255, 255 + 0x10000)
        elif kind == 3:
            d = rng.randrange(2**32)           # wraps past 2**32
        else:
            d = 0                              # the same id again
        ids.append((ids[-1] + d) % 2**32)
    return ids


def cases(n, seed):
    rng = random.Random(seed)
    for _ in range(n):
        ids = random_ids(rng)
        data = encode(ids)
        assert decode(data) == ids
        print(data.hex(), " ".join(map(str, ids)))
        cut = data[: rng.randrange(0, len(data))]
        got = decode(cut)
        print(cut.hex() or "-", "cut" if got is None else " ".join(map(str, got)))


MAPS = 877


def chunks(image):
    assert image[:4] == b"ffyv", image[:4]
    kind = image[4]
    out = {}
    at = 5
    while at < len(image):
        cid, size = struct.unpack_from("<II", image, at)
        at += 8
        out[cid] = image[at : at + size]
        assert len(out[cid]) == size
        at += size
    return kind, out


def check_cache(image):
    kind, c = chunks(image)
    assert kind == 4, kind
    assert sorted(c) == [0, 1, 2], sorted(c)
    assert [len(c[0]), len(c[1]), len(c[2])] == [12, 112, 3508]
    low, high, maps = struct.unpack("<III", c[0])
    assert maps == MAPS, maps
    ids = struct.unpack("<%dI" % MAPS, c[2])
    known = [m for m in range(MAPS) if (c[1][m >> 3] >> (m & 7)) & 1]
    print("time", low | high << 32)
    print("known", " ".join("%d:%d" % (m, ids[m]) for m in known))


def write_cache(kind, age_hours, now):
    stamp = now - int(age_hours * 3600 * 10**7)
    ids = [1000 + m for m in range(MAPS)]
    bits = bytearray(112)
    for m in range(100):
        bits[m >> 3] |= 1 << (m & 7)
    head = struct.pack("<III", stamp & 0xFFFFFFFF, stamp >> 32, 876 if kind == "maps876" else MAPS)
    parts = [(0, head), (1, bytes(bits[:111] if kind == "shortbits" else bits))]
    if kind != "nochunk2":
        parts.append((2, struct.pack("<%dI" % MAPS, *ids)))
    image = b"ffyv" + bytes([3 if kind == "kind3" else 4])
    for cid, data in parts:
        image += struct.pack("<II", cid, len(data)) + data
    if kind == "cut":
        image = image[:-10]
    print(image.hex())


if __name__ == "__main__":
    assert decode(bytes.fromhex("02000500000000fe0100")) == [5, 6, 262]
    assert decode(bytes.fromhex("00000500000001")) == []
    assert decode(b"\x01") is None
    if sys.argv[1] == "cases":
        cases(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "cache":
        check_cache(bytes.fromhex(sys.stdin.read().strip()))
    elif sys.argv[1] == "write":
        write_cache(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]))
