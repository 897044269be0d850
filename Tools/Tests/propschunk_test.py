#!/usr/bin/env python3
"""Reader check of Tools/PropsChunk.py: records laid out by hand, both forms
read back, the collision rules on small shapes, and the command line."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True
import PropsChunk as P  # noqa: E402

PROP = {'model': 1, 'pos': (10.0, 20.0, 30.0), 'angles': (0, 0, 0), 'scale': 255, 'flags': 0x41,
        'points': [(1, -2)]}


class Layout(unittest.TestCase):
    def test_stored_bytes(self):
        data = P.stored([PROP], [(5, 0)], [(0, 1)], 18)
        self.assertEqual(data[:5], struct.pack('<IB', 0x39583392, 18))
        # compact id 0, N, then the 20-byte record and one packed point
        self.assertEqual(data[5:8], b'\x00\x01\x00')
        self.assertEqual(data[8:28], struct.pack('<H3f6B', 1, 10, 20, 30, 0, 0, 0, 255, 0x41, 1))
        self.assertEqual(data[28:32], struct.pack('<2h', 1, -2))
        self.assertEqual(data[32:], b'\x04\x01\x00\x05\x00\x00\x00' + b'\x06\x00\x01\x00\x00\x00\x01\x00' + b'\xff')

    def test_scale_and_vectors(self):
        self.assertEqual(P.unpack_scale(0), 0.0078125)
        self.assertAlmostEqual(float(P.unpack_scale(255)), 1.9922180, places=6)
        fwd, up = P.forward_up(0, 0, 0)
        self.assertEqual(tuple(map(float, fwd)), (0.0, 1.0, 0.0))
        self.assertEqual(tuple(map(float, up)), (0.0, -0.0, -1.0))

    def test_read_back_both_forms(self):
        stored = P.read(P.stored([PROP], [(5, 0)], [(0, 1)]), 1)
        self.assertEqual(stored['props'][0]['points'], [(1, -2)])
        client = P.read(P.client([PROP], [(5, 0)], ['x', 'y'], {}), 2)
        rec = client['props'][0]
        self.assertEqual(rec['points'], [(11.0, 18.0)])
        self.assertEqual(rec['radius'], 0.0)
        self.assertEqual(client['vertices'][0][4], 2)   # the outline's last point ends it
        self.assertNotIn('textures', client)

    def test_bad_chunks(self):
        good = P.stored([PROP], [], None)
        for bad in (good[:-1], b'\x00' + good[1:], good[:4] + b'\x13' + good[5:]):
            with self.assertRaises(ValueError):
                P.read(bad, 1)


class Collision(unittest.TestCase):
    def shape(self, entries, kinds=()):
        return {'x': {'entries': entries, 'kinds': list(kinds)}}

    def build(self, shapes, flags=0):
        prop = dict(PROP, model=0, flags=flags, points=[], pos=(100.0, 100.0, 0.0), scale=128)
        return P.collision(P.unpacked_records([prop]), ['x'], shapes)

    def test_merge_collapse_links_owners_radius(self):
        shapes = self.shape([(0, 0, 0, 0, 0, 0, 0), (0, 0, 0, 0, 5, 1, 0), (0, 0, 0, 0, 10, 0, 0),
                             (0, 0, 2, 1, 20, 0, 0), (0, 2, 0, 0, 30, 0, 0),
                             (3, 0, 0, 0, 1, 1, 0), (3, 0, 0, 0, 1.2, 1.1, 0)], [(1, 4.0), (0, 9.0), (0, 2.0)])
        verts, owners, points, radii = self.build(shapes)
        # (5, 1) and (10, 0) lie on the line to (20, 0): merged; the second
        # typed point rounds onto the first: collapsed.
        self.assertEqual(len(verts), 4)
        self.assertEqual(owners, [0, 0, 0, 0])
        self.assertEqual([v[3] for v in verts], [0, 0, 0, 3])
        self.assertEqual(verts[1][4:], (4, 2, 1))   # flag 0x04, link, second id
        self.assertEqual(points, [(verts[1][0], verts[1][1]), (verts[2][0], verts[2][1])])
        self.assertEqual(radii[0], P.unpack_scale(128) * P.F(9.0))   # the first kind-0 value
        self.assertEqual(self.build(shapes, flags=1)[0], [])

    def test_untyped_leaves_no_owners(self):
        verts, owners, _, radii = self.build(self.shape([(0, 0, 0, 0, 0, 0, 0), (0, 2, 0, 0, 10, 0, 0)],
                                                        [(1, 4.0), (2, 6.0)]))
        self.assertEqual(len(verts), 2)
        self.assertEqual(owners, [])
        self.assertEqual(radii[0], P.unpack_scale(128) * P.F(6.0))   # the last record


class CommandLine(unittest.TestCase):
    def test_check(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'p.bin')
            with open(path, 'wb') as f:
                f.write(P.client([PROP], [], ['x', 'y'], {}))
            tool = [sys.executable, os.path.join(TOOLS, 'PropsChunk.py')]
            ok = subprocess.run(tool + ['check', '2', path], capture_output=True, text=True)
            self.assertEqual(ok.returncode, 0, ok.stderr)
            self.assertIn('1 props', ok.stdout)
            self.assertEqual(subprocess.run(tool + ['check', '1', path], capture_output=True).returncode, 1)
            self.assertEqual(subprocess.run(tool + ['check'], capture_output=True).returncode, 2)


if __name__ == '__main__':
    unittest.main()
