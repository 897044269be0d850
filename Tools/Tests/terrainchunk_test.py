#!/usr/bin/env python3
"""Reader check of Tools/TerrainChunk.py: the stored form decodes back to
what was written (an independent bit-by-bit reader), codes follow RFC 1951's
canonical example, the block transform keeps multiples of 16 exactly and
rounds others to the nearest representable block, shadow rows, and the
command line."""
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
import MsChunk  # noqa: E402
import TerrainChunk as T  # noqa: E402


class Codes(unittest.TestCase):
    def test_rfc1951_example(self):
        # RFC 1951, 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4).
        codes = T.canonical_codes({0: 3, 1: 3, 2: 3, 3: 3, 4: 3, 5: 2, 6: 4, 7: 4})
        self.assertEqual([format(c, '0%db' % n) for c, n in (codes[s] for s in range(8))],
                         ['010', '011', '100', '101', '110', '00', '1110', '1111'])

    def test_lengths_are_limited_and_complete(self):
        freqs = {s: 2 ** min(s, 28) for s in range(30)}   # would need 29-bit codes
        lengths = T.huffman_lengths(freqs)
        self.assertLessEqual(max(lengths.values()), 18)
        self.assertLessEqual(sum(2.0 ** -n for n in lengths.values()), 1.0)


class Blocks(unittest.TestCase):
    def test_multiples_of_16_are_exact_and_others_near(self):
        import random
        random.seed(3)
        for _ in range(300):
            h16 = [16 * random.randint(-2000, 2000) for _ in range(16)]
            self.assertEqual(T.inverse_block(T.forward_block(h16)), h16)
            h = [random.randint(-3000, 3000) for _ in range(16)]
            back = T.inverse_block(T.forward_block(h))
            self.assertLessEqual(max(abs(a - b) for a, b in zip(h, back)), 4)


class Shadows(unittest.TestCase):
    def test_rows(self):
        self.assertEqual(T.shadow_encode_rows([b'\xff' * 34], 272), bytes([0, 255, 18]))
        self.assertEqual(T.shadow_encode_rows([bytes(34)], 272), bytes([255, 18]))
        row = bytes([0x0F] + [0xF0] * 33)
        rows, used = T.shadow_decode_rows(T.shadow_encode_rows([row], 272), 272, 1)
        self.assertEqual(rows, [row])
        with self.assertRaises(ValueError):
            T.shadow_decode_rows(bytes([255, 255]), 272, 1)


class StoredForm(unittest.TestCase):
    def make(self):
        import random
        random.seed(9)
        t = T.Terrain(64, 32, [[random.randint(-900, 900) for _ in range(64)] for _ in range(32)])
        t.surface_index = [[(x + y) % 7 for x in range(64)] for y in range(32)]
        t.surface_bytes = [1, 2, 127]
        t.surface_words = [0x3C, 0]
        t.cell_map = [[(x * y) & 3 for x in range(64)] for y in range(32)]
        t.radius_bits = 9
        t.angle_byte = 200
        t.shadow_images = [[bytes(random.getrandbits(8) for _ in range(34)) for _ in range(272)], None]
        t.shadow_masks = [bytes(range(128)), bytes(128)]
        t.shiny = (2.0, 3.0, 4.0, 5.0)
        return t

    def test_reader_gets_back_every_field(self):
        t = self.make()
        got = T.read_stored(t.stored())
        self.assertEqual(got['heights'], t.decoded)
        self.assertLessEqual(max(abs(a - b) for ra, rb in zip(got['heights'], t.heights)
                                 for a, b in zip(ra, rb)), 4)
        for key in ('surface_index', 'surface_bytes', 'surface_words', 'cell_map', 'radius_bits',
                    'angle_byte'):
            self.assertEqual(got[key], getattr(t, key), key)
        self.assertEqual(got['shadow_images'], t.shadow_images)
        self.assertEqual(got['shadow_masks'], t.shadow_masks)
        self.assertEqual(got['shiny'], list(t.shiny))

    def test_unpacked_layout(self):
        t = self.make()
        subs = MsChunk.walk(2, t.unpacked()[8:])
        self.assertEqual([i for i, _ in subs], [0, 1, 2, 4, 5, 3, 9, 7, 3, 255])
        width, height, radius = struct.unpack_from('<IIf', subs[0][1])
        self.assertEqual((width, height, radius, len(subs[0][1])), (64, 32, 9 * 3072.0, 26))
        self.assertEqual(len(subs[1][1]), 4 * 64 * 32)
        self.assertEqual(len(subs[6][1]), 64 * 32)

    def test_cut_streams_fail(self):
        data = self.make().stored()
        for cut in (9, 20, 200, len(data) - 1):
            with self.assertRaises((ValueError, IndexError, struct.error)):
                T.read_stored(data[:cut])


class CommandLine(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOLS, 'TerrainChunk.py')] + list(args),
                              capture_output=True, text=True)

    def test_write_sine_read(self):
        with tempfile.TemporaryDirectory() as d:
            desc = os.path.join(d, 'desc.json')
            with open(desc, 'w') as f:
                json.dump({'width': 32, 'height': 32, 'angle_byte': 254,
                           'heights': [[16 * (x - y) for x in range(32)] for y in range(32)]}, f)
            stored = os.path.join(d, 's.bin')
            self.assertEqual(self.run_tool('write', desc, stored, os.path.join(d, 'u.bin')).returncode, 0)
            out = self.run_tool('read', stored)
            self.assertEqual(out.returncode, 0, out.stderr)
            got = json.loads(out.stdout)
            self.assertEqual(got['heights'][31][0], -16 * 31)
            self.assertEqual(got['angle_byte'], 254)
            self.assertEqual(self.run_tool('sine', '64', '32', stored).returncode, 0)
            self.assertEqual(json.loads(self.run_tool('read', stored).stdout)['width'], 64)
            with open(stored, 'r+b') as f:
                f.truncate(30)
            self.assertEqual(self.run_tool('read', stored).returncode, 1)
        self.assertEqual(self.run_tool('write').returncode, 2)


if __name__ == '__main__':
    unittest.main()
