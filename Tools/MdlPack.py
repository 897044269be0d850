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

The packed model file (stream 0, kind 2 or 5) is written from the same
description that MdlWrite.py takes (see its documentation), so that one
description gives both the download form and the unpacked form:

  packed_stream(desc)                        stream 0: chunks 3000-3009, and
                                             for kind 5 chunks 4003 and 4010
  read_packed(data)                          reads stream 0 back (chunks
                                             3000 and 3001 walked section by
                                             section and decoded)
  geometry_packed(geo), skeleton_packed(sk)  chunks 3000 and 3001

Further description keys of the packed form only: geometry "thresholds"
[f1, f2] (the error thresholds of the two reduced index lists), a geoset's
"pack_flags" (bit 1: no first reduced list, bit 2: no second, bit 5: the
marked geoset), "packed_cloth" (records of pack_cloth); skeleton
"sounds_narrow" (20-byte sound records), a sound's "sequence_id" and
"ordinal" (in place of those its sequence index gives); top-level
"unpacker_data" (hex, chunk 3006) and "string_version" (the version word of
the string chunks). The animation files (chunk 3005) are the description's
"model_names", which the unpacker writes back as chunk 4008.
A geoset of the packed form always has normals and no 4-byte component;
its bone index follows the model flag (geometry model_flags bit 0 through
section flags bit 0) or more than one group. The section bits of the
geometry's and the skeleton's flags words are derived from the lists
present and or-ed into the description's value: a description meant to
give both forms sets them itself (packed_geometry_flags, packed_skeleton_flags
give the values).

Usage:
  MdlPack.py check      round-trips random values through the encoders and
                        decoders, and a packed file through read_packed
                        (exit 1 on a difference)
  MdlPack.py write DESCRIPTION OUT
                        writes the packed stream 0 of a description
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




# ---- The packed model file -----------------------------------------------------

def _mdlwrite():
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    if here not in sys.path:
        sys.path.insert(0, here)
    import MdlWrite
    return MdlWrite


def _u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def packed_geometry_flags(geo):
    """The section flags word of chunk 3000 for a geometry description."""
    flags = geo.get("section_flags", 0)
    flags |= 0x01 if geo.get("model_flags", 0) & 1 else 0
    for key, bit in (("lights", 0x02), ("light_tracks", 0x40), ("geosets", 0x08), ("surfaces", 0x10),
                     ("streaks", 0x200), ("part_groups", 0x100), ("emitters", 0x04)):
        if geo.get(key):
            flags |= bit
    if "packed_cloth" in geo:
        flags |= 0x20
    if "lightning" in geo:
        flags |= 0x80
    return flags


def geoset_packed(g, model_flag):
    """One packed geoset of a geoset description."""
    verts = g["vertices"]
    nv = len(verts)
    nuv = g.get("tex_sets", 0)
    flags = g.get("pack_flags", 0) & 0x26
    if g.get("vector1"):
        flags |= 0x08
    if g.get("vector2"):
        flags |= 0x10
    if not g.get("normal") or g.get("component"):
        raise ValueError("a packed geoset has normals and no 4-byte component")
    sizes = g.get("groups", [len(g["bones"])] if g["bones"] else [])
    if bool(g.get("bone_index")) != bool(model_flag or len(sizes) > 1):
        raise ValueError("bone_index must follow the model flag or the group count")
    # Vertex counts of the groups: runs of the vertices' groups (in order).
    if any("group" in v for v in verts):
        runs = []
        for v in verts:
            grp = v.get("group", 0)
            while len(runs) <= grp:
                runs.append(0)
            if grp != len(runs) - 1:
                raise ValueError("vertex groups must be consecutive")
            runs[grp] += 1
    else:
        runs = list(g["groups"]) if "groups" in g else [nv]
    indices = g["lods"][0]
    out = bytearray()
    out += struct.pack("<8I", flags, g.get("material", 0), len(indices), nv, nuv, len(sizes), len(g["bones"]),
                       len(g.get("seams", [])))
    out += struct.pack("<%dH" % len(indices), *indices)
    out += b"".join(struct.pack("<3f", *v["position"]) for v in verts)
    out += pack_normals([v["normal"] for v in verts])
    if g.get("vector1"):
        out += pack_normals([v["vector1"] for v in verts])
    if g.get("vector2"):
        out += pack_normals([v["vector2"] for v in verts])
    coords = [verts[i]["uv"][s] for s in range(nuv) for i in range(nv)]
    data, a, b = encode_tex_coords(coords, nv, nuv) if nuv else (b"", 0, 0)
    out += struct.pack("<2H", a, b) + data
    out += struct.pack("<%dH" % len(runs), *runs)
    out += bytes(sizes) + bytes(g["bones"])
    out += b"".join(struct.pack("<3I", *t) for t in g.get("seams", []))
    return bytes(out)


