#!/usr/bin/env python3
"""Reader check of Tools/SightChunk.py: a chunk laid out by hand, read
back; wrong header, cut sub-chunks, an instance size not a multiple of 56,
offsets outside their sub-chunk and a child before its parent refused; the
stored form; the exact hull test on a cube; the command line."""
import os
import struct
import subprocess
import sys
import unittest
from fractions import Fraction

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True
import SightChunk as S  # noqa: E402

CUBE = [(1.0, 0.0, 0.0, -1.0), (-1.0, 0.0, 0.0, -1.0), (0.0, 1.0, 0.0, -1.0), (0.0, -1.0, 0.0, -1.0),
        (0.0, 0.0, 1.0, -1.0), (0.0, 0.0, -1.0, -1.0)]
ROWS = [1.0, 0.0, 0.0, -4.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0]


def sub(i, body):
    return bytes([i]) + struct.pack('<I', len(body)) + body


class Layout(unittest.TestCase):
    def test_bytes(self):
        root = {'split': 2.5, 'items': [0], 'lower': None, 'upper': {'split': 1.0, 'items': [0], 'lower': None,
                                                                      'upper': None}}
        data = S.write(root, [(0, ROWS, 77)], [[(8, CUBE[:2])]])
        tree = struct.pack('<IIfI', 0, 20, 2.5, 1) + struct.pack('<I', 0)
        tree += struct.pack('<IIfI', 0, 0, 1.0, 1) + struct.pack('<I', 0)
        inst = struct.pack('<I12fi', 0, *ROWS, 77)
        mesh = struct.pack('<II', 1, 8) + struct.pack('<II', 8, 2) + b''.join(struct.pack('<4f', *p) for p in CUBE[:2])
        want = struct.pack('<II', 0x53474854, 2) + sub(0, tree) + sub(1, inst) + sub(2, mesh) + sub(255, b'')
        self.assertEqual(data, want)
        nodes, insts, meshes = S.read(data)
        self.assertEqual(nodes, {0: (0, 20, 2.5, [0]), 20: (0, 0, 1.0, [0])})
        self.assertEqual(insts, [(0, ROWS, 77)])
        self.assertEqual(meshes, {0: [(8, CUBE[:2])]})
        self.assertEqual(S.write_stored(), struct.pack('<II', 0x53474854, 2) + b'\xff')

    def test_bad(self):
        head = struct.pack('<II', 0x53474854, 2)
        node = struct.pack('<IIfI', 0, 0, 0.0, 1) + struct.pack('<I', 0)
        inst = struct.pack('<I12fi', 0, *ROWS, -1)
        mesh = struct.pack('<II', 1, 8) + struct.pack('<II', 8, 0)
        good = head + sub(0, node) + sub(1, inst) + sub(2, mesh) + sub(255, b'')
        S.read(good)
        bads = [good[:-1], struct.pack('<II', 1, 2) + good[8:], struct.pack('<II', 0x53474854, 3) + good[8:],
                head + sub(0, node) + sub(1, inst + b'\x00') + sub(2, mesh) + sub(255, b''),
                head + sub(0, node) + sub(1, struct.pack('<I12fi', 40, *ROWS, -1)) + sub(2, mesh) + sub(255, b''),
                head + sub(0, struct.pack('<IIfI', 0, 0, 0.0, 1) + struct.pack('<I', 1)) + sub(1, inst) + sub(2, mesh)
                + sub(255, b''),
                # the second node's child lies before it
                head + sub(0, struct.pack('<IIfI', 16, 0, 0.0, 0) + struct.pack('<IIfI', 4, 0, 0.0, 0)) + sub(1, inst)
                + sub(2, mesh) + sub(255, b''),
                head + sub(0, node) + sub(1, inst) + sub(2, struct.pack('<II', 1, 30)) + sub(255, b'')]
        for k, bad in enumerate(bads):
            with self.assertRaises(ValueError, msg=k):
                S.read(bad)

    def test_exact_hull(self):
        cube = [tuple(Fraction(v) for v in p) for p in CUBE]
        f = [Fraction(v) for v in (-5, 0, 0)]
        self.assertEqual(S.hull_exact(cube, f, [Fraction(5), 0, 0]), Fraction(2, 5))
        self.assertIsNone(S.hull_exact(cube, [0, 0, 0], [Fraction(5), 0, 0]))      # starts inside
        self.assertIsNone(S.hull_exact(cube, f, [Fraction(-1), 0, 0]))             # ends on the face
        self.assertIsNone(S.hull_exact(cube, [Fraction(-5), Fraction(2), 0], [Fraction(5), Fraction(2), 0]))
        self.assertEqual(S.hull_swept(CUBE, (0, 0, 0), (5, 0, 0), 0.5), 0.0)
        self.assertAlmostEqual(S.hull_swept(CUBE, (-5, 1.5, 0), (-2, 1.5, 0), 1.5), 2.5 / 3)

    def test_command(self):
        self.assertEqual(subprocess.call([sys.executable, os.path.join(TOOLS, 'SightChunk.py'), 'check']), 0)


if __name__ == '__main__':
    unittest.main()
