"""A model of the item-dye mix written from its description, with python3's
colorsys for the HSL conversions (note its H, L, S order). Used by
ConstColorTest through KvRunPython; `dye_bytes(colour, material)` comes from
the data files as the generator reads them."""
import colorsys
import math

NEUTRAL_BYTES = None     # the neutral dye has no byte form: marked separately


def to_byte(x):
    return max(0, min(255, int(math.floor(x + 0.5))))


def mix(word, material, dye_bytes):
    """The five dye bytes of a dye-colour word on a material, or None for the
    neutral dye (a word that names no colour)."""
    if material > 49:
        material = 1
    if word < 16:
        return list(dye_bytes(word, material)) if 1 <= word <= 13 else None
    digits = []
    w = word
    while w:
        d = w & 15
        if 1 <= d <= 13:
            digits.append(d)
        w >>= 4
    if not digits:
        return None
    digits = digits[:4]
    n = len(digits)
    inv = [0, 0, 0]
    s0 = s1 = 0
    for d in digits:
        b = dye_bytes(d, material)
        r, g, bl = colorsys.hls_to_rgb(b[2] / 255, b[4] / 510 + 0.25, min(b[3] / 64, 1.0))
        for k, c in enumerate((r, g, bl)):
            inv[k] += 255 - to_byte(c * 255)
        s0 += b[0]
        s1 += b[1]
    mean = [(255 - i // n) / 255 for i in inv]
    h, l, s = colorsys.rgb_to_hls(*mean)
    return [s0 // n, min(255, 10 + s1 // n), to_byte(h * 255), to_byte((s + 0.1) * 63.75), to_byte(l * 255)]


def pair_params(byte, hues):
    """The dye of a colour byte (hue in the high four bits, shade in the low
    four): p0 runs from the hue's lo to its hi over the shades 0-15, p1-p4
    are the hue's own. `hues` holds the 16 hue records {lo, hi, p}."""
    hue, shade = byte >> 4, byte & 15
    h = hues[hue]
    return [h['lo'] + (h['hi'] - h['lo']) * shade / 15] + list(h['p'])
