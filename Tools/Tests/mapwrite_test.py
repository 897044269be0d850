#!/usr/bin/env python3
"""Reader check of Tools/MapWrite.py: chunk files laid out by hand, both
forms of every chunk it writes, the dependency lists, and the program's
write and read commands."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True
import MapWrite as M  # noqa: E402
import MsChunk  # noqa: E402
import PathChunk as P  # noqa: E402

DESC = {"params": {"rect": [-3072, -6144, 3072, 6144], "flags": 0x02000000, "keys": [1, 2, 3, 4]},
        "mission": {"start": [1, 2, 3], "direction": [0, 1, 0],
                    "lists": [[[10, -20, -5, 99]], [], [[0.5, 0.25]]]},
        "locations": [[[1.0, 2.0, 64, 65535]], []],
        "collision": [[[0, 0, 1], [5, 5, 0]]],
        "deps": {"12": ["a.dat", "b"]}}


class Layout(unittest.TestCase):
    def test_chunk_ids_and_order(self):
        m = M.Map(DESC)
        stored, unpacked = M.read(m.stored()), M.read(m.unpacked())
        self.assertEqual(m.stored()[:5], b'ffyv\x03')
        self.assertEqual(list(stored), [0x10000000, 0x1000000c, 0x1100000c, 0x1000000e, 0x10000007, 0x1000000a])
        self.assertEqual(list(unpacked), [i + 0x10000000 for i in stored])

    def test_fields_by_hand(self):
        chunks = M.read(M.Map(DESC).stored())
        self.assertEqual(chunks[0x10000000], bytes.fromhex('2411873903000000'))
        params = chunks[0x1000000c]
        self.assertEqual(len(params), 41)
        self.assertEqual(params[:5], bytes.fromhex('efee435902'))
        self.assertEqual(struct.unpack_from('<4f', params, 5), (-3072.0, -6144.0, 3072.0, 6144.0))
        self.assertEqual(struct.unpack_from('<5I', params, 21), (0x02000000, 1, 2, 3, 4))
        deps = chunks[0x1100000c]
        self.assertEqual(deps, bytes.fromhex('3098932901') + 'a.dat\0b\0'.encode('utf-16-le'))
        mission = chunks[0x10000007]
        self.assertEqual(mission[:5], bytes.fromhex('200001400a'))
        self.assertEqual(mission[29:], bytes.fromhex('0100' '0a000000' 'ecffffff' 'fb' '63000000' '0000' '0100')
                         + struct.pack('<ff', 0.5, 0.25))
        coll = chunks[0x1000000e]
        self.assertEqual(coll, bytes.fromhex('50859afa00' '0100' '0200' '02' '00000000' '00000000' '01'
                                             '05000000' '05000000' '00'))

    def test_locations_both_forms(self):
        m = M.Map(DESC)
        stored = M.read(m.stored())[0x1000000a]
        self.assertEqual(stored, bytes.fromhex('f8230909' '00000000' '00' '0100') + struct.pack('<ff', 1.0, 2.0)
                         + bytes.fromhex('40ffff' '01' '0000' 'ff'))
        unpacked = M.read(m.unpacked())[0x2000000a]
        self.assertEqual(unpacked[:8], bytes.fromhex('f823090900000000'))
        subs = MsChunk.walk(MsChunk.SIZED, unpacked[8:])
        self.assertEqual([s[0] for s in subs], [0, 1, 255])
        count, x, y, value, angle = struct.unpack('<H4f', subs[0][1])
        self.assertEqual((count, x, y), (1, 1.0, 2.0))
        self.assertAlmostEqual(angle, 1.5707963, places=6)
        self.assertAlmostEqual(value, 65535 * 65535 / 65536, places=2)

    def test_key_salt_folds_case_and_drops_the_first_character(self):
        self.assertEqual(M.key_salt('MAPA'), M.key_salt('mapa'))
        self.assertNotEqual(M.key_salt('mapa'), M.key_salt('mapb'))
        self.assertEqual(M.key_salt('x'), M.str_hash_iw('x') ^ (M.str_hash_iw('') << 1) & 0xFFFFFFFF)

    def test_reader_refuses_broken_images(self):
        good = M.Map(DESC).stored()
        for bad in (good[:4], b'ffyx' + good[4:], good[:-1]):
            with self.assertRaises(ValueError):
                M.read(bad)
        with self.assertRaises(ValueError):
            M.deps_body(['x' * 260])


def inside_rings(rings, x, y):
    """Even-odd point-in-polygon by a ray towards +x."""
    inside = False
    for ring in rings:
        for (ax, ay), (bx, by) in zip(ring, ring[1:] + ring[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
    return inside


class PathLayout(unittest.TestCase):
    RINGS = [[[-2000, -2010], [2000, -1990], [2010, 2000], [-1990, 2020]],
             [[-500, -400], [-510, 420], [480, 410], [490, -390]]]

    def test_trapezoids_cover_the_walkable_area_once(self):
        import random
        m = P._Map({"polygons": self.RINGS})
        rng = random.Random(5)
        for _ in range(3000):
            x, y = rng.uniform(-2100, 2100), rng.uniform(-2100, 2100)
            hits = 0
            for t in m.trapezoids:
                if not t['bottom'] < y < t['top']:
                    continue
                k = (y - t['bottom']) / (t['top'] - t['bottom'])
                left = t['bl'] + (t['tl'] - t['bl']) * k
                right = t['br'] + (t['tr'] - t['br']) * k
                hits += left < x < right
            self.assertEqual(hits, int(inside_rings(self.RINGS, x, y)), (x, y))

    def test_neighbours_and_location_structure(self):
        m = P._Map({"polygons": self.RINGS})
        for i, t in enumerate(m.trapezoids):
            for j in t['up']:
                self.assertEqual(m.trapezoids[j]['bottom'], t['top'])
                self.assertIn(i, m.trapezoids[j]['down'])
        # Each trapezoid is one leaf; the root is the first record of its kind.
        self.assertEqual(sorted(m.leaves), list(range(len(m.trapezoids))))
        self.assertEqual(m.root_kind, 1)
        self.assertEqual(m.root, P.REF_POINT)
        # Three vertices at one y under a trapezoid give it three neighbours.
        with self.assertRaises(ValueError):
            P._Map({"polygons": [[[0, 0], [100, 0], [100, 100], [70, 50], [50, 100], [30, 50], [0, 100]]]})

    def test_stage1_by_hand_and_stage2_read_back(self):
        desc = {"value": 9, "seeds": [[1.5, -2.0]], "checksum": 0xABCD,
                "maps": [{"polygons": [[[0, 0], [10, 0], [10, 10], [0, 10]]]}]}
        p = P.Path(desc, [0, 0, 3072, 1024])
        self.assertEqual(p.stage1(), struct.pack('<IBI', P.MAGIC, 12, 9) + b'\x07' + struct.pack('<Hff', 1, 1.5, -2.0)
                         + b'\x0e' + struct.pack('<IB', 0xABCD, 0) + b'\xff')
        back = P.read_stage2(p.stage2())
        # Two point nodes keep points below and above the square off it.
        self.assertEqual(back['maps'][0]['counts'], (0, 4, 1, 2, 2, 1, 0, 0))
        square = back['maps'][0]
        self.assertEqual((square['trapezoids'][0]['top'], square['trapezoids'][0]['br']), (10, 10))
        self.assertEqual([P.locate(square, x, y) for x, y in ((5, 5), (15, 5), (5, -1), (5, 11))], [0, None, None, None])
        self.assertEqual(back['grid'][:2], (3, 1))
        for cut in (1, 20, len(p.stage2()) - 1):
            with self.assertRaises((ValueError, struct.error)):
                P.read_stage2(p.stage2()[:cut])

    def test_obstacle_grid_rules(self):
        rect = [-3072, -3072, 3072, 3072]
        w, h, cells, entries = P.obstacle_grid(rect, [[-2038, 2038, 50], [-3300, 0, 50], [0, 0, 0]])
        self.assertEqual((w, h), (6, 6))
        self.assertEqual([c for c, (n, _) in enumerate(cells) if n], [0, 1, 6, 7])
        self.assertEqual(P.obstacle_grid([0, 0, 3000, 2000], [])[:2], (3, 2))
        with self.assertRaises(ValueError):
            P.obstacle_grid(rect, [[0, 0, 10]] * 256)


class EnvironmentLayout(unittest.TestCase):
    ENV = {'variant': 1,
           'tables': {'clouds': [[1, 2, 0x01020304, 5, 6, 0xFFFF]], 'sky': [[9, 1, 2, 3, 4, 10, 11, 12, 13, 14]]},
           'default': {'refs': [0] * 8, 'angle': 64},
           'volumes': [{'refs': [0, 0, 0, 0, 0, 0, 0, 0], 'centre': [1.5, -2.0], 'radii': [100, 400]}],
           'tags': [[7, 0xFFFF, 1]],
           'polygons': [[0, [[0.0, 0.0], [3.0, 0.0], [0.0, 3.0]]]]}

    def test_fields_by_hand(self):
        body = M.environment_body(self.ENV)
        self.assertEqual(body[:8], bytes.fromhex('30109992' '1000' '0100'))
        # Table 0: id, count 1, one 10-byte entry.
        self.assertEqual(body[8:21], bytes.fromhex('00' '0100' '0102' '04030201' '0506' 'ffff'))
        # The sky table of the 16-byte variant (id 5) after tables 1-4.
        pos = 21 + (3 + 6) + (3 + 19) + (3 + 8) + (3 + 2)
        self.assertEqual(body[pos:pos + 19], bytes.fromhex('05' '0100' '09' '0100' '0200' '0300' '0400' '0a'
                                                          '0b00' '0c00' '0d' '0e'))
        tail = bytes.fromhex('09' '0100') + bytes(16) + struct.pack('<ffII', 1.5, -2.0, 100, 400) \
            + bytes.fromhex('0b' '0100' '0700' 'ffff' '01') + bytes.fromhex('0c' '0100' '03' '0000') \
            + struct.pack('<6f', 0, 0, 3, 0, 0, 3) + b'\xff'
        self.assertTrue(body.endswith(tail))
        self.assertEqual(body[-len(tail) - 18:-len(tail)], b'\x08' + bytes(16) + b'\x40')

    def test_reader_check_and_both_forms(self):
        body = M.environment_body(self.ENV)
        back = M.read_environment(body)
        self.assertEqual(back['volumes'], self.ENV['volumes'])
        self.assertEqual(back['tags'], self.ENV['tags'])
        self.assertEqual(back['polygons'], self.ENV['polygons'])
        self.assertEqual(back['tables']['sky'], self.ENV['tables']['sky'])
        # Absent polygons: the end marker follows the tags.
        plain = M.environment_body(dict(self.ENV, polygons=[]))
        self.assertEqual(plain[-9:], bytes.fromhex('0b' '0100' '0700' 'ffff' '01' 'ff'))
        self.assertNotIn('polygons', M.read_environment(plain))
        with self.assertRaises(ValueError):
            M.read_environment(M.environment_body(dict(self.ENV, end=False)))
        m = M.Map({'environment': self.ENV, 'lights': [[1, -2, 3, 4, 5, 6, 7, 8, 9]], 'deps': {'9': ['a']}})
        stored, unpacked = M.read(m.stored()), M.read(m.unpacked())
        self.assertEqual(stored[M.chunk_id(1, 9)], body)
        self.assertEqual(unpacked[M.chunk_id(2, 9)], body)
        self.assertEqual(unpacked[M.chunk_id(2, 9, True)], M.deps_body(['a']))
        self.assertEqual(stored[M.chunk_id(1, 15)], unpacked[M.chunk_id(2, 15)])

    def test_light_chunk(self):
        body = M.light_body([[1, -2, 3, 4, 5, 6, 7, 8, 128]])
        self.assertEqual(body, bytes.fromhex('4c495445' '02' '0100' '01000000' 'feffffff' '03000000'
                                             '04000000' '05000000' '060708' '80'))
        self.assertEqual(M.read_lights(body), [[1, -2, 3, 4, 5, 6, 7, 8, 128]])
        for bad in (body[:-1], M.light_body([], version=1), M.light_body([], magic=0)):
            with self.assertRaises(ValueError):
                M.read_lights(bad)


class Water(unittest.TestCase):
    def test_water_chunk_bodies_and_quality(self):
        # (description, body, quality the client reads)
        cases = [({}, b'', 1),
                 ({'version': 1, 'quality': 1}, bytes.fromhex('01000000' '01'), 1),
                 ({'version': 1, 'quality': 0}, bytes.fromhex('01000000' '00'), 0),
                 ({'version': 2, 'quality': 1}, bytes.fromhex('02000000' '01'), 0),
                 ({'version': 1, 'quality': 1, 'short': True}, bytes.fromhex('01000000'), 0)]
        for desc, body, quality in cases:
            self.assertEqual(M.water_body(desc), body)
            self.assertEqual(M.read_water(body), {'quality': quality})
            image = M.Map({"params": DESC["params"], "water": desc, "deps": {"6": ["f.dds"]}}).unpacked()
            chunks = M.read(image)
            # The empty body is written as a chunk of size 0.
            self.assertEqual(chunks[M.chunk_id(2, 6)], body)
            self.assertEqual(chunks[M.chunk_id(2, 6, True)], M.deps_body(['f.dds']))
        self.assertNotIn(M.chunk_id(2, 6), M.read(M.Map({"params": DESC["params"]}).unpacked()))


class Props(unittest.TestCase):
    def test_props_chunk_both_forms(self):
        import PropsChunk
        prop = {'model': 0, 'pos': (10.0, 20.0, -5.0), 'angles': (0, 0, 0), 'scale': 128, 'flags': 0,
                'points': [(-3, -4), (3, 4)]}
        desc = {"params": DESC["params"], "props": {"props": [prop], "keys": [[7, 0]]}, "deps": {"4": ["box.mdl"]}}
        m = M.Map(desc)
        stored, unpacked = M.read(m.stored()), M.read(m.unpacked())
        self.assertEqual(stored[0x10000004], PropsChunk.stored([prop], [[7, 0]]))
        self.assertEqual(stored[0x11000004], bytes.fromhex('3098932901') + 'box.mdl\0'.encode('utf-16-le'))
        body = PropsChunk.read(unpacked[0x20000004], MsChunk.SIZED)
        self.assertEqual(body['keys'], [(7, 0)])
        self.assertEqual(body['points'], [])
        # The outline points become ground collision vertices, the last one
        # ending its chain.
        self.assertEqual([v[:2] + (v[4],) for v in body['vertices']], [(7.0, 16.0, 0), (13.0, 24.0, 2)])


class Program(unittest.TestCase):
    def test_write_and_read(self):
        with tempfile.TemporaryDirectory() as d:
            desc = os.path.join(d, 'map.json')
            with open(desc, 'w') as f:
                json.dump(DESC, f)
            tool = os.path.join(TOOLS, 'MapWrite.py')
            out = [os.path.join(d, n) for n in ('s.map', 'u.map')]
            subprocess.run([sys.executable, tool, 'write', desc] + out, check=True)
            with open(out[1], 'rb') as f:
                self.assertEqual(f.read(), M.Map(DESC).unpacked())
            listing = subprocess.run([sys.executable, tool, 'read', out[0]], check=True, capture_output=True,
                                     text=True).stdout
            self.assertEqual(json.loads(listing)['0x1000000c'], 41)
            self.assertEqual(subprocess.run([sys.executable, tool, 'read'], capture_output=True).returncode, 2)


if __name__ == '__main__':
    unittest.main()
