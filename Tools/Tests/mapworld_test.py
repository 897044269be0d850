#!/usr/bin/env python3
"""Checks of Tools/MapWorld.py: a world is the same bytes every time, its
chunks read back through each chunk's own reader with what the world says
it holds (heights, layers, keyed props, zones, shore, sound sources,
occluders), a hull world's model files and boxes read back, the ground is
one the path build can walk (no slope over 0.3 between neighbouring
samples, every height above z = 0), and the program's commands write the
files they name."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True
import MapWorld as W  # noqa: E402
import MapWrite as M  # noqa: E402
import OccludersChunk  # noqa: E402
import PropsChunk  # noqa: E402
import ShoreChunk  # noqa: E402
import SoundChunk  # noqa: E402
import TerrainChunk  # noqa: E402
import ZonesChunk  # noqa: E402


class World(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.world = W.generate(2, 5)
        cls.stored = cls.world.stored()
        cls.chunks = M.read(cls.stored)

    def test_the_same_seed_gives_the_same_bytes_and_another_seed_others(self):
        self.assertEqual(W.generate(2, 5).stored(), self.stored)
        self.assertEqual(W.generate(2, 5).unpacked(), self.world.unpacked())
        self.assertNotEqual(W.generate(2, 6).stored(), self.stored)

    def test_the_stored_terrain_holds_the_heights_on_the_rectangle(self):
        t = TerrainChunk.read_stored(self.chunks[M.chunk_id(1, M.T_TERRAIN)])
        self.assertEqual(t['heights'], self.world.heights)
        self.assertEqual(len(self.world.heights), 64)
        self.assertEqual(self.world.rect, [-3072.0, -3072.0, 3072.0, 3072.0])

    def test_the_ground_is_walkable(self):
        h = self.world.heights
        self.assertTrue(all(v % 16 == 0 and v <= -64 for row in h for v in row))
        steps = [abs(row[c + 1] - row[c]) for row in h for c in range(len(row) - 1)]
        steps += [abs(h[r + 1][c] - h[r][c]) for r in range(len(h) - 1) for c in range(len(h[0]))]
        self.assertLessEqual(max(steps), 0.3 * 96 + 16)
        # Both layers are used.
        layers = {i for row in self.world.desc['terrain']['surface_index'] for i in row}
        self.assertEqual(layers, {0, 1})

    def test_every_component_reads_back(self):
        stored = lambda t: self.chunks[M.chunk_id(1, t)]  # noqa: E731
        props = PropsChunk.read(stored(M.T_PROPS), 1)
        self.assertEqual(len(props['props']), 4)
        self.assertEqual([k for k, _ in props['keys']], [100, 101, 102, 103])
        zones = ZonesChunk.read(stored(M.T_ZONES), 1)
        self.assertEqual(len(zones['zones']), 2)
        shores = ShoreChunk.read(stored(M.T_SHORE))
        self.assertEqual(len(shores), 1)
        self.assertEqual(shores[0]['flags'] & 1, 1)
        self.assertEqual(len(SoundChunk.read(stored(M.T_SOUND))[2]), 3)
        self.assertEqual(len(OccludersChunk.read(stored(M.T_OCCLUDERS))), 2)
        self.assertIn(M.chunk_id(1, M.T_SIGHT), self.chunks)
        self.assertIn(M.chunk_id(1, M.T_PATH), self.chunks)

    def test_a_hull_world_names_its_archive_models_and_their_hulls_read_back(self):
        import MdlPack
        import MdlWrite
        h = W.generate(2, 5, hulls=True)
        # The same ground and places; the props turn by quarter turns only.
        self.assertEqual(h.heights, self.world.heights)
        self.assertEqual([p['pos'] for p in h.desc['props']['props']],
                         [p['pos'] for p in self.world.desc['props']['props']])
        self.assertTrue(all(p['angles'][0] % 64 == 0 for p in h.desc['props']['props']))
        chunks = M.read(h.stored())
        # The props' dependency list: the archive names, UTF-16 each ended by a zero.
        body = chunks[M.chunk_id(1, M.T_PROPS, True)]
        text = ''.join(W.archive_name(i) + '\0' for i in W.HULL_MODEL_IDS).encode('utf-16-le')
        self.assertTrue(body.endswith(text))
        files = h.model_files()
        self.assertEqual(sorted(files), W.HULL_MODEL_IDS)
        for (i, streams), kind in zip(sorted(files.items()), W.HULL_KINDS):
            self.assertEqual(sorted(streams), [0, 2, 11])
            shapes = MdlWrite.read_collision(streams[11])['shapes']
            self.assertEqual([s['kind'] for s in shapes], [kind])
            self.assertEqual(len(shapes[0]['planes']), 6)
            self.assertIn(3000, MdlPack.read_packed(streams[0])['chunks'])
        # Each keyed prop's box: its place, a cube of the hull's side scaled.
        boxes = h.hull_boxes()
        self.assertEqual([k for k, _, _ in boxes], [100, 101, 102, 103])
        for (key, box, need), (_, index) in zip(boxes, h.desc['props']['keys']):
            p = h.desc['props']['props'][index]
            side = 2 * W.HULL_HALF * float(PropsChunk.unpack_scale(p['scale']))
            for a in range(3):
                self.assertAlmostEqual(box[a + 3] - box[a], side, places=3)
                self.assertAlmostEqual((box[a + 3] + box[a]) / 2, p['pos'][a], places=3)
            self.assertEqual(need, W.HULL_KINDS[p['model']] or None)
        # The archive names decode as the file layer reads them.
        for i in W.HULL_MODEL_IDS:
            n = W.archive_name(i)
            self.assertEqual((ord(n[1]) - 256) * 65280 + (ord(n[0]) - 256) + 1, i)
        # A world without hulls has no model files.
        self.assertEqual(self.world.model_files(), {})
        # The shore names the shore texture's archive file; Pillow reads that
        # texture as its one opaque colour.
        self.assertEqual(h.desc['deps']['16'], [W.archive_name(W.SHORE_TEXTURE_ID)])
        self.assertEqual(self.world.desc['deps']['16'], W.SHORE_TEXTURES)
        import io
        from PIL import Image
        for data, side, rgb in ((W.shore_texture(), W.SHORE_TEXTURE_SIDE, W.SHORE_TEXTURE_RGB),
                                (W.hull_texture(), 4, (W.HULL_TEXTURE_GREY,) * 3)):
            image = Image.open(io.BytesIO(data))
            self.assertEqual(image.size, (side, side))
            self.assertEqual(set(image.convert('RGBA').getdata()), {tuple(rgb) + (255,)})
        # The reader refuses a texture with one texel off.
        data = bytearray(W.shore_texture())
        data[-2] ^= 1
        with self.assertRaises(ValueError):
            W.read_solid_texture(bytes(data))

    def test_the_altitude_lies_on_the_cells_split(self):
        w = self.world
        x0, _, _, y1 = w.rect
        # At a vertex, the vertex's height; in a cell's north-west half, on
        # the plane of its three corners.
        self.assertEqual(w.altitude(x0 + 96 * 5, y1 - 96 * 7), float(w.heights[7][5]))
        h00, h10, h01 = w.heights[7][5], w.heights[7][6], w.heights[8][5]
        self.assertAlmostEqual(w.altitude(x0 + 96 * 5 + 24, y1 - 96 * 7 - 48),
                               h00 + (h10 - h00) * 0.25 + (h01 - h00) * 0.5)


class Program(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOLS, 'MapWorld.py')] + list(args),
                              capture_output=True, text=True)

    def test_generate_and_realm_write_their_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, 'w')
            self.assertEqual(self.run_tool('generate', '2', '5', out).returncode, 0)
            with open(os.path.join(out, 'stored'), 'rb') as f:
                self.assertEqual(f.read(), W.generate(2, 5).stored())
            with open(os.path.join(out, 'world.json')) as f:
                summary = json.load(f)
            self.assertEqual(summary['heights'], W.generate(2, 5).heights)
            realm = os.path.join(tmp, 'r')
            self.assertEqual(self.run_tool('realm', realm).returncode, 0)
            self.assertEqual(sorted(os.listdir(realm)), ['stored', 'unpacked'])

    def test_bad_command_lines_and_worlds(self):
        self.assertEqual(self.run_tool('generate', '2').returncode, 2)
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(self.run_tool('generate', '0', '1', os.path.join(tmp, 'x')).returncode, 1)


if __name__ == '__main__':
    unittest.main()
