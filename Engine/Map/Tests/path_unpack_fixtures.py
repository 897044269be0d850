"""Inputs of the Path chunk's unpacking tests, written into a folder.

The map is (0, 0) - (3072, 3072). Its props (client form with collision
data, Tools/PropsChunk.py) use two model files: "plane.mdl", whose collision
data are a walkable square of side 400 (collision id 1) around the prop with
a seed point at its centre, its west edge a portal (link 1) to the ground,
and the ground's side of that portal (link 1, other plane 1); "box.mdl" has
none. Prop records stand at scale 1 facing north, so local x and y add to
the position.

    props_plane.bin       the plane prop at (2000, 1500) with a U-shaped
                          outline (north, east and south sides) around it
    props_none.bin        one prop of box.mdl with an outline, no planes
    props_degenerate.bin  the plane prop and a second one turned on its
                          side (forward (0, 0, -1)): all its plane's points
                          fall on one spot (at heights 0-40 apart)
    collision.bin         the stored Collision chunk: a closed wall ring
                          (1000, 600) - (1100, 2400)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'Tools'))
import PropsChunk  # noqa: E402

NAMES = ['plane.mdl', 'box.mdl']
HALF = 200.0
SHAPES = {
    'plane.mdl': {
        'entries': [
            (1, 0, 0, 0, -HALF, -HALF, 0.0),
            (1, 0, 0, 0, HALF, -HALF, 10.0),
            (1, 0, 0, 0, HALF, HALF, 20.0),
            (1, 0, 1, 0, -HALF, HALF, 30.0),
            (1, 2, 0, 0, -HALF, -HALF, 40.0),
            (1, 1, 0, 0, 0.0, 0.0, 5.0),
            (0, 0, 1, 1, -HALF, HALF, 0.0),
            (0, 2, 0, 0, -HALF, -HALF, 10.0),
        ],
        'kinds': [(0, 250.0)],
    },
}
WALL = [(1000, 600, 0), (1100, 600, 0), (1100, 2400, 0), (1000, 2400, 0), (1000, 600, 0)]


def record(model, pos, forward=(0.0, 1.0, 0.0), points=()):
    return {'model': model, 'pos': pos, 'up': (0.0, 0.0, -1.0), 'forward': forward, 'scale': 1.0,
            'radius': 0.0, 'flags': 0, 'points': list(points)}


def plane_prop(x, y, forward=(0.0, 1.0, 0.0), outline=True):
    pts = [(x - HALF, y + HALF), (x + HALF, y + HALF), (x + HALF, y - HALF), (x - HALF, y - HALF)]
    return record(0, (x, y, 0.0), forward, pts if outline else ())


def collision(polygons):
    out = bytearray(struct.pack('<IBHH', 0xFA9A8550, 0, len(polygons), sum(len(p) for p in polygons)))
    for poly in polygons:
        out.append(len(poly))
        for x, y, flags in poly:
            out += struct.pack('<iiB', x, y, flags)
    return bytes(out)


def write(folder):
    def save(name, data):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    plane = [plane_prop(2000.0, 1500.0)]
    save('props_plane.bin', PropsChunk.client(None, [], NAMES, SHAPES, records=plane))
    save('props_none.bin', PropsChunk.client(None, [], NAMES, SHAPES,
                                             records=[record(1, (2500.0, 2500.0, 0.0),
                                                             points=[(2400.0, 2400.0), (2600.0, 2400.0),
                                                                     (2600.0, 2600.0)])]))
    side = plane_prop(600.0, 2800.0, forward=(0.0, 0.0, -1.0), outline=False)
    save('props_degenerate.bin', PropsChunk.client(None, [], NAMES, SHAPES, records=plane + [side]))
    save('collision.bin', collision([WALL]))


if __name__ == '__main__':
    write(sys.argv[1])
