#!/usr/bin/env python3
"""MdlWrite: writes unpacked model files from a description.

A description (a JSON object, or a dict when used as a module) becomes the
streams of one model file id:

  stream 2   the unpacked model: a chunk file (kind 2 or 5) with the geometry
             chunk 4000, the skeleton chunk 4001 and the string tables 4005,
             4006, 4008, 4013, 4014
  stream 11  the collision chunks 4004, 4007, 4011, 4012 (a chunk file of kind 2)
  stream 1   the user-interface image: the 16-byte image header, then the image
  stream 12  the second user-interface image, the same way

Usage:
  MdlWrite.py write DESCRIPTION OUTDIR
      Writes stream<N>.bin into OUTDIR for every stream the description has.
  MdlWrite.py store [--kvarc KVARC] DESCRIPTION ARCHIVE ID
      Stores the streams in ARCHIVE as streams of file ID with `kvarc add -s`.
  MdlWrite.py pictures --kvimg KVIMG ART OUTDIR
      For every picture of ART (an art.json description of Tools/UiArtGen.py,
      by file id) a model file whose only content is that picture as its
      user-interface image: OUTDIR/<id>.<stream> for streams 1 and 2.

All values are little-endian and unaligned. Counts the layout derives from
lists (stage counts, key counts, shape numbers) are computed here; the
top-level keys of the description are listed in `build`. Any field a record
description omits is 0, except the lists a record is made of (a geoset's
vertices, lods and bones, a surface's indices and positions, a track set
record's keys, a track-set-F record's bones).

The geometry ("geometry"): value_a, value_b, model_flags, blit_ids; lights
{kind, rgb, intensity, near, far, position}; light_tracks {light, color,
intensity, near, far: [[seconds, value]]}; materials {flags, sort,
color_key, kind, stages {flags, slot, key, op, texture, blit}}; materials2
{flags, program, color_key, value6, value8, constants {a, b, name}};
stages2 {flags, texture, blit}; value_pairs [[a, b]]; cloth (see
cloth_record; weight and iterations are the fields at 13 and 17); lightning
{options, material, bytes8 or lifetime [min, max], values, end_points {link,
kind, value, block, last}, shapes {link, kind, values}}; geosets {material,
normal, bone_index, component, vector1, vector2, tex_sets, vertices
{position, normal, component, vector1, vector2, uv}, lods (up to three index
lists), groups, bones, seams}; surfaces {indices, positions}; streaks
{value0, material, bone, value12}; segments {options, streak, slot, links,
ends (six floats at 20), values, color_key}; part_groups [[[kind, index]]]; emitters {value0, bone,
material, scale_key, value16, value24, blocks, options [count, a, b, c, f],
shapes {bone and at (the bone and point a combination makes its link location), order (the link
location), kind, value, blocks}, keys {record, value, kind}}. The
overrides version, material_count, stage_count, shape_count, emitter_block
and section_flags write a header value other than the derived one (for
tests of damaged files). Fields that are floats in one use and words in
another (lightning values and end-point values, segment values, an
emitter's value24, an emitter shape's value and a key's value) are written as float32 when given as Python floats.

A geoset's groups are the bone counts of its bone groups (their bones back
to back in bones; without groups, one group of all its bones); a vertex's
group (the bone field after its position) is its 'group', else its place in
the given groups taken as vertex counts (group 0 without groups). Its seams
are triples [vertex, key a, key b] in ascending vertex order: when models
are combined, vertices of different pieces with equal keys are welded.

The skeleton ("skeleton"): flags, value_c, value_d, option_flags,
impostor_distance, attach_key, scale, root_bone; cylinders {slot, radius,
top, bottom}; links {key, values}; bones {position, flags, translation,
rotation, scale: [[units, vector]]}; visibility {bit, initial, times};
event_keys {time, value}; sequences {set, id, start, end, first_event,
end_event, loop, extra}; track_set_f {words, bones}; sounds {sequence, time,
name, param, position}; event_sounds {name, kept, key}; texture_anims
{offset, flags, key, translation, scale}; track_set_a .. track_set_e {key,
keys: [[units, value]]}; spawns {time, kind, name}. Overrides: version,
sequence_count, bone_count.

Collision ("collision"): values [P, Q], values_version, records and
records_v1 (lists of four uint32), shapes {kind, planes: [[nx, ny, nz, d]]}.
The walkable outlines and pathing points are easier given as entries {type,
flags, link, second, point [x, y, z]} (16 bytes each: four bytes, then three
float32; appended to the records) and the collision radii as kinds [[kind,
value]] (a uint32 and a float32, then zeros; appended to records_v1). An
entry's type is 0 for the ground's outline or the local number of a
walkable plane; flags 0x01 a seed point, 0x02 the last point of a line,
0x08 and 0x10 a portal's sides; link the local portal number on the
segment to the next entry (0 none) and second the local plane on its far
side (0 the ground). Tools/MdlPack.py packs the records and entries alike;
a packed file's kinds come from the skeleton's cylinders instead.

As a module: build(desc) -> {stream: bytes}; picture_descriptions(art,
kvimg) -> {file id: description} (the picture models above); read_collision(stream 11
bytes) -> {values, records, records_v1, entries, kinds, shapes} (the reader
check every written collision stream passes).
"""