def geometry_packed(geo):
    """Chunk 3000 of a geometry description."""
    mw = _mdlwrite()
    offsets = {}
    unpacked = mw.geometry_chunk(geo, offsets)

    def part(start, end):
        return unpacked[offsets[start]:offsets[end]]

    flags = packed_geometry_flags(geo)
    header = bytearray(unpacked[:48])
    header[8:12] = _u32(flags)
    header[40:48] = struct.pack("<2f", *geo.get("thresholds", [0.0, 0.0]))
    out = bytearray(header)
    if flags & 0x02:
        out += _u32(len(geo["lights"])) + part("lights", "light_tracks")
    if flags & 0x40:
        out += _u32(len(geo["light_tracks"])) + part("light_tracks", "materials")
    out += part("materials", "materials2") if header[24] else b""
    out += part("materials2", "cloth") if header[25] else b""
    if flags & 0x20:
        out += cloth_section(geo["packed_cloth"])
    if flags & 0x80:
        bolts = geo.get("lightning") or []
        out += _u32(len(bolts)) + _u32(sum(len(b.get("end_points", [])) for b in bolts))
        out += _u32(sum(len(b.get("shapes", [])) for b in bolts)) + part("lightning", "geosets")
    if flags & 0x08:
        out += _u32(len(geo["geosets"]))
        out += b"".join(geoset_packed(g, geo.get("model_flags", 0) & 1) for g in geo["geosets"])
    if flags & 0x10:
        out += _u32(len(geo["surfaces"])) + part("surfaces", "streaks")
    if flags & 0x200:
        out += _u32(len(geo["streaks"])) + _u32(len(geo.get("segments", []))) + part("streaks", "part_groups")
    if flags & 0x100:
        out += _u32(len(geo["part_groups"])) + part("part_groups", "emitters")
    if flags & 0x04:
        body = part("emitters", "end")
        em = geo["emitters"]
        out += _u32(len(body)) + _u32(len(em)) + _u32(sum(len(e.get("shapes", [])) for e in em))
        out += _u32(sum(len(e.get("keys", [])) for e in em)) + body
    return bytes(out)


SKELETON_SECTIONS = (("links", 0x08), ("bones", 0x10), ("event_keys", 0x100), ("track_set_f", 0x4000),
                     ("sounds", 0x200), ("track_set_a", 0x40), ("texture_anims", 0x20), ("track_set_c", 0x800),
                     ("track_set_d", 0x2000), ("track_set_e", 0x1000), ("spawns", 0x8000),
                     ("visibility", 0x80), ("track_set_b", 0x400))


def packed_skeleton_flags(sk):
    flags = sk.get("flags", 0)
    for key, bit in SKELETON_SECTIONS:
        if sk.get(key) or (key == "sounds" and sk.get("event_sounds")):
            flags |= bit
    return flags


