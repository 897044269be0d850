#!/usr/bin/env python3
"""Terrain texture layers: the writer of stored layer textures and the
checker of bloated layer files.

Stored layers: RGBA pictures made here (numpy), saved as PNG and compressed
by Debian's nvcompress (-bc2) into 256 x 256 DXT3 DDS files, so that the
client's loader meets blocks coded by another encoder.

Bloated layers, as the client writes them back to the archive:
  an ATTX texture of the 256 x 256 image, offset 0, A bytes;
  a chunk file ("ffyv", kind byte 7, chunks {u32 id, u32 size, bytes}):
    chunk 1: a DDS file of the variant tiles, 128 x 128 DXT3, 4 levels,
             blocks stored tile after tile (tiles 0-15, a tile row by row);
    chunk 2: the average colour, u16 RGB565;
  the trailer {u32 A, u32 0, "XTTA"}.

Commands:
  TerrainTexture.py make OUTDIR       writes the stored test layers
  TerrainTexture.py solid R G B OUT.dds
                                      writes a stored layer of one opaque
                                      colour and reads it back (its every
                                      texel the colour within the RGB565
                                      rounding, else exit 1)
  TerrainTexture.py check FILE [DDS]  checks a bloated file (and, with the
                                      stored DDS it came from, its tiles
                                      against that image); prints JSON
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

# ---- DXT block decoders, from the S3TC block formats --------------------


def _expand565(c):
    c = np.asarray(c, dtype=np.int32)
    r = (c >> 11) & 31
    g = (c >> 5) & 63
    b = c & 31
    return np.stack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], axis=-1)


def _colour_block(raw, four_colour_always):
    """raw: 8 bytes of a colour block -> (16, 3) RGB and (16,) transparent flags."""
    c0, c1, idx = struct.unpack('<HHI', bytes(raw))
    p0 = _expand565(c0)
    p1 = _expand565(c1)
    transparent = np.zeros(16, dtype=bool)
    if four_colour_always or c0 > c1:
        pal = [p0, p1, (2 * p0 + p1 + 1) // 3, (p0 + 2 * p1 + 1) // 3]
        three = False
    else:
        pal = [p0, p1, (p0 + p1 + 1) // 2, np.zeros(3, dtype=np.int32)]
        three = True
    out = np.zeros((16, 3), dtype=np.int32)
    for i in range(16):
        k = (idx >> (2 * i)) & 3
        out[i] = pal[k]
        if three and k == 3:
            transparent[i] = True
    return out, transparent


def _dxt5_alpha(raw):
    a0, a1 = raw[0], raw[1]
    bits = int.from_bytes(bytes(raw[2:8]), 'little')
    if a0 > a1:
        pal = [a0, a1] + [((7 - k) * a0 + k * a1 + 3) // 7 for k in range(1, 7)]
    else:
        pal = [a0, a1] + [((5 - k) * a0 + k * a1 + 2) // 5 for k in range(1, 5)] + [0, 255]
    return np.array([pal[(bits >> (3 * i)) & 7] for i in range(16)], dtype=np.int32)


def decode_block(raw, fmt):
    """One block of 'DXT1', 'DXT3' or 'DXT5' -> (4, 4, 4) RGBA int array."""
    raw = bytes(raw)
    if fmt == 'DXT1':
        rgb, transparent = _colour_block(raw[:8], False)
        a = np.where(transparent, 0, 255)
    elif fmt == 'DXT3':
        rgb, _ = _colour_block(raw[8:16], True)
        bits = int.from_bytes(raw[:8], 'little')
        a = np.array([((bits >> (4 * i)) & 15) * 17 for i in range(16)], dtype=np.int32)
    elif fmt == 'DXT5':
        rgb, _ = _colour_block(raw[8:16], True)
        a = _dxt5_alpha(raw[:8])
    else:
        raise ValueError(fmt)
    return np.concatenate([rgb, np.asarray(a).reshape(16, 1)], axis=1).reshape(4, 4, 4)


def block_bytes(fmt):
    return 8 if fmt == 'DXT1' else 16


def decode_level(data, width, height, fmt):
    """Blocks in raster order -> (height, width, 4) RGBA int array."""
    bw, bh = max(1, width // 4), max(1, height // 4)
    n = block_bytes(fmt)
    out = np.zeros((bh * 4, bw * 4, 4), dtype=np.int32)
    for by in range(bh):
        for bx in range(bw):
            k = (by * bw + bx) * n
            out[by * 4:by * 4 + 4, bx * 4:bx * 4 + 4] = decode_block(data[k:k + n], fmt)
    return out[:max(height, 1), :max(width, 1)]


# ---- DDS files ------------------------------------------------------------


def parse_dds(data):
    """-> dict(width, height, levels, fourcc, level_data=[bytes per level])."""
    assert data[:4] == b'DDS ', 'not a DDS file'
    size, flags, height, width, pitch, depth, mips = struct.unpack_from('<7I', data, 4)
    assert size == 124, 'DDS header size %d' % size
    fourcc = data[84:88].decode('latin-1')
    mips = max(mips, 1)
    fmt = fourcc
    out = []
    pos = 128
    for level in range(mips):
        w, h = max(1, width >> level), max(1, height >> level)
        n = max(1, w // 4) * max(1, h // 4) * block_bytes(fmt)
        assert pos + n <= len(data), 'DDS level %d cut short' % level
        out.append(data[pos:pos + n])
        pos += n
    return {'width': width, 'height': height, 'levels': mips, 'fourcc': fourcc, 'level_data': out}


def pillow_rgba(dds_bytes):
    """Pillow's decode of a DDS file's first level, as an RGBA int array."""
    import io
    from PIL import Image
    img = Image.open(io.BytesIO(dds_bytes))
    img.load()
    return np.asarray(img.convert('RGBA'), dtype=np.int32)


# ---- Stored layers --------------------------------------------------------


def layer_picture(seed, side=256, solid=None):
    """A deterministic RGBA picture: smooth colour waves, a few shapes and an
    alpha that varies, so that tiles, rotation and blending show."""
    if solid is not None:
        return np.tile(np.array(solid, dtype=np.uint8), (side, side, 1))
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:side, 0:side].astype(np.float64) / side
    img = np.zeros((side, side, 4))
    for ch in range(3):
        fx, fy, ph = rng.uniform(1, 4), rng.uniform(1, 4), rng.uniform(0, 6.28)
        img[..., ch] = 0.5 + 0.45 * np.sin(6.28 * (fx * x + fy * y) + ph)
    # An asymmetric mark in every quadrant, so that a turned quadrant differs.
    for qy in range(2):
        for qx in range(2):
            cx, cy = 0.5 * qx + 0.12, 0.5 * qy + 0.15
            mark = (np.abs(x - cx) < 0.08) & (np.abs(y - cy) < 0.03)
            img[mark, :3] = [0.95, 0.1, 0.1]
    img[..., 3] = np.clip(0.55 + 0.45 * np.sin(6.28 * (2 * x + y) + seed), 0, 1)
    return np.clip(img * 255 + 0.5, 0, 255).astype(np.uint8)


def write_png(path, rgba):
    from PIL import Image
    Image.fromarray(np.asarray(rgba, dtype=np.uint8), 'RGBA').save(path)


def compress_dds(png, dds):
    """nvcompress -bc2 (DXT3) with its mip levels."""
    subprocess.run(['nvcompress', '-alpha', '-bc2', png, dds], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_stored(outdir):
    """The stored layers the tests use: two patterned layers, a pure red one
    and a 512 x 512 one (which cannot be bloated)."""
    os.makedirs(outdir, exist_ok=True)
    layers = {
        'layer_a': layer_picture(1),
        'layer_b': layer_picture(2),
        'red': layer_picture(0, solid=(255, 0, 0, 255)),
        'big': layer_picture(3, side=512),
    }
    for name, rgba in layers.items():
        png = os.path.join(outdir, name + '.png')
        write_png(png, rgba)
        compress_dds(png, os.path.join(outdir, name + '.dds'))
    return sorted(layers)


def solid_layer(rgb, dds):
    """A stored layer of one opaque colour, written and read back: every
    texel of its first level decodes to the colour within the RGB565
    rounding (8 units in red and blue, 4 in green, and the encoder's own
    choice of end points). Returns the decoded colour."""
    rgba = layer_picture(0, solid=tuple(rgb) + (255,))
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, 'layer.png')
        write_png(png, rgba)
        compress_dds(png, dds)
    with open(dds, 'rb') as f:
        info = parse_dds(f.read())
    if (info['width'], info['height'], info['fourcc']) != (256, 256, 'DXT3'):
        raise ValueError('%s: not a 256 x 256 DXT3 layer: %r' % (dds, info['width'], info['height'], info['fourcc']))
    texels = decode_level(info['level_data'][0], 256, 256, 'DXT3')
    worst = np.abs(texels[..., :3] - np.array(rgb)).max(axis=(0, 1))
    if worst[0] > 8 or worst[1] > 4 or worst[2] > 8 or texels[..., 3].min() < 255:
        raise ValueError('%s: decodes %r away from %r' % (dds, worst.tolist(), list(rgb)))
    return [int(v) for v in texels[0, 0, :3]]


# ---- Bloated layers -------------------------------------------------------

# The tile table: (first piece, second piece); a piece is ('O' or 'R', x, y).
TILES = [
    (('R', 0, 0), ('O', 0, 0)), (('R', 1, 1), None), (('O', 1, 0), None), (('R', 0, 0), None),
    (('R', 1, 0), None), (('O', 0, 1), None), (('R', 1, 0), ('O', 1, 0)), (('O', 0, 1), ('O', 1, 0)),
    (('O', 1, 1), None), (('R', 1, 1), ('O', 1, 1)), (('R', 0, 1), None), (('R', 0, 0), ('O', 1, 1)),
    (('O', 0, 0), None), (('O', 0, 0), ('R', 1, 1)), (('O', 0, 0), ('O', 1, 0)), (('R', 0, 1), ('O', 0, 1)),
]


def parse_bloated(data):
    """Splits a bloated file; assertion errors name what is wrong."""
    assert len(data) >= 12, 'shorter than the trailer'
    offset, zero, magic = struct.unpack_from('<II4s', data, len(data) - 12)
    assert magic == b'XTTA' and zero == 0, 'no trailer'
    assert offset < len(data) - 12, 'chunk file offset outside the file'
    assert data[:4] == b'ATTX', 'the leading image is not ATTX'
    riff = data[offset:len(data) - 12]
    assert riff[:4] == b'ffyv' and riff[4] == 7, 'not a chunk file of type 7'
    chunks = {}
    pos = 5
    while pos + 8 <= len(riff):
        cid, size = struct.unpack_from('<II', riff, pos)
        assert pos + 8 + size <= len(riff), 'chunk %d cut short' % cid
        chunks[cid] = riff[pos + 8:pos + 8 + size]
        pos += 8 + size
    assert pos == len(riff), 'bytes after the last chunk'
    assert 1 in chunks and 2 in chunks, 'chunks %s' % sorted(chunks)
    assert len(chunks[2]) == 2, 'average colour of %d bytes' % len(chunks[2])
    dds = parse_dds(chunks[1])
    assert (dds['width'], dds['height'], dds['levels'], dds['fourcc']) == (128, 128, 4, 'DXT3'), \
        'variant image %r' % ((dds['width'], dds['height'], dds['levels'], dds['fourcc']),)
    return {'offset': offset, 'average': struct.unpack('<H', chunks[2])[0], 'dds': chunks[1], 'variant': dds}


def variant_tiles(dds, level):
    """The 16 tiles of a variant level with the tile-by-tile order undone."""
    side = 32 >> level
    per = (side // 4) ** 2
    raw = dds['level_data'][level]
    tiles = []
    for k in range(16):
        run = raw[k * per * 16:(k + 1) * per * 16]
        tiles.append(decode_level(run, side, side, 'DXT3'))
    return tiles


def rearranged_to_raster(dds, level):
    """Level 0..3 of the variant image as a picture (tiles in place)."""
    side = 32 >> level
    tiles = variant_tiles(dds, level)
    out = np.zeros((4 * side, 4 * side, 4), dtype=np.int32)
    for k, t in enumerate(tiles):
        out[(k // 4) * side:(k // 4 + 1) * side, (k % 4) * side:(k % 4 + 1) * side] = t
    return out


def over(top, bottom):
    """RGB of top drawn over bottom by top's alpha."""
    a = top[..., 3:4] / 255.0
    return top[..., :3] * a + bottom[..., :3] * (1 - a)


