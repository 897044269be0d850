#!/usr/bin/env python3
"""Writes map files (chunk files of kind 3) from a description.

A map file is the chunk file "ffyv", a kind byte, then chunks {u32 id,
u32 size, data}. A chunk id is (stage << 28) | type, plus 0x1000000 for the
type's dependencies list. Stage 1 is the stored form (what the download
carries as stream 0), stage 2 the unpacked form (stream 1) the client
loads. The writer makes both; the unpacked form is byte for byte what the
client's unpacking makes of the stored one, so tests compare with it.

Chunks written (types in the client's load order: 0 Header, 12 Map
Parameters, 14 Collision, 2 Terrain, 7 Mission, 8 Path, 9 Environment,
10 Locations, 15 Light):
    Header:      u32 0x39871124, u32 version (3)
    Parameters:  u32 0x5943EEEF, u8 2, rect 4 x f32, u32 flags, 4 x u32 keys
    Collision:   u32 0xFA9A8550, u8 0, u16 polygons, u16 vertices, per
                 polygon u8 n and n x {i32 x, i32 y, u8 flags} (both forms)
    Terrain:     Tools/TerrainChunk.py's stored and unpacked forms
    Zones:       Tools/ZonesChunk.py's stored and imported forms (the
                 coverage computed over the parameters' rectangle); the
                 ground-cover model names are the type's dependencies ("3")
    Props:       Tools/PropsChunk.py's stored form and client form (the
                 collision data of the model files described in "models",
                 read back from Tools/MdlWrite.py's collision stream; a
                 model not described has none); the model names are the
                 type's dependencies ("4")
    Path:        Tools/PathChunk.py's stage 1 and stage 2 (path maps from
                 walkable polygons, portals, prop index, obstacle grid over
                 the parameters' rectangle)
    Mission:     u32 0x40010020, u8 10, start 3 x f32, direction 3 x f32,
                 lists 0 and 1 (u16 n, n x {i32 x, i32 y, i8 angle, u32
                 value}), list 2 (u16 n, n x {f32 x, f32 y}) (both forms)
    Locations:   u32 0x090923F8, u32 0, sub-chunks 0 and 1 (u16 n and the
                 records), 255; stored: compact headers and 11-byte records
                 {f32 x, f32 y, u8 angle, u16 value}; unpacked: sized headers
                 and 16-byte records {f32 x, f32 y, f32 value x 65535/65536,
                 f32 angle x 2 pi/256}
    Environment: the same in both forms: u32 0x92991030, u16 format 16,
                 u16 variant; sub-chunks opened by an id byte: 0-7 the
                 tables (u16 n, entries of 10, 6, 19, 8, 2, 15 or 16 (variant
                 not 0), 57, 4 bytes), 8 the default record (8 x u16 group
                 references, u8 sun angle), 9 the volumes (u16 n, 8 x u16
                 references, f32 x, f32 y, u32 inner, u32 outer radius), 11
                 the tags (u16 n, u16 id, u16 record (0xFFFF the default),
                 u8 flags), 12 the polygons when any (u16 n, u8 points, u16
                 volume, points f32 x, f32 y), 255. Names are indices into
                 the type's dependency list (0xFFFF none).
    Light:       the same in both forms: u32 0x4554494C, u8 version 2, u16 n,
                 n x {i32 x, y, z, u32 near, u32 far, u8 r, g, b, u8
                 intensity code}
    CubeMap:     the same in both forms: u32 0x45425543, u32 2, u8 0, u16 n,
                 n x {u32 image size, f32 x, y, z, u32 flags, the image
                 (a DDS cube map)}, u8 255
    Shore:       Tools/ShoreChunk.py's version 3, the same in both forms;
                 texture indexes into the dependencies of type 16
    Sound:       Tools/SoundChunk.py's version 2, the same in both forms;
                 its names are the type's dependencies ("18")
    Water:       the same in both forms: empty (high reflection quality), or
                 u32 version (1) and u8 quality (non-zero high); its
                 dependencies ("6") are the 32 frame texture names
    VisData:     the same in both forms: u32 0x44534956, u32 version (0), f32
                 height margin, u32 data size n, then n bytes: a table of
                 w x h u32 offsets into the data (blocks of 3072 units over
                 the parameters' rectangle, rounded up; 0xFFFFFFFF none),
                 then per entry f32 base, f32 scale and its 256 cell bytes
                 run-length coded (a byte equal to the one before it is
                 followed by a count of further cells; the comparison
                 starts afresh after a count)
    Sight:       Tools/SightChunk.py's stored form (header and compact end);
                 unpacked, the client form of a map whose models have no
                 hulls: one empty root node
    Occluders:   Tools/OccludersChunk.py's chunk, the same in both forms
    PathEngine:  the given text as bytes, the same in both forms
    Dependencies (any type): u32 0x29939830, u8 1, UTF-16LE names each with a
                 zero terminator.

Description (JSON), every key optional:
    {"kind": 3, "header": true, "header_version": 3,
     "params": {"rect": [x0, y0, x1, y1], "flags": 0x03000000, "keys": [4]},
     "mission": {"start": [x, y, z], "direction": [x, y, z],
                 "lists": [[[x, y, angle, value], ...], [...], [[x, y], ...]]},
     "locations": [[[x, y, angle byte, value], ...], [...]],
     "collision": [[[x, y, flags], ...], ...],
     "terrain": {"sine": [width, height]} or a TerrainChunk.py description,
     "path": a PathChunk.py description,
     "props": {"props": [PropsChunk.py packed props], "keys": [[key, prop index], ...]},
     "models": {"model name": a Tools/MdlWrite.py description (its
                "collision" is what the props' client form reads)},
     "zones": {"defs": [...], "models": {...}, "zones": [...]} as
              ZonesChunk.stored takes them,
     "cubemaps": {"samples": [[x, y, z, flags, image hex], ...],
                  "end": true (false leaves out the end marker)},
     "environment": {"variant": 0,
                     "tables": {"clouds": [[opacity, fade, altitude, scale, drift, name], ...],
                                "post": [[v0, v1, v2, r, g, b], ...],
                                "fog": [[r, g, b, start, end, near, far], ...],
                                "sun": [[r, g, b, intensity, r2, g2, b2, intensity2], ...],
                                "names": [name, ...],
                                "sky": [[dome, tex0, tex1, tex2, sun tex, haze, scroll0, scroll1,
                                         sun size(, haze offset)], ...],
                                "water": [[kind, flags, level, 9 values, absorption, surface,
                                           surface tex, bump tex], ...],
                                "wind": [[yaw, pitch, gust, strength], ...]},
                     "default": {"refs": [8 indices], "angle": byte},
                     "volumes": [{"refs": [8], "centre": [x, y], "radii": [inner, outer]}, ...],
                     "tags": [[id, record, flags], ...],
                     "polygons": [[volume, [[x, y], ...]], ...],
                     "end": true}
         (stored values as the chunk holds them; a missing table is one
         entry of zeros without names; "end": false leaves the end marker out),
     "lights": [[x, y, z, near, far, r, g, b, code], ...], "light_version": 2,
     "shores": [ShoreChunk.py chains],
     "water": {} (empty body) or {"version": 1, "quality": 0 or 1, "short": false},
     "visdata": {"version": 0, "margin": 240.0,
                 "blocks": [[bx, by, base, scale, [256 cell bytes]], ...]},
     "sound": {"defaults": [first, second], "sources": [SoundChunk.py sources]}
              (name indexes into the dependencies of type 18, null none),
     "deps": {"<type>": ["name", ...]}}

"header": false leaves the Header chunk out (a broken map for tests).

As a module: Map(description).stored() / .unpacked() -> bytes, .chunks(stage)
-> [(id, bytes)] (to patch before riff(kind, chunks)), .model_shapes() -> the
described models' collision tables as PropsChunk.collision takes them;
environment_body(desc) / light_body(lights) -> bytes, read_environment(body)
/ read_lights(body) -> the description back (the reader checks);
read(data) -> {chunk id: bytes} (the reader check); unpacked_locations(),
key_salt(name) (the key words' salt of a map name).

As a program:
    MapWrite.py write DESCRIPTION.json STORED [UNPACKED]
    MapWrite.py read FILE      prints the chunk ids and sizes as JSON
Exit status 0 on success, 1 on a bad description or file, 2 on a bad
command line.
"""
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import MsChunk  # noqa: E402

