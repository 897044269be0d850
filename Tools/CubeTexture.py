#!/usr/bin/env python3
"""Cube textures: DDS cube maps in "DXT1", each face one opaque colour, with
every mip level, as the client's cube texture loader reads them.

    CubeTexture.py solid R G B SIDE OUT.dds

writes a cube of side SIDE (a power of two, 4 to 1024) whose six faces are
the colour R G B, then reads the file back (its header and every face's
every level decoded by the block decoder of Tools/TerrainTexture.py) and
exits 1 unless each texel is the colour within the RGB 565 rounding.

The file: "DDS ", the 124-byte header (caps: complex, texture, mip map;
caps 2: cube map with all six faces), the "DXT1" pixel format, then the
faces +x, -x, +y, -y, +z, -z, each its levels from the largest down. A
solid block is the colour's RGB 565 word twice and indices 0.

As a module: solid_cube(rgb, side) -> bytes; read_cube(data) -> (side,
levels, [per face: [per level: (h, w, 4) RGBA array]]).

Exit status 0 on success, 1 on a failed read-back or a write error, 2 on a
bad command line.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import TerrainTexture  # noqa: E402

DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PIXELFORMAT = 0x1, 0x2, 0x4, 0x1000
DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE = 0x20000, 0x80000
DDPF_FOURCC = 0x4
DDSCAPS_COMPLEX, DDSCAPS_TEXTURE, DDSCAPS_MIPMAP = 0x8, 0x1000, 0x400000
DDSCAPS2_CUBEMAP, DDSCAPS2_ALL_FACES = 0x200, 0xFC00
FACES = 6


def rgb565(rgb):
    r, g, b = rgb
    return ((r * 31 + 127) // 255) << 11 | ((g * 63 + 127) // 255) << 5 | ((b * 31 + 127) // 255)


def levels_of(side):
    return side.bit_length()


def solid_cube(rgb, side):
    if side < 4 or side > 1024 or side & (side - 1):
        raise ValueError('a cube side is a power of two from 4 to 1024: %d' % side)
    if any(not 0 <= c <= 255 for c in rgb):
        raise ValueError('colour channels are 0-255: %r' % (rgb,))
    levels = levels_of(side)
    header = struct.pack('<7I', 124, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT |
                         DDSD_LINEARSIZE, side, side, (side // 4) ** 2 * 8, 0, levels)
    header += bytes(44)
    header += struct.pack('<II4s5I', 32, DDPF_FOURCC, b'DXT1', 0, 0, 0, 0, 0)
    header += struct.pack('<5I', DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP,
                          DDSCAPS2_CUBEMAP | DDSCAPS2_ALL_FACES, 0, 0, 0)
    word = rgb565(rgb)
    block = struct.pack('<HHI', word, word, 0)
    face = b''.join(block * (max(1, (side >> level) // 4) ** 2) for level in range(levels))
    return b'DDS ' + header + face * FACES


def read_cube(data):
    """The reader check: the header's fields and every face's levels."""
    if data[:4] != b'DDS ' or len(data) < 128:
        raise ValueError('not a DDS file')
    size, flags, height, width, _, _, levels = struct.unpack_from('<7I', data, 4)
    fourcc = data[84:88]
    caps, caps2 = struct.unpack_from('<II', data, 108)
    if size != 124 or width != height or fourcc != b'DXT1' or caps2 & (DDSCAPS2_CUBEMAP | DDSCAPS2_ALL_FACES) != \
            DDSCAPS2_CUBEMAP | DDSCAPS2_ALL_FACES or not caps & DDSCAPS_COMPLEX:
        raise ValueError('not a DXT1 cube map with six faces')
    faces, at = [], 128
    for _ in range(FACES):
        face = []
        for level in range(max(levels, 1)):
            side = max(1, width >> level)
            n = max(1, side // 4) ** 2 * 8
            if at + n > len(data):
                raise ValueError('the cube is cut short')
            face.append(TerrainTexture.decode_level(data[at:at + n], side, side, 'DXT1'))
            at += n
        faces.append(face)
    if at != len(data):
        raise ValueError('%d bytes after the last face' % (len(data) - at))
    return width, levels, faces


def main(argv):
    if len(argv) != 6 or argv[0] != 'solid' or not all(a.isdigit() for a in argv[1:5]):
        print(__doc__, file=sys.stderr)
        return 2
    rgb = tuple(int(a) for a in argv[1:4])
    try:
        data = solid_cube(rgb, int(argv[4]))
        side, levels, faces = read_cube(data)
        for face in faces:
            for level in face:
                if abs(level[..., :3] - rgb).max() > 4 or (level[..., 3] != 255).any():
                    raise ValueError('a face does not read back as the colour')
        with open(argv[5], 'wb') as f:
            f.write(data)
    except (ValueError, OSError) as e:
        print('CubeTexture: %s' % e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
