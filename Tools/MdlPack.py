#!/usr/bin/env python3
"""MdlPack: encoders of the compact codes of packed model files.

Written from the description of the packed format, independently of the C++
unpacker, so that each can check the other:

  encode_unsigned(value, previous, before)   one unsigned second-order delta
                                             code (1-5 bytes)
  encode_signed(value, previous)             one signed 16-bit delta (1-3 bytes)
  encode_key_times(times)                    a run of non-decreasing key times
  encode_vector_keys(times, vectors)         times, then 12 raw bytes a key
  quat_to_angle_codes(quat)                  (x, y, z, w) -> three 16-bit angles
  encode_rotation_keys(times, quats)         times, then the angle deltas
  pack_unit_vector(v)                        a unit vector -> (u0, u1)
  encode_tex_coords(coords, nv, nuv)         run-coded texture coordinates
                                             -> (bytes, A, B)
  pack_cloth(record)                         one packed cloth record
  cloth_section(records)                     the cloth section of the packed
                                             geometry chunk
  read_unpacked_cloth_section(data)          reads and checks the unpacked
                                             cloth section

Decoders of the same codes (decode_*) check the encoders ("check" command).
The chunk writers of the packed model file come later.

Usage:
  MdlPack.py check      round-trips random values through the encoders and
                        decoders (exit 1 on a difference)
"""
import math
import random
import struct
import sys

# The float32 constants of the decoder: nearest floats to 2 pi / 65535, pi,
# 2 / 65535, 2 / 32767 and 1 / 65535.


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


ANGLE_STEP = f32(2 * math.pi / 65535)
ANGLE_PI = f32(math.pi)
NORMAL_STEP0 = f32(2 / 65535)
NORMAL_STEP1 = f32(2 / 32767)
TEX_STEP = f32(1 / 65535)

M32 = 0xFFFFFFFF


# ---- Unsigned second-order delta code ----------------------------------------

def encode_unsigned(value, previous, before):
    """The code of value given the two values before it (value >= previous)."""
    if not (0 <= value <= M32 and value >= previous):
        raise ValueError("value %d below previous %d" % (value, previous))
    prediction = (previous + (previous - before)) & M32
    diff = (value - prediction) & M32
    if diff <= 0x7FFFFFFF:
        add, magnitude = True, diff
    else:
        add, magnitude = False, (prediction - value) & M32
    out = bytearray()
    first = (magnitude & 0x3F) | (0x40 if add else 0)
    rest = magnitude >> 6
    if rest == 0:
        out.append(first)
        return bytes(out)
    out.append(first | 0x80)
    for _ in range(3):
        group = rest & 0x7F
        rest >>= 7
        if rest == 0:
            out.append(group)
            return bytes(out)
        out.append(group | 0x80)
    if rest >= 32:
        raise ValueError("magnitude too large")
    out.append(rest)
    return bytes(out)


def decode_unsigned(data, pos, previous, before):
    """(value, new pos); raises ValueError on malformed input."""
    if pos >= len(data):
        raise ValueError("no byte")
    b = data[pos]
    pos += 1
    add = bool(b & 0x40)
    magnitude = b & 0x3F
    shift = 6
    for _ in range(3):
        if not b & 0x80:
            break
        if pos >= len(data):
            raise ValueError("truncated")
        b = data[pos]
        pos += 1
        magnitude |= (b & 0x7F) << shift
        shift += 7
    else:
        if b & 0x80:
            if pos >= len(data):
                raise ValueError("truncated")
            b = data[pos]
            pos += 1
            if b >= 32:
                raise ValueError("byte 4 too large")
            magnitude |= b << 27
    prediction = (previous + (previous - before)) & M32
    value = (prediction + magnitude if add else prediction - magnitude) & M32
    if value < previous or (not add and magnitude > prediction):
        raise ValueError("went backwards")
    return value, pos


# ---- Signed 16-bit delta code ------------------------------------------------

def encode_signed(value, previous):
    """The code taking previous to value (both 0-65535), shortest form."""
    up = (value - previous) & 0xFFFF
    down = (previous - value) & 0xFFFF
    subtract, magnitude = (False, up) if up <= down else (True, down)
    first = (magnitude & 0x3F) | (0x40 if subtract else 0)
    if magnitude < 0x40:
        return bytes([first])
    second = (magnitude >> 6) & 0x7F
    if magnitude < 0x2000:
        return bytes([first | 0x80, second])
    return bytes([first | 0x80, second | 0x80, magnitude >> 13])


