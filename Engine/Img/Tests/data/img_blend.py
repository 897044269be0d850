# Reference of the blend rule for uncompressed formats, written from the
# formulas: 4-bit source weight k = (a 15 + 128) // 255, scale table
# S[k][v], colour S[k][s] + S[15-k][d], alpha max. Input lines:
#   dst src width height srcHex dstHex
# (tightly packed rows); output: the destination bytes after blending, hex.
import sys

S = [[0] * 256 for _ in range(16)]
for k in range(8):
    for v in range(256):
        S[k][v] = (k * v + 8) // 15
for k in range(8, 16):
    for v in range(256):
        S[k][v] = v - S[15 - k][v]

def E4(v): return v * 17
def E5(v): return (v << 3) | (v >> 2)
def E6(v): return (v << 2) | (v >> 4)
def Q(v, m): return ((v + 1) * ((1 << m) - 1) + 128) >> 8
def lum(r, g, b): return (r * 14443 + g * 46649 + b * 4701) >> 16

SIZE = {0: 4, 1: 4, 2: 2, 3: 2, 4: 3, 5: 2, 6: 2, 8: 2, 9: 1, 10: 1, 11: 1, 12: 1}

def u(b): return int.from_bytes(bytes(b), 'little')

def expand(f, b):   # -> (a, r, g, b)
    x = u(b)
    if f == 0: return (x >> 24, (x >> 16) & 255, (x >> 8) & 255, x & 255)
    if f == 1: return (255, (x >> 16) & 255, (x >> 8) & 255, x & 255)
    if f == 2: return (E4(x >> 12), E4((x >> 8) & 15), E4((x >> 4) & 15), E4(x & 15))
    if f == 3: return (255 if x & 0x8000 else 0, E5((x >> 10) & 31), E5((x >> 5) & 31), E5(x & 31))
    if f == 4: return (255, b[2], b[1], b[0])
    if f == 5: return (255, E5(x >> 11), E6((x >> 5) & 63), E5(x & 31))
    if f == 6: return (255, E5((x >> 10) & 31), E5((x >> 5) & 31), E5(x & 31))
    if f == 8: return (b[1], b[0], b[0], b[0])
    if f == 9: return (E4(x >> 4), E4(x & 15), E4(x & 15), E4(x & 15))
    if f == 10: return (x, x, x, x)
    if f == 11: return (255, x, x, x)
    if f == 12: return (x, 255, 255, 255)
    raise ValueError(f)

def reduce(f, p):
    a, r, g, b = p
    L = lum(r, g, b)
    if f in (0, 1): return ((a << 24) | (r << 16) | (g << 8) | b).to_bytes(4, 'little')
    if f == 2: return ((Q(a, 4) << 12) | (Q(r, 4) << 8) | (Q(g, 4) << 4) | Q(b, 4)).to_bytes(2, 'little')
    if f == 3: return ((0x8000 if a >= 128 else 0) | (Q(r, 5) << 10) | (Q(g, 5) << 5) | Q(b, 5)).to_bytes(2, 'little')
    if f == 4: return bytes([b, g, r])
    if f == 5: return ((Q(r, 5) << 11) | (Q(g, 6) << 5) | Q(b, 5)).to_bytes(2, 'little')
    if f == 6: return ((Q(r, 5) << 10) | (Q(g, 5) << 5) | Q(b, 5)).to_bytes(2, 'little')
    if f == 8: return bytes([L, a])
    if f == 9: return bytes([(Q(a, 4) << 4) | Q(L, 4)])
    if f in (10, 11): return bytes([L])
    if f == 12: return bytes([a])
    raise ValueError(f)

def blend(s, d):
    k = (s[0] * 15 + 128) // 255
    return (max(s[0], d[0]),) + tuple(S[k][s[i]] + S[15 - k][d[i]] for i in (1, 2, 3))

def raw(b):   # a 4-byte pixel with its fourth byte as alpha
    x = u(b)
    return (x >> 24, (x >> 16) & 255, (x >> 8) & 255, x & 255)

def pixel(dst, src, s, d):
    if dst == src:
        # The rules of the same-format table, format by format.
        if dst in (0, 1): return reduce(0, blend(raw(s), raw(d)))
        if dst == 3: return bytes(s) if u(s) & 0x8000 else bytes(d)
        if dst == 10:
            k = (s[0] * 15 + 128) // 255
            return bytes([S[k][s[0]] + S[15 - k][d[0]]])
        if dst == 12: return bytes([max(s[0], d[0])])
        return reduce(dst, blend(expand(dst, s), expand(dst, d)))
    assert src == 0
    if dst == 1: return reduce(0, blend(raw(s), raw(d)))
    if dst == 12: return bytes([max(s[3], d[0])])
    return reduce(dst, blend(raw(s), expand(dst, d)))

for line in sys.stdin:
    if not line.strip():
        continue
    dst, src, w, h, sh, dh = line.split()
    dst, src, w, h = int(dst), int(src), int(w), int(h)
    sb, db = bytes.fromhex(sh), bytes.fromhex(dh)
    ss, ds = SIZE[src], SIZE[dst]
    out = bytearray()
    for i in range(w * h):
        out += pixel(dst, src, sb[i * ss:(i + 1) * ss], db[i * ds:(i + 1) * ds])
    print(out.hex())