def skeleton_packed(sk):
    """Chunk 3001 of a skeleton description (bones default to one empty bone,
    sequences to one empty sequence, as in MdlWrite)."""
    mw = _mdlwrite()
    offsets = {}
    unpacked = mw.skeleton_chunk(sk, offsets)

    def part(start, end):
        return unpacked[offsets[start]:offsets[end]]

    flags = packed_skeleton_flags(sk)
    header = bytearray(unpacked[:44])
    header[8:12] = _u32(flags)
    out = bytearray(header) + part("cylinders", "links")
    if flags & 0x08:
        out += _u32(len(sk["links"])) + part("links", "bones")
    bones = sk.get("bones", [{}])
    seqs = sk.get("sequences", [{}])
    if flags & 0x10:
        out += _u32(len(bones)) + struct.pack("<i", sk.get("root_bone", 0))
        for b in bones:
            t, r, s = b.get("translation", []), b.get("rotation", []), b.get("scale", [])
            out += struct.pack("<3fI3H", *b.get("position", [0, 0, 0]), b.get("flags", 0), len(t), len(r), len(s))
            out += encode_vector_keys([k for k, _ in t], [v for _, v in t])
            out += encode_rotation_keys([k for k, _ in r], [v for _, v in r])
            out += encode_vector_keys([k for k, _ in s], [v for _, v in s])
    if flags & 0x100:
        out += _u32(len(sk["event_keys"])) + part("event_keys", "sequences")
    for q in seqs:
        out += struct.pack("<IiiBBIi", q.get("id", 0), q.get("start", 0), q.get("end", 0), q.get("first_event", 0),
                           q.get("end_event", 0), q.get("extra", 0), q.get("loop", 0))
    if flags & 0x4000:
        out += _u32(len(sk["track_set_f"])) + part("track_set_f", "sounds")
    if flags & 0x200:
        sounds = sk.get("sounds", [])
        esounds = sk.get("event_sounds", [])
        narrow = sk.get("sounds_narrow", False)
        out += _u32(len(sounds) | (0 if narrow else 0x10000)) + _u32(len(esounds))
        ids = [q.get("id", 0) for q in seqs]
        for snd in sounds:
            n = snd.get("sequence", 0)
            if n < len(ids):
                sid, ordinal = ids[n], n - ids.index(ids[n])
            else:
                sid, ordinal = 0xD3BDF2C9, 0
            sid = snd.get("sequence_id", sid)
            ordinal = snd.get("ordinal", ordinal)
            out += struct.pack("<iI", snd.get("time", 0), sid)
            out += struct.pack("<B" if narrow else "<H", ordinal)
            out += struct.pack("<BI3h", snd.get("name", 0), snd.get("param", 0), *snd.get("position", [0, 0, 0]))
        out += unpacked[offsets["sounds"] + 4 * len(sounds) + 18 * len(sounds):offsets["texture_anims"]]
    if flags & 0x40:
        out += _u32(len(sk["track_set_a"])) + part("track_set_a", "track_set_b")
    if flags & 0x20:
        anims = sk["texture_anims"]
        out += _u32(len(anims)) + _u32(0)
        for a in anims:
            t, s = a.get("translation", []), a.get("scale", [])
            out += struct.pack("<3f2I2H", *a.get("offset", [0, 0, 0]), a.get("flags", 0), a.get("key", 0), len(t),
                               len(s))
            out += encode_vector_keys([k for k, _ in t], [v for _, v in t])
            out += encode_vector_keys([k for k, _ in s], [v for _, v in s])
    if flags & 0x800:
        out += _u32(len(sk["track_set_c"])) + part("track_set_c", "track_set_d")
    if flags & 0x2000:
        out += _u32(len(sk["track_set_d"])) + part("track_set_d", "track_set_e")
    if flags & 0x1000:
        out += _u32(len(sk["track_set_e"])) + part("track_set_e", "spawns")
    if flags & 0x8000:
        spawns = sk["spawns"]
        out += _u32(len(spawns)) + b"".join(struct.pack("<i", s.get("time", 0)) for s in spawns)
        out += bytes(s.get("kind", 0) for s in spawns) + bytes(s.get("name", 0) for s in spawns)
    if flags & 0x80:
        out += _u32(len(sk["visibility"])) + part("visibility", "event_keys")
    if flags & 0x400:
        out += _u32(len(sk["track_set_b"])) + part("track_set_b", "track_set_c")
    return bytes(out)


def _wide_names(names):
    return b"".join(n.encode("utf-16-le") + b"\0\0" for n in names)