import json
import os
import struct
import subprocess
import sys

import kvarc_list

VERSION = 38

# The avatars' weapon sound keys (Engine/Agent/AvSoundWeaponKeys.inc, one
# table for both): entry n = 2 (a - 1) + 20 (b - 1) + index is the event
# sound key of weapon a's footfall or blow on surface class b.
WEAPON_KEYS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'Engine', 'Agent',
                                'AvSoundWeaponKeys.inc')


def weapon_sound_keys():
    """The 240 weapon sound keys, in table order."""
    import re
    with open(WEAPON_KEYS_FILE) as f:
        text = ''.join(line for line in f if not line.lstrip().startswith('//'))
    keys = [int(k, 16) for k in re.findall(r'0x([0-9A-Fa-f]{8})u', text)]
    if len(keys) != 240:
        raise ValueError('weapon sound key table holds %d keys, not 240' % len(keys))
    return keys


def weapon_sound_key(a, b, index):
    """The event sound key of weapon a (1-10), surface class b (1-12) and
    foot or blow index (0 or 1), for a model's event_sounds."""
    return weapon_sound_keys()[2 * (a - 1) + 20 * (b - 1) + index]


def u8(v):
    return struct.pack('<B', v & 0xFF)


def i8(v):
    return struct.pack('<b', v)


def u16(v):
    return struct.pack('<H', v & 0xFFFF)


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def i32(v):
    return struct.pack('<i', v)


def f32(v):
    return struct.pack('<f', v)


def num(v):
    """A float as float32, anything else as uint32 (fields that are either)."""
    return f32(v) if isinstance(v, float) else u32(v)


def floats(values):
    return b''.join(f32(v) for v in values)


def words(values):
    return b''.join(u32(v) for v in values)


def riff(kind, chunks):
    """A chunk file: "ffyv", the kind byte, then {id, size, data} per non-empty chunk."""
    out = bytearray(b'ffyv' + u8(kind))
    for cid, data in chunks:
        if data:
            out += u32(cid) + u32(len(data)) + data
    return bytes(out)


def string_table(names):
    out = bytearray(u32(len(names)))
    for name in names:
        out += name.encode('utf-16-le') + b'\0\0'
    return bytes(out)


def seconds_track(keys, value):
    """float32 times, then the values (value(v) gives the bytes of one)."""
    return floats(t for t, _ in keys) + b''.join(value(v) for _, v in keys)


def units_track(keys, value):
    """int32 times in units of 0.00001 s, then the values."""
    return b''.join(i32(t) for t, _ in keys) + b''.join(value(v) for _, v in keys)


# ---- Vertex formats ----------------------------------------------------------------------------------

def file_format(g):
    """The file vertex format of a geoset description."""
    fmt = 0x01 | (((1 << g.get('tex_sets', 0)) - 1) << 4)
    if g.get('normal'):
        fmt |= 0x04
    if g.get('bone_index'):
        fmt |= 0x02
    if g.get('component'):
        fmt |= 0x08
    if g.get('vector1'):
        fmt |= 0x1000
    if g.get('vector2'):
        fmt |= 0x2000
    return fmt


def geoset_groups(g):
    """The bone counts of a geoset's bone groups: its 'groups', else one
    group of all its bones."""
    return g.get('groups', [len(g['bones'])] if g['bones'] else [])


