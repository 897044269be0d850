"""Test oracle for the colour tables of text, written from their rules on
their own: for every input line "colour low high" (hex ARGB 8888 colour,
L0 | L1 << 8, H0 | H1 << 8) prints the 17 x 256 ARGB 8888 entries of the
table, in hex, on one line."""

import sys


def table(colour, low, high):
    b, g, r, a = colour & 255, (colour >> 8) & 255, (colour >> 16) & 255, colour >> 24
    l0, l1, h0, h1 = low & 255, low >> 8, high & 255, high >> 8
    rgb = (r, g, b)
    dark = tuple(min(l1, h0) * ch // h0 for ch in rgb)
    bright = tuple(min(255, (5 * rgb[i] + max(rgb[j] for j in range(3) if j != i)) // 3) for i in range(3))

    def alpha(n):
        if n <= l0:
            return 0
        if n < l1:
            return (n - l0) * a // (l1 - l0)
        return a

    def colour_at(n):
        if n <= h0:
            if n <= l1:
                return dark
            return tuple(dark[i] + (rgb[i] - dark[i]) * (n - l1) // (h0 - l1) for i in range(3))
        if n >= h1:
            return bright
        return tuple(rgb[i] + (bright[i] - rgb[i]) * (n - h0) // (h1 - h0) for i in range(3))

    def pack(alpha_value, c):
        return (alpha_value << 24) | (c[0] << 16) | (c[1] << 8) | c[2]

    out = [pack(alpha(n), colour_at(n)) for n in range(256)]
    for k in range(16):
        s = alpha(16 * k)
        for n in range(256):
            an = alpha(n)
            mixed = 255 - (255 - s) * (255 - an) // 255
            c = colour_at(n)
            if mixed:
                c = tuple(an * ch // mixed for ch in c)
            out.append(pack(mixed, c))
    return out


for line in sys.stdin:
    if line.strip():
        colour, low, high = (int(x, 16) for x in line.split())
        print(" ".join("%08x" % v for v in table(colour, low, high)))
