# Reference resampler for image scaling: Keys' cubic convolution with
# parameter a = -p, the source repeating at its edges, colour weighted by
# alpha. Single-precision arithmetic is emulated by rounding every result to
# a 32-bit float.
#
# Input: one job per line: "sw sh dw dh p hexpixels" (ARGB 8888 bytes in the
# order blue, green, red, alpha, rows packed). Output: one line per job with
# the destination pixels in hex.
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def weights(t, p):
    t2 = f32(t * t)
    t3 = f32(t2 * t)
    return [
        f32(f32(p * f32(f32(2 * t2) - t3)) - f32(p * t)),
        f32(f32(f32(f32(2 - p) * t3) + f32(f32(p - 3) * t2)) + 1),
        f32(f32(f32(p * t) + f32(f32(3 - f32(2 * p)) * t2)) + f32(f32(p - 2) * t3)),
        f32(f32(p * t3) - f32(p * t2)),
    ]


def position(i, src, dst):
    ratio = f32(1.0 / dst)
    s = f32(f32(f32(f32(i + 0.5) * src) * ratio) - 0.5)
    base = math.floor(s)
    return base, f32(s - base)


def round_even(x):
    return int(round(x))   # Python rounds halves to even


def clamp(v):
    return min(max(v, 0.0), 255.0)


def scale(sw, sh, dw, dh, p, pix):
    out = bytearray()
    for i in range(dh):
        y, ty = position(i, sh, dh)
        wy = weights(ty, p)
        for j in range(dw):
            x, tx = position(j, sw, dw)
            wx = weights(tx, p)
            a = 0.0
            plain = [0.0, 0.0, 0.0]
            weighted = [0.0, 0.0, 0.0]
            for r in range(4):
                row = (y - 1 + r) % sh
                for c in range(4):
                    col = (x - 1 + c) % sw
                    w = f32(wy[r] * wx[c])
                    k = (row * sw + col) * 4
                    alpha = pix[k + 3]
                    a = f32(a + f32(w * alpha))
                    for ch in range(3):
                        plain[ch] = f32(plain[ch] + f32(w * pix[k + ch]))
                        weighted[ch] = f32(weighted[ch] + f32(f32(w * pix[k + ch]) * alpha))
            a = clamp(a)
            ra = round_even(a)
            for ch in range(3):
                v = plain[ch] if ra in (0, 255) else f32(weighted[ch] / a)
                out.append(round_even(clamp(v)))
            out.append(ra)
    return out


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    sw, sh, dw, dh = (int(v) for v in parts[:4])
    p = f32(float(parts[4]))
    pix = bytes.fromhex(parts[5])
    print(scale(sw, sh, dw, dh, p, pix).hex())
