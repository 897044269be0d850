# Reference for colour matrices and their fixed-point application.
#
# Each input line is a job:
#   "concat t0..t11 m0..m11": the product T x M of the two 3x4 affine
#     matrices taken as 4x4 homogeneous matrices (last row 0 0 0 1); prints
#     the 12 values of the top three rows.
#   "apply m0..m11 hexpixels": the matrix in 16.16 fixed point (float32 value
#     times 65536 truncated toward zero) applied to "ARGB 8888" pixels (bytes
#     blue, green, red, alpha): each row's sum clamped to 0..0xFFFFFF, its
#     integer part; alpha kept. Prints the pixels in hex, then the "L 8"
#     result of the same matrix applied to the pixels' blue bytes taken as
#     luminance (Y = (R 14443 + G 46649 + B 4701) >> 16).
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def homogeneous(v):
    return [v[0:4], v[4:8], v[8:12], [0.0, 0.0, 0.0, 1.0]]


def concat(t, m):
    a, b = homogeneous(t), homogeneous(m)
    out = []
    for i in range(3):
        for j in range(4):
            out.append(sum(a[i][k] * b[k][j] for k in range(4)))
    return out


def fixed(v):
    return int(f32(v) * 65536)   # int() truncates toward zero


def transform(fx, b, g, r):
    out = []
    for row in range(3):
        s = fx[row * 4] * b + fx[row * 4 + 1] * g + fx[row * 4 + 2] * r + fx[row * 4 + 3]
        out.append(min(max(s, 0), 0xFFFFFF) >> 16)
    return out


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    if parts[0] == 'concat':
        values = [f32(float(v)) for v in parts[1:25]]
        print(' '.join('%.9g' % v for v in concat(values[:12], values[12:])))
    elif parts[0] == 'apply':
        fx = [fixed(float(v)) for v in parts[1:13]]
        pix = bytearray.fromhex(parts[13])
        lum = bytearray()
        for k in range(0, len(pix), 4):
            v = pix[k]
            nb, ng, nr = transform(fx, v, v, v)
            lum.append((nr * 14443 + ng * 46649 + nb * 4701) >> 16)
            pix[k:k + 3] = bytes(transform(fx, pix[k], pix[k + 1], pix[k + 2]))
        print(pix.hex(), lum.hex())