DEPS = 0x1000000
KIND_CLIENT = 3
HEADER_MAGIC, HEADER_VERSION = 0x39871124, 3
PARAMS_MAGIC, MISSION_MAGIC = 0x5943EEEF, 0x40010020
LOC_MAGIC, COLL_MAGIC = 0x090923F8, 0xFA9A8550
PATH_SIGNATURE = 0x29939830
T_ZONES, T_PROPS = 3, 4
T_HEADER, T_TERRAIN, T_MISSION, T_PATH, T_LOCATIONS, T_PARAMS, T_COLLISION = 0, 2, 7, 8, 10, 12, 14
T_ENVIRONMENT, T_LIGHT = 9, 15
T_SHORE, T_SOUND = 16, 18
T_CUBEMAP, CUBE_MAGIC, CUBE_VERSION = 19, 0x45425543, 2
T_VISDATA, VIS_MAGIC = 20, 0x44534956
T_SIGHT, T_OCCLUDERS, T_PATHENGINE = 17, 21, 22
T_WATER = 6
ENV_MAGIC, ENV_FORMAT, LIGHT_MAGIC = 0x92991030, 16, 0x4554494C
# Table name, struct format of one entry (the sky's 16-byte form adds a byte).
ENV_TABLES = (('clouds', '<BBIBBH'), ('post', '<6B'), ('fog', '<3BIIii'), ('sun', '<8B'), ('names', '<H'),
              ('sky', '<BHHHHBHHB'), ('water', '<BIf9fIIHH'), ('wind', '<4B'))
