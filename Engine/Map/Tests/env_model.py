#!/usr/bin/env python3
"""Fixtures and expected values of the environment's tests.

Writes into OUT: Environment chunk bodies made by Tools/MapWrite.py (the
blend fixture and small format cases), Light chunk bodies, and text files of
expected values computed here independently of the C++ code: the blend of
each view target in numpy (weights of circles by the rim formula, of
polygons by shapely's edge distances), the wind vector in numpy and the
fill light's direction by scipy's Rotation.from_rotvec.

Expected files hold one line per case, numbers separated by spaces.
"""
import math
import os
import struct
import sys

import numpy as np
from scipy.spatial.transform import Rotation
from shapely.geometry import Point, Polygon

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'Tools'))
import MapWrite as M  # noqa: E402

NONE = 0xFFFF
NAMES = ['cloudA.tex', 'sunB.tex', 'waterS.tex', 'waterB.tex', 'sky0.tex', 'name5', 'sunA.tex']

# Tables: entry 0 "none", 1 the A look, 2 the default, 3 the B look.
TABLES = {
    'clouds': [[0, 0, 0, 0, 0, NONE], [128, 64, 2000, 16, 32, 0], [200, 10, 1600, 48, 128, NONE],
               [50, 0, 3000, 0, 255, NONE]],
    'post': [[0] * 6, [100, 200, 50, 10, 20, 30], [0, 255, 0, 255, 255, 255], [30, 60, 90, 200, 101, 50]],
    'fog': [[0] * 7, [200, 50, 10, 1000, 9000, -500, -700], [128, 128, 96, 5000, 15000, -1000, -1000],
            [10, 241, 61, 3000, 21000, -2000, -3000]],
    'sun': [[0] * 8, [250, 40, 80, 128, 30, 60, 90, 200], [255, 200, 200, 179, 128, 255, 255, 205],
            [11, 21, 31, 64, 201, 191, 181, 100]],
    'names': [[NONE], [5]],
    'sky': [[0, NONE, NONE, NONE, NONE, 0, 0, 0, 0, 0], [128, 4, NONE, NONE, 6, 64, 49152, 16384, 32, 77],
            [255, NONE, NONE, NONE, NONE, 0, 32768, 32768, 0, 0], [64, NONE, NONE, NONE, 1, 100, 32768, 0, 10, 150]],
    'water': [[0, 0, 0.0] + [0.0] * 9 + [0, 0, NONE, NONE],
              [2, 0xFF, 150.0, 2, 2, 2, 2, 2, 2, 0.25, 0.75, 1.5, 0x80402010, 0x11223344, 2, 3],
              [1, 7, 0.0, 1, 1, 1, 1, 1, 1, 0.5, 0, 0.5, 0xC080B0D0, 0x60808080, NONE, NONE],
              [3, 5, -20.0] + [0.5] * 9 + [0xFF00FF00, 0x00FF00FF, NONE, 2]],
    'wind': [[0] * 4, [32, 16, 0, 40], [0, 0, 0, 0], [96, 200, 128, 100]],
}
DEFAULT = {'refs': [2, 2, 2, 2, 0, 2, 2, 2], 'angle': 32}
POLY_D = [[-10000, -10000], [-6000, -10000], [-6000, -7000], [-10000, -7000]]
VOLUMES = [
    {'refs': [1] * 8, 'centre': [0, 0], 'radii': [0, 2000]},                    # A
    {'refs': [3, 3, 3, 3, 1, 3, 3, 3], 'centre': [2000, 0], 'radii': [0, 2000]},  # B
    {'refs': [3, 3, 0, 3, 0, 3, 3, 3], 'centre': [20000, 0], 'radii': [0, 2000]},  # C: no fog
    {'refs': [1] * 8, 'centre': [5, 5], 'radii': [500, 1]},                     # D: polygon, soft edge 500
    {'refs': [3, 3, 3, 3, 1, 3, 3, 3], 'centre': [0, 20000], 'radii': [700, 700]},  # E: equal radii
    {'refs': [1] * 8, 'centre': [0, -20000], 'radii': [0, 3000]},               # F: disabled by its tag
    {'refs': [1] * 8, 'centre': [20000, 20000], 'radii': [0, 1000]},            # G: the outer rim
    {'refs': [0] * 8, 'centre': [-20000, 20000], 'radii': [0, 1000]},           # H: overrides nothing
]
TAGS = [[10, 0, 0], [11, 1, 0], [12, 5, 1], [13, 7, 0], [14, NONE, 0]]
ENV = {'variant': 1, 'tables': TABLES, 'default': DEFAULT, 'volumes': VOLUMES, 'tags': TAGS,
       'polygons': [[3, POLY_D]]}
