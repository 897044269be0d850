#!/usr/bin/env python3
"""The skill icon's two pixel programs (Tools/IconPrograms) run by d3dtok.py's
interpreter against a numpy model of the icon's colour rule, written here
from the rule: c = icon.rgb x icon.a; normal = lerp(c, border.rgb, border.a);
dimmed = lerp(0.25 c + 0.75 l, grey.rgb, grey.a) with the luminance
l = 0.2125 r + 0.7154 g + 0.0721 b of c; the output alpha is the model
colour's in both. Also the two material images: the dimmed one binds the
icon, the grey texture and the border atlas to stages 0, 1 and 2."""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import d3dtok  # noqa: E402
import mk_amat  # noqa: E402

GREY = np.array([64, 64, 64, 192]) / 255.0   # 0xC0404040


def lerp(x, y, t):
    return x + t * (y - x)


def model(icon, stage1, dimmed):
    c = icon[:3] * icon[3]
    if dimmed:
        lum = np.dot(c, [0.2125, 0.7154, 0.0721])
        c = 0.25 * c + 0.75 * lum
    return lerp(c, stage1[:3], stage1[3])


def run(name, icon, stage1, alpha):
    tokens = mk_amat.icon_program(name)
    env = {"inputs": {}, "consts": [[0.3, 0.6, 0.9, alpha]] + [[0.0] * 4] * 255, "ints": [[0] * 4] * 16,
           "bools": [0] * 16, "colors": [[[0.0] * 4], [[0.0] * 4]], "texcoords": [[[0.0] * 4]] * 8,
           "textures": {"0": {"texel": list(icon)}, "1": {"texel": list(stage1)}}, "bump": [[0.0] * 6] * 8}
    return d3dtok.interpret(tokens, env, 1).regs["r0"].v[0]


def main():
    rng = np.random.default_rng(7)
    failures = []
    # Edge texels (black, white, transparent, opaque border, clear border) and random ones.
    icons = [np.array(v, float) for v in ([0, 0, 0, 1], [1, 1, 1, 1], [1, 0.5, 0.25, 0], [0.2, 0.9, 0.4, 0.5])]
    icons += [rng.random(4) for _ in range(12)]
    borders = [np.array(v, float) for v in ([0, 0, 0, 0], [1, 0.8, 0.1, 1], [0.3, 0.3, 0.9, 0.5])]
    borders += [rng.random(4) for _ in range(4)]
    for icon in icons:
        for alpha in (1.0, 0.25):
            for border in borders:
                got = run("icon.psh", icon, border, alpha)
                want = np.append(model(icon, border, False), alpha)
                if not np.allclose(got, want, atol=2e-6):
                    failures.append("normal icon %s border %s: %s, expected %s" % (icon, border, got, want))
            got = run("icon_dimmed.psh", icon, GREY, alpha)
            want = np.append(model(icon, GREY, True), alpha)
            if not np.allclose(got, want, atol=2e-6):
                failures.append("dimmed icon %s: %s, expected %s" % (icon, got, want))
    # The dimmed range: a black icon pixel near 0.19, a white one near 0.44.
    black = run("icon_dimmed.psh", icons[0], GREY, 1.0)[:3]
    white = run("icon_dimmed.psh", icons[1], GREY, 1.0)[:3]
    if not (np.allclose(black, 0.19, atol=0.01) and np.allclose(white, 0.44, atol=0.01)):
        failures.append("dimmed range %s .. %s" % (black, white))

    # The images: AMAT version 4, the textures each pass binds to its stages.
    for name, psh, ntex, stages in mk_amat.ICON_MATERIALS:
        data = mk_amat.icon_image(psh, ntex, stages)
        if data[:4] != b"AMAT" or struct.unpack_from("<I", data, 4)[0] != 4:
            failures.append(name + ": not an AMAT version 4 image")
        at = data.find(b"PASS")
        count = struct.unpack_from("<I", data, at + 16)[0]
        ref = at + 20 + struct.unpack_from("<i", data, at + 20)[0]
        bound = list(struct.unpack_from("<%dI" % count, data, ref))
        if bound != stages:
            failures.append("%s: stages bind %s, expected %s" % (name, bound, stages))
    if failures:
        sys.exit("\n".join(failures[:20]))
    print("icon programs: ok")


if __name__ == "__main__":
    main()