def decode_signed(data, pos, previous):
    if pos >= len(data):
        raise ValueError("no byte")
    b = data[pos]
    pos += 1
    subtract = bool(b & 0x40)
    magnitude = b & 0x3F
    if b & 0x80:
        if pos >= len(data):
            raise ValueError("truncated")
        b = data[pos]
        pos += 1
        magnitude |= (b & 0x7F) << 6
        if b & 0x80:
            if pos >= len(data):
                raise ValueError("truncated")
            b = data[pos]
            pos += 1
            if b & ~7:
                raise ValueError("bad byte 2")
            magnitude |= b << 13
    return ((previous - magnitude) if subtract else (previous + magnitude)) & 0xFFFF, pos


# ---- Keys ---------------------------------------------------------------------

def encode_key_times(times):
    out = bytearray()
    previous = before = 0
    for t in times:
        out += encode_unsigned(t, previous, before)
        before, previous = previous, t
    return bytes(out)


def decode_key_times(data, pos, n):
    times = []
    previous = before = 0
    for _ in range(n):
        value, pos = decode_unsigned(data, pos, previous, before)
        times.append(value)
        before, previous = previous, value
    return times, pos


def encode_vector_keys(times, vectors):
    out = bytearray(encode_key_times(times))
    for v in vectors:
        out += struct.pack("<3f", *v)
    return bytes(out)


def angle_code(radians):
    """The 16-bit code whose decoded angle (code x step - pi) is nearest."""
    return max(0, min(65535, int(round((radians + ANGLE_PI) / ANGLE_STEP))))


def quat_to_angle_codes(quat):
    """Angles (X, Y, Z) of a unit quaternion (x, y, z, w).

    The decoder builds the row-vector matrix RX(x) RY(y) RZ(z), which is the
    transpose of the column-vector rotation Rz(z) Ry(y) Rx(x); the
    quaternion is that rotation's. So with R the column-vector matrix of
    quat: R[2][0] = -sin y, R[2][1] / R[2][2] = tan x, R[1][0] / R[0][0] = tan z.
    """
    x, y, z, w = quat
    n = math.sqrt(x * x + y * y + z * z + w * w)
    x, y, z, w = x / n, y / n, z / n, w / n
    r00 = 1 - 2 * (y * y + z * z)
    r10 = 2 * (x * y + z * w)
    r20 = 2 * (x * z - y * w)
    r21 = 2 * (y * z + x * w)
    r22 = 1 - 2 * (x * x + y * y)
    ay = math.asin(max(-1.0, min(1.0, -r20)))
    if abs(r20) < 0.999999:
        ax = math.atan2(r21, r22)
        az = math.atan2(r10, r00)
    else:
        # Gimbal lock: put the whole turn about x.
        r11 = 1 - 2 * (x * x + z * z)
        r12 = 2 * (y * z - x * w)
        ax = math.atan2(-r12, r11)
        az = 0.0
    return angle_code(ax), angle_code(ay), angle_code(az)


def encode_rotation_keys(times, quats):
    """Times, then per key the three angle codes as deltas from the key before."""
    out = bytearray(encode_key_times(times))
    previous = [0, 0, 0]
    for q in quats:
        codes = quat_to_angle_codes(q)
        for a in range(3):
            out += encode_signed(codes[a], previous[a])
        previous = list(codes)
    return bytes(out)


def angle_from_code(code):
    return code * ANGLE_STEP - ANGLE_PI


# ---- Packed unit vectors -------------------------------------------------------

def pack_unit_vector(v):
    x, y, z = v
    u0 = max(0, min(65535, int(round((x + 1) / NORMAL_STEP0))))
    u1 = max(0, min(32767, int(round((y + 1) / NORMAL_STEP1))))
    if z < 0:
        u1 |= 0x8000
    return u0, u1


def unpack_unit_vector(u0, u1):
    x = u0 * NORMAL_STEP0 - 1
    y = (u1 & 0x7FFF) * NORMAL_STEP1 - 1
    d = min(1.0, x * x + y * y)
    z = math.sqrt(1 - d)
    return x, y, -z if u1 & 0x8000 else z