RECT = [-24576, -24576, 24576, 24576]
TARGETS = [(-15000, 15000), (1000, 0), (20000, 1732.0508), (-9800, -8500), (-8000, -8500), (700, 20000),
           (0, -20000), (21000, 20000), (-20000, 20000), (1500, 300)]

MASK_BITS = [0, 1, 2, 3, 5, 6, 7, 8]


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def convert(refs, angle_byte=None, base=None):
    """A record's settings from its references, as floats and bytes."""
    c = TABLES['clouds'][refs[0]]
    p = TABLES['post'][refs[1]]
    fg = TABLES['fog'][refs[2]]
    sn = TABLES['sun'][refs[3]]
    sk = TABLES['sky'][refs[5]]
    w = TABLES['water'][refs[6]]
    wd = TABLES['wind'][refs[7]]
    pitch = wd[1] * math.pi / 128
    if pitch > math.pi / 2:
        pitch -= 2 * math.pi
    rec = {
        'clouds': [c[0] / 256, c[1] / 256, float(c[2]), 1 + c[3] * 15 / 256, c[4] / 256, c[5]],
        'post': [p[0] / 256, p[1] / 256, p[2] / 256, p[3], p[4], p[5]],
        'fog': [fg[0], fg[1], fg[2], fg[3], fg[4], fg[5], fg[6]],
        'sun': [sn[0], sn[1], sn[2], sn[3] / 256, sn[4], sn[5], sn[6], sn[7] / 256],
        'angle': base['angle'] if base else angle_byte * math.pi / 128,
        'sky': [sk[0] / 256, sk[9] / 256 if len(sk) > 9 else 0.0, sk[5] / 256, sk[6] / 32768 - 1,
                sk[7] / 32768 - 1, sk[8] / 256],
        'suntex': sk[4],
        'water_kind': [w[0], w[1] & 7, f32(w[2])],
        'water': [f32(v) for v in w[3:12]] + [(w[12] >> (8 * b)) & 0xFF for b in range(4)]
        + [(w[13] >> (8 * b)) & 0xFF for b in range(4)],
        'watertex': [w[14], w[15]],
        'wind': [wd[0] * math.pi / 128, pitch, wd[2] / 256, wd[3] * 3.90625],
    }
    rec['mask'] = sum(1 << MASK_BITS[g] for g in range(8) if refs[g] != 0)
    return rec


def weight(v, index, x, y):
    """None outside, else the weight (circles by the rim formula, the
    polygon by shapely's distance to its boundary)."""
    if index == 3:
        poly = Polygon(POLY_D)
        if not poly.contains(Point(x, y)):
            return None
        inner2 = float(v['radii'][0]) ** 2
        m = poly.exterior.distance(Point(x, y)) ** 2
        return 1.0 if inner2 == 0 else min(1.0, m / inner2)
    cx, cy = (f32(c) for c in v['centre'])
    inner2, outer2 = float(v['radii'][0]) ** 2, float(v['radii'][1]) ** 2
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    if d2 > outer2:
        return None
    if d2 >= inner2:
        return 1.0 if outer2 == inner2 else (outer2 - d2) / (outer2 - inner2)
    return 1.0


