"""Independent model of the Direct3D texel formats, DXT blocks and cube-map
face selection, written from the public format descriptions, for the
graphics tests.

Input (standard input): one JSON document with a list of "checks". Each
check names what was sampled and what the device gave; the model computes
what the public formulas say and prints "ok" when every value is within
the check's tolerance, else one line per disagreement (at most 20).
"""
import json
import sys

import numpy as np

FMT = {
    'R8G8B8': 20, 'A8R8G8B8': 21, 'X8R8G8B8': 22, 'R5G6B5': 23, 'X1R5G5B5': 24,
    'A1R5G5B5': 25, 'A4R4G4B4': 26, 'A8': 28, 'X4R4G4B4': 30, 'L8': 50,
    'A8L8': 51, 'A4L4': 52, 'V8U8': 60, 'R32F': 114, 'A32B32G32R32F': 116,
}
FOURCC = {('DXT%d' % i): int.from_bytes(b'DXT%d' % i, 'little') for i in range(1, 6)}
NAMES = {v: k for k, v in list(FMT.items()) + list(FOURCC.items())}
BYTES = {20: 3, 21: 4, 22: 4, 23: 2, 24: 2, 25: 2, 26: 2, 28: 1, 30: 2,
         50: 1, 51: 2, 52: 1, 60: 2, 114: 4, 116: 16}


def bits(v, shift, count):
    """The unsigned field of `count` bits at `shift`, as a unit value."""
    return ((v >> shift) & ((1 << count) - 1)) / float((1 << count) - 1)


def texels(name, raw, width, height, pitch):
    """(height, width, 4) float array of what a sampler reads."""
    data = np.frombuffer(raw, dtype=np.uint8)
    size = BYTES[FMT[name]]
    rows = np.stack([data[y * pitch:y * pitch + width * size] for y in range(height)])
    one = np.ones((height, width))
    zero = np.zeros((height, width))
    if size == 2:
        w = rows.reshape(height, width, 2).astype(np.uint32)
        v = w[..., 0] | (w[..., 1] << 8)
    if name in ('A8R8G8B8', 'X8R8G8B8', 'R8G8B8'):
        px = rows.reshape(height, width, size) / 255.0
        alpha = px[..., 3] if name == 'A8R8G8B8' else one
        return np.dstack([px[..., 2], px[..., 1], px[..., 0], alpha])
    if name == 'R5G6B5':
        return np.dstack([bits(v, 11, 5), bits(v, 5, 6), bits(v, 0, 5), one])
    if name in ('X1R5G5B5', 'A1R5G5B5'):
        alpha = bits(v, 15, 1) if name == 'A1R5G5B5' else one
        return np.dstack([bits(v, 10, 5), bits(v, 5, 5), bits(v, 0, 5), alpha])
    if name in ('A4R4G4B4', 'X4R4G4B4'):
        alpha = bits(v, 12, 4) if name == 'A4R4G4B4' else one
        return np.dstack([bits(v, 8, 4), bits(v, 4, 4), bits(v, 0, 4), alpha])
    if name == 'A8':
        return np.dstack([zero, zero, zero, rows / 255.0])
    if name == 'L8':
        l = rows / 255.0
        return np.dstack([l, l, l, one])
    if name == 'A8L8':
        l = bits(v, 0, 8)
        return np.dstack([l, l, l, bits(v, 8, 8)])
    if name == 'A4L4':
        b = rows.astype(np.uint32)
        l = bits(b, 0, 4)
        return np.dstack([l, l, l, bits(b, 4, 4)])
    if name == 'V8U8':
        s = rows.reshape(height, width, 2).view(np.int8).astype(np.float64)
        s = np.maximum(s / 127.0, -1.0)
        return np.dstack([s[..., 0], s[..., 1], one, one])
    if name == 'R32F':
        f = rows.reshape(height, width, 4).view('<f4')[..., 0].astype(np.float64)
        return np.dstack([f, one, one, one])
    if name == 'A32B32G32R32F':
        return rows.reshape(height, width, 16).view('<f4').astype(np.float64)
    raise ValueError(name)


def rgb565(c):
    return np.array([((c >> 11) & 31) * 255.0 / 31, ((c >> 5) & 63) * 255.0 / 63, (c & 31) * 255.0 / 31])


def dxt_block(name, block):
    """(4, 4, 4) array of 0-255 values of one block, from the S3TC description."""
    colour = block if name == 'DXT1' else block[8:]
    c0 = int(colour[0]) | int(colour[1]) << 8
    c1 = int(colour[2]) | int(colour[3]) << 8
    p0, p1 = rgb565(c0), rgb565(c1)
    table = [np.append(p0, 255.0), np.append(p1, 255.0)]
    if name != 'DXT1' or c0 > c1:
        table += [np.append((2 * p0 + p1) / 3, 255.0), np.append((p0 + 2 * p1) / 3, 255.0)]
    else:
        table += [np.append((p0 + p1) / 2, 255.0), np.zeros(4)]
    code = int.from_bytes(bytes(colour[4:8]), 'little')
    out = np.array([table[(code >> (2 * i)) & 3] for i in range(16)])
    if name in ('DXT2', 'DXT3'):
        nibbles = int.from_bytes(bytes(block[:8]), 'little')
        out[:, 3] = [((nibbles >> (4 * i)) & 15) * 17 for i in range(16)]
    elif name in ('DXT4', 'DXT5'):
        a0, a1 = float(block[0]), float(block[1])
        if a0 > a1:
            alpha = [a0, a1] + [((7 - k) * a0 + k * a1) / 7 for k in range(1, 7)]
        else:
            alpha = [a0, a1] + [((5 - k) * a0 + k * a1) / 5 for k in range(1, 5)] + [0.0, 255.0]
        code = int.from_bytes(bytes(block[2:8]), 'little')
        out[:, 3] = [alpha[(code >> (3 * i)) & 7] for i in range(16)]
    return out.reshape(4, 4, 4)