def pack_normals(vectors):
    return b"".join(struct.pack("<2H", *pack_unit_vector(v)) for v in vectors)


# ---- Texture coordinates ---------------------------------------------------------

def encode_tex_coords(coords, nv, nuv):
    """coords: nv x nuv (u, v) pairs, set by set. The integer part of each
    coordinate is its floor (an int16); the fraction is coded in 1/65535
    steps. Equal integer parts in a row form one run (at most 65535 long).
    Returns (bytes, A, B): A u runs, B v runs."""
    if len(coords) != nv * nuv:
        raise ValueError("need nv x nuv coordinates")

    def split(value):
        whole = math.floor(value)
        fraction = int(round((value - whole) / TEX_STEP))
        if fraction > 65535:
            whole, fraction = whole + 1, 0
        if not -32768 <= whole <= 32767:
            raise ValueError("coordinate out of range")
        return whole, fraction

    def runs(wholes):
        lengths, values = [], []
        for w in wholes:
            if values and values[-1] == w and lengths[-1] < 65535:
                lengths[-1] += 1
            else:
                values.append(w)
                lengths.append(1)
        return lengths, values

    us = [split(c[0]) for c in coords]
    vs = [split(c[1]) for c in coords]
    lu, iu = runs([w for w, _ in us])
    lv, iv = runs([w for w, _ in vs])
    out = bytearray()
    out += struct.pack("<%dH" % len(lu), *lu)
    out += struct.pack("<%dH" % len(lv), *lv)
    out += struct.pack("<%dh" % len(iu), *iu)
    out += struct.pack("<%dh" % len(iv), *iv)
    for (_, fu), (_, fv) in zip(us, vs):
        out += struct.pack("<2H", fu, fv)
    return bytes(out), len(lu), len(lv)


# ---- Cloth records ---------------------------------------------------------------

CLOTH_FLAG_NO_REDUCED = 0x02
CLOTH_FLAG_ALL_WORDS = 0x40


def pack_cloth(rec):
    """One packed cloth record from a dict:
    a, b: lists of uint32; copied0 (uint32), flags (byte), copied1 (uint32),
    copied2 (byte), bending (byte), sets (texture sets s), locked (count),
    words: uint32 per vertex (flags bit 6) or per locked vertex,
    vertices: [(x, y, z, [(u, v)] * s)], indices: uint16 list,
    c: list of 36-byte records, d: [(vertex, value)]."""
    s = rec["sets"]
    nv = len(rec["vertices"])
    word_count = nv if rec["flags"] & CLOTH_FLAG_ALL_WORDS else rec["locked"]
    if len(rec["words"]) != word_count:
        raise ValueError("word table of %d entries, %d expected" % (len(rec["words"]), word_count))
    out = bytearray(struct.pack("<IIIBIBBBHIHBH", len(rec["a"]), len(rec["b"]), rec.get("copied0", 0),
                                rec["flags"], rec.get("copied1", 0), rec.get("copied2", 0), rec["bending"], s,
                                nv, len(rec["indices"]), rec["locked"], len(rec["c"]), len(rec["d"])))
    assert len(out) == 31
    out += struct.pack("<%dI" % len(rec["a"]), *rec["a"])
    out += struct.pack("<%dI" % len(rec["b"]), *rec["b"])
    out += struct.pack("<%dI" % len(rec["words"]), *rec["words"])
    for x, y, z, uvs in rec["vertices"]:
        out += struct.pack("<3f", x, y, z)
        for u, v in uvs[:s]:
            out += struct.pack("<2f", u, v)
    out += struct.pack("<%dH" % len(rec["indices"]), *rec["indices"])
    for c in rec["c"]:
        if len(c) != 36:
            raise ValueError("C records are 36 bytes")
        out += c
    for vertex, value in rec["d"]:
        out += struct.pack("<HB", vertex, value)
    return bytes(out)


def cloth_section(records):
    """The cloth section of the packed geometry chunk: packed size S, count,
    then the S bytes of records."""
    body = b"".join(pack_cloth(r) for r in records)
    return struct.pack("<II", len(body), len(records)) + body