def blend(x, y):
    x, y = f32(x), f32(y)
    d = convert(DEFAULT['refs'], DEFAULT['angle'])
    vols = [convert(v['refs'], base=d) for v in VOLUMES]
    disabled = {t[1] for t in TAGS if t[2] & 1}
    cloud, sky = [], []
    winners = {'clouds': (-1, -1.0), 'sky': (-1, -1.0), 'water': (-1, -1.0)}
    groups = {'post': 1, 'fog': 2, 'sun': 3, 'sky': 6, 'wind': 8, 'water': 7}
    acc = {g: [] for g in groups}
    total = 0.0

    def add(lst, key, w):
        for pair in lst:
            if pair[0] == key:
                pair[1] += w
                return
        lst.append([key, w])

    for i, v in enumerate(VOLUMES):
        w = weight(v, i, x, y)
        if w is None or i in disabled:
            continue
        r = vols[i]
        for name, bit in (('clouds', 0), ('sky', 6), ('water', 7)):
            if w > winners[name][1] and r['mask'] & (1 << bit):
                winners[name] = (i, w)
        add(cloud, i if r['mask'] & 1 else -1, w)
        add(sky, i if r['mask'] & (1 << 6) else -1, w)
        total += w
        for g, bit in groups.items():
            acc[g].append((r if r['mask'] & (1 << bit) else d, w))
    if total >= 1:
        cloud = [[k, w / total] for k, w in cloud]
        sky = [[k, w / total] for k, w in sky]
    else:
        add(cloud, -1, 1 - total)
        add(sky, -1, 1 - total)

    def mean(g):
        rows = [np.array(rec[g], dtype=float) for rec, _ in acc[g]]
        ws = [w for _, w in acc[g]]
        if sum(ws) < 1:
            rows.append(np.array(d[g], dtype=float))
            ws.append(1 - sum(ws))
        ws = np.array(ws)
        return (np.array(rows) * ws[:, None]).sum(axis=0) / ws.sum()

    rec_of = lambda i: d if i < 0 else vols[i]  # noqa: E731
    # The cloud layer's and the sky's steps then sort their lists heaviest
    # first (equal weights in their order) and keep the two heaviest,
    # rescaled to sum 1.
    def heaviest(pairs):
        pairs = sorted(pairs, key=lambda p: -p[1])
        if len(pairs) > 2:
            kept = sum(w for _, w in pairs[:2])
            pairs = [[k, w / kept] for k, w in pairs[:2]]
        return pairs

    cloud, sky = heaviest(cloud), heaviest(sky)
    out = {'cloud': cloud, 'sky_list': sky}
    for g in groups:
        out[g] = mean(g)
    out['clouds'] = rec_of(winners['clouds'][0])['clouds']
    out['suntex'] = rec_of(winners['sky'][0])['suntex']
    ww = rec_of(winners['water'][0])
    out['water_kind'] = ww['water_kind']
    out['watertex'] = [t if t != NONE else dt for t, dt in zip(ww['watertex'], d['watertex'])]
    out['angle'] = d['angle']
    return out


def line(values):
    return ' '.join(repr(float(v)) for v in values) + '\n'


def name_index(i):
    return -1 if i == NONE else i


def write_blend(out_dir):
    with open(os.path.join(out_dir, 'blend.bin'), 'wb') as f:
        f.write(M.environment_body(ENV))
    with open(os.path.join(out_dir, 'names.txt'), 'w') as f:
        f.write('\n'.join(NAMES) + '\n')
    with open(os.path.join(out_dir, 'blend.txt'), 'w') as f:
        for x, y in TARGETS:
            b = blend(x, y)
            vals = [f32(x), f32(y), len(b['cloud'])] + [v for p in b['cloud'] for v in p]
            vals += [len(b['sky_list'])] + [v for p in b['sky_list'] for v in p]
            vals += list(b['post']) + list(b['fog']) + list(b['sun']) + [b['angle']] + list(b['sky'])
            vals += [name_index(b['suntex'])] + list(b['water']) + list(b['water_kind'])
            vals += [name_index(t) for t in b['watertex']] + list(b['wind'])
            vals += list(b['clouds'][:5]) + [name_index(b['clouds'][5])]
            f.write(line(vals))


def write_wind(out_dir):
    """Wind vectors: (yaw, pitch, gust, strength bytes, clock) -> vector."""
    cases = [(32, 16, 0, 40, 0.5), (96, 200, 128, 100, 1.25), (0, 64, 255, 255, 3.0)]
    with open(os.path.join(out_dir, 'wind.txt'), 'w') as f:
        for yaw_b, pitch_b, gust_b, strength_b, t in cases:
            yaw = f32(yaw_b * math.pi / 128)
            pitch = f32(pitch_b * math.pi / 128)
            if pitch > math.pi / 2:
                pitch = f32(pitch - 2 * math.pi)
            gust, strength = gust_b / 256, strength_b * 3.90625
            g = np.array([math.sin(2.223 * t), math.sin(3.223 * t + 0.1243123), 0.0])
            g[:2] /= np.linalg.norm(g[:2])
            dvec = np.array([math.cos(pitch) * math.cos(yaw), math.cos(pitch) * math.sin(yaw), math.sin(pitch)])
            v = dvec + gust * (g - dvec)
            v = v / np.linalg.norm(v) * strength
            f.write(line([yaw_b, pitch_b, gust_b, strength_b, t] + list(dvec) + list(v)))


