#!/usr/bin/env python3
"""Reader check of Tools/ZonesChunk.py: bytes laid out by hand, both forms
read back, the coverage of small zones worked out by hand, the map writer's
Zones chunk, and the command line."""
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
import ZonesChunk as Z  # noqa: E402

DEF = {'id': 2, 'name': 'Ab', 'layers': [
    {'class': 1, 'radius': 4.0, 'clearance': 8.0, 'density': 0.25, 'scale': 0.5, 'noise': 3,
     'models': [(0.5, 0x40), (1.0, 0)]}]}
MODELS = {'indexes': [1, 0, 1], 'codes': [0, 15, 7]}
# A clockwise square of 2 x 2 squares' size inside columns 1-3, rows 1-3.
SQUARE = [(200.0, 200.0), (200.0, 580.0), (580.0, 580.0), (580.0, 200.0)]
ZONE = {'def': 2, 'value': 9, 'h': 65535, 'vertices': SQUARE}
RECT = (0, 0, 3072, 3072)


class Layout(unittest.TestCase):
    def test_stored_bytes(self):
        data = Z.stored([DEF], MODELS, [ZONE])
        self.assertEqual(data[:5], struct.pack('<IB', 0x59220320, 10))
        body = struct.pack('<I', 1) + struct.pack('<I', 2) + 'Ab\0'.encode('utf-16-le') + struct.pack(
            '<II', 1, 2) + struct.pack('<IffffBI', 1, 4, 8, 0.25, 0.5, 3, 2) + struct.pack('<2f2I', 0.5, 1, 0x40, 0)
        self.assertEqual(data[5:10], struct.pack('<BI', 1, len(body)))
        self.assertEqual(data[10:10 + len(body)], body)
        at = 10 + len(body)
        table = bytes([3]) + struct.pack('<3I', 1, 0, 1) + bytes([0xF0, 0x07])
        self.assertEqual(data[at:at + 5 + len(table)], struct.pack('<BI', 2, len(table)) + table)
        at += 5 + len(table)
        zone = struct.pack('<IIBHI', 1, 2, 9, 65535, 4) + b''.join(struct.pack('<2f', *v) for v in SQUARE)
        self.assertEqual(data[at:], struct.pack('<BI', 3, len(zone)) + zone + b'\xff\x00\x00\x00\x00')

    def test_heights_and_sizes(self):
        self.assertEqual(float(Z.height(0)), -25000.0)
        self.assertEqual(float(Z.height(32768)), 0.0)
        self.assertAlmostEqual(float(Z.height(65535)), 24999.237, places=2)
        self.assertEqual(Z.texture_size(0), (8, 8))
        self.assertEqual(Z.texture_size(1), (16, 8))
        self.assertEqual(Z.texture_size(2), (16, 16))
        self.assertEqual(Z.texture_size(15), (2048, 1024))

    def test_both_forms_read_back(self):
        s = Z.read(Z.stored([DEF], MODELS, [ZONE]), 1)
        self.assertEqual(s['defs'][0]['name'], 'Ab')
        self.assertEqual(s['defs'][0]['layers'][0]['models'], [(0.5, 0x40), (1.0, 0)])
        self.assertEqual(s['models'], MODELS)
        self.assertEqual(s['zones'][0]['h'], 65535)
        i = Z.read(Z.imported([DEF], MODELS, [ZONE], RECT), 2)
        self.assertIsNone(i['defs'][0]['name'])
        self.assertEqual(i['zones'][0]['range'], (1, 1, 4, 4))
        self.assertEqual(i['zones'][0]['offset'], 0)

    def test_cut_and_bad_inputs_fail(self):
        data = Z.stored([DEF], MODELS, [ZONE])
        for cut in (3, 5, 12, len(data) // 2, len(data) - 1):
            with self.assertRaises((ValueError, struct.error)):
                Z.read(data[:cut], 1)
        with self.assertRaises(ValueError):
            Z.read(b'\x00' + data[1:], 1)
        with self.assertRaises(ValueError):
            Z.coverage(list(reversed(SQUARE)), RECT)   # wound the wrong way


class Coverage(unittest.TestCase):
    def test_square_by_hand(self):
        # Columns 1..3 (x 192..768), rows 1..3: the zone spans 200..580, so
        # the inner square (384..576) of column 2, row 2 lies wholly inside.
        rng, codes = Z.coverage(SQUARE, RECT)
        self.assertEqual(rng, (1, 1, 4, 4))
        self.assertEqual(codes, [[1, 1, 1, 0], [1, 3, 1, 0], [1, 1, 1, 0]])
        self.assertEqual(Z.pack(codes), bytes([0b01010100, 0b01110100, 0b01010100]))

    def test_small_zone_inside_one_square(self):
        tri = [(10.0, 10.0), (50.0, 100.0), (100.0, 10.0)]
        self.assertEqual(Z.coverage(tri, RECT), ((0, 0, 1, 1), [[0, 0, 0, 0]]))

    def test_limited_to_the_rectangle(self):
        rng, codes = Z.coverage([(-500.0, -500.0), (-500.0, 100.0), (100.0, 100.0), (100.0, -500.0)], RECT)
        self.assertEqual(rng, (0, 0, 1, 1))
        self.assertEqual(codes, [[1, 0, 0, 0]])


class Programs(unittest.TestCase):
    def test_map_writer_carries_the_chunk(self):
        desc = {'params': {'rect': list(RECT)}, 'zones': {'defs': [DEF], 'models': MODELS, 'zones': [ZONE]},
                'deps': {'3': ['a.mdl', 'b.mdl']}}
        m = M.Map(desc)
        stored, unpacked = M.read(m.stored()), M.read(m.unpacked())
        self.assertEqual(stored[0x10000003], Z.stored([DEF], MODELS, [ZONE]))
        self.assertEqual(unpacked[0x20000003], Z.imported([DEF], MODELS, [ZONE], RECT))
        self.assertIn(0x21000003, unpacked)

    def test_check_command(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'z.bin')
            with open(path, 'wb') as f:
                f.write(Z.imported([DEF], MODELS, [ZONE], RECT))
            run = [sys.executable, os.path.join(TOOLS, 'ZonesChunk.py'), 'check']
            ok = subprocess.run(run + ['2', path], capture_output=True, text=True)
            self.assertEqual(ok.returncode, 0, ok.stderr)
            self.assertIn('zones 1', ok.stdout)
            self.assertEqual(subprocess.run(run + ['1', path], capture_output=True).returncode, 1)
            self.assertEqual(subprocess.run(run + ['3'], capture_output=True).returncode, 2)


if __name__ == '__main__':
    unittest.main()