def geoset_vertices(g, fmt):
    """The vertices interleaved in the engine order: position, bone index,
    normal, the 4-byte component, the two further vectors, texture sets."""
    out = bytearray()

    def place(i):
        end = 0
        for n, size in enumerate(g.get('groups', [])):
            end += size
            if i < end:
                return n
        return 0

    for i, v in enumerate(g['vertices']):
        out += floats(v['position'])
        if fmt & 0x02:
            out += u32(v['group'] if 'group' in v else place(i))
        if fmt & 0x04:
            out += floats(v['normal'])
        if fmt & 0x08:
            out += u32(v.get('component', 0))
        if fmt & 0x1000:
            out += floats(v['vector1'])
        if fmt & 0x2000:
            out += floats(v['vector2'])
        for uv in v.get('uv', []):
            out += floats(uv)
    return bytes(out)


# ---- Chunk 4000 --------------------------------------------------------------------------------------

def geometry_chunk(geo, offsets=None):
    """Chunk 4000 of a geometry description; offsets (a dict) receives the
    byte offset at which each section starts."""
    if offsets is None:
        offsets = {}
    lights = geo.get('lights', [])
    tracks = geo.get('light_tracks', [])
    mats = geo.get('materials', [])
    mats2 = geo.get('materials2', [])
    stages2 = geo.get('stages2', [])
    pairs = geo.get('value_pairs', [])
    cloth = geo.get('cloth')
    bolts = geo.get('lightning')
    geosets = geo.get('geosets', [])
    surfaces = geo.get('surfaces', [])
    streaks = geo.get('streaks', [])
    segments = geo.get('segments', [])
    groups = geo.get('part_groups', [])
    emitters = geo.get('emitters', [])
    blits = geo.get('blit_ids', 0)
    stages = [s for m in mats for s in m.get('stages', [])]
    constants = [k for m in mats2 for k in m.get('constants', [])]
    shapes = [s for e in emitters for s in e.get('shapes', [])]
    keys = [k for e in emitters for k in e.get('keys', [])]
    section_flags = geo.get('section_flags', (0x20 if cloth is not None else 0) | (0x80 if bolts is not None else 0))
    emitter_block = 88 * len(emitters) + 80 * len(shapes) + 24 * len(keys)

    body = bytearray()
    offsets['lights'] = 84
    for light in lights:
        body += u8(light.get('kind', 0)) + bytes(light.get('rgb', [0, 0, 0]))
        body += floats([light.get('intensity', 0), light.get('near', 0), light.get('far', 0)])
        body += floats(light.get('position', [0, 0, 0]))
    offsets['light_tracks'] = 84 + len(body)
    for t in tracks:
        parts = [t.get('color', []), t.get('intensity', []), t.get('near', []), t.get('far', [])]
        body += u32(t['light']) + u32(0) + words(len(p) for p in parts)
        body += seconds_track(parts[0], bytes)
        for p in parts[1:]:
            body += seconds_track(p, f32)

    offsets['materials'] = 84 + len(body)
    for m in mats:
        body += u8(m.get('flags', 0)) + u8(m.get('sort', 0)) + u32(m.get('color_key', 0))
        body += u8(m.get('kind', 0)) + u8(len(m.get('stages', [])))
    body += b''.join(u16(s.get('flags', 0)) for s in stages)
    body += b''.join(i8(s.get('slot', 0)) for s in stages)
    body += b''.join(u32(s.get('key', 0)) for s in stages)
    body += b''.join(u8(s.get('op', 0)) for s in stages)
    body += b''.join(u8(s.get('texture', 0)) for s in stages)
    if blits:
        body += b''.join(u8(s.get('blit', 0)) for s in stages)

    offsets['materials2'] = 84 + len(body)
    for m in mats2:
        body += u8(m.get('flags', 0)) + u8(m.get('program', 0)) + u32(m.get('color_key', 0))
        body += u8(m.get('value6', 0)) + u8(len(m.get('constants', []))) + u8(m.get('value8', 0))
    body += b''.join(u16(s.get('flags', 0)) for s in stages2)
    body += b''.join(u8(s.get('texture', 0)) for s in stages2)
    if blits:
        body += b''.join(u8(s.get('blit', 0)) for s in stages2)
    body += words(k.get('a', 0) for k in constants) + words(k.get('b', 0) for k in constants)
    body += b''.join(k['name'].encode('ascii') + b'\0' for k in constants)
    body += words(p[0] for p in pairs) + words(p[1] for p in pairs)

    offsets['cloth'] = 84 + len(body)
    if section_flags & 0x20:
        body += u32(0) + u32(len(cloth or []))
        for c in cloth or []:
            body += cloth_record(c)

    offsets['lightning'] = 84 + len(body)
    if section_flags & 0x80:
        ends = bytearray()
        bshapes = bytearray()
        for b in bolts or []:
            body += u32(b.get('options', 0)) + u32(b.get('material', 0))
            body += floats(b['lifetime']) if 'lifetime' in b else bytes(b.get('bytes8', [0] * 8))
            body += b''.join(num(v) for v in b.get('values', [0] * 6))
            body += u32(len(b.get('end_points', []))) + u32(len(b.get('shapes', [])))
            for e in b.get('end_points', []):
                # The 12 bytes at 12 handed to the bolt end with the uint32 at 20.
                ends += u32(e.get('link', 0)) + u32(e.get('kind', 0)) + num(e.get('value', 0))
                ends += floats(e.get('block', [0, 0])) + u32(e.get('last', 0))
            for s in b.get('shapes', []):
                bshapes += u32(s.get('link', 0)) + u32(s.get('kind', 0)) + floats(s.get('values', [0, 0]))
        body += ends + bshapes

    offsets['geosets'] = 84 + len(body)
    for g in geosets:
        fmt = file_format(g)
        lods = g['lods']
        counts = [len(lods[0]), len(lods[1]) if len(lods) > 1 else len(lods[0]),
                  len(lods[2]) if len(lods) > 2 else (len(lods[1]) if len(lods) > 1 else len(lods[0]))]
        gsizes = geoset_groups(g)
        body += u16(g.get('material', 0)) + u16(0) + words(counts) + u32(len(g['vertices'])) + u32(fmt)
        body += u32(len(gsizes)) + u32(len(g['bones'])) + u32(len(g.get('seams', [])))
        body += b''.join(u16(i) for i in lods[0])
        for level in (1, 2):
            if counts[level] != counts[level - 1]:
                body += b''.join(u16(i) for i in lods[level])
        body += geoset_vertices(g, fmt)
        body += words(gsizes) + words(g['bones'])
        body += b''.join(words(s) for s in g.get('seams', []))

    offsets['surfaces'] = 84 + len(body)
    for s in surfaces:
        body += u32(len(s['indices'])) + u32(len(s['positions']))
        body += b''.join(u16(i) for i in s['indices']) + b''.join(floats(p) for p in s['positions'])

    offsets['streaks'] = 84 + len(body)
    for s in streaks:
        body += u32(s.get('value0', 0)) + u32(s.get('material', 0)) + u32(s.get('bone', 0)) + u32(s.get('value12', 0))
    for s in segments:
        body += u32(s.get('options', 0)) + u32(s.get('streak', 0)) + u32(s.get('slot', 0))
        body += words(s.get('links', [0, 0])) + floats(s.get('ends', [0.0] * 6)) + bytes(24)
        body += b''.join(num(v) for v in s.get('values', [0, 0, 0]))
        body += u32(s.get('color_key', 0))

    offsets['part_groups'] = 84 + len(body)
    for grp in groups:
        body += u32(len(grp)) + b''.join(u32(k) + u32(i) for k, i in grp)

    offsets['emitters'] = 84 + len(body)
    for e in emitters:
        opts = e.get('options', [])
        body += u32(e.get('value0', 0)) + u32(e.get('bone', 0)) + u32(e.get('material', 0))
        body += u32(e.get('scale_key', 0)) + f32(e.get('value16', 0)) + u32(0) + num(e.get('value24', 0))
        body += floats(e.get('blocks', [0] * 8)) + u32(len(opts) and opts[0])
        body += words((opts + [0, 0, 0, 0])[1:4]) + f32((opts + [0, 0, 0, 0, 0])[4])
        body += u32(len(e.get('shapes', []))) + u32(len(e.get('keys', [])))
    for s in shapes:
        body += u32(s.get('bone', 0)) + floats(s.get('at', [0.0] * 3))
        body += u8(s.get('order', 0)) + bytes(3) + u32(s.get('kind', 0)) + num(s.get('value', 0))
        body += floats(s.get('blocks', [0] * 13))
    body += b''.join(words(k.get('record', [0, 0, 0, 0])) for k in keys)
    body += b''.join(num(k.get('value', 0)) for k in keys) + words(k.get('kind', 0) for k in keys)
    offsets['end'] = 84 + len(body)

    header = bytearray()
    header += u32(geo.get('version', VERSION)) + u32(0) + u32(section_flags)
    header += u32(geo.get('value_a', 0)) + u32(geo.get('value_b', 0)) + u32(0)
    header += u8(geo.get('material_count', len(mats))) + u8(len(mats2)) + u16(len(constants))
    header += u8(geo.get('stage_count', len(stages))) + u8(len(stages2)) + u16(len(pairs))
    header += u32(blits) + u32(geo.get('model_flags', 0)) + bytes(8)
    header += u8(len(lights)) + u8(len(streaks)) + u8(len(segments)) + u8(0)
    header += u32(geo.get('emitter_block', emitter_block if emitters else 0))
    header += u32(len(emitters)) + u32(geo.get('shape_count', len(shapes))) + u32(len(keys))
    header += u32(len(geosets)) + u32(len(groups)) + u16(len(surfaces)) + u16(0) + u16(len(tracks))
    header += u16(len(bolts or []))
    assert len(header) == 84
    return bytes(header + body)