def packed_stream(desc):
    """Stream 0 of a description: the packed chunk file."""
    mw = _mdlwrite()
    chunks = []
    if "geometry" in desc:
        chunks.append((3000, geometry_packed(desc["geometry"])))
    if "skeleton" in desc:
        chunks.append((3001, skeleton_packed(desc["skeleton"])))
    col = desc.get("collision", {})
    if "records" in col or "entries" in col:
        records = mw.collision_records(col)
        chunks.append((3002, _u32(2) + _u32(len(records)) + b"".join(records)))
    version = desc.get("string_version", 1)
    for cid, key in ((3003, "texture_names"), (3004, "sound_names"), (3008, "program_names"),
                     (3009, "spawn_names")):
        if key in desc:
            chunks.append((cid, _u32(version) + mw.string_table(desc[key])))
    if "model_names" in desc:
        names = desc["model_names"]
        chunks.append((3005, _u32(1) + _u32(len(names)) + _wide_names(names)))
    if "unpacker_data" in desc:
        chunks.append((3006, _u32(version) + bytes.fromhex(desc["unpacker_data"])))
    if "shapes" in col:
        data = bytearray(_u32(1) + _u32(len(col["shapes"])))
        for s in col["shapes"]:
            data += _u32(s["kind"]) + _u32(len(s["planes"])) + b"".join(struct.pack("<4f", *p) for p in s["planes"])
        chunks.append((3007, bytes(data)))
    if "image" in desc:
        chunks.append((4003, mw.image_chunk(bytes.fromhex(desc["image"]))))
    if "image2" in desc:
        chunks.append((4010, mw.image_chunk(bytes.fromhex(desc["image2"]))))
    return mw.riff(desc.get("kind", 2), chunks)


# ---- Reader of the packed file (the writer's check) -----------------------------

class _Walk:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("section runs past the chunk")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]


def _decode_runs(data, nv, nuv, a, b):
    lu = struct.unpack_from("<%dH" % a, data, 0)
    lv = struct.unpack_from("<%dH" % b, data, 2 * a)
    iu = struct.unpack_from("<%dh" % a, data, 2 * a + 2 * b)
    iv = struct.unpack_from("<%dh" % b, data, 4 * a + 2 * b)
    base = 4 * a + 4 * b

    def expand(lengths, wholes):
        out = []
        for n, w in zip(lengths, wholes):
            out += [w] * n
        return out

    wu, wv = expand(lu, iu), expand(lv, iv)
    coords = []
    for e in range(nv * nuv):
        fu, fv = struct.unpack_from("<2H", data, base + 4 * e)
        coords.append((wu[e] + fu * TEX_STEP, wv[e] + fv * TEX_STEP))
    return coords


def read_geometry(data):
    """Walks chunk 3000; returns {'flags', 'geosets': [{indices, positions,
    normals, uv (set by set), groups, values, bones, triples}]}. Raises
    ValueError when a section does not fit or bytes are left over."""
    w = _Walk(data)
    head = w.take(48)
    flags = struct.unpack_from("<I", head, 8)[0]
    a, b, c, d, e, f, g = head[24], head[25], struct.unpack_from("<H", head, 26)[0], head[28], head[29], \
        struct.unpack_from("<H", head, 30)[0], struct.unpack_from("<I", head, 32)[0]
    out = {"flags": flags, "geosets": []}
    if flags & 0x02:
        w.take(28 * w.u32())
    if flags & 0x40:
        for _ in range(w.u32()):
            rec = w.take(24)
            kw, kx, ky, kz = struct.unpack_from("<4I", rec, 8)
            w.take(7 * kw + 8 * (kx + ky + kz))
    if a:
        w.take(8 * a + 9 * d + (d if g else 0))
    if b:
        w.take(9 * b + e * (4 if g else 3) + 8 * c)
        for _ in range(c):
            while w.take(1) != b"\0":
                pass
        w.take(8 * f)
    if flags & 0x20:
        size = w.u32()
        w.u32()
        w.take(size)
    if flags & 0x80:
        na, nb, nc = w.u32(), w.u32(), w.u32()
        w.take(48 * na + 24 * nb + 16 * nc)
    if flags & 0x08:
        for _ in range(w.u32()):
            gflags, word1, ni, nv, nuv, ng, nc_, nr = struct.unpack("<8I", w.take(32))
            gs = {"flags": gflags, "material": word1 & 0xFFFF}
            gs["indices"] = list(struct.unpack("<%dH" % ni, w.take(2 * ni)))
            gs["positions"] = [struct.unpack_from("<3f", w.take(12)) for _ in range(nv)]
            gs["normals"] = [unpack_unit_vector(*struct.unpack("<2H", w.take(4))) for _ in range(nv)]
            for bit, key in ((0x08, "vector1"), (0x10, "vector2")):
                if gflags & bit:
                    gs[key] = [unpack_unit_vector(*struct.unpack("<2H", w.take(4))) for _ in range(nv)]
            ra, rb = w.u16(), w.u16()
            runs = w.take(4 * ra + 4 * rb + 4 * nv * nuv)
            gs["uv"] = _decode_runs(runs, nv, nuv, ra, rb) if nuv else []
            gs["groups"] = list(struct.unpack("<%dH" % ng, w.take(2 * ng)))
            gs["values"] = list(w.take(ng))
            gs["bones"] = list(w.take(nc_))
            gs["triples"] = [struct.unpack("<3I", w.take(12)) for _ in range(nr)]
            out["geosets"].append(gs)
    for bit, lead in ((0x10, 0), (0x400, 4)):
        if flags & bit:
            for _ in range(w.u32()):
                w.take(lead)
                ia, vb = w.u32(), w.u32()
                w.take(2 * ia + 12 * vb)
    if flags & 0x200:
        na, nb = w.u32(), w.u32()
        w.take(16 * na + 84 * nb)
    if flags & 0x100:
        for _ in range(w.u32()):
            w.take(8 * w.u32())
    if flags & 0x04:
        s = w.u32()
        w.take(12)
        w.take(s)
    if w.pos != len(data):
        raise ValueError("%d bytes after the geometry sections" % (len(data) - w.pos))
    return out


