#!/usr/bin/env python3
"""Checks the streams the unpacker wrote for a case of bloat_fixtures.py
against MdlWrite's unpacked form of the same description (an oracle written
from the unpacked format, independently of the unpacker).
  bloat_check.py OUTDIR CASE
reads OUTDIR/out/CASE.s<stream>; prints each difference; exit 1 on any.
Packed normals, further vectors and texture coordinates are compared within
their code steps, rotation keys within the angle code's step (either sign
of the quaternion), everything else byte for byte.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bloat_fixtures as fx  # noqa: E402
from bloat_fixtures import MdlWrite, MdlPack  # noqa: E402

ERRORS = []


def err(msg):
    ERRORS.append(msg)


def chunks(data):
    assert data[:4] == b'ffyv', 'not a chunk file'
    out, pos = {}, 5
    while pos + 8 <= len(data):
        cid, size = struct.unpack_from('<II', data, pos)
        out[cid] = data[pos + 8:pos + 8 + size]
        pos += 8 + size
    return data[4], out


def close(a, b, tol):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def check_geometry(got, geo):
    offsets = {}
    want = MdlWrite.geometry_chunk(geo, offsets)
    if len(got) != len(want):
        err('4000: %d bytes, %d expected' % (len(got), len(want)))
        return
    if got[:40] + got[48:offsets['geosets']] != want[:40] + want[48:offsets['geosets']]:
        err('4000: header or sections before the geosets differ')
    thresholds = struct.unpack_from('<2f', got, 40)
    if list(thresholds) != [struct.unpack('<f', struct.pack('<f', t))[0] for t in geo.get('thresholds', [0, 0])]:
        err('4000: thresholds %s' % (thresholds,))
    if got[offsets['surfaces']:] != want[offsets['surfaces']:]:
        err('4000: sections after the geosets differ')
    pos = offsets['geosets']
    for n, g in enumerate(geo['geosets']):
        fmt = MdlWrite.file_format(g)
        head = 36
        if got[pos:pos + head] != want[pos:pos + head]:
            err('geoset %d: head %s, expected %s' % (n, got[pos:pos + head].hex(), want[pos:pos + head].hex()))
        ni, k1, k2, nv = struct.unpack_from('<4I', want, pos + 4)
        pos += head
        nidx = ni + (k1 if k1 != ni else 0) + (k2 if k2 != k1 else 0)
        if got[pos:pos + 2 * nidx] != want[pos:pos + 2 * nidx]:
            err('geoset %d: indices differ' % n)
        pos += 2 * nidx
        for i, v in enumerate(g['vertices']):
            def take(k, tol, name, exact=False):
                nonlocal pos
                a, b = got[pos:pos + 4 * k], want[pos:pos + 4 * k]
                pos += 4 * k
                if exact:
                    if a != b:
                        err('geoset %d vertex %d: %s differs' % (n, i, name))
                elif not close(struct.unpack('<%df' % k, a), struct.unpack('<%df' % k, b), tol):
                    err('geoset %d vertex %d: %s %s, expected %s' % (n, i, name, struct.unpack('<%df' % k, a),
                                                                  struct.unpack('<%df' % k, b)))
            take(3, 0, 'position', True)
            if fmt & 0x02:
                take(1, 0, 'bone index', True)
            take(3, 4e-5, 'normal')
            if fmt & 0x1000:
                take(3, 4e-5, 'vector1')
            if fmt & 0x2000:
                take(3, 4e-5, 'vector2')
            for s in range(g.get('tex_sets', 0)):
                take(2, 2e-5, 'uv%d' % s)
        rest = 4 * len(g.get('groups', [nv])) + 4 * len(g['bones']) + 12 * len(g.get('seams', []))
        if got[pos:pos + rest] != want[pos:pos + rest]:
            err('geoset %d: group values, bones or triples differ' % n)
        pos += rest


def quat_close(a, b):
    return close(a, b, 3e-4) or close(a, [-x for x in b], 3e-4)


def expected_sounds(sk, seq_ids):
    """The resolved sound section: the records bound to their sequence and sorted."""
    bound = []
    for s in sk.get('sounds', []):
        n = s.get('sequence', 0)
        ids = [q.get('id', 0) for q in sk.get('sequences', [{}])]
        sid = s.get('sequence_id', ids[n] if n < len(ids) else fx.ANY)
        ordinal = s.get('ordinal', n - ids.index(ids[n]) if n < len(ids) else 0)
        first = next((i for i, x in enumerate(seq_ids) if x >= sid), len(seq_ids))
        index = first + ordinal
        if index < len(seq_ids) and seq_ids[index] == sid:
            bound.append((index, s.get('time', 0), s))
        elif sid == fx.ANY:
            bound.append((0x10000, 0, s))
    bound.sort(key=lambda b: (b[0], b[1]))
    out = b''.join(struct.pack('<I', b[0]) for b in bound)
    for _, value, s in bound:
        out += struct.pack('<iII3h', value, s.get('name', 0), s.get('param', 0), *s.get('position', [0, 0, 0]))
    for e in sk.get('event_sounds', []):
        out += struct.pack('<3I', e.get('name', 0), e.get('kept', 0), e.get('key', 0))
    return out, len(bound)


def check_skeleton(got, sk):
    offsets = {}
    want = bytearray(MdlWrite.skeleton_chunk(sk, offsets))
    ids = [q.get('id', 0) for q in sk.get('sequences', [{}])]
    sounds, b = expected_sounds(sk, ids)
    want[offsets['sounds']:offsets['texture_anims']] = sounds
    want[64:68] = struct.pack('<I', b)
    if len(got) != len(want):
        err('4001: %d bytes, %d expected' % (len(got), len(want)))
        return
    bones_at = offsets['bones']
    if got[:bones_at] != want[:bones_at]:
        for i in range(bones_at):
            if got[i] != want[i]:
                err('4001: byte %d is %d, expected %d' % (i, got[i], want[i]))
                break
    pos = bones_at + 16 * len(sk.get('bones', [{}]))
    if got[bones_at:pos] != want[bones_at:pos]:
        err('4001: bone records differ')
    for n, bone in enumerate(sk.get('bones', [{}])):
        k = struct.unpack_from('<3H', got, pos)
        if got[pos:pos + 6] != want[pos:pos + 6]:
            err('bone %d: key counts %s' % (n, k))
            return
        pos += 6
        for part, (count, size) in enumerate(zip(k, (12, 16, 12))):
            times = got[pos:pos + 4 * count]
            if times != want[pos:pos + 4 * count]:
                err('bone %d: key times of part %d differ' % (n, part))
            pos += 4 * count
            for _ in range(count):
                a = struct.unpack_from('<%df' % (size // 4), got, pos)
                b = struct.unpack_from('<%df' % (size // 4), want, pos)
                if (size == 16 and not quat_close(a, b)) or (size == 12 and a != b):
                    err('bone %d part %d: key %s, expected %s' % (n, part, a, b))
                pos += size
    if got[pos:] != want[pos:]:
        for i in range(pos, len(want)):
            if got[i] != want[i]:
                err('4001: byte %d is %d, expected %d (sounds at %d)' % (i, got[i], want[i], offsets['sounds']))
                break


def check_collision(got, desc):
    geo, sk = desc.get('geometry', {}), desc.get('skeleton', {})
    col = dict(desc.get('collision', {}))
    col['values'] = [geo.get('model_flags', 0), sk.get('option_flags', 0)]
    cyl = sk.get('cylinders', [])
    if cyl:
        col['records_v1'] = [[c.get('slot', 0)] + list(struct.unpack(
            '<3I', struct.pack('<3f', c.get('radius', 0), c.get('top', 0), c.get('bottom', 0)))) for c in cyl]
    want = MdlWrite.collision_stream(col)
    if got != want:
        err('stream 11: %s, expected %s' % (got.hex(), want.hex()))


def check_model(out, desc):
    kind, got = chunks(out[2])
    want_kind, want = chunks(MdlWrite.build(desc)[2])
    if kind != want_kind:
        err('stream 2 of kind %d' % kind)
    if sorted(got) != sorted(want):
        err('stream 2 chunks %s, expected %s' % (sorted(got), sorted(want)))
    for cid in got:
        if cid == 4000:
            check_geometry(got[cid], desc['geometry'])
        elif cid == 4001:
            check_skeleton(got[cid], desc['skeleton'])
        elif got[cid] != want.get(cid):
            err('chunk %d differs' % cid)
    check_collision(out[11], desc)


def check_lod2(out):
    _, got = chunks(out[2])
    g = got[4000]
    offsets = {}
    MdlWrite.geometry_chunk(fx.LOD_GEOMETRY, offsets)
    pos = offsets['geosets']
    ni, k1, k2, nv = struct.unpack_from('<4I', g, pos + 4)
    full = struct.unpack_from('<%dH' % ni, g, pos + 36)
    if k1 != ni:
        err('k1 %d, expected ni %d' % (k1, ni))
    if not (0 < k2 < ni * 0.9):
        err('k2 %d not in (0, 0.9 ni)' % k2)
    second = struct.unpack_from('<%dH' % k2, g, pos + 36 + 2 * ni)
    if not set(second) <= set(full) or k2 % 3:
        err('second list %s uses vertices outside the full list' % (second,))


def check_combo(out):
    _, got = chunks(out[2])
    names = got.get(4008, b'')
    want_names = MdlWrite.string_table([fx.encoded(fx.ANIM_OK), fx.encoded(fx.ANIM_DEEP), fx.encoded(fx.ANIM_LOOP)])
    if names != want_names:
        err('4008 %s, expected %s' % (names.hex(), want_names.hex()))
    sk = got[4001]
    h = struct.unpack_from('<22I', sk, 0)
    nseq, nev, nsnd = h[6], struct.unpack_from('<H', sk, 60)[0], h[16]
    # (set, id, a, b, es, ee, d (loop), c (extra))
    want_seqs = [(1, 1, 0, 0, 0, 1, 0, 0), (0, 2, 0, 0, 1, 2, 22, 21), (3, 4, 0, 0, 2, 3, 0, 0),
                 (1, 5, 0, 0, 3, 4, 55, 0), (0, 7, 0, 0, 4, 6, 0, 0), (2, 9, 0, 0, 6, 7, 0, 99)]
    want_events = ([101, 1, 401, 102, 2, 3, 901], [11, 1, 41, 12, 2, 3, 91])
    pos = 88 + 16 * h[11] + 6 * h[11]   # no cylinders, links or visibility; bones without keys
    if nev != 7:
        err('%d event keys, expected 7' % nev)
        return
    times = list(struct.unpack_from('<7I', sk, pos))
    values = list(sk[pos + 28:pos + 35])
    if (times, values) != want_events:
        err('events %s %s' % (times, values))
    pos += 35
    seqs = [struct.unpack_from('<BIiiBBiI', sk, pos + 23 * i) for i in range(nseq)]
    if seqs != want_seqs:
        err('sequences %s' % seqs)
    pos += 23 * nseq
    want_sounds = struct.pack('<2I', 3, 0x10000) + struct.pack('<iII3h', 50, 0, 0, 0, 0, 0)
    want_sounds += struct.pack('<iII3h', 0, 1, 0, 0, 0, 0)
    if nsnd != 2 or sk[pos:pos + len(want_sounds)] != want_sounds:
        err('sounds (%d) %s' % (nsnd, sk[pos:].hex()))


def main(outdir, case):
    out = {}
    for n in (1, 2, 11, 12):
        path = os.path.join(outdir, 'out', '%s.s%d' % (case, n))
        if os.path.exists(path):
            with open(path, 'rb') as f:
                out[n] = f.read()
    if case in ('skinned', 'full', 'impostor', 'forced'):
        desc = {'skinned': fx.both_forms(fx.SKINNED_DESC), 'full': fx.FULL, 'impostor': fx.IMPOSTOR,
                'forced': fx.FORCED}[case]
        check_model(out, desc)
        if case == 'impostor':
            want = MdlWrite.build(desc)
            for n in (1, 12):
                if out.get(n) != want[n]:
                    err('stream %d differs' % n)
    elif case == 'narrow':
        check_model(out, dict(fx.FULL, skeleton=dict(fx.FULL['skeleton'], sounds_narrow=True)))
    elif case == 'lod2':
        check_lod2(out)
    elif case == 'combo':
        check_combo(out)
    else:
        err('unknown case ' + case)
    for e in ERRORS:
        print(e)
    return 1 if ERRORS else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
