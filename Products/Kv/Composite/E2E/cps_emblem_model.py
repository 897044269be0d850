#!/usr/bin/env python3
"""A numpy model of a cape's emblem texture drawn from an emblem record
(CpsPixelTest.cpp), from the pieces of cps_pixel_fixtures.py and the rules
of the drawing, the block copies, the tint and the unpack, compared texel
by texel with the texture's level 0 read back as ARGB 8888.

The drawing, on the cape texture t (DXT5, 256 x 128):
1. t = the style's base (a plain copy), tinted with the background dye.
2. Pattern: a copy w of the base takes the pattern's alpha (copy mode 4:
   the alpha half of each block, bytes 0-7, replaced; the colour kept), w
   is tinted with the pattern dye and copied over t with mode 3.
3. Border: a copy w of the border stamps t (mode 5), is tinted with the
   border's fixed colour, unpacked (mode 1) and copied over t with mode 3.
4. Emblem: the same with the emblem picture at x = (floor(2 x 256 / 3)
   rounded down to a multiple of 4) - 64, y = 0, tinted with the emblem dye.

The copy modes on "DXT5" blocks:
- 3 (blend, keep the destination's alpha): an opaque source block (as the
  encoder codes alpha 255: a0 = 254, a1 = 255, all codes 7) gives its colour
  half to the destination; otherwise every pixel is S[k][source] +
  S[15 - k][destination] per channel, k = (alpha x 15 + 128) / 255,
  S[k][v] = (k v + 8) / 15 for k <= 7 and v - S[15 - k][v] above, with the
  destination's alpha, and the block is coded again.
- 5 (blend, keep the destination's colour): an opaque source block gives its
  alpha half; otherwise the alpha is max(source, destination) and the block
  (colour too) is coded again.
No block the encoder makes from one alpha is transparent in the bit pattern
sense (alpha 0 is coded a0 = 254, a1 = 255, codes 6), so no shortcut
leaves a block alone. Every block holds one colour and one alpha at every
step: a block of one alpha decodes to that alpha exactly (six-value mode,
a0 = alpha, code 0), its colour is coded by encode_solid and the tint moves
its two end colours (adjust_block of cps_pixel_model.py, the order of the
formats with alpha). The unpack of mode 1 maps an alpha a below 128 to 2a
and any other to 255.

The whole texture is worked out with the fixed point of the tint taken by
truncation, rounding and rounding away, in single and double precision;
where these disagree the fixture's colours lie on a step (refused). Each
of the four layers must change some blocks, else the case could not tell.

With a colour index in place of the record's background and pattern dyes
the base takes the colour's five floats and the pattern the same with 0.25
taken from the first (in single precision).

  cps_emblem_model.py TEXELS JSON
JSON: {"background", "pattern" (or "colour"), "emblem": five floats each,
"border": 1-3}. Exit status 0 when every texel matches.
"""
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cps_pixel_fixtures as cfx  # noqa: E402
import cps_pixel_model as cm  # noqa: E402

WIDTH, HEIGHT = 256, 128
# The fixed colours of borders 1-3.
BORDERS = {1: (0.15, 0.6, 0.0, 0.0, 1.0), 2: (0.15, 1.0, 0.8, 0.65, 1.0), 3: (0.15, 1.0, 0.6, 0.9, 0.4)}


def scale4(k, v):
    return (k * v + 8) // 15 if k <= 7 else v - (((15 - k) * v + 8) // 15)