def read_unpacked_cloth_section(data):
    """Reads the unpacked cloth section (uint32 size of what follows the
    8-byte head, uint32 count, records) and checks that every record's counts
    fit and the records fill the section exactly. Returns the records as
    dicts; raises ValueError on a bad layout."""
    if len(data) < 8:
        raise ValueError("short head")
    size, count = struct.unpack_from("<II", data, 0)
    if size != len(data) - 8:
        raise ValueError("section size %d, %d bytes follow" % (size, len(data) - 8))
    pos = 8
    records = []
    for _ in range(count):
        if pos + 46 > len(data):
            raise ValueError("record head past the end")
        (a, b, copied0, flags, copied1, copied2, bending, s, nv, ni, locked, c, weights, f, g, reduced_nv,
         reduced_ni) = struct.unpack_from("<IIIBIBBBHIIIHHHHI", data, pos)
        pos += 46
        vsize = 12 + 8 * s
        words = nv if flags & CLOTH_FLAG_ALL_WORDS else locked
        if locked > nv or ni % 3 or reduced_ni % 3 or reduced_nv > nv:
            raise ValueError("inconsistent counts")
        if weights not in (0, nv - locked):
            raise ValueError("weight count %d" % weights)
        hidden = nv - reduced_nv if not flags & CLOTH_FLAG_NO_REDUCED else 0
        if flags & CLOTH_FLAG_NO_REDUCED and (g or reduced_ni):
            raise ValueError("reduced data without a reduced mesh")
        layout = [("a", 4 * a), ("b", 4 * b), ("words", 4 * words), ("vertices", vsize * nv),
                  ("indices", 2 * ni), ("c", 36 * c), ("weights", 4 * weights), ("full", 4 * f),
                  ("full_rest", 4 * f), ("reduced", 4 * g), ("reduced_rest", 4 * g),
                  ("reduced_indices", 2 * reduced_ni), ("bind_weights", 12 * hidden),
                  ("bind_triangles", 6 * hidden)]
        rec = {"flags": flags, "bending": bending, "sets": s, "nv": nv, "ni": ni, "locked": locked,
               "reduced_nv": reduced_nv, "reduced_ni": reduced_ni, "f": f, "g": g, "hidden": hidden,
               "copied": (copied0, copied1, copied2)}
        for name, n in layout:
            if pos + n > len(data):
                raise ValueError("%s past the end" % name)
            rec[name] = data[pos:pos + n]
            pos += n
        indices = struct.unpack("<%dH" % ni, rec["indices"])
        if any(i >= nv for i in indices):
            raise ValueError("index past the vertices")
        reduced = struct.unpack("<%dH" % reduced_ni, rec["reduced_indices"])
        if any(i >= reduced_nv for i in reduced):
            raise ValueError("reduced index past the reduced vertices")
        for name, n in (("full", f), ("reduced", g)):
            pairs = struct.unpack("<%dH" % (2 * n), rec[name])
            rests = struct.unpack("<%df" % n, rec[name + "_rest"])
            for k in range(n):
                i, j = pairs[2 * k], pairs[2 * k + 1]
                if not i < j < nv or (i < locked and j < locked):
                    raise ValueError("bad constraint (%d, %d)" % (i, j))
                if not (rests[k] > 0 and math.isfinite(rests[k])):
                    raise ValueError("bad rest length")
        records.append(rec)
    if pos != len(data):
        raise ValueError("%d bytes after the records" % (len(data) - pos))
    return records


# ---- Self check ---------------------------------------------------------------------

def check(seed=1):
    rng = random.Random(seed)
    for _ in range(2000):
        n = rng.randint(0, 12)
        times = sorted(rng.randint(0, 1 << rng.choice([8, 20, 32]) - 1) for _ in range(n))
        data = encode_key_times(times)
        got, pos = decode_key_times(data, 0, n)
        if got != times or pos != len(data):
            print("key times differ", times, got)
            return 1
        previous = rng.randint(0, 65535)
        value = rng.randint(0, 65535)
        got, pos = decode_signed(encode_signed(value, previous), 0, previous)
        if got != value:
            print("signed code differs", value, previous, got)
            return 1
        v = [rng.gauss(0, 1) for _ in range(3)]
        norm = math.sqrt(sum(c * c for c in v)) or 1
        v = [c / norm for c in v]
        back = unpack_unit_vector(*pack_unit_vector(v))
        if max(abs(a - b) for a, b in zip(v, back)) > 0.02:
            print("unit vector differs", v, back)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "check":
        sys.exit(check())
    print(__doc__)
    sys.exit(2)