def check(path, stored=None):
    data = open(path, 'rb').read()
    info = parse_bloated(data)
    dds = info['variant']
    result = {'offset': info['offset'], 'average': info['average'], 'levels': dds['levels']}
    # Our decoder against Pillow's on the stored (rearranged) first level.
    mine = decode_level(dds['level_data'][0], 128, 128, 'DXT3')
    pil = pillow_rgba(info['dds'])
    result['pillow_max_diff'] = int(np.abs(mine - pil).max())
    tiles = variant_tiles(dds, 0)
    quads = {('O', 0, 0): tiles[12], ('O', 1, 0): tiles[2], ('O', 0, 1): tiles[5], ('O', 1, 1): tiles[8]}
    rquads = {('R', 0, 0): tiles[3], ('R', 1, 1): tiles[1], ('R', 1, 0): tiles[4], ('R', 0, 1): tiles[10]}
    # Every R quadrant is its O quadrant turned by 180 degrees (exact: block rotation).
    from PIL import Image
    rot = 0
    for (_, x, y), r in rquads.items():
        o = quads[('O', x, y)].astype(np.uint8)
        turned = np.asarray(Image.fromarray(o, 'RGBA').rotate(180), dtype=np.int32)
        rot = max(rot, int(np.abs(turned - r).max()))
    result['rotation_max_diff'] = rot
    pieces = dict(quads)
    pieces.update(rquads)
    # Two-piece tiles: the second piece over the first, colour within DXT tolerance.
    blend = 0.0
    for k, (first, second) in enumerate(TILES):
        if second is None:
            continue
        want = over(pieces[second], pieces[first])
        got = tiles[k][..., :3]
        blend = max(blend, float(np.abs(want - got).mean()))
    result['blend_mean_diff'] = round(blend, 3)
    if stored is not None:
        # O is the 64 x 64 level: compare with a 4 x 4 box average of the stored level 0.
        src = pillow_rgba(open(stored, 'rb').read()).astype(np.float64)
        # The mip filters weigh colour by alpha, so the model does too.
        blocks = src.reshape(64, 4, 64, 4, 4)
        alpha = blocks[..., 3:4]
        weight = alpha.sum(axis=(1, 3))
        box = np.zeros((64, 64, 4))
        box[..., :3] = (blocks[..., :3] * alpha).sum(axis=(1, 3)) / np.maximum(weight, 1)
        box[..., 3] = blocks[..., 3].mean(axis=(1, 3))
        worst = 0.0
        for (_, x, y), o in quads.items():
            ref = box[32 * y:32 * y + 32, 32 * x:32 * x + 32]
            w = ref[..., 3:4] / 255.0
            # Colour weighted by alpha: transparent texels may carry any colour.
            worst = max(worst, float((np.abs(ref[..., :3] - o[..., :3]) * w).mean()))
        result['quadrant_mean_diff'] = round(worst, 3)
    # Lower levels: R stays the turned O within the mip filters' rounding.
    low = 0.0
    for level in range(1, 4):
        t = variant_tiles(dds, level)
        for r, o in ((3, 12), (1, 8), (4, 2), (10, 5)):
            turned = t[o][::-1, ::-1]
            low = max(low, float(np.abs(turned[..., :3] - t[r][..., :3]).mean()))
    result['lower_rotation_mean_diff'] = round(low, 3)
    return result


def main(argv):
    if len(argv) >= 3 and argv[1] == 'make':
        print(json.dumps(make_stored(argv[2])))
        return 0
    if len(argv) == 6 and argv[1] == 'solid':
        try:
            rgb = [int(v) for v in argv[2:5]]
            if not all(0 <= v <= 255 for v in rgb):
                raise ValueError('colour channels lie in 0-255: %r' % rgb)
            print(json.dumps(solid_layer(rgb, argv[5])))
        except (ValueError, OSError, subprocess.CalledProcessError) as e:
            sys.stderr.write('TerrainTexture: %s\n' % e)
            return 1
        return 0
    if len(argv) >= 3 and argv[1] == 'check':
        print(json.dumps(check(argv[2], argv[3] if len(argv) > 3 else None)))
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