def dxt_texels(name, raw, width, height, pitch):
    data = np.frombuffer(raw, dtype=np.uint8)
    size = 8 if name == 'DXT1' else 16
    bw, bh = (width + 3) // 4, (height + 3) // 4
    out = np.zeros((bh * 4, bw * 4, 4))
    for by in range(bh):
        for bx in range(bw):
            at = by * pitch + bx * size
            out[by * 4:by * 4 + 4, bx * 4:bx * 4 + 4] = dxt_block(name, data[at:at + size])
    return out[:height, :width] / 255.0


def decode(check):
    name = NAMES[check['format']]
    raw = bytes.fromhex(check['data'])
    if name.startswith('DXT'):
        return dxt_texels(name, raw, check['width'], check['height'], check['pitch'])
    return texels(name, raw, check['width'], check['height'], check['pitch'])


def tolerance(name):
    if name.startswith('DXT'):
        return 3 / 255.0 + 1e-6
    if name in ('R5G6B5', 'X1R5G5B5', 'A1R5G5B5', 'A4R4G4B4', 'X4R4G4B4', 'A4L4'):
        return 1 / 255.0 + 1e-6
    return 1e-6


# The public cube-map face table: face, then (sc, tc) as (axis, sign) pairs.
CUBE = [
    (0, (2, -1), (1, -1)),   # +X
    (1, (2, +1), (1, -1)),   # -X
    (2, (0, +1), (2, +1)),   # +Y
    (3, (0, +1), (2, -1)),   # -Y
    (4, (0, +1), (1, -1)),   # +Z
    (5, (0, -1), (1, -1)),   # -Z
]


def cube_lookup(d, edge):
    """Face and texel (x, y) a point sample at direction d reads."""
    axis = int(np.argmax(np.abs(d)))
    face = axis * 2 + (0 if d[axis] > 0 else 1)
    _, (sa, ss), (ta, ts) = CUBE[face]
    ma = abs(d[axis])
    s = (ss * d[sa] / ma + 1) / 2
    t = (ts * d[ta] / ma + 1) / 2
    return face, min(int(s * edge), edge - 1), min(int(t * edge), edge - 1)


def compare(report, label, expected, got, tol):
    bad = np.argwhere(np.abs(expected - got) > tol)
    for index in bad[:20 - len(report)]:
        i = tuple(index)
        report.append('%s at %s: expected %r, got %r' % (label, i[:-1], expected[i[:-1]].tolist(), got[i[:-1]].tolist()))


def check_texels(check, report):
    name = NAMES[check['format']]
    expected = decode(check)
    for key in ('got', 'cpu'):
        if key in check:
            got = np.array(check[key], dtype=np.float64).reshape(expected.shape)
            compare(report, '%s %s' % (name, key), expected, got, tolerance(name))


def check_cube(check, report):
    edge = check['edge']
    faces = [texels('A8R8G8B8', bytes.fromhex(f), edge, edge, check['pitch']) for f in check['faces']]
    dirs = np.array(check['dirs'], dtype=np.float64).reshape(-1, 3)
    got = np.array(check['got'], dtype=np.float64).reshape(-1, 4)
    for d, g in zip(dirs, got):
        face, x, y = cube_lookup(d, edge)
        want = faces[face][y, x]
        if np.any(np.abs(want - g) > 1e-6):
            report.append('direction %s: face %d texel (%d, %d) is %r, got %r' % (d.tolist(), face, x, y,
                                                                                want.tolist(), g.tolist()))


def check_tiles(check, report):
    from PIL import Image
    image = np.asarray(Image.open(check['png']).convert('RGBA'), dtype=np.float64)
    tile = check['tile']
    for t in check['tiles']:
        name = NAMES[t['format']]
        values = np.clip(decode(t), 0.0, 1.0) * 255.0
        cx, cy = t['x'] + tile // 2, t['y'] + tile // 2
        tx, ty = (tile // 2) * t['width'] // tile, (tile // 2) * t['height'] // tile
        want = np.round(values[ty, tx])
        got = image[cy, cx]
        exact = name in ('A8R8G8B8', 'X8R8G8B8', 'R8G8B8', 'A8', 'L8', 'A8L8')
        tol = 3 if name.startswith('DXT') else 0 if exact else 1
        # The target has alpha: every channel is compared.
        if np.any(np.abs(want - got) > tol):
            report.append('tile %s at (%d, %d): expected %r, got %r' % (name, cx, cy, want.tolist(), got.tolist()))


def main():
    document = json.load(sys.stdin)
    report = []
    for check in document['checks']:
        kind = check['kind']
        if kind == 'texels':
            check_texels(check, report)
        elif kind == 'cube':
            check_cube(check, report)
        elif kind == 'tiles':
            check_tiles(check, report)
        else:
            report.append('unknown check ' + kind)
    print('\n'.join(report[:20]) if report else 'ok')
