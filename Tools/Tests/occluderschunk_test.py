#!/usr/bin/env python3
"""Reader check of Tools/OccludersChunk.py: a chunk laid out by hand, read
back; bad magic, version and cut records refused; the command line."""
import os
import struct
import subprocess
import sys
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True
import OccludersChunk as O  # noqa: E402

QUAD = [(1.0, 2.0, 3.0), (4.0, 5.0, 6.0), (7.0, 8.0, 9.0), (-1.5, 0.25, 1e4)]


class Layout(unittest.TestCase):
    def test_bytes(self):
        data = O.write([(0xDEADBEEF, QUAD), (7, QUAD[:3])])
        want = b'BCUF' + struct.pack('<I', 1) + b'\x00' + struct.pack('<H', 2)
        want += b'\x04' + struct.pack('<I', 0xDEADBEEF) + b''.join(struct.pack('<3f', *p) for p in QUAD)
        want += b'\x03' + struct.pack('<I', 7) + b''.join(struct.pack('<3f', *p) for p in QUAD[:3])
        self.assertEqual(data, want)
        self.assertEqual(O.read(data), [(0xDEADBEEF, QUAD), (7, QUAD[:3])])

    def test_empty(self):
        self.assertEqual(O.read(O.write([])), [])

    def test_bad(self):
        good = O.write([(1, QUAD)])
        for bad in (good[:-1], O.write([(1, QUAD)], magic=1), O.write([(1, QUAD)], version=2),
                    good[:8] + b'\x01' + good[9:], good[:10]):
            with self.assertRaises(ValueError):
                O.read(bad)

    def test_command(self):
        self.assertEqual(subprocess.call([sys.executable, os.path.join(TOOLS, 'OccludersChunk.py'), 'check']), 0)


if __name__ == '__main__':
    unittest.main()