def cloth_record(c):
    s = c.get('tex_sets', 0)
    flags = c.get('flags', 0)
    verts = c.get('vertices', [])
    nv = len(verts)
    nrv = c.get('reduced_vertex_count', 0)
    h = 0 if flags & 0x02 else nv - nrv
    words_table = c.get('words', [])
    assert len(words_table) == (nv if flags & 0x40 else c.get('locked', 0))
    assert len(c.get('binding_weights', [])) == h and len(c.get('binding_tris', [])) == h
    out = bytearray()
    out += u32(len(c.get('table_a', []))) + u32(len(c.get('table_b', []))) + u32(c.get('material', 0))
    out += u8(flags) + (f32(c['weight']) if 'weight' in c else u32(c.get('value13', 0)))
    out += u8(c.get('iterations', c.get('value17', 0))) + u8(c.get('bending', 0)) + u8(s)
    out += u16(nv) + u32(len(c.get('indices', []))) + u32(c.get('locked', 0)) + u32(len(c.get('colliders', [])))
    out += u16(len(c.get('weights', []))) + u16(len(c.get('full', []))) + u16(len(c.get('reduced', [])))
    out += u16(nrv) + u32(len(c.get('reduced_indices', [])))
    assert len(out) == 46
    out += words(c.get('table_a', [])) + words(c.get('table_b', [])) + words(words_table)
    for v in verts:
        out += floats(v['position']) + b''.join(floats(uv) for uv in v.get('uv', []))
    out += b''.join(u16(i) for i in c.get('indices', []))
    out += b''.join(words(k) for k in c.get('colliders', []))
    out += floats(c.get('weights', []))
    for name in ('full', 'reduced'):
        cons = c.get(name, [])
        out += b''.join(u16(a) + u16(b) for a, b, _ in cons) + floats(r for _, _, r in cons)
    out += b''.join(u16(i) for i in c.get('reduced_indices', []))
    out += b''.join(floats(w) for w in c.get('binding_weights', []))
    out += b''.join(u16(a) + u16(b) + u16(d) for a, b, d in c.get('binding_tris', []))
    return bytes(out)


