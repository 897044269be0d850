#!/usr/bin/env python3
"""Reader check of Tools/MsChunk.py: headers laid out by hand, reads at the
edges of a blob, nested sizes, and the dump of a written file."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True
import MsChunk  # noqa: E402


class Headers(unittest.TestCase):
    def test_layout(self):
        self.assertEqual(MsChunk.header(2, 7, 0x01020304), bytes([7, 4, 3, 2, 1]))
        self.assertEqual(MsChunk.header(0, 255), bytes([255, 0, 0, 0, 0]))
        self.assertEqual(MsChunk.header(1, 9), b'\x09')
        for bad in ((3, 1), (2, 256), (1, -1)):
            with self.assertRaises(ValueError):
                MsChunk.header(*bad)

    def test_nested_sizes(self):
        w = MsChunk.Writer(2)
        outer = w.open(1)
        w.chunk(2, b'abc')
        inner = w.open(3)
        w.append(b'\x00' * 10)
        w.close(inner)
        w.close(outer)
        w.chunk(255)
        expect = (bytes([1, 5 + 3 + 5 + 10, 0, 0, 0]) + bytes([2, 3, 0, 0, 0]) + b'abc' +
                  bytes([3, 10, 0, 0, 0]) + b'\x00' * 10 + bytes([255, 0, 0, 0, 0]))
        self.assertEqual(bytes(w.data), expect)
        self.assertEqual([i for i, _ in MsChunk.walk(2, w.data)], [1, 255])
        self.assertEqual(MsChunk.walk(2, MsChunk.walk(2, w.data)[0][1]), [(2, b'abc'), (3, b'\x00' * 10)])
        # Patching straight after the header stores 0.
        w = MsChunk.Writer(0)
        w.close(w.open(4, size=77))
        self.assertEqual(bytes(w.data), bytes([4, 0, 0, 0, 0]))


class Reads(unittest.TestCase):
    def test_size_zero_at_end(self):
        r = MsChunk.Reader(2, bytes([5, 0, 0, 0, 0]))
        self.assertEqual(r.read(5), (True, 0))
        self.assertEqual(r.pos, r.end)

    def test_short_header_leaves_cursor(self):
        r = MsChunk.Reader(2, bytes([5, 0, 0, 0]))
        self.assertEqual(r.read_any(), (False, None, None))
        self.assertEqual(r.pos, 0)
        self.assertFalse(r.skip())
        self.assertEqual(r.pos, 0)

    def test_body_one_past_end(self):
        r = MsChunk.Reader(2, bytes([5, 3, 0, 0, 0, 1, 2]))
        self.assertEqual(r.read(5), (False, 3))
        self.assertEqual(r.pos, 5)
        r = MsChunk.Reader(0, bytes([5, 3, 0, 0, 0, 1, 2]))
        self.assertFalse(r.skip())
        self.assertEqual(r.pos, r.end)

    def test_other_id_moves_past_header(self):
        r = MsChunk.Reader(2, bytes([6, 0, 0, 0, 0]))
        self.assertEqual(r.read(5), (False, 0))
        self.assertEqual(r.pos, 5)

    def test_compact(self):
        r = MsChunk.Reader(1, bytes([1, 2]))
        self.assertEqual(r.read(1), (True, None))
        self.assertEqual(r.read_any(), (True, 2, None))
        self.assertEqual(r.pos, r.end)
        self.assertEqual(r.read_any(), (False, None, None))
        with self.assertRaises(ValueError):
            r.skip()

    def test_end_bound(self):
        # A reader over a slice sees nothing beyond its end.
        data = bytes([1, 2, 0, 0, 0, 9, 9, 7, 7])
        r = MsChunk.Reader(2, data, 0, 6)
        self.assertEqual(r.read(1), (False, 2))
        self.assertTrue(MsChunk.Reader(2, data, 0, 7).skip())


class Dump(unittest.TestCase):
    def test_dump(self):
        w = MsChunk.Writer(2)
        outer = w.open(10)
        w.chunk(11, b'xy')
        w.close(outer)
        w.chunk(255)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'body.bin')
            with open(path, 'wb') as f:
                f.write(w.data)
            out = subprocess.run([sys.executable, os.path.join(TOOLS, 'MsChunk.py'), 'dump', '2', path],
                                 capture_output=True, text=True, check=True).stdout
            self.assertEqual(out.split('\n')[:3], ['10 7', '  11 2', '255 0'])
            with open(path, 'ab') as f:
                f.write(b'\x01\x09\x00')
            bad = subprocess.run([sys.executable, os.path.join(TOOLS, 'MsChunk.py'), 'dump', '2', path],
                                 capture_output=True, text=True)
            self.assertEqual(bad.returncode, 1)


if __name__ == '__main__':
    unittest.main()
