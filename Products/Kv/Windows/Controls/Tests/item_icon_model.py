#!/usr/bin/env python3
"""The item icon's geometry, written from the control's description: the nine
icon quads (position and uv rectangles) and the atlas cell origins the
control translates its texture transforms to. Prints one line per record:

  geo <slot> <x0> <y0> <x1> <y1> <s0> <t0> <s1> <t1>
  cell <atlas> <n> <s0> <t0>

atlas: slot (the 52 x 64 cells of a 128 x 128 texture, half-texel inset),
key (24 x 24 of 128 x 128, no inset), digit (20 x 20 of 128 x 64, no inset).
"""
from fractions import Fraction as F


def cell(tw, th, cw, ch, n, inset):
    cols, rows = tw // cw, th // ch
    assert n < cols * rows
    x, y = cw * (n % cols), ch * (n // cols)
    d = F(1, 2) if inset else 0
    return (x + d) / F(tw), (y + d) / F(th), (x + cw - d) / F(tw), (y + ch - d) / F(th)


def main():
    slot_uv = (0, 0, F(51, 128), F(63, 128))        # one 52 x 64 cell less a texel
    key_uv = (0, 0, F(24, 128), F(24, 128))
    digit_uv = (0, 0, F(20, 128), F(20, 64))
    marker_a = cell(128, 64, 20, 20, 11, False)     # cell 11 of the digit atlas
    geo = [
        ((0, 0, F(47, 64), 1), slot_uv),
        ((F(11, 32), F(-1, 32), F(27, 32), F(15, 32)), key_uv),
        ((0, 0, F(13, 16), 1), (0, 0, F(13, 16), 1)),
        ((0, 0, F(47, 64), 1), slot_uv),
        ((F(7, 16), F(1, 16), F(3, 4), F(3, 8)), marker_a),
        ((F(5, 16), 0, F(13, 16), F(1, 2)), (0, 0, 1, 1)),
    ]
    for k in range(3):
        x = k * F(3, 16)
        geo.append(((x, F(5, 8), x + F(5, 16), F(15, 16)), digit_uv))
    for slot, (pos, uv) in enumerate(geo):
        print("geo", slot, *(float(v) for v in pos + uv))
    for n in range(4):
        s0, t0, _, _ = cell(128, 128, 52, 64, n, True)
        print("cell slot", n, float(s0), float(t0))
    for n in range(22):
        s0, t0, _, _ = cell(128, 128, 24, 24, n, False)
        print("cell key", n, float(s0), float(t0))
    for n in range(10):
        s0, t0, _, _ = cell(128, 64, 20, 20, n, False)
        print("cell digit", n, float(s0), float(t0))


if __name__ == "__main__":
    main()