# ---- Chunk 4001 --------------------------------------------------------------------------------------

def skeleton_chunk(sk, offsets=None):
    """Chunk 4001 of a skeleton description; offsets receives section starts."""
    if offsets is None:
        offsets = {}
    cyl = sk.get('cylinders', [])
    links = sk.get('links', [])
    bones = sk.get('bones', [{}])
    vis = sk.get('visibility', [])
    events = sk.get('event_keys', [])
    seqs = sk.get('sequences', [{}])
    setf = sk.get('track_set_f', [])
    sounds = sk.get('sounds', [])
    esounds = sk.get('event_sounds', [])
    anims = sk.get('texture_anims', [])
    sets = [sk.get('track_set_' + n, []) for n in 'abcde']
    spawns = sk.get('spawns', [])

    body = bytearray()
    offsets['cylinders'] = 88
    for c in cyl:
        body += u32(c.get('slot', 0)) + floats([c.get('radius', 0), c.get('top', 0), c.get('bottom', 0)])
    offsets['links'] = 88 + len(body)
    for link in links:
        body += u32(link.get('key', 0)) + floats(link.get('values', [0] * 5))
    offsets['bones'] = 88 + len(body)
    for b in bones:
        body += floats(b.get('position', [0, 0, 0])) + u32(b.get('flags', 0))
    for b in bones:
        t, r, s = b.get('translation', []), b.get('rotation', []), b.get('scale', [])
        body += u16(len(t)) + u16(len(r)) + u16(len(s))
        body += units_track(t, floats) + units_track(r, floats) + units_track(s, floats)
    offsets['visibility'] = 88 + len(body)
    for v in vis:
        body += u32(v.get('bit', 0)) + u32(len(v.get('times', []))) + u32(v.get('initial', 0))
        body += b''.join(i32(t) for t in v.get('times', []))
    offsets['event_keys'] = 88 + len(body)
    body += words(e['time'] for e in events) + bytes(e.get('value', 0) for e in events)
    offsets['sequences'] = 88 + len(body)
    for q in seqs:
        body += u8(q.get('set', 0)) + u32(q.get('id', 0)) + i32(q.get('start', 0)) + i32(q.get('end', 0))
        body += u8(q.get('first_event', 0)) + u8(q.get('end_event', 0)) + i32(q.get('loop', 0))
        body += u32(q.get('extra', 0))
    offsets['track_set_f'] = 88 + len(body)
    for f in setf:
        body += words(f.get('words', [0, 0, 0])) + u32(len(f['bones'])) + words(f['bones'])
    offsets['sounds'] = 88 + len(body)
    body += words(s.get('sequence', 0) for s in sounds)
    for s in sounds:
        body += i32(s.get('time', 0)) + u32(s.get('name', 0)) + u32(s.get('param', 0))
        body += struct.pack('<3h', *s.get('position', [0, 0, 0]))
    for e in esounds:
        body += u32(e.get('name', 0)) + u32(e.get('kept', 0)) + u32(e.get('key', 0))
    offsets['texture_anims'] = 88 + len(body)
    for a in anims:
        body += floats(a.get('offset', [0, 0, 0])) + u32(a.get('flags', 0)) + u32(a.get('key', 0))
    for a in anims:
        t, s = a.get('translation', []), a.get('scale', [])
        body += u16(len(t)) + u16(len(s)) + units_track(t, floats) + units_track(s, floats)
    value_bytes = [u32, u32, f32, u8, floats]
    for n, (track_set, enc) in enumerate(zip(sets, value_bytes)):
        offsets['track_set_' + 'abcde'[n]] = 88 + len(body)
        for t in track_set:
            body += u32(t.get('key', 0)) + u32(len(t['keys'])) + units_track(t['keys'], enc)
    offsets['spawns'] = 88 + len(body)
    body += b''.join(i32(s.get('time', 0)) for s in spawns)
    body += b''.join(u32(s.get('kind', 0)) + u32(s.get('name', 0)) for s in spawns)
    offsets['end'] = 88 + len(body)

    header = bytearray()
    header += u32(sk.get('version', VERSION)) + u32(0) + u32(sk.get('flags', 0))
    header += u32(sk.get('value_c', 0)) + u32(sk.get('value_d', 0)) + u32(len(cyl))
    header += u32(sk.get('sequence_count', len(seqs))) + u32(sk.get('option_flags', 0))
    header += f32(sk.get('impostor_distance', 0)) + u32(sk.get('attach_key', 0)) + f32(sk.get('scale', 0))
    header += u32(sk.get('bone_count', len(bones))) + i32(sk.get('root_bone', 0)) + u32(len(links))
    header += u32(len(vis)) + u16(len(events)) + u16(len(spawns)) + u32(len(sounds)) + u32(len(esounds))
    header += u32(len(anims)) + u32(0) + u16(len(sets[0])) + u16(len(setf))
    header += u8(len(sets[1])) + u8(len(sets[2])) + u8(len(sets[3])) + u8(len(sets[4]))
    assert len(header) == 88
    return bytes(header + body)


