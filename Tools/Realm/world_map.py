#!/usr/bin/env python3
"""Writes the local realm's map file from the world description
(world.map_description()) through Tools/MapWrite.py, in both of its forms:

    world_map.py OUT

OUT is made a folder holding
    stored     the download form (stage 1 chunks): what the file server
               sends and the client keeps as the file's stream 0;
    unpacked   the unpacked form (stage 2 chunks): what the client's
               unpacking writes as stream 1 and its map loading reads.

Both are read back (MapWrite.read, and the terrain chunk's stored form by
TerrainChunk.read_stored against the description's heights) before they are
written. Nothing depends on the time or the machine.

Exit status 0 on success, 1 when the map cannot be written or read back,
2 on a bad command line.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True

import MapWrite  # noqa: E402
import TerrainChunk  # noqa: E402
import world  # noqa: E402

TERRAIN_STORED = MapWrite.chunk_id(1, MapWrite.T_TERRAIN)
REQUIRED = (MapWrite.T_HEADER, MapWrite.T_PARAMS, MapWrite.T_TERRAIN, MapWrite.T_PATH)


def forms():
    """(stored, unpacked) bytes of the world's map, read back."""
    desc = world.map_description()
    m = MapWrite.Map(desc)
    stored, unpacked = m.stored(), m.unpacked()
    for stage, data in ((1, stored), (2, unpacked)):
        chunks = MapWrite.read(data)
        missing = [t for t in REQUIRED if MapWrite.chunk_id(stage, t) not in chunks]
        if missing:
            raise ValueError('the stage %d form lacks chunk types %r' % (stage, missing))
    terrain = TerrainChunk.read_stored(MapWrite.read(stored)[TERRAIN_STORED])
    if terrain['heights'] != desc['terrain']['heights']:
        raise ValueError('the stored terrain does not hold the described heights')
    return stored, unpacked


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    try:
        stored, unpacked = forms()
        os.makedirs(argv[0], exist_ok=True)
        for name, data in (('stored', stored), ('unpacked', unpacked)):
            with open(os.path.join(argv[0], name), 'wb') as f:
                f.write(data)
    except (OSError, ValueError) as e:
        sys.stderr.write('world_map: %s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
