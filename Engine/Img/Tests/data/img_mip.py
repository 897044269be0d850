# Reference of one mip halving, written from the box rules: plain (each
# field on its own, rounded), alpha-weighted (equal alphas: plain average and
# that alpha; otherwise colour = floor(sum c A / sum A), alpha = floor(sum A
# / n)) and one-bit alpha (equal states: plain average, state kept; 2x2 with
# t opaque pixels: floor of their mean, opaque when t >= 2; a pair: the
# opaque one). Input lines: format width height hex (packed level); output:
# the halved level, hex.
import sys

# format: (bytes, kind, colour fields [(shift, bits)], alpha field)
FORMATS = {
    0: (4, 'w', [(16, 8), (8, 8), (0, 8)], (24, 8)),
    2: (2, 'w', [(8, 4), (4, 4), (0, 4)], (12, 4)),
    3: (2, '1', [(10, 5), (5, 5), (0, 5)], (15, 1)),
    5: (2, 'p', [(11, 5), (5, 6), (0, 5)], None),
    8: (2, 'w', [(0, 8)], (8, 8)),
}

def field(v, f): return (v >> f[0]) & ((1 << f[1]) - 1)

def combine(fmt, px):
    size, kind, colours, alpha = FORMATS[fmt]
    n = len(px)
    avg = lambda f: ((sum(field(p, f) for p in px) + n // 2) // n) << f[0]
    if kind == 'p':
        return sum(avg(f) for f in colours)
    a = [field(p, alpha) for p in px]
    same = len(set(a)) == 1 if kind == 'w' else len(set(x != 0 for x in a)) == 1
    if same:
        return sum(avg(f) for f in colours) | (a[0] << alpha[0])
    if kind == 'w':
        s = sum(a)
        out = sum((sum(field(p, f) * x for p, x in zip(px, a)) // s) << f[0] for f in colours)
        return out | ((s // n) << alpha[0])
    if n == 2:
        return px[0] if a[0] else px[1]
    t = sum(1 for x in a if x)
    out = sum((sum(field(p, f) for p, x in zip(px, a) if x) // t) << f[0] for f in colours)
    return out | ((1 if t >= 2 else 0) << alpha[0])

for line in sys.stdin:
    if not line.strip():
        continue
    fmt, w, h, hx = line.split()
    fmt, w, h = int(fmt), int(w), int(h)
    size = FORMATS[fmt][0]
    data = bytes.fromhex(hx)
    pix = lambda x, y: int.from_bytes(data[(y * w + x) * size:(y * w + x + 1) * size], 'little')
    dw, dh = max(1, w // 2), max(1, h // 2)
    out = bytearray()
    for y in range(dh):
        for x in range(dw):
            if w > 1 and h > 1:
                px = [pix(2 * x, 2 * y), pix(2 * x + 1, 2 * y), pix(2 * x, 2 * y + 1), pix(2 * x + 1, 2 * y + 1)]
            elif w > 1:
                px = [pix(2 * x, 0), pix(2 * x + 1, 0)]
            else:
                px = [pix(0, 2 * y), pix(0, 2 * y + 1)]
            out += combine(fmt, px).to_bytes(size, 'little')
    print(out.hex())