# ---- Collision and images ----------------------------------------------------------------------------

def collision_entry(e):
    """An entry {type, flags, link, second, point} as its 16 bytes."""
    return (u8(e.get('type', 0)) + u8(e.get('flags', 0)) + u8(e.get('link', 0)) + u8(e.get('second', 0)) +
            floats(e['point']))


def collision_records(col):
    """The 16-byte records of chunk 4004: the raw records, then the entries."""
    return [words(r) for r in col.get('records', [])] + [collision_entry(e) for e in col.get('entries', [])]


def collision_stream(col):
    chunks = []
    if 'values' in col:
        p, q = col['values']
        chunks.append((4012, u32(col.get('values_version', 1)) + u32(p) + u32(q)))
    records = collision_records(col)
    if 'records' in col or 'entries' in col:
        chunks.append((4004, u32(2) + u32(len(records)) + b''.join(records)))
    kinds = [words(r) for r in col.get('records_v1', [])] + \
        [u32(k) + f32(v) + u32(0) + u32(0) for k, v in col.get('kinds', [])]
    if 'records_v1' in col or 'kinds' in col:
        chunks.append((4007, u32(1) + u32(len(kinds)) + b''.join(kinds)))
    if 'shapes' in col:
        data = bytearray(u32(1) + u32(len(col['shapes'])))
        for s in col['shapes']:
            data += u32(s['kind']) + u32(len(s['planes'])) + b''.join(floats(p) for p in s['planes'])
        chunks.append((4011, bytes(data)))
    out = riff(2, chunks)
    _check_collision(col, read_collision(out))
    return out