CLIENT_ORDER = (0, 12, 4, 3, 14, 19, 2, 7, 6, 8, 9, 10, 15, 16, 17, 18, 20, 21, 22)
VALUE_SCALE = struct.unpack('<f', struct.pack('<f', 0.99998474))[0]
ANGLE_SCALE = struct.unpack('<f', struct.pack('<f', 0.024543693))[0]


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def chunk_id(stage, chunk_type, deps=False):
    return (stage << 28) | chunk_type | (DEPS if deps else 0)


class Present(bytes):
    """A chunk body that is written even when empty (the Water chunk's empty
    body means high reflection quality)."""


def riff(kind, chunks):
    out = bytearray(b'ffyv' + bytes([kind]))
    for cid, data in chunks:
        if data or isinstance(data, Present):
            out += struct.pack('<II', cid, len(data)) + data
    return bytes(out)


def read(data):
    """The reader check: {id: bytes}; raises ValueError on a bad image."""
    if len(data) < 5 or data[:4] != b'ffyv' or not 1 <= data[4] <= 8:
        raise ValueError('not a chunk file')
    chunks, pos = {}, 5
    while pos < len(data):
        if pos + 8 > len(data):
            raise ValueError('chunk head past the end')
        cid, size = struct.unpack_from('<II', data, pos)
        if pos + 8 + size > len(data):
            raise ValueError('chunk %#x past the end' % cid)
        chunks[cid] = data[pos + 8:pos + 8 + size]
        pos += 8 + size
    return chunks