def write_fill(out_dir):
    views = [(0, 1, 0), (0.6, 0.8, 0), (0.48, -0.6, 0.64), (-0.36, 0.48, -0.8), (1, 0, 0)]
    with open(os.path.join(out_dir, 'fill.txt'), 'w') as f:
        for c in views:
            c = np.array(c, dtype=float)
            k = np.array([c[1], -c[0], 0.0])
            k /= np.linalg.norm(k)
            r = Rotation.from_rotvec(-math.pi / 3 * k).apply(-c)
            f.write(line(list(c) + list(r)))


def write_format(out_dir):
    """Small chunks of the format's cases, each written by the map writer."""
    def put(name, data):
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(data)

    sky15 = [[0, NONE, NONE, NONE, NONE, 0, 0, 0, 0], [64, NONE, NONE, NONE, NONE, 128, 49152, 16384, 32]]
    put('v0.bin', M.environment_body({'variant': 0, 'tables': {'sky': sky15},
                                      'default': {'refs': [0, 0, 0, 0, 0, 1, 0, 0], 'angle': 64}}))
    put('v1.bin', M.environment_body({'variant': 7, 'tables': {'sky': [e + [200] for e in sky15]},
                                      'default': {'refs': [0, 0, 0, 0, 0, 1, 0, 0]}}))
    put('pitch.bin', M.environment_body({'tables': {'wind': [[0, 64, 0, 0], [255, 65, 64, 2]]},
                                         'volumes': [{'refs': [0, 0, 0, 0, 0, 0, 0, 1], 'centre': [0, 0],
                                                      'radii': [0, 10]}]}))
    put('radii.bin', M.environment_body({'volumes': [{'centre': [-100.5, 250.25], 'radii': [100, 400]}],
                                         'tags': [[7, NONE, 0], [8, 0, 1]]}))
    put('poly.bin', M.environment_body({'volumes': [{'centre': [9, 9], 'radii': [3, 4]},
                                                    {'centre': [1, 1], 'radii': [0, 50]}],
                                        'polygons': [[0, [[0, 0], [300, 0], [300, 600]]]]}))
    water4 = [[4, 0, 0.0] + [0.0] * 9 + [0, 0, NONE, NONE]]
    put('kind4.bin', M.environment_body({'tables': {'water': water4}}))
    put('beyond.bin', M.environment_body({'default': {'refs': [0, 0, 0, 1, 0, 0, 0, 0]}}))
    put('noend.bin', M.environment_body({'end': False}))
    put('tagvol.bin', M.environment_body({'volumes': [{'centre': [0, 0], 'radii': [0, 5]}], 'tags': [[1, 1, 0]]}))
    put('polyvol.bin', M.environment_body({'volumes': [{'centre': [0, 0], 'radii': [0, 5]}],
                                           'polygons': [[1, [[0, 0], [1, 0], [0, 1]]]]}))
    put('name.bin', M.environment_body({'tables': {'clouds': [[0, 0, 0, 0, 0, 2]]}}))
    put('magic.bin', M.environment_body({'magic': 0x92991031}))
    put('format.bin', M.environment_body({'format': 15}))
    put('lights.bin', M.light_body([[100, -200, 300, 50, 900, 255, 128, 0, 128], [-1, 2, -3, 0, 4000000000, 1, 2, 3, 0],
                                    [0, 0, 0, 10, 20, 30, 40, 50, 255]]))
    put('lights0.bin', M.light_body([]))
    put('lightsmagic.bin', M.light_body([], magic=0x4554494D))
    put('lightsv1.bin', M.light_body([], version=1))
    put('lightsshort.bin', M.light_body([[1, 2, 3, 4, 5, 6, 7, 8, 9]])[:-1])
    desc = {'params': {'rect': RECT, 'flags': 0x03000000}, 'environment': ENV,
            'lights': [[10, 20, -30, 5, 500, 200, 100, 50, 160]], 'deps': {'9': NAMES}}
    put('map.unpacked', M.Map(desc).unpacked())


def main(out_dir):
    write_format(out_dir)
    write_blend(out_dir)
    write_wind(out_dir)
    write_fill(out_dir)


if __name__ == '__main__':
    main(sys.argv[1])