def read_collision(data):
    """The collision stream's chunks back: values [P, Q], records and
    records_v1 (four uint32 each), entries (type, flags, link, second, x, y,
    z) and kinds (kind, value) read from the same records, and shapes."""
    if data[:4] != b'ffyv' or len(data) < 5 or data[4] != 2:
        raise ValueError('not a collision chunk file')
    chunks, at = {}, 5
    while at < len(data):
        if at + 8 > len(data):
            raise ValueError('a cut chunk head at %d' % at)
        cid, size = struct.unpack_from('<2I', data, at)
        if at + 8 + size > len(data):
            raise ValueError('chunk %d runs past the end' % cid)
        chunks[cid] = data[at + 8:at + 8 + size]
        at += 8 + size
    out = {}
    if 4012 in chunks:
        version, p, q = struct.unpack_from('<3I', chunks[4012])
        out['values'], out['values_version'] = [p, q], version
    for cid, version, key in ((4004, 2, 'records'), (4007, 1, 'records_v1')):
        if cid not in chunks:
            continue
        body = chunks[cid]
        got, n = struct.unpack_from('<2I', body)
        if got != version or len(body) != 8 + 16 * n:
            raise ValueError('chunk %d: version %d, %d records in %d bytes' % (cid, got, n, len(body)))
        out[key] = [list(struct.unpack_from('<4I', body, 8 + 16 * i)) for i in range(n)]
        if cid == 4004:
            out['entries'] = [struct.unpack_from('<4B3f', body, 8 + 16 * i) for i in range(n)]
        else:
            out['kinds'] = [struct.unpack_from('<If', body, 8 + 16 * i) for i in range(n)]
    if 4011 in chunks:
        body = chunks[4011]
        version, n = struct.unpack_from('<2I', body)
        shapes, at = [], 8
        for _ in range(n):
            kind, count = struct.unpack_from('<2I', body, at)
            planes = [list(struct.unpack_from('<4f', body, at + 8 + 16 * i)) for i in range(count)]
            shapes.append({'kind': kind, 'planes': planes})
            at += 8 + 16 * count
        if at != len(body):
            raise ValueError('chunk 4011: %d bytes left over' % (len(body) - at))
        out['shapes'] = shapes
    return out


def _check_collision(col, got):
    """The reader check: the stream holds what the description asked for."""
    def f(v):
        return struct.unpack('<f', struct.pack('<f', v))[0]
    entries = [(e.get('type', 0), e.get('flags', 0), e.get('link', 0), e.get('second', 0)) +
               tuple(f(v) for v in e['point']) for e in col.get('entries', [])]
    if entries and got.get('entries', [])[len(got['entries']) - len(entries):] != entries:
        raise ValueError('the collision entries do not read back')
    kinds = [(k, f(v)) for k, v in col.get('kinds', [])]
    if kinds and got.get('kinds', [])[len(got['kinds']) - len(kinds):] != kinds:
        raise ValueError('the collision kinds do not read back')
    if 'shapes' in col and len(got.get('shapes', [])) != len(col['shapes']):
        raise ValueError('the collision shapes do not read back')