def deps_body(names):
    out = bytearray(struct.pack('<IB', PATH_SIGNATURE, 1))
    for n in names:
        if not 1 <= len(n) <= 259:
            raise ValueError('dependency name of %d characters' % len(n))
        out += n.encode('utf-16-le') + b'\0\0'
    return bytes(out)


HASH_MIX = (0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
            0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F)


def str_hash_iw(s):
    """The run-time's case-insensitive string hash (a-z folded to A-Z)."""
    h, x, y = 0x325D1EAE, 0xE2C15C9D, 0x2170A28A
    for ch in s:
        c = ord(ch)
        if ord('a') <= c <= ord('z'):
            c -= 32
        x = ((x << 3) ^ c) & 0xFFFFFFFF
        y = (y + HASH_MIX[x & 15]) & 0xFFFFFFFF
        h ^= (y + x) & 0xFFFFFFFF
    return h


def key_salt(name):
    """What a map's key words are XORed with when it is loaded under name."""
    return (str_hash_iw(name) ^ (str_hash_iw(name[1:]) << 1)) & 0xFFFFFFFF


def _env_format(table, variant):
    name, fmt = ENV_TABLES[table]
    return fmt + 'B' if name == 'sky' and variant else fmt


def _env_empty_entry(name, variant):
    """An entry of zeros whose names are none (0xFFFF)."""
    none = 0xFFFF
    return {'clouds': [0, 0, 0, 0, 0, none], 'post': [0] * 6, 'fog': [0] * 7, 'sun': [0] * 8, 'names': [none],
            'sky': [0, none, none, none, none, 0, 0, 0, 0] + ([0] if variant else []),
            'water': [0, 0] + [0.0] * 10 + [0, 0, none, none], 'wind': [0] * 4}[name]


def environment_body(e):
    """The Environment chunk of an "environment" description."""
    variant = e.get('variant', 0)
    out = bytearray(struct.pack('<IHH', e.get('magic', ENV_MAGIC), e.get('format', ENV_FORMAT), variant))
    tables = e.get('tables', {})
    for i, (name, _) in enumerate(ENV_TABLES):
        fmt = _env_format(i, variant)
        entries = tables.get(name)
        if entries is None:
            entries = [_env_empty_entry(name, variant)]
        out += struct.pack('<BH', i, len(entries))
        for entry in entries:
            out += struct.pack(fmt, *entry)
    d = e.get('default', {})
    out += struct.pack('<B8HB', 8, *d.get('refs', [0] * 8), d.get('angle', 0))
    volumes = e.get('volumes', [])
    out += struct.pack('<BH', 9, len(volumes))
    for v in volumes:
        out += struct.pack('<8HffII', *v.get('refs', [0] * 8), *v['centre'], *v['radii'])
    tags = e.get('tags', [])
    out += struct.pack('<BH', 11, len(tags))
    for tag_id, record, flags in tags:
        out += struct.pack('<HHB', tag_id, record, flags)
    polygons = e.get('polygons')
    if polygons:
        out += struct.pack('<BH', 12, len(polygons))
        for volume, points in polygons:
            out += struct.pack('<BH', len(points), volume)
            for x, y in points:
                out += struct.pack('<ff', x, y)
    if e.get('end', True):
        out.append(255)
    return bytes(out)