def emblem_x():
    return (2 * WIDTH // 3) // 4 * 4 - 64


class Block:
    """One uniform block: its colour block (c0, c1, index) and its alpha."""

    def __init__(self, colour, alpha):
        self.colour, self.alpha = colour, alpha

    def copy(self):
        return Block(self.colour, self.alpha)


def solid(rgb, alpha):
    return Block(cm.encode_solid(tuple(int(c) for c in rgb)), alpha)


def tint(block, params, dtype, fix):
    block.colour = cm.adjust_block(block.colour, params, dtype, fix, False)


def blend_keep_alpha(src, dst):
    """Copy mode 3 of one block."""
    if src.alpha == 255:
        dst.colour = src.colour
        return
    k = (src.alpha * 15 + 128) // 255
    s, d = cm.decoded(src.colour), cm.decoded(dst.colour)
    dst.colour = cm.encode_solid(tuple(scale4(k, a) + scale4(15 - k, b) for a, b in zip(s, d)))


def stamp_alpha(src, dst):
    """Copy mode 5 of one block."""
    if src.alpha == 255:
        dst.alpha = 255
        return
    dst.alpha = max(src.alpha, dst.alpha)
    dst.colour = cm.encode_solid(cm.decoded(dst.colour))


def unpack(block):
    block.alpha = 2 * block.alpha if block.alpha < 128 else 255


def draw(params, dtype, fix, layers):
    """The cape's blocks {(bx, by): Block} with the given layers drawn."""
    t = {}
    for by in range(HEIGHT // 4):
        for bx in range(WIDTH // 4):
            x, y = 4 * bx, 4 * by
            b = solid(cfx.EMBLEM_BASE_RGB, cfx.base_alpha(x, y))
            tint(b, params['background'], dtype, fix)
            if 'pattern' in layers:
                w = solid(cfx.EMBLEM_BASE_RGB, cfx.pattern_alpha(x, y))
                tint(w, params['pattern'], dtype, fix)
                blend_keep_alpha(w, b)
            if 'border' in layers:
                w = solid(cfx.BORDER_RGB, cfx.border_alpha(x, y))
                stamp_alpha(w, b)
                tint(w, BORDERS[params['border']], dtype, fix)
                unpack(w)
                blend_keep_alpha(w, b)
            ex = x - emblem_x()
            if 'emblem' in layers and 0 <= ex < cfx.EMBLEM_SIZE and y < cfx.EMBLEM_SIZE:
                w = solid(cfx.EMBLEM_RGB, cfx.emblem_alpha(ex, y))
                stamp_alpha(w, b)
                tint(w, params['emblem'], dtype, fix)
                unpack(w)
                blend_keep_alpha(w, b)
            t[bx, by] = b
    return t


def texels(blocks):
    """The blocks as an ARGB 8888 image in memory order (B, G, R, A)."""
    out = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    for (bx, by), b in blocks.items():
        r, g, bl = cm.decoded(b.colour)
        out[4 * by:4 * by + 4, 4 * bx:4 * bx + 4] = (bl, g, r, b.alpha)
    return out


def expected(params, layers=('pattern', 'border', 'emblem')):
    picks = []
    for dtype in (np.float32, np.float64):
        for fix in (int, round, lambda x: int(x) - 1 if x < 0 else int(x) + 1):
            picks.append(texels(draw(params, dtype, fix, layers)))
    for other in picks[1:]:
        if not np.array_equal(other, picks[0]):
            raise SystemExit("a tinted colour lies on a step: pick other fixture colours or dyes")
    return picks[0]


def main(path, params_path):
    with open(params_path) as f:
        params = json.load(f)
    if 'colour' in params:
        colour = params['colour']
        params['background'] = colour
        params['pattern'] = [float(np.float32(colour[0]) - np.float32(0.25))] + colour[1:]
    want = expected(params)
    for layer in ('pattern', 'border', 'emblem'):
        without = expected(params, tuple(x for x in ('pattern', 'border', 'emblem') if x != layer))
        changed = int(np.any(without != want, axis=2).sum())
        if changed < 16 * 16:
            raise SystemExit("the %s changes only %d texels: the case could not tell" % (layer, changed))
    got = np.fromfile(path, np.uint8)
    if got.size != WIDTH * HEIGHT * 4:
        print("texels: %d bytes, want %d" % (got.size, WIDTH * HEIGHT * 4))
        return 1
    got = got.reshape(HEIGHT, WIDTH, 4)
    diff = np.abs(got.astype(int) - want.astype(int)).max(axis=2)
    bad = np.argwhere(diff > 0)
    print("emblem: %d distinct texels, %d differ" % (len({tuple(p) for p in want.reshape(-1, 4)}), len(bad)))
    if len(bad):
        print("  params %s; the texture holds %d distinct texels" %
              (json.dumps(params), len({tuple(p) for p in got.reshape(-1, 4)})))
    for y, x in bad[:8]:
        print("  (%d, %d): got BGRA %s want %s" % (x, y, list(got[y, x]), list(want[y, x])))
    return 1 if len(bad) else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