def image_chunk(image):
    """Chunk 4003 or 4010: the header {1, unused, format 1, data offset 16}, then the image file."""
    return u32(1) + u32(0) + u32(1) + u32(16) + image


def build(desc):
    """The streams of a description: {stream number: bytes}.

    Keys: kind (2 or 5), geometry, skeleton, texture_names, sound_names,
    model_names, program_names, spawn_names, collision, image (hex of an
    image file, stream 1), image2 (stream 12)."""
    streams = {}
    chunks = []
    if 'geometry' in desc:
        chunks.append((4000, geometry_chunk(desc['geometry'])))
    if 'skeleton' in desc:
        chunks.append((4001, skeleton_chunk(desc['skeleton'])))
    for cid, key in ((4005, 'texture_names'), (4006, 'sound_names'), (4008, 'model_names'),
                     (4013, 'program_names'), (4014, 'spawn_names')):
        if key in desc:
            chunks.append((cid, string_table(desc[key])))
    streams[2] = riff(desc.get('kind', 2), chunks)
    if 'collision' in desc:
        streams[11] = collision_stream(desc['collision'])
    if 'image' in desc:
        streams[1] = image_chunk(bytes.fromhex(desc['image']))
    if 'image2' in desc:
        streams[12] = image_chunk(bytes.fromhex(desc['image2']))
    return streams


def picture_description(image):
    """A model file whose only content is its user-interface picture (an
    image file's bytes): an item's icon, a book page's picture."""
    return {'kind': 5, 'image': image.hex()}


def picture_descriptions(art, kvimg):
    """{file id: description} of picture models: each picture of art ({file
    id: UiArtGen picture description}) drawn by the interface's art writer
    through kvimg and read back, then checked to stand whole in stream 1.
    UiArtGen needs PIL, so it is imported here only."""
    import tempfile
    import UiArtGen
    out = {}
    with tempfile.TemporaryDirectory() as work:
        try:
            paths = UiArtGen.generate(art, kvimg, work, check_back=True)
        except UiArtGen.ArtError as e:
            raise ValueError(str(e))
        for file_id in sorted(art):
            with open(paths[file_id], 'rb') as f:
                desc = picture_description(f.read())
            if build(desc)[1][16:] != bytes.fromhex(desc['image']):
                raise ValueError('the picture stream of model %d does not hold its picture' % file_id)
            out[file_id] = desc
    return out


def store(streams, archive, file_id, kvarc='kvarc'):
    """Stores every stream of the file in one kvarc run (an add list)."""
    if kvarc_list.store(kvarc, archive, [(file_id, n, data) for n, data in sorted(streams.items())], quiet=False):
        raise subprocess.CalledProcessError(1, [kvarc, 'add', '-l', archive])


def main(argv):
    if len(argv) == 3 and argv[0] == 'write':
        with open(argv[1]) as f:
            streams = build(json.load(f))
        os.makedirs(argv[2], exist_ok=True)
        for n, data in streams.items():
            with open(os.path.join(argv[2], 'stream%d.bin' % n), 'wb') as f:
                f.write(data)
        return 0
    if len(argv) == 5 and argv[0] == 'pictures' and argv[1] == '--kvimg':
        with open(argv[3]) as f:
            art = {int(k): v for k, v in json.load(f).items()}
        os.makedirs(argv[4], exist_ok=True)
        for file_id, desc in picture_descriptions(art, argv[2]).items():
            for n, data in build(desc).items():
                if n in (1, 2):
                    with open(os.path.join(argv[4], '%d.%d' % (file_id, n)), 'wb') as f:
                        f.write(data)
        return 0
    if argv and argv[0] == 'store':
        args = argv[1:]
        kvarc = 'kvarc'
        if len(args) >= 2 and args[0] == '--kvarc':
            kvarc, args = args[1], args[2:]
        if len(args) == 3:
            with open(args[0]) as f:
                store(build(json.load(f)), args[1], int(args[2], 0), kvarc)
            return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