def read_environment(body):
    """The reader check: the description of an Environment chunk body;
    raises ValueError on a bad body."""
    if len(body) < 8:
        raise ValueError('not an Environment chunk')
    magic, fmt_id, variant = struct.unpack_from('<IHH', body, 0)
    if magic != ENV_MAGIC or fmt_id != ENV_FORMAT:
        raise ValueError('not an Environment chunk')
    pos, e = 8, {'variant': variant, 'tables': {}}

    def take(fmt):
        nonlocal pos
        if pos + struct.calcsize(fmt) > len(body):
            raise ValueError('the chunk ends inside a record')
        values = struct.unpack_from(fmt, body, pos)
        pos += struct.calcsize(fmt)
        return values

    def sub(expected):
        (got,) = take('<B')
        if got != expected:
            raise ValueError('sub-chunk %d where %d belongs' % (got, expected))

    for i, (name, _) in enumerate(ENV_TABLES):
        sub(i)
        (n,) = take('<H')
        e['tables'][name] = [list(take(_env_format(i, variant))) for _ in range(n)]
    sub(8)
    values = take('<8HB')
    e['default'] = {'refs': list(values[:8]), 'angle': values[8]}
    sub(9)
    (n,) = take('<H')
    e['volumes'] = []
    for _ in range(n):
        v = take('<8HffII')
        e['volumes'].append({'refs': list(v[:8]), 'centre': [v[8], v[9]], 'radii': [v[10], v[11]]})
    sub(11)
    (n,) = take('<H')
    e['tags'] = [list(take('<HHB')) for _ in range(n)]
    (next_id,) = take('<B')
    if next_id == 12:
        (n,) = take('<H')
        e['polygons'] = []
        for _ in range(n):
            count, volume = take('<BH')
            e['polygons'].append([volume, [list(take('<ff')) for _ in range(count)]])
        (next_id,) = take('<B')
    if next_id != 255 or pos != len(body):
        raise ValueError('no end marker at the end')
    return e


def cubemap_body(c):
    samples = c.get('samples', [])
    out = struct.pack('<IIBH', CUBE_MAGIC, CUBE_VERSION, 0, len(samples))
    for x, y, z, flags, image in samples:
        data = bytes.fromhex(image)
        out += struct.pack('<I3fI', len(data), x, y, z, flags) + data
    return out + (b'\xff' if c.get('end', True) else b'')


def read_cubemaps(body):
    """The samples of a CubeMap body: [(x, y, z, flags, image bytes)]; the
    reader check of cubemap_body (raises ValueError)."""
    magic, version, sub, n = struct.unpack_from('<IIBH', body)
    if (magic, version, sub) != (CUBE_MAGIC, CUBE_VERSION, 0):
        raise ValueError('not a CubeMap body')
    pos, out = 11, []
    for _ in range(n):
        size, x, y, z, flags = struct.unpack_from('<I3fI', body, pos)
        pos += 20
        if pos + size > len(body):
            raise ValueError('a cube image runs past the body')
        out.append((x, y, z, flags, body[pos:pos + size]))
        pos += size
    if body[pos:] != b'\xff':
        raise ValueError('no end marker')
    return out


def vis_cells(cells):
    """The run-length code of 256 cell bytes."""
    if len(cells) != 256 or any(not 0 <= c <= 255 for c in cells):
        raise ValueError('a VisData block has 256 cell bytes')
    out, i = bytearray(), 0
    while i < 256:
        j = i
        while j < 256 and cells[j] == cells[i]:
            j += 1
        left = j - i
        while left > 0:
            if left == 1:
                out.append(cells[i])
                left = 0
            else:
                more = min(left - 2, 255)
                out += bytes([cells[i], cells[i], more])
                left -= 2 + more
        i = j
    return bytes(out)


def read_vis_cells(data, pos):
    """256 cell bytes decoded from data at pos, and the position after."""
    cells, previous = [], None
    while len(cells) < 256:
        if pos >= len(data):
            raise ValueError('a VisData cell stream ends early')
        b = data[pos]
        pos += 1
        cells.append(b)
        if b != previous:
            previous = b
            continue
        if pos >= len(data):
            raise ValueError('a VisData run has no count')
        cells += [b] * data[pos]
        pos += 1
        previous = None
        if len(cells) > 256:
            raise ValueError('a VisData cell stream gives more than 256 cells')
    return cells, pos


def vis_blocks(rect):
    return (int(math.ceil((rect[2] - rect[0]) / 3072.0)), int(math.ceil((rect[3] - rect[1]) / 3072.0)))


