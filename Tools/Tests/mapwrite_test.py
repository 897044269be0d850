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
