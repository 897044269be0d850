# Model of the dye window's rules, written from the window's description:
# the mix code, the colour signature, the swatch colour of a dye (hue,
# saturation and value through the standard library's colorsys) and the
# rounded-up average of a mix, the warning rules and taking a dye stack into
# a slot.
#
# Input lines:
#   bytes C b0 b1 b2 b3 b4     the five dye bytes of colour C on material 0
#   mix v0 v1 v2 v3            -> "code signature colour"
#   warn t flags colour v0 v1 v2 v3   -> the warning string id
#   take k item q s0 s1 s2 s3  -> the slots after taking the item
import colorsys
import math
import sys

BYTES = {}


def digits(v):
    out = []
    while v:
        out.append(v & 15)
        v >>= 4
    return out


def mix_code(values):
    code = 0
    for v in values:
        for c in digits(v):
            code = code * 16 + c
    return code & 0xFFFF


def signature(code):
    sig = 0
    for c in digits(code):
        if c == 0:
            continue
        count = ((sig >> (2 * c)) & 3) + 1
        sig = (sig & ~(3 << (2 * c))) | ((count & 3) << (2 * c))
    return sig


def swatch(c):
    b = BYTES[c]
    h = b[2] / 256.0
    s = min(1.0, b[1] / 255.0)
    v = min(1.0, max(0.0, 0.5 * (2.0 * b[4] / 256.0) + (b[0] - 128) / 255.0))
    return [int(math.floor(x * 255.0 + 0.5)) for x in colorsys.hsv_to_rgb(h, s, v)]


def mix_colour(code):
    cs = [c for c in digits(code) if 0 < c < 14]
    if not cs:
        return 0xFF808080
    rgbs = [swatch(c) for c in cs]
    out = 0xFF000000
    for i in range(3):
        avg = 255 - sum(255 - rgb[i] for rgb in rgbs) // len(rgbs)
        out |= avg << (16 - 8 * i)
    return out


def warning(target, flags, colour, values):
    if not target:
        return 56451
    code = mix_code(values)
    if code == 0:
        return 56450
    if any(0 < v < 16 for v in values) and any(v >= 16 for v in values):
        return 56400
    cs = [c for c in digits(code) if c]
    if len(cs) >= 2 and len(set(cs)) == 1:
        return 56453
    if flags & 0x20000000 and signature(colour & 0xFFFF) == signature(code):
        return 56452
    return 1


def take(k, item, q, slots):
    slots = list(slots)
    n = 0
    for i in range(4):
        if i != k and slots[i] == item and item:
            n += 1
            if n >= q:
                slots[i] = 0
    slots[k] = item
    return slots


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    n = [int(x, 0) for x in w[1:]]
    if w[0] == 'bytes':
        BYTES[n[0]] = n[1:]
    elif w[0] == 'mix':
        code = mix_code(n)
        print(code, signature(code), mix_colour(code))
    elif w[0] == 'warn':
        print(warning(n[0], n[1], n[2], n[3:7]))
    elif w[0] == 'take':
        print(*take(n[0], n[1], n[2], n[3:7]))