def visdata_body(v, rect):
    w, h = vis_blocks(rect)
    table = [0xFFFFFFFF] * (w * h)
    entries = bytearray()
    for bx, by, base, scale, cells in v.get('blocks', []):
        table[bx + w * by] = 4 * w * h + len(entries)
        entries += struct.pack('<ff', base, scale) + vis_cells(cells)
    data = struct.pack('<%dI' % (w * h), *table) + bytes(entries)
    return struct.pack('<IIfI', VIS_MAGIC, v.get('version', 0), v.get('margin', 240.0), len(data)) + data


def read_visdata(body, rect):
    """The description of a VisData body back (blocks in table order)."""
    magic, version, margin, n = struct.unpack_from('<IIfI', body, 0)
    if magic != VIS_MAGIC or len(body) != 16 + n:
        raise ValueError('not a VisData chunk')
    w, h = vis_blocks(rect)
    data = body[16:]
    blocks = []
    for k, offset in enumerate(struct.unpack_from('<%dI' % (w * h), data, 0)):
        if offset == 0xFFFFFFFF:
            continue
        base, scale = struct.unpack_from('<ff', data, offset)
        cells, _ = read_vis_cells(data, offset + 8)
        blocks.append([k % w, k // w, base, scale, cells])
    return {'version': version, 'margin': margin, 'blocks': blocks}


def water_body(w):
    """The Water chunk of a "water" description: empty without a quality,
    else u32 version and the quality byte (no byte with "short")."""
    if 'quality' not in w:
        return Present(b'')
    body = struct.pack('<I', w.get('version', 1))
    if not w.get('short', False):
        body += struct.pack('<B', w['quality'])
    return Present(body)


def read_water(body):
    """The reader check: {'quality': q} as the client reads it (an empty
    body high, version 1 with its byte, anything else low)."""
    if len(body) == 0:
        return {'quality': 1}
    if len(body) >= 5 and struct.unpack_from('<I', body)[0] == 1:
        return {'quality': 1 if body[4] else 0}
    return {'quality': 0}


def light_body(lights, version=2, magic=LIGHT_MAGIC):
    out = bytearray(struct.pack('<IBH', magic, version, len(lights)))
    for x, y, z, near, far, r, g, b, code in lights:
        out += struct.pack('<iiiII4B', x, y, z, near, far, r, g, b, code)
    return bytes(out)


def read_lights(body):
    """The reader check: [[x, y, z, near, far, r, g, b, code], ...]."""
    if len(body) < 7:
        raise ValueError('not a Light chunk')
    magic, version, n = struct.unpack_from('<IBH', body, 0)
    if magic != LIGHT_MAGIC or version != 2 or len(body) != 7 + 24 * n:
        raise ValueError('not a Light chunk')
    return [list(struct.unpack_from('<iiiII4B', body, 7 + 24 * i)) for i in range(n)]


class Map:
    def __init__(self, desc):
        self.desc = desc
        self.kind = desc.get('kind', KIND_CLIENT)

    def _header(self):
        return struct.pack('<II', HEADER_MAGIC, self.desc.get('header_version', HEADER_VERSION))

    def _params(self):
        p = self.desc.get('params')
        if p is None:
            return b''
        return struct.pack('<IB4fI4I', PARAMS_MAGIC, 2, *p['rect'], p.get('flags', 0x01000000),
                           *p.get('keys', [0, 0, 0, 0]))

    def _mission(self):
        m = self.desc.get('mission')
        if m is None:
            return b''
        out = bytearray(struct.pack('<IB3f3f', MISSION_MAGIC, 10, *m.get('start', [0, 0, 0]),
                                    *m.get('direction', [0, 1, 0])))
        lists = m.get('lists', [[], [], []])
        for i in (0, 1):
            out += struct.pack('<H', len(lists[i]))
            for x, y, angle, value in lists[i]:
                out += struct.pack('<iibI', x, y, angle, value)
        out += struct.pack('<H', len(lists[2]))
        for x, y in lists[2]:
            out += struct.pack('<ff', x, y)
        return bytes(out)

    def _locations(self, unpacked):
        locs = self.desc.get('locations')
        if locs is None:
            return b''
        w = MsChunk.Writer(MsChunk.SIZED if unpacked else MsChunk.COMPACT)
        w.append(struct.pack('<II', LOC_MAGIC, 0))
        for list_id, entries in enumerate(locs):
            pos = w.open(list_id)
            w.append(struct.pack('<H', len(entries)))
            for x, y, angle, value in entries:
                if unpacked:
                    w.append(struct.pack('<4f', x, y, f32(float(value) * VALUE_SCALE),
                                         f32(float(angle) * ANGLE_SCALE)))
                else:
                    w.append(struct.pack('<ffBH', x, y, angle, value))
            if unpacked:
                w.close(pos)
        w.chunk(MsChunk.END_ID)
        return bytes(w.data)

    def _collision(self):
        polys = self.desc.get('collision')
        if polys is None:
            return b''
        out = bytearray(struct.pack('<IBHH', COLL_MAGIC, 0, len(polys), sum(len(p) for p in polys)))
        for poly in polys:
            out.append(len(poly))
            for x, y, flags in poly:
                out += struct.pack('<iiB', x, y, flags)
        return bytes(out)

    def _terrain(self):
        t = self.desc.get('terrain')
        if t is None:
            return None
        import TerrainChunk
        if 'sine' in t:
            w, h = t['sine']
            return TerrainChunk.Terrain(w, h, TerrainChunk.sine_ridge(w, h))
        return TerrainChunk._from_desc(t)

    def model_shapes(self):
        """The collision tables of the described model files, as the
        client reads them from each file's collision stream."""
        import MdlWrite
        shapes = {}
        for name, model in self.desc.get('models', {}).items():
            streams = MdlWrite.build(model)
            if 11 not in streams:
                continue
            col = MdlWrite.read_collision(streams[11])
            shapes[name.lower()] = {'entries': [tuple(e) for e in col.get('entries', [])],
                                    'kinds': [tuple(k) for k in col.get('kinds', [])]}
        return shapes

    def _data(self, chunk_type, unpacked):
        if chunk_type == T_HEADER:
            return self._header() if self.desc.get('header', True) else b''
        if chunk_type == T_PARAMS:
            return self._params()
        if chunk_type == T_MISSION:
            return self._mission()
        if chunk_type == T_LOCATIONS:
            return self._locations(unpacked)
        if chunk_type == T_COLLISION:
            return self._collision()
        if chunk_type == T_PATH and 'path' in self.desc:
            import PathChunk
            rect = self.desc.get('params', {}).get('rect', [0, 0, 0, 0])
            p = PathChunk.Path(self.desc['path'], rect)
            return p.stage2() if unpacked else p.stage1()
        if chunk_type == T_PROPS and 'props' in self.desc:
            import PropsChunk
            pr = self.desc['props']
            if not unpacked:
                return PropsChunk.stored(pr['props'], pr.get('keys', []))
            names = self.desc.get('deps', {}).get(str(T_PROPS), [])
            body = PropsChunk.client(pr['props'], pr.get('keys', []), names, self.model_shapes())
            PropsChunk.read(body, 2)
            return body
        if chunk_type == T_ZONES and 'zones' in self.desc:
            import ZonesChunk
            z = self.desc['zones']
            if not unpacked:
                return ZonesChunk.stored(z['defs'], z['models'], z['zones'])
            rect = self.desc.get('params', {}).get('rect', [0, 0, 0, 0])
            body = ZonesChunk.imported(z['defs'], z['models'], z['zones'], rect)
            ZonesChunk.read(body, 2)
            return body
        if chunk_type == T_ENVIRONMENT and 'environment' in self.desc:
            return environment_body(self.desc['environment'])
        if chunk_type == T_LIGHT and 'lights' in self.desc:
            return light_body(self.desc['lights'], self.desc.get('light_version', 2))
        if chunk_type == T_SHORE and 'shores' in self.desc:
            import ShoreChunk
            body = ShoreChunk.write(self.desc['shores'])
            ShoreChunk.read(body)
            return body
        if chunk_type == T_SOUND and 'sound' in self.desc:
            import SoundChunk
            snd = self.desc['sound']
            body = SoundChunk.v2(snd.get('defaults', [None, None]), snd.get('sources', []))
            SoundChunk.read(body)
            return body
        if chunk_type == T_CUBEMAP and 'cubemaps' in self.desc:
            body = cubemap_body(self.desc['cubemaps'])
            if self.desc['cubemaps'].get('end', True):
                read_cubemaps(body)
            return body
        if chunk_type == T_VISDATA and 'visdata' in self.desc:
            rect = self.desc.get('params', {}).get('rect', [0, 0, 0, 0])
            body = visdata_body(self.desc['visdata'], rect)
            read_visdata(body, rect)
            return body
        if chunk_type == T_SIGHT and 'sight' in self.desc:
            import SightChunk
            sight = self.desc['sight']
            if not unpacked:
                return SightChunk.write_stored(sight.get('magic', SightChunk.MAGIC))
            # The unpacked form as a map without model hulls makes it (the
            # writer's maps name model files nobody has): one empty root
            # splitting the parameters' rectangle at its centre on x.
            rect = self.desc.get('params', {}).get('rect', [0, 0, 0, 0])
            root = {'split': f32((rect[0] + rect[2]) / 2), 'items': [], 'lower': None, 'upper': None}
            body = SightChunk.write(root, [], [])
            SightChunk.read(body)
            return body
        if chunk_type == T_OCCLUDERS and 'occluders' in self.desc:
            import OccludersChunk
            body = OccludersChunk.write([(v, [tuple(p) for p in pts]) for v, pts in self.desc['occluders']])
            OccludersChunk.read(body)
            return body
        if chunk_type == T_PATHENGINE and 'pathengine' in self.desc:
            return self.desc['pathengine'].encode()
        if chunk_type == T_WATER and 'water' in self.desc:
            body = water_body(self.desc['water'])
            read_water(body)
            return body
        if chunk_type == T_TERRAIN:
            t = self._terrain()
            return b'' if t is None else (t.unpacked() if unpacked else t.stored())
        return b''

    def chunks(self, stage):
        deps = {int(k): v for k, v in self.desc.get('deps', {}).items()}
        out = []
        for t in CLIENT_ORDER:
            out.append((chunk_id(stage, t), self._data(t, stage == 2)))
            if deps.get(t):
                out.append((chunk_id(stage, t, True), deps_body(deps[t])))
        return out

    def stored(self):
        return riff(self.kind, self.chunks(1))

    def unpacked(self):
        return riff(self.kind, self.chunks(2))


def main(argv):
    try:
        if len(argv) in (3, 4) and argv[0] == 'write':
            with open(argv[1]) as f:
                m = Map(json.load(f))
            with open(argv[2], 'wb') as f:
                f.write(m.stored())
            if len(argv) == 4:
                with open(argv[3], 'wb') as f:
                    f.write(m.unpacked())
            return 0
        if len(argv) == 2 and argv[0] == 'read':
            with open(argv[1], 'rb') as f:
                chunks = read(f.read())
            json.dump({'%#010x' % k: len(v) for k, v in chunks.items()}, sys.stdout)
            sys.stdout.write('\n')
            return 0
    except (OSError, ValueError, KeyError, TypeError, struct.error) as e:
        sys.stderr.write('MapWrite: %s\n' % e)
        return 1
    sys.stderr.write(__doc__.split('As a program:')[1])
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