def read_skeleton(data):
    """Walks chunk 3001; returns {'sequences': [22-byte tuples], 'bones':
    [(times1, times2, times3)], 'sounds': count}; ValueError as above."""
    w = _Walk(data)
    head = w.take(44)
    flags, _, _, ncyl, nseq = struct.unpack_from("<5I", head, 8)
    out = {"flags": flags, "bones": [], "sounds": 0}
    w.take(16 * ncyl)
    if flags & 0x08:
        w.take(24 * w.u32())
    if flags & 0x10:
        n = w.u32()
        w.u32()
        for _ in range(n):
            k1, k2, k3 = struct.unpack_from("<3H", w.take(22), 16)
            t1, w.pos = decode_key_times(w.data, w.pos, k1)
            w.take(12 * k1)
            t2, w.pos = decode_key_times(w.data, w.pos, k2)
            for _ in range(3 * k2):
                _, w.pos = decode_signed(w.data, w.pos, 0)
            t3, w.pos = decode_key_times(w.data, w.pos, k3)
            w.take(12 * k3)
            out["bones"].append((t1, t2, t3))
    if flags & 0x100:
        w.take(5 * w.u32())
    out["sequences"] = [struct.unpack("<IiiBBIi", w.take(22)) for _ in range(nseq)]

    def counted(head, at, unit, nonzero=False):
        n = w.u32()
        if nonzero and n == 0:
            raise ValueError("an empty section that must not be")
        for _ in range(n):
            k = struct.unpack_from("<I", w.take(head), at)[0]
            w.take(unit * k)

    if flags & 0x4000:
        counted(16, 12, 4, True)
    if flags & 0x200:
        v, m = w.u32(), w.u32()
        out["sounds"] = v & 0xFFFF
        w.take((v & 0xFFFF) * (21 if v & 0x10000 else 20) + 12 * m)
    if flags & 0x40:
        counted(8, 4, 8)
    if flags & 0x20:
        n = w.u32()
        w.u32()
        for _ in range(n):
            k1, k2 = struct.unpack_from("<2H", w.take(24), 20)
            for k in (k1, k2):
                _, w.pos = decode_key_times(w.data, w.pos, k)
                w.take(12 * k)
    for bit, unit in ((0x800, 8), (0x2000, 5), (0x1000, 20)):
        if flags & bit:
            counted(8, 4, unit)
    if flags & 0x8000:
        w.take(6 * w.u32())
    if flags & 0x80:
        counted(12, 4, 4)
    if flags & 0x400:
        counted(8, 4, 8)
    if w.pos != len(data):
        raise ValueError("%d bytes after the skeleton sections" % (len(data) - w.pos))
    return out


def read_packed(data):
    """The chunks of a packed stream 0 ({id: bytes}) with 3000 and 3001 read."""
    if data[:4] != b"ffyv" or data[4] not in (2, 5):
        raise ValueError("not a packed model file")
    chunks, pos = {}, 5
    while pos < len(data):
        cid, size = struct.unpack_from("<II", data, pos)
        if pos + 8 + size > len(data):
            raise ValueError("chunk %d runs past the file" % cid)
        chunks[cid] = data[pos + 8:pos + 8 + size]
        pos += 8 + size
    out = {"chunks": chunks}
    if 3000 in chunks:
        out["geometry"] = read_geometry(chunks[3000])
    if 3001 in chunks:
        out["skeleton"] = read_skeleton(chunks[3001])
    return out


def _check_packed():
    """Writes a description with every geometry and skeleton section the
    writer knows and reads it back."""
    verts = [{"position": [float(i), 1.0, -2.0], "normal": [0.0, 0.6, -0.8], "vector1": [1.0, 0.0, 0.0],
              "uv": [[0.25 * i, -1.5 + i], [3.0, 0.5]]} for i in range(4)]
    desc = {"kind": 5, "image": "0102", "image2": "03", "texture_names": ["t"], "sound_names": ["s"],
            "model_names": ["\u0110\u0100"],
            "geometry": {"lights": [{"kind": 1}], "light_tracks": [{"light": 0, "color": [[0.0, b"abc"]]}],
                         "materials": [{"stages": [{}]}], "materials2": [{"constants": [{"name": "k"}]}],
                         "stages2": [{}], "value_pairs": [[1, 2]], "blit_ids": 1, "thresholds": [0.5, 0.0],
                         "geosets": [{"normal": True, "vector1": True, "tex_sets": 2, "vertices": verts,
                                      "lods": [[0, 1, 2, 2, 1, 3]], "groups": [1], "bones": [3],
                                      "seams": [[1, 2, 3]]}],
                         "surfaces": [{"indices": [0, 1, 2], "positions": [[0, 0, 0]] * 3}],
                         "part_groups": [[[1, 2]]]},
            "skeleton": {"bones": [{"translation": [[0, [1, 2, 3]], [70000, [4, 5, 6]]],
                                    "rotation": [[0, [0, 0, 0, 1]], [5, [0, 0, 0.6, 0.8]]]}],
                         "sequences": [{"id": 4, "start": 1, "end": 9, "loop": -1, "extra": 2}],
                         "event_keys": [{"time": 3}], "sounds": [{"sequence": 0, "time": 1}],
                         "links": [{"key": 1}], "track_set_a": [{"keys": [[0, 1], [1, 2]]}],
                         "visibility": [{"times": [0, 5]}], "spawns": [{"time": 2}]}}
    got = read_packed(packed_stream(desc))
    gs = got["geometry"]["geosets"][0]
    problems = []
    if gs["positions"] != [tuple(v["position"]) for v in verts]:
        problems.append("positions")
    for key in ("normal", "vector1"):
        back = gs[key + "s" if key == "normal" else key]
        if any(max(abs(x - y) for x, y in zip(v[key], b)) > 1e-4 for v, b in zip(verts, back)):
            problems.append(key)
    want_uv = [tuple(v["uv"][s]) for s in range(2) for v in verts]
    if any(max(abs(x - y) for x, y in zip(p, q)) > 2e-5 for p, q in zip(want_uv, gs["uv"])):
        problems.append("texture coordinates")
    if gs["indices"] != [0, 1, 2, 2, 1, 3] or gs["groups"] != [1] or gs["bones"] != [3] or gs["triples"] != [(1, 2, 3)]:
        problems.append("indices, groups, bones or triples")
    sk = got["skeleton"]
    if sk["bones"] != [([0, 70000], [0, 5], [])] or sk["sequences"] != [(4, 1, 9, 0, 0, 2, -1)] or sk["sounds"] != 1:
        problems.append("skeleton %s" % sk)
    if sorted(got["chunks"]) != [3000, 3001, 3003, 3004, 3005, 4003, 4010]:
        problems.append("chunks %s" % sorted(got["chunks"]))
    for p in problems:
        print("packed file differs:", p)
    return 1 if problems else 0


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
    if _check_packed():
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "check":
        sys.exit(check())
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        import json
        with open(sys.argv[2]) as f:
            data = packed_stream(json.load(f))
        with open(sys.argv[3], "wb") as f:
            f.write(data)
        sys.exit(0)
    print(__doc__)
    sys.exit(2)
